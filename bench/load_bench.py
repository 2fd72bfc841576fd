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
peak resident memory (wait4), and for qn the load and destruction times it
measures itself. Installs lua5.4 and GNU time with apt-get when missing.

Usage: bench/load_bench.py [--build DIR] [--sizes 50000,100000,200000,400000]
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build",
                                                        "release"))
    parser.add_argument("--sizes", default="50000,100000,200000,400000")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--keep", help="folder for the generated programs (kept)")
    args = parser.parse_args()

    host = os.path.join(args.build, "bin", "qn_load_host")
    if not os.path.exists(host):
        sys.exit("no %s: build the release preset's qn_load_host first" % host)
    ensure_tools()
    folder = args.keep or tempfile.mkdtemp(prefix="qn_load_bench_")
    os.makedirs(folder, exist_ok=True)
    workdir = os.path.join(folder, "work")
    os.makedirs(workdir, exist_ok=True)
    sizes = [int(s) for s in args.sizes.split(",")]

    rows = []
    for size in sizes:
        qn, lua = generate(size, folder)
        mb = os.path.getsize(qn) / 1e6
        tools = {
            "qn": [host, qn, workdir],
            "luac": ["luac5.4", "-p", lua],
            "lua": ["lua5.4", "-e", "assert(loadfile('%s'))" % lua],
        }
        samples = {name: [] for name in tools}
        for _ in range(args.repetitions):
            for name, command in tools.items():  # interleaved: same machine load for all
                wall, peak, out = run(command, os.path.join(folder, "time.txt"))
                inner = None
                if name == "qn":
                    fields = out.split()
                    if not fields or fields[0] != "ok":
                        raise RuntimeError("qn_load_host: " + out)
                    inner = (float(fields[1]), float(fields[2]), int(fields[4]))
                samples[name].append((wall, peak, inner))
        med = {name: (statistics.median(s[0] for s in v), statistics.median(s[1] for s in v))
               for name, v in samples.items()}
        load = statistics.median(s[2][0] for s in samples["qn"])
        destroy = statistics.median(s[2][1] for s in samples["qn"])
        trees = samples["qn"][0][2][2]
        rows.append((size, mb, trees, med, load, destroy))

    print("Medians of %d repetitions, interleaved, load average %.1f at the end."
          % (args.repetitions, os.getloadavg()[0]))
    print("| Statements | MB | qn process | qn load | qn destroy | destroy/load | luac -p | lua loadfile "
          "| qn/luac | qn load/luac | qn peak | luac peak | lua peak | qn bytes/statement |")
    print("|" + "---|" * 14)
    for size, mb, trees, med, load, destroy in rows:
        print("| %d | %.2f | %.3f s | %.3f s | %.3f s | %.1f%% | %.3f s | %.3f s | %.2fx | %.2fx "
              "| %.1f MiB | %.1f MiB | %.1f MiB | %.0f |" % (
                  size, mb, med["qn"][0], load, destroy, 100.0 * destroy / load, med["luac"][0],
                  med["lua"][0], med["qn"][0] / med["luac"][0], load / med["luac"][0],
                  med["qn"][1] / 1024, med["luac"][1] / 1024, med["lua"][1] / 1024,
                  med["qn"][1] * 1024.0 / size))
    if len(rows) > 1:
        base = rows[0]
        print()
        print("Growth against %d statements (linear = the size ratio):" % base[0])
        for size, mb, trees, med, load, destroy in rows[1:]:
            print("- %d: size x%.1f, qn load x%.2f, qn destroy x%.2f, luac x%.2f" % (
                size, size / base[0], load / base[4], destroy / base[5],
                med["luac"][0] / base[3]["luac"][0]))
    if not args.keep:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
