#!/usr/bin/env python3
"""How long the whole test command (scripts/test, as the README gives it)
takes on a fresh clone, on a given set of CPUs:

  scripts/bench-suite [--runs N] CPUS...      e.g. scripts/bench-suite 0-7 0-1

For each CPU list (taskset -c), N times (default 3): a fresh clone of the
checkout's HEAD in a scratch folder, `taskset -c CPUS scripts/test` in it,
the wall time, the build's and ctest's own times from its log
(build/test.log, kept as build/bench-suite/cpus-CPUS-run-N.log), whether it
passed, and the load averages (uptime) before and after. Figures are
printed, never judged. The section is kept in tests/bench/suite-times.md,
which docs/benchmarks.md takes in whole when scripts/bench writes it, and
put into docs/benchmarks.md at once."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(BENCH))
SECTION = os.path.join(BENCH, "suite-times.md")
PAGE = os.path.join(ROOT, "docs", "benchmarks.md")
HEADING = "## The whole test command"


def say(text):
    print("bench-suite: %s" % text, file=sys.stderr, flush=True)


def uptime_load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def one_run(cpus, n, runs):
    scratch = tempfile.mkdtemp(prefix="q482-suite.")
    try:
        subprocess.run(["git", "clone", "-q", ROOT, scratch], check=True)
        head = subprocess.run(["git", "-C", scratch, "rev-parse", "--short", "HEAD"], capture_output=True,
                              text=True, check=True).stdout.strip()
        load_before = uptime_load()
        say("CPUs %s, run %d of %d, on a fresh clone of %s (load %s)" % (cpus, n, runs, head, load_before))
        t0 = time.monotonic()
        rc = subprocess.run(["taskset", "-c", cpus, "scripts/test"], cwd=scratch, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL).returncode
        wall = time.monotonic() - t0
        load_after = uptime_load()
        log = open(os.path.join(scratch, "build", "test.log"), encoding="utf-8", errors="replace").read()
        build = re.search(r"^build: host win built in (\d+) s", log, re.M)
        ctest = re.search(r"^Total Test time \(real\) = +([0-9.]+) sec", log, re.M)
        failed = re.findall(r"^\s+\d+ - (\S+) \(", log, re.M)
        keep = os.path.join(ROOT, "build", "bench-suite", "cpus-%s-run-%d.log" % (cpus, n))
        os.makedirs(os.path.dirname(keep), exist_ok=True)
        shutil.copy(os.path.join(scratch, "build", "test.log"), keep)
        if rc != 0:
            say("failed (%s); its log: %s" % (", ".join(failed) or "rc %d" % rc, keep))
        nproc = subprocess.run(["taskset", "-c", cpus, "nproc"], capture_output=True, text=True).stdout.strip()
        return dict(cpus=cpus, nproc=nproc, n=n, head=head, wall="%.0f" % wall,
                    build=build.group(1) if build else "?", ctest="%.0f" % float(ctest.group(1)) if ctest else "?",
                    result="passed" if rc == 0 else "failed: " + (", ".join(failed) or "exit %d" % rc),
                    load_before=load_before, load_after=load_after)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def section(results, when, note):
    lines = [HEADING, "",
             "Written by `scripts/bench-suite` on %s. The README's test command, `scripts/test`, on a fresh clone "
             "(no build trees, no Wine prefix, no ctest measurements yet), under `taskset -c CPUS`: wall time of the "
             "whole command, of which the build (`scripts/build host win`) and ctest as they print them. Load "
             "averages (1, 5, 15 min, from /proc/loadavg as `uptime` shows them) before and after each run." % when,
             "", note, "",
             "| CPUs | nproc | run | commit | wall s | build s | ctest s | result | load before | load after |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    for r in results:
        lines.append("| {cpus} | {nproc} | {n} | {head} | {wall} | {build} | {ctest} | {result} | {load_before} | "
                     "{load_after} |".format(**r))
    return "\n".join(lines) + "\n"


def splice(page_text, sec):
    """The page with its section of the whole test command replaced (or
    added at the end)."""
    at = page_text.find(HEADING)
    if at < 0:
        return page_text.rstrip("\n") + "\n\n" + sec
    nxt = page_text.find("\n## ", at + len(HEADING))
    rest = page_text[nxt + 1:] if nxt >= 0 else ""
    return page_text[:at] + sec + ("\n" + rest if rest else "")


def main(argv):
    p = argparse.ArgumentParser(prog="scripts/bench-suite")
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--note", default="", help="a line about the machine's other work during the runs")
    p.add_argument("cpus", nargs="+")
    opts = p.parse_args(argv)
    results = []
    for cpus in opts.cpus:
        for n in range(1, opts.runs + 1):
            results.append(one_run(cpus, n, opts.runs))
            r = results[-1]
            say("%s s (build %s s, ctest %s s), %s; load %s -> %s" % (r["wall"], r["build"], r["ctest"], r["result"],
                                                                    r["load_before"], r["load_after"]))
    sec = section(results, time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), opts.note)
    sys.stdout.write(sec)
    with open(SECTION, "w") as f:
        f.write(sec)
    page_text = open(PAGE, encoding="utf-8").read() if os.path.exists(PAGE) else ""
    with open(PAGE, "w") as f:
        f.write(splice(page_text, sec))
    say("written to %s and %s" % (os.path.relpath(SECTION, ROOT), os.path.relpath(PAGE, ROOT)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
