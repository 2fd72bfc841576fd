#!/usr/bin/env python3
"""Loading benchmark: whole processes, side by side, medians.

Generates one program in the standard language and the same program in Lua
(functions of 100 statements each: arithmetic assignments, if blocks and
calls), for each size asked for, and times in one interleaved run:

  qn      qn_load_host: LoadProgramCompiled with the standard blocks
          (preprocessing, compiling, both working files, the blocks' passes,
          the type checker), then the engine's destruction; not run
  luac    luac5.4 -p on the Lua program (parse only, nothing written)
  lua     lua5.4 loading it with loadfile, without running it

Reported per size: the median wall time of the whole process, the median
peak resident memory (GNU time), for qn the load and destruction times it
measures itself (and the fastest load against the fastest luac, since the
shared machine's load spreads single runs widely), and the lexer's speed over the same text (qn_load_host
--lex: the token table of the standard blocks, best of three passes). With
--before DIR, the qn_load_host of another build (an earlier version, say)
runs in the same interleaved rounds as "before". Installs lua5.4 and GNU
time with apt-get when missing.

Usage: bench/load_bench.py [--build DIR] [--before DIR]
                           [--sizes 50000,100000,200000,400000]
                           [--repetitions 5] [--keep DIR]
The build directory is a release build with qn_load_host built:
  cmake --preset release && cmake --build --preset release --target qn_load_host
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

STATEMENTS_PER_FUNCTION = 100


def qn_function(k, functions):
    callee = (k * 7 + 1) % functions
    lines = ["num f%d(num index, num other) {" % k, "  num value = index;"]
    for u in range(12):
        c = 10 + (k + u) % 90
        lines += [
            "  value = value + index * 2 - other / 3;",
            "  other = other * 3 + value / 7 - index;",
            "  if (value > %d) {" % c,
            "    value = value - %d * index;" % c,
            "  }",
            "  value = value + f%d(index, other) - 1;" % callee,
            "  if (other < value) {",
            "    other = other + 2;",
            "  }",
            "  index = index + 1;",
        ]
    lines += ["  value = value + other;", "  other = value - index;", "  return value;", "}"]
    return lines


def lua_function(k, functions):
    callee = (k * 7 + 1) % functions
    lines = ["function f%d(index, other)" % k, "  local value = index"]
    for u in range(12):
        c = 10 + (k + u) % 90
        lines += [
            "  value = value + index * 2 - other / 3",
            "  other = other * 3 + value / 7 - index",
            "  if value > %d then" % c,
            "    value = value - %d * index" % c,
            "  end",
            "  value = value + f%d(index, other) - 1" % callee,
            "  if other < value then",
            "    other = other + 2",
            "  end",
            "  index = index + 1",
        ]
    lines += ["  value = value + other", "  other = value - index", "  return value", "end"]
    return lines


def generate(statements, folder):
    """Writes program_N.qn and program_N.lua; returns their paths."""
    functions = max(1, statements // STATEMENTS_PER_FUNCTION)
    qn = ["// %d statements in %d functions" % (functions * STATEMENTS_PER_FUNCTION, functions)]
    lua = ["-- %d statements in %d functions" % (functions * STATEMENTS_PER_FUNCTION, functions)]
    for k in range(functions):
        qn += qn_function(k, functions)
        lua += lua_function(k, functions)
    qn += ["void main() {", "  print(f0(1, 2));", "}"]
    lua += ["print(f0(1, 2))"]
    paths = []
    for ext, lines in (("qn", qn), ("lua", lua)):
        path = os.path.join(folder, "program_%d.%s" % (statements, ext))
        with open(path, "w", newline="\n") as out:
            out.write("\n".join(lines) + "\n")
        paths.append(path)
    return paths


def ensure_tools():
    """Installs lua5.4 (luac5.4 and lua5.4) and GNU time when missing."""
    missing = []
    if not (shutil.which("luac5.4") and shutil.which("lua5.4")):
        missing.append("lua5.4")
    if not os.path.exists("/usr/bin/time"):
        missing.append("time")
    if not missing:
        return
    print("load_bench: installing " + " ".join(missing), file=sys.stderr)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "update", "-q"], check=True, env=env)
    subprocess.run(["apt-get", "install", "-y", "-q", "--no-install-recommends"] + missing,
                   check=True, env=env)


def run(command, report):
    """Runs command under GNU time; returns (wall seconds, peak resident KiB,
    stdout). The peak is time's own measurement of the command: a child of
    this script would count the script's memory in its peak (Linux carries
    the peak of the forked process over into the one it executes)."""
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + command,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    out = done.stdout.decode()
    if done.returncode != 0:
        raise RuntimeError("%s failed (%d): %s%s" % (" ".join(command), done.returncode, out,
                                                     done.stderr.decode()))
    with open(report) as lines:
        peak = int(lines.read().split()[-1])
    return wall, peak, out


def host_figures(out):
    fields = out.split()
    if not fields or fields[0] != "ok":
        raise RuntimeError("qn_load_host: " + out)
    return float(fields[1]), float(fields[2])


def lex_speed(out):
    fields = out.split()
    if not fields or fields[0] != "lex":
        raise RuntimeError("qn_load_host --lex: " + out)
    return float(fields[3]) / float(fields[1]) / 1e6  # MB/s


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build",
                                                        "release"))
    parser.add_argument("--before", help="another build whose qn_load_host runs as 'before'")
    parser.add_argument("--sizes", default="50000,100000,200000,400000")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--keep", help="folder for the generated programs (kept)")
    args = parser.parse_args()

    hosts = {"qn": os.path.join(args.build, "bin", "qn_load_host")}
    if args.before:
        hosts["before"] = os.path.join(args.before, "bin", "qn_load_host")
    for path in hosts.values():
        if not os.path.exists(path):
            sys.exit("no %s: build the release preset's qn_load_host first" % path)
    ensure_tools()
    folder = args.keep or tempfile.mkdtemp(prefix="qn_load_bench_")
    os.makedirs(folder, exist_ok=True)
    workdir = os.path.join(folder, "work")
    os.makedirs(workdir, exist_ok=True)
    sizes = [int(s) for s in args.sizes.split(",")]
    med = statistics.median

    rows = []
    for size in sizes:
        qn, lua = generate(size, folder)
        mb = os.path.getsize(qn) / 1e6
        tools = {name: [path, qn, workdir] for name, path in hosts.items()}
        # An earlier version may not know the working-directory argument:
        # it writes beside its executable, where its build made the folder.
        if "before" in tools:
            tools["before"] = [hosts["before"], qn]
            os.makedirs(os.path.join(args.before, "quillgate", "data"), exist_ok=True)
        tools["luac"] = ["luac5.4", "-p", lua]
        tools["lua"] = ["lua5.4", "-e", "assert(loadfile('%s'))" % lua]
        for name in list(hosts):
            tools[name + " lex"] = [hosts[name], "--lex", qn]
        samples = {name: [] for name in tools}
        report = os.path.join(folder, "time.txt")
        for _ in range(args.repetitions):
            for name, command in tools.items():  # interleaved: same machine load for all
                wall, peak, out = run(command, report)
                if name in hosts:
                    inner = host_figures(out)
                elif name.endswith(" lex"):
                    inner = lex_speed(out)
                else:
                    inner = None
                samples[name].append((wall, peak, inner))
        figures = {}
        for name, v in samples.items():
            entry = {"wall": med(x[0] for x in v), "peak": med(x[1] for x in v)}
            if name in hosts:
                entry["load"] = med(x[2][0] for x in v)
                entry["destroy"] = med(x[2][1] for x in v)
                entry["best"] = min(x[2][0] for x in v)
            entry["fastest"] = min(x[0] for x in v)
            if name.endswith(" lex"):
                entry["mbs"] = med(x[2] for x in v)
            figures[name] = entry
        rows.append((size, mb, figures))

    print("Medians of %d repetitions, interleaved, load average %.1f at the end."
          % (args.repetitions, os.getloadavg()[0]))
    print()
    print("| Statements | MB | host | process | load | destroy | destroy/load | lexing | peak "
          "| bytes/statement | process/luac | load/luac | fastest load/luac |")
    print("|" + "---|" * 13)
    for size, mb, f in rows:
        luac = f["luac"]["wall"]
        for name in hosts:
            h = f[name]
            print("| %d | %.2f | %s | %.3f s | %.3f s | %.3f s | %.1f%% | %.0f MB/s | %.1f MiB | %.0f "
                  "| %.2fx | %.2fx | %.2fx |" % (
                      size, mb, name, h["wall"], h["load"], h["destroy"],
                      100.0 * h["destroy"] / h["load"], f[name + " lex"]["mbs"],
                      h["peak"] / 1024, h["peak"] * 1024.0 / size, h["wall"] / luac,
                      h["load"] / luac, h["best"] / f["luac"]["fastest"]))
        for name in ("luac", "lua"):
            print("| %d | %.2f | %s | %.3f s | | | | | %.1f MiB | %.0f | | | |" % (
                size, mb, name + (" -p" if name == "luac" else " loadfile"), f[name]["wall"],
                f[name]["peak"] / 1024, f[name]["peak"] * 1024.0 / size))
    if len(rows) > 1:
        base = rows[0]
        print()
        print("Growth against %d statements (linear = the size ratio):" % base[0])
        for size, mb, f in rows[1:]:
            parts = ["size x%.1f" % (size / base[0])]
            for name in hosts:
                parts.append("%s load x%.2f, destroy x%.2f" % (
                    name, f[name]["load"] / base[2][name]["load"],
                    f[name]["destroy"] / base[2][name]["destroy"]))
            parts.append("luac x%.2f" % (f["luac"]["wall"] / base[2]["luac"]["wall"]))
            print("- %d: %s" % (size, ", ".join(parts)))
    if not args.keep:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
