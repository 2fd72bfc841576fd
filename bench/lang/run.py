#!/usr/bin/env python3
"""Whole-process benchmark of the standard language against Lua and Python.

Runs every workload of this folder (WORKLOAD.qn, WORKLOAD.lua and, for the
appends, WORKLOAD.py) in each language N times, interleaved, and prints a
Markdown table of median wall times, peak resident memory and the ratios.
With --check it runs each once and compares the outputs (CI does this).
Python 3 standard library only. See bench/README.md.
"""

import argparse
import ctypes
import math
import os
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# (name, description, languages). All but the appends enter the geometric mean.
WORKLOADS = [
    ("fib", "fib(27) recursive", ("qn", "lua5.4", "luajit")),
    ("loop", "5M-iteration while loop", ("qn", "lua5.4", "luajit")),
    ("list", "fill and sum a 1M-element list", ("qn", "lua5.4", "luajit")),
    ("calls", "2M calls of a two-argument function", ("qn", "lua5.4", "luajit")),
    ("fannkuch", "fannkuch-redux(10)", ("qn", "lua5.4", "luajit", "python3")),
    ("qsort", "quicksort of 300k numbers", ("qn", "lua5.4", "luajit", "python3")),
    ("tak", "tak(30, 16, 8)", ("qn", "lua5.4", "luajit", "python3")),
    ("nbody", "n-body, 200k steps", ("qn", "lua5.4", "luajit", "python3")),
    ("appends", "200k appends of \"ab\"", ("qn", "lua5.4", "luajit", "python3")),
]
MEAN_WORKLOADS = ("fib", "loop", "list", "calls", "fannkuch", "qsort", "tak", "nbody")
EXTENSION = {"qn": "qn", "lua5.4": "lua", "luajit": "lua", "python3": "py", "qn-wasm": "qn"}
# Debian package that provides the default command of a language.
PACKAGE = {"lua5.4": "lua5.4", "luajit": "luajit"}


def default_qn_command():
    """`qn run FILE` when that command is built, else the example host."""
    qn = os.path.join(ROOT, "build", "release", "bin", "qn")
    if os.path.exists(qn):
        return "build/release/bin/qn run {file}"
    return "build/release/bin/qn_example {file}"


def default_python_command():
    # Debian's interpreter when present; a version-manager shim on PATH
    # would add its own start-up to every run.
    if os.path.exists("/usr/bin/python3"):
        return "/usr/bin/python3 {file}"
    return shlex.quote(sys.executable) + " {file}"


def command_words(template, file):
    words = shlex.split(template)
    if not any("{file}" in w for w in words):
        words.append("{file}")
    return [w.replace("{file}", file) for w in words]


def ensure_installed(templates, install):
    """Installs lua5.4 and luajit with apt-get when their command is missing.

    Returns the languages whose command is still missing.
    """
    missing = []
    for lang, template in templates.items():
        exe = shlex.split(template)[0]
        found = shutil.which(exe) or shutil.which(os.path.join(ROOT, exe))
        if not found:
            missing.append(lang)
    wanted = [PACKAGE[l] for l in missing if l in PACKAGE and
              shlex.split(templates[l])[0] == PACKAGE[l]]
    if wanted and install:
        if os.geteuid() != 0:
            print("note: %s missing; installing needs root: run "
                  "'apt-get install %s' as root, or run this as root"
                  % (", ".join(wanted), " ".join(wanted)), file=sys.stderr)
        else:
            env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
            cmd = ["apt-get", "install", "-y", "--no-install-recommends"] + wanted
            print("installing: " + " ".join(wanted), file=sys.stderr)
            if subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL).returncode != 0:
                subprocess.run(["apt-get", "update"], env=env, stdout=subprocess.DEVNULL)
                subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL)
        missing = [l for l in missing
                   if not shutil.which(shlex.split(templates[l])[0])]
    return missing


class Launcher:
    """Starts a command so that its rusage reports its own peak memory.

    A child's ru_maxrss includes the high-water mark of the address space it
    was forked from, so a process started from this (much larger) Python
    process would report Python's size. Commands are therefore started by
    /bin/sh as a grandchild; this process is made a subreaper, adopts the
    grandchild when the shell exits and reaps it with wait4.
    """

    PR_SET_CHILD_SUBREAPER = 36

    def __init__(self):
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.prctl(self.PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
            raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")

    def run(self, words, stdin_text, timeout):
        """Returns (seconds, peak KiB, exit code, stdout, stderr)."""
        with tempfile.TemporaryFile() as fin, tempfile.TemporaryFile() as fout, \
                tempfile.TemporaryFile() as ferr:
            fin.write(stdin_text.encode())
            fin.flush()
            fin.seek(0)
            r, w = os.pipe()
            # Without job control sh gives a background job /dev/null as its
            # standard input, so the input is passed on descriptor 4.
            script = 'exec 4<&0; "$@" <&4 3>&- 4<&- & echo $! >&3'
            start = time.perf_counter()
            shell = os.posix_spawn("/bin/sh", ["sh", "-c", script, "sh"] + words,
                                   os.environ, file_actions=[
                                       (os.POSIX_SPAWN_DUP2, fin.fileno(), 0),
                                       (os.POSIX_SPAWN_DUP2, fout.fileno(), 1),
                                       (os.POSIX_SPAWN_DUP2, ferr.fileno(), 2),
                                       (os.POSIX_SPAWN_DUP2, w, 3)])
            os.close(w)
            os.waitpid(shell, 0)
            pid_text = os.read(r, 64)
            os.close(r)
            if not pid_text.strip():
                raise RuntimeError("could not start " + " ".join(words))
            pid = int(pid_text)
            timer = threading.Timer(timeout, os.kill, (pid, signal.SIGKILL))
            timer.start()
            _, status, usage = os.wait4(pid, 0)
            elapsed = time.perf_counter() - start
            timer.cancel()
            code = os.waitstatus_to_exitcode(status)
            fout.seek(0)
            ferr.seek(0)
            return (elapsed, usage.ru_maxrss, code,
                    fout.read().decode(errors="replace"),
                    ferr.read().decode(errors="replace"))


def same_output(a, b):
    """Equal word by word; numbers equal to 12 significant digits."""
    wa, wb = a.split(), b.split()
    if len(wa) != len(wb):
        return False
    for x, y in zip(wa, wb):
        if x == y:
            continue
        try:
            fx, fy = float(x), float(y)
        except ValueError:
            return False
        if not math.isclose(fx, fy, rel_tol=1e-12, abs_tol=0.0):
            return False
    return True


def fmt_time(samples):
    if not samples:
        return "-"
    text = "%.3f s" % statistics.median(samples)
    return text if len(samples) == ARGS.runs else "%s (%d of %d runs)" % (text, len(samples), ARGS.runs)


def fmt_mem(samples):
    return "%.1f MiB" % (statistics.median(samples) / 1024.0) if samples else "-"


def fmt_ratio(a, b):
    if not a or not b:
        return "-"
    return "%.2fx" % (statistics.median(a) / statistics.median(b))


# The sizes the output check gives each workload on standard input: small
# enough for a debug build, large enough to take every path of the program.
CHECK_INPUT = {"fib": "20", "loop": "100000", "list": "100000", "calls": "100000",
               "fannkuch": "8", "qsort": "20000", "tak": "18", "nbody": "1000",
               "appends": "20000"}


def check_outputs(templates, missing):
    """Runs each workload once in qn and compares what it prints with
    expected/WORKLOAD.out and, when lua5.4 is there, with Lua's output.
    No timing. Returns the exit status."""
    launcher = Launcher()
    os.chdir(ROOT)
    problems = []
    for name, _, langs in WORKLOADS:
        printed = {}
        for lang in ("qn", "lua5.4"):
            if lang in missing or lang not in langs:
                continue
            file = os.path.join(HERE, "%s.%s" % (name, EXTENSION[lang]))
            _, _, code, out, err = launcher.run(command_words(templates[lang], file),
                                                CHECK_INPUT.get(name, "") + "\n", ARGS.timeout)
            if code != 0:
                problems.append("%s in %s: exit %d: %s" % (name, lang, code, (err or out).strip()[:200]))
                continue
            printed[lang] = out
        with open(os.path.join(HERE, "expected", name + ".out")) as f:
            expected = f.read()
        for lang, out in printed.items():
            if not same_output(expected, out):
                problems.append("%s: %s printed %r, expected %r" % (name, lang, out.strip(),
                                                                    expected.strip()))
        print("check %-8s %s" % (name, ", ".join(sorted(printed)) or "not run"), file=sys.stderr)
    for p in problems:
        print("PROBLEM: " + p)
    if "qn" in missing:
        print("PROBLEM: no qn runner (--qn)")
    return 1 if problems or "qn" in missing else 0


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-n", "--runs", type=int, default=5,
                        help="runs of each workload in each language (default 5)")
    parser.add_argument("--qn", default=default_qn_command(),
                        help="command line of the qn runner, {file} for the "
                             "program, relative to the repository root "
                             "(default: %(default)s)")
    parser.add_argument("--lua", default="lua5.4 {file}", help="default: %(default)s")
    parser.add_argument("--luajit", default="luajit -joff {file}",
                        help="default: %(default)s")
    parser.add_argument("--python", default=default_python_command(),
                        help="default: %(default)s")
    parser.add_argument("--only", action="append", default=[],
                        metavar="WORKLOAD", help="run only this workload (repeatable)")
    parser.add_argument("--count", action="append", default=[], metavar="WORKLOAD=N",
                        help="give the workload another size on standard input")
    parser.add_argument("--timeout", type=float, default=600,
                        help="seconds after which a run is killed (default 600)")
    parser.add_argument("--slow", type=float, default=30,
                        help="after a run longer than this many seconds, that "
                             "workload is not run again in that language "
                             "(default 30)")
    parser.add_argument("--no-install", action="store_true",
                        help="do not install missing lua5.4 or luajit")
    parser.add_argument("--raw", action="store_true", help="also print every sample")
    parser.add_argument("--wasm", metavar="COMMAND",
                        help="also run every qn workload with this command (the "
                             "WebAssembly build under Node.js: 'node "
                             "build/wasm/bin/qn_run.js {file}'), interleaved with "
                             "the others, and print its table against qn")
    parser.add_argument("--check", action="store_true",
                        help="run each workload once in qn (and lua5.4 when present) and "
                             "compare the outputs with expected/; no timing")
    ARGS = parser.parse_args()

    templates = {"qn": ARGS.qn, "lua5.4": ARGS.lua, "luajit": ARGS.luajit,
                 "python3": ARGS.python}
    if ARGS.wasm:
        templates["qn-wasm"] = ARGS.wasm
    if ARGS.check:
        templates = {"qn": ARGS.qn, "lua5.4": ARGS.lua}
    missing = ensure_installed(templates, not ARGS.no_install)
    if ARGS.check:
        return check_outputs(templates, missing)
    for lang in missing:
        print("note: no %s (%s): its column stays empty"
              % (lang, shlex.split(templates[lang])[0]), file=sys.stderr)
    if "qn" in missing:
        print("error: no qn runner: build the release preset or give --qn",
              file=sys.stderr)
        return 2

    counts = {}
    for item in ARGS.count:
        name, _, value = item.partition("=")
        counts[name] = value
    workloads = [w for w in WORKLOADS if not ARGS.only or w[0] in ARGS.only]
    if ARGS.wasm:
        workloads = [(n, d, langs + ("qn-wasm",)) for n, d, langs in workloads]
    pairs = [(w[0], lang) for w in workloads for lang in w[2] if lang not in missing]

    launcher = Launcher()
    os.chdir(ROOT)
    times = {p: [] for p in pairs}
    mems = {p: [] for p in pairs}
    outputs = {}
    failed = {}
    retired = set()
    floor = []
    for rep in range(ARGS.runs):
        floor.append(launcher.run(["true"], "", 10)[0])
        for name, _, langs in workloads:
            langs = [l for l in langs if (name, l) in times]
            shift = rep % len(langs)
            for lang in langs[shift:] + langs[:shift]:
                pair = (name, lang)
                if pair in failed or pair in retired:
                    continue
                file = os.path.join(HERE, "%s.%s" % (name, EXTENSION[lang]))
                words = command_words(templates[lang], file)
                stdin_text = counts.get(name, "") + "\n" if name in counts else ""
                secs, kib, code, out, err = launcher.run(words, stdin_text, ARGS.timeout)
                if code == -signal.SIGKILL and secs >= ARGS.timeout:
                    failed[pair] = "killed after %g s (--timeout)" % ARGS.timeout
                    continue
                if code != 0:
                    failed[pair] = "exit %d: %s" % (code, (err or out).strip()[:200])
                    continue
                if pair in outputs and not same_output(outputs[pair], out):
                    failed[pair] = "output changed between runs"
                    continue
                outputs[pair] = out
                times[pair].append(secs)
                mems[pair].append(kib)
                if secs > ARGS.slow:
                    retired.add(pair)
                print("run %d/%d %-8s %-8s %8.3f s %8.1f MiB" % (
                    rep + 1, ARGS.runs, name, lang, secs, kib / 1024.0), file=sys.stderr)

    problems = []
    for pair, why in failed.items():
        problems.append("%s in %s failed: %s" % (pair[0], pair[1], why))
        times[pair], mems[pair] = [], []
    for name, _, langs in workloads:
        printed = [(lang, outputs[(name, lang)]) for lang in langs
                   if (name, lang) in outputs and (name, lang) not in failed]
        for lang, out in printed[1:]:
            if not same_output(printed[0][1], out):
                problems.append("%s: %s printed %r, %s printed %r" % (
                    name, lang, out.strip(), printed[0][0], printed[0][1].strip()))

    def t(name, lang):
        return times.get((name, lang), [])

    def m(name, lang):
        return mems.get((name, lang), [])

    print("| Workload | qn | lua5.4 | qn/lua5.4 | luajit -joff | qn/luajit | "
          "python3 | qn/python3 | qn mem | lua5.4 mem | luajit mem | python3 mem | "
          "mem qn/lua5.4 |")
    print("|---|" + "---:|" * 12)
    for name, desc, langs in workloads:
        if name in counts:
            desc = "%s (%s on standard input)" % (name, counts[name])
        cells = [desc, fmt_time(t(name, "qn")), fmt_time(t(name, "lua5.4")),
                 fmt_ratio(t(name, "qn"), t(name, "lua5.4")),
                 fmt_time(t(name, "luajit")), fmt_ratio(t(name, "qn"), t(name, "luajit")),
                 fmt_time(t(name, "python3")), fmt_ratio(t(name, "qn"), t(name, "python3")),
                 fmt_mem(m(name, "qn")), fmt_mem(m(name, "lua5.4")),
                 fmt_mem(m(name, "luajit")), fmt_mem(m(name, "python3")),
                 fmt_ratio(m(name, "qn"), m(name, "lua5.4"))]
        print("| " + " | ".join(cells) + " |")
    print()
    if ARGS.wasm:
        print("| Workload | qn | qn (WebAssembly, Node.js) | wasm/qn | qn mem | wasm mem |")
        print("|---|" + "---:|" * 5)
        for name, desc, langs in workloads:
            if name in counts:
                desc = "%s (%s on standard input)" % (name, counts[name])
            print("| " + " | ".join([
                desc, fmt_time(t(name, "qn")), fmt_time(t(name, "qn-wasm")),
                fmt_ratio(t(name, "qn-wasm"), t(name, "qn")), fmt_mem(m(name, "qn")),
                fmt_mem(m(name, "qn-wasm"))]) + " |")
        ratios = [statistics.median(t(n, "qn-wasm")) / statistics.median(t(n, "qn"))
                  for n in MEAN_WORKLOADS if t(n, "qn") and t(n, "qn-wasm")]
        if ratios:
            print()
            print("Geometric mean of wasm/qn over %d workloads: %.2fx (largest %.2fx). "
                  "wasm: `%s`." % (len(ratios), math.exp(sum(math.log(r) for r in ratios)
                                                          / len(ratios)), max(ratios), ARGS.wasm))
        print()
    for peer in ("lua5.4", "luajit"):
        ratios = [statistics.median(t(n, "qn")) / statistics.median(t(n, peer))
                  for n in MEAN_WORKLOADS if t(n, "qn") and t(n, peer)]
        if ratios:
            mean = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
            print("Geometric mean of qn/%s over %s: %.2fx (largest %.2fx)" % (
                "luajit -joff" if peer == "luajit" else peer,
                ", ".join(n for n in MEAN_WORKLOADS if t(n, "qn") and t(n, peer)),
                mean, max(ratios)))
    print()
    print("Medians of %d runs, wall time of the whole process; starting a process "
          "through the launcher alone (`true`) takes %.1f ms. qn: `%s`."
          % (ARGS.runs, statistics.median(floor) * 1000, ARGS.qn))
    retired_runs = sorted(p for p in retired)
    for name, lang in retired_runs:
        print("%s in %s ran %d time(s) only (a run took more than %g s)."
              % (name, lang, len(t(name, lang)), ARGS.slow))
    if ARGS.raw:
        print()
        for pair in pairs:
            print("%s %s: %s" % (pair[0], pair[1],
                                 " ".join("%.3f" % s for s in times[pair])))
    if problems:
        print()
        for p in problems:
            print("PROBLEM: " + p)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
