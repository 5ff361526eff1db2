"""Benchmarks of the real Q482Upgrade.exe under Wine against q482sim at the
line's real pace; run through scripts/bench, whose header lists the options.
The series, in order: the program against the platform's floor (q482peer
behind COM1, q482floor.exe beside the program), the 64 KiB upgrade through
a modelled USB-serial adapter, the streaming runs, many configuration resets
in a row, responsiveness during a silent read; then the host's own count of
handles and heap blocks. Nothing here fails on a time: a run fails only when
the program did not do what it was asked (no success report, a missing box,
a lost window)."""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import types

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(BENCH))
# The Windows-side rows' Wine world and their reader of the program's ids.
sys.path[:0] = [BENCH, os.path.join(ROOT, "tests", "wine", "e2e")]

import figures  # noqa: E402
import page  # noqa: E402
from figures import percentile, read_lines  # noqa: E402
from q482res import control  # noqa: E402
from wineenv import WineEnv, WineError  # noqa: E402
from run import UNIT_MARGIN_MS  # noqa: E402

UPGRADE, RESET_CONFIG = control("IDC_UPGRADE"), control("IDC_RESET_CONFIG")
ACTIVITY, RESULT = control("IDC_STATUS_ACTIVITY"), control("IDC_STATUS_RESULT")
DESKTOP = "q482,800x600"
ADAPTER_LATENCIES_MS = (16, 2, 0)

# Images and their runs, and the configuration resets, of each mode.
MODES = {
    "quick": ([(4096, 3), (65536, 1)], 20),
    "default": ([(4096, 3), (65536, 3), (1048576, 1)], 100),
    "full": ([(4096, 3), (65536, 3), (1048576, 3)], 100),
}

CONFIRM = f"""click {UPGRADE}
wait-box 20000
expect-box-contains "Are you really sure you want to continue?"
answer IDYES
"""
REPORTED = f"""wait-box {{limit_ms}}
expect-box-contains "upgraded succesfully"
answer IDOK
wait-text {RESULT} "Process finished." 20000
"""
RESET = f"""click {RESET_CONFIG}
wait-box 20000
expect-box-contains "Configuration complete."
answer IDOK
wait-text {RESULT} "Process finished." 20000
"""


class BenchError(RuntimeError):
    pass


def say(text):
    print("bench: %s" % text, file=sys.stderr, flush=True)


def show(text):
    print(text, file=sys.stderr, flush=True)


def options(argv):
    p = argparse.ArgumentParser(prog="scripts/bench", add_help=False)
    p.add_argument("--quick", dest="mode", action="store_const", const="quick", default="default")
    p.add_argument("--full", dest="mode", action="store_const", const="full")
    p.add_argument("--turnaround-us", type=int, default=2000)
    p.add_argument("--out")
    p.add_argument("--keep")
    opts = p.parse_args(argv)
    if opts.turnaround_us < 0:
        p.error("--turnaround-us wants a number")
    # Paths as given from the top of the tree, as the build trees are.
    if opts.out is None and opts.mode != "quick":
        opts.out = "docs/benchmarks.md"
    opts.out = os.path.join(ROOT, opts.out) if opts.out else None
    opts.keep = os.path.join(ROOT, opts.keep) if opts.keep else None
    return opts


def run(cmd, **kw):
    subprocess.run(cmd, check=True, **kw)


def find_in_tree(tree, name):
    """A file of a build tree, found by name (the layout of the tree is the
    build's business, not ours); None when it is not there."""
    for top, dirs, files in os.walk(tree):
        dirs[:] = sorted(d for d in dirs if d != "CMakeFiles")
        if name in files:
            return os.path.join(top, name)
    return None


def build():
    """Both trees (q482peer is the host tree's). Returns the tools' paths."""
    host = os.path.realpath(os.path.join(ROOT, os.environ.get("Q482_HOST_BUILD", "build/host")))
    win = os.path.realpath(os.path.join(ROOT, os.environ.get("Q482_WIN_BUILD", "build/win")))
    say("building the host tree (%s) and the Windows tree (%s)" % (host, win))
    run(["scripts/build", "host", "win"], stdout=subprocess.DEVNULL, cwd=ROOT,
        env=dict(os.environ, Q482_HOST_BUILD=host, Q482_WIN_BUILD=win))
    t = types.SimpleNamespace(host=host)
    for attr, tree, name in (("sim", host, "q482sim"), ("peer", host, "q482peer"), ("host_tests", host, "q482_host_tests"),
                             ("exe", win, "Q482Upgrade.exe"), ("drive", win, "q482drive.exe"),
                             ("probe", win, "q482probe.exe"), ("floor", win, "q482floor.exe")):
        setattr(t, attr, find_in_tree(tree, name))
        if not getattr(t, attr):
            raise BenchError("not found: %s (build tree %s)" % (name, tree))
    t.ini = os.path.join(os.path.dirname(t.exe), "Q482Upgrade.ini")
    if not os.path.isfile(t.ini):
        raise BenchError("not found: Q482Upgrade.ini beside Q482Upgrade.exe")
    return t


def loadavg():
    with open("/proc/loadavg") as f:
        return f.read().split()[:3]


def proc_ticks(pid):
    """utime + stime in clock ticks."""
    with open("/proc/%d/stat" % pid) as f:
        rest = f.read().rsplit(") ", 1)[1].split()
    return int(rest[11]) + int(rest[12])


def proc_status_kb(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    raise BenchError("no %s for process %d" % (key, pid))


def read_text(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def records_of(path):
    with open(path, "rb") as f:
        return f.read().count(b"\n")


class Bench:
    def __init__(self, opts, tools, wine, raw):
        self.o, self.t, self.w, self.raw = opts, tools, wine, raw
        self.sizes, self.resets = MODES[opts.mode]
        self.work = wine.path("work")
        self.com1 = wine.path("com1")
        self.transcript = wine.path("transcript.txt")
        self.desktop = []
        self.load_start = loadavg()
        self.load_min = self.load_max = self.load_start[0]
        self.results, self.floors, self.adapter, self.samples = [], [], [], []

    def note_load(self):
        now = loadavg()[0]
        self.load_min = min(self.load_min, now, key=float)
        self.load_max = max(self.load_max, now, key=float)

    def image(self, size):
        return os.path.join(self.raw, "image-%d.hex" % size)

    # ---- the unit, the program, the driver --------------------------------------

    def start_sim(self, *args):
        """q482sim behind COM1, judging the program's pauses with the rows'
        margin for Wine's scheduling; its transcript is written when it
        stops."""
        self.w.start("sim", [self.t.sim, "--link", self.com1, "--transcript", self.transcript,
                             "--timing-margin-ms", str(UNIT_MARGIN_MS), *args])
        line = self.w.first_line("sim")
        if not line.startswith("PTY "):
            raise WineError("q482sim printed: %s" % line)
        show("q482sim: %s (linked at %s)" % (line[4:], self.com1))

    def start_app(self):
        """The program from the work folder (where it looks for the images),
        on a Wine virtual desktop, which draws the frame and the caption even
        without a window manager."""
        self.w.start("app", ["wine", "explorer", "/desktop=" + DESKTOP, "Q482Upgrade.exe"], cwd=self.work)
        self.desktop = ["--desktop", DESKTOP.split(",")[0]]
        self.drive("wait-window", "-", "60000")

    def stop_app(self):
        self.drive("close", "wait-gone", "20000")
        try:
            self.w.procs["app"].wait(30)
        except subprocess.TimeoutExpired:
            raise WineError("the program is still running after 30 s")
        self.w.stop("app")

    def run_exe(self, exe, args, limit_s, stdin=None, cwd=None):
        """A Windows tool run to its end; its output. Fails when it fails."""
        rc, out, err = self.w.wine([exe, *args], cwd=cwd, stdin=stdin and stdin.encode(), limit_s=limit_s)
        if err:
            sys.stderr.write(err)
        if rc:
            raise WineError("%s %s: exit %d" % (os.path.basename(exe), " ".join(args[:4]), rc))
        return out

    def drive(self, *args, script=None, limit=300):
        self.run_exe(self.t.drive, [*self.desktop, "--quiet", *args], limit, stdin=script)

    def probe(self, *args):
        return self.run_exe(self.t.probe, [*self.desktop, *args], 120).strip()

    def unix_pid(self, want):
        """The Linux process of a Wine process of our prefix, by its program
        name (argv[0] as Wine sets it), or of the prefix's server
        ("wineserver")."""
        mark = ("WINEPREFIX=" + self.w.prefix).encode()
        for d in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/environ" % d, "rb") as f:
                    if mark not in f.read().split(b"\0"):
                        continue
                if want == "wineserver":
                    if "/wineserver" in os.readlink("/proc/%s/exe" % d):
                        return int(d)
                    continue
                with open("/proc/%s/cmdline" % d, "rb") as f:
                    argv0 = f.read().split(b"\0")[0].decode(errors="replace")
            except OSError:
                continue
            if argv0 == want or argv0.endswith("\\" + want) or argv0.endswith("/" + want):
                return int(d)
        raise BenchError("no Linux process for %s" % want)

    def diagnose(self):
        """What the helpers logged, after a failure; the Wine server's object
        listing ("0x...:1: window ...") left out."""
        for name in ("app.err", "sim.err"):
            lines = [l for l in read_text(self.w.path(name)).splitlines()
                     if not re.match(r"0x[0-9a-f]*:[0-9]*: ", l)]
            if lines:
                say("---- %s (last lines)" % name)
                show("\n".join(lines[-20:]))
        self.w.stop("sim")
        lines = read_text(self.transcript).splitlines()
        if lines:
            say("---- the unit's transcript (last lines)")
            show("\n".join(lines[-30:]))

    def write(self, name, lines):
        with open(os.path.join(self.raw, name), "w") as f:
            f.write("".join(l + "\n" for l in lines))

    # ---- set-up --------------------------------------------------------------

    def prepare(self):
        say("private Wine prefix, virtual display")
        # On a Wine virtual desktop, which draws its own frames: managed.
        self.w.begin({1: self.com1}, unmanaged=False)
        # One server for the whole benchmark, its output in a log: it opens
        # the port's pty for the program, which makes the pty its controlling
        # terminal, and each time q482sim exits it gets a hang-up and dumps
        # its objects on stderr.
        with open(self.w.path("wineserver.log"), "w") as log:
            subprocess.run(["wineserver", "-p"], env=self.w.env, stderr=log, check=True)
        os.makedirs(self.work)
        shutil.copy(self.t.exe, os.path.join(self.work, "Q482Upgrade.exe"))
        shutil.copy(self.t.ini, os.path.join(self.work, "Q482Upgrade.ini"))
        for size, _ in self.sizes:
            data, info = figures.make_hex(size, seed=7)
            with open(self.image(size), "wb") as f:
                f.write(data)
            with open(os.path.join(self.raw, "image-%d.info" % size), "w") as f:
                f.write(info + "\n")
        # Four records for the configuration resets.
        with open(os.path.join(self.work, "reset.hex"), "wb") as f:
            f.write(figures.make_hex(200, seed=99)[0])

    # ---- 1. the program against the platform's floor ---------------------------
    # q482peer behind COM1 acknowledges at once and times, from its "." to the
    # next record's first byte, the program and q482floor.exe alike. The floor
    # runs before and after each run of the program, so that both come from
    # the same minutes of the machine.

    def with_peer(self, gaps, records, act):
        self.w.start("peer", [self.t.peer, "--link", self.com1, "--gaps", gaps])
        self.w.first_line("peer")
        act()
        self.w.stop("peer")
        # One figure per record after the first, or the run was not a whole one.
        n = len(read_lines(gaps))
        if n != records - 1:
            raise BenchError("%s: %d turn-rounds for %d records" % (gaps, n, records))

    def floor_run(self, size, gaps, *args):
        self.with_peer(gaps, records_of(self.image(size)), lambda: show(self.run_exe(
            self.t.floor, [*args, "COM1", os.path.basename(self.image(size))], 300, cwd=self.raw).rstrip("\n")))

    def program_peer_run(self, size, gaps):
        records = records_of(self.image(size))

        def upgrade():
            shutil.copy(self.image(size), os.path.join(self.work, "Z0_303.hex"))
            self.start_app()
            self.drive(script=CONFIRM)
            # Two 10-second handshake reads, the records, then the 10-second
            # report read: the driver stays away until the records are surely
            # done (0.8 ms a record, well above what they have taken), so that
            # its polling for the box is no load on the wineserver while they
            # stream.
            time.sleep(float("%.1f" % (20.5 + records * 0.0008)))
            self.drive(script=REPORTED.format(limit_ms=records * 10 + 60000), limit=records // 100 + 200)
            self.stop_app()
        self.with_peer(gaps, records, upgrade)

    def floor_series(self):
        for size, runs in self.sizes:
            self.note_load()
            self.floor_run(size, os.path.join(self.raw, "floor-call-%d-0.txt" % size))
            self.floor_run(size, os.path.join(self.raw, "floor-reuse-%d-0.txt" % size), "--reuse-event")
            for n in range(1, runs + 1):
                say("the program against q482peer, %s image, run %d of %d, between floor runs"
                    % (page.size_name(size), n, runs))
                self.program_peer_run(size, os.path.join(self.raw, "program-%d-%d.txt" % (size, n)))
                self.floor_run(size, os.path.join(self.raw, "floor-call-%d-%d.txt" % (size, n)))
                self.floor_run(size, os.path.join(self.raw, "floor-reuse-%d-%d.txt" % (size, n)), "--reuse-event")
            pooled = {}
            for kind in ("program", "floor-call", "floor-reuse"):
                pooled[kind] = [g for n in range(0 if kind != "program" else 1, runs + 1)
                                for g in read_lines(os.path.join(self.raw, "%s-%d-%d.txt" % (kind, size, n)))]
            line = "size=%d records=%d runs=%d prog50=%s prog99=%s call50=%s call99=%s reuse50=%s reuse99=%s" % (
                size, records_of(self.image(size)), runs,
                percentile(0.50, pooled["program"]), percentile(0.99, pooled["program"]),
                percentile(0.50, pooled["floor-call"]), percentile(0.99, pooled["floor-call"]),
                percentile(0.50, pooled["floor-reuse"]), percentile(0.99, pooled["floor-reuse"]))
            self.floors.append(line)
            show(line)
        self.write("floor.txt", self.floors)

    # ---- 2. and 3. upgrades through the window against q482sim -----------------

    def run_upgrade(self, size, n, tag="", sim_args=()):
        """One upgrade through the window, the program started afresh for it,
        so that its peak memory is this run's. Returns its figures' line."""
        image = self.image(size)
        records = records_of(image)
        self.note_load()
        shutil.copy(image, os.path.join(self.work, "Z0_303.hex"))
        self.start_sim("--real-line-rate", "--turnaround-us", str(self.o.turnaround_us), *sim_args)
        self.start_app()
        pid, server = self.unix_pid("Q482Upgrade.exe"), self.unix_pid("wineserver")
        time.sleep(1)
        c0, s0, rss0, t0 = proc_ticks(pid), proc_ticks(server), proc_status_kb(pid, "VmRSS"), time.time()
        self.drive(script=CONFIRM)
        # The report box comes no sooner than the two handshake reads, a
        # record every 39 ms (the fastest this unit goes) and the report read:
        # sleep through most of that, so that the driver's polling for the box
        # stays out of the CPU figures.
        time.sleep(float("%.1f" % (28 + records * 0.0373)))
        limit_ms = records * 60 + 60000
        self.drive(script=REPORTED.format(limit_ms=limit_ms), limit=limit_ms // 1000 + 120)
        c1, s1, hwm, t1 = proc_ticks(pid), proc_ticks(server), proc_status_kb(pid, "VmHWM"), time.time()
        self.stop_app()
        self.w.stop("sim")
        name = "%s%d-%d.txt" % (tag, size, n)
        if self.o.keep:
            shutil.copy(self.transcript, os.path.join(self.raw, "transcript-" + name))
        with open(image, "rb") as a, open(self.transcript, "rb") as b:
            f, gaps = figures.transcript_figures(a.read(), b.read(), self.o.turnaround_us)
        self.write("gaps-" + name, gaps)
        if f["complete"] != "1" or f["attempts"] != "1" or f["sent_bytes"] != f["image_bytes"]:
            raise BenchError("the transcript does not show one whole, acknowledged image: "
                             + " ".join("%s=%s" % kv for kv in f.items()))
        line = figures.run_line(size, n, f, percentile(0.50, gaps), percentile(0.99, gaps),
                                dict(c0=c0, c1=c1, s0=s0, s1=s1, tck=os.sysconf("SC_CLK_TCK"),
                                     hwm_kb=hwm, rss_before_kb=rss0), t1 - t0)
        show(line)
        return line

    def adapter_series(self):
        for lat in ADAPTER_LATENCIES_MS:
            say("upgrade, 64 KiB image, q482sim with the adapter's latency timer at %d ms (0: no adapter)" % lat)
            self.adapter.append(self.run_upgrade(65536, 1, "adapter%d-" % lat, ("--adapter-latency-ms", str(lat)))
                                + " latency_ms=%d" % lat)
        self.write("adapter.txt", self.adapter)

    def streaming_series(self):
        for size, runs in self.sizes:
            for n in range(1, runs + 1):
                say("upgrade, %s image, run %d of %d" % (page.size_name(size), n, runs))
                self.results.append(self.run_upgrade(size, n))
                self.write("runs.txt", self.results)

    # ---- 4. many runs in a row ---------------------------------------------

    def loop_series(self):
        say("%d configuration resets in a row, one program" % self.resets)
        self.start_sim()
        self.start_app()
        pid = self.unix_pid("Q482Upgrade.exe")

        def sample(after):
            fds = len(os.listdir("/proc/%d/fd" % pid))
            self.samples.append("after=%d %s fds=%d rss_kb=%d"
                                % (after, self.probe("proc"), fds, proc_status_kb(pid, "VmRSS")))
        self.loop_t0 = time.time()
        sample(0)
        done = 0
        for step in [1] + list(range(10, self.resets + 1, 10)):
            self.drive(script=RESET * (step - done), limit=600)
            done = step
            sample(done)
        self.loop_t1 = time.time()
        self.note_load()
        self.stop_app()
        self.w.stop("sim")
        self.write("loop.txt", self.samples)
        show("\n".join(self.samples))

    # ---- 5. responsiveness -------------------------------------------------

    def responsiveness(self):
        say("responsiveness while the upgrade's handshake read waits on a silent unit")
        shutil.copy(self.image(4096), os.path.join(self.work, "Z0_303.hex"))
        self.start_sim("--silent")
        self.start_app()
        self.idle_repaint = self.probe("repaint", "5000")
        self.drive("click", str(UPGRADE), "wait-box", "20000", "answer", "IDYES",
                   "wait-text", str(ACTIVITY), "Initializing Upgrade Process...", "5000")
        read_seen = time.time()
        self.respond_input = self.probe("respond", "100", "20", "input")
        self.read_repaint = self.probe("repaint", "5000")
        # Still inside the read: no box yet, the handshake's text still shown.
        self.drive("expect-no-box", "expect-text", str(ACTIVITY), "Initializing Upgrade Process...")
        bare_sent = time.time()
        self.respond_send = self.probe("respond", "1", "0", "send")
        self.drive("wait-box", "20000", "expect-box-contains", "Error initializing process.", "answer", "IDOK",
                   "wait-text", str(RESULT), "Process did not finish.", "10000")
        self.bare_into = "%.1f" % (bare_sent - read_seen)
        self.w.stop("sim")

        say("repaint during the plain 3-second sleep after a retry (nothing is dispatched there)")
        self.start_sim("--fail-first", "1")
        self.drive("click", str(UPGRADE), "wait-box", "20000", "answer", "IDYES", "wait-box", "60000",
                   "expect-box-contains", "Do you want to retry?")
        lines = self.probe("retry-then-repaint", "300", "12000").splitlines()
        self.sleep_repaint = next((l for l in lines if l.startswith("repaint")), "")
        show("\n".join([self.idle_repaint, self.respond_input, self.read_repaint, self.respond_send,
                        self.sleep_repaint]))

    # ---- host figures ----------------------------------------------------------

    def host_figures(self):
        name = "ScenarioTest.ManyRunsLeaveNothingBehind"
        p = subprocess.run([self.t.host_tests, "--gtest_filter=" + name], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
        self.host_result = "FAILED" if p.returncode else "passed"
        said = re.compile(r"^\[ +(OK|FAILED) +\] " + re.escape(name))
        self.host_line = next((l for l in p.stdout.splitlines() if said.match(l)), "")


def machine():
    with open("/proc/cpuinfo") as f:
        cpu = next((l.split(": ", 1)[1].strip() for l in f if l.startswith("model name")), "")
    wine = subprocess.run(["wine", "--version"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True).stdout.strip()
    return dict(cpu=cpu, nproc=len(os.sched_getaffinity(0)), kernel=os.uname().release, wine=wine)


def main(argv):
    started = int(time.time())
    command_line = " ".join(["scripts/bench", *argv])
    opts = options(argv)
    tools = build()
    m = machine()
    raw = tempfile.mkdtemp(prefix="q482-bench.", dir=os.environ.get("TMPDIR", "/tmp"))
    wine = WineEnv("wine")
    b = Bench(opts, tools, wine, raw)
    ok = False
    try:
        b.prepare()
        b.floor_series()
        b.adapter_series()
        b.streaming_series()
        b.loop_series()
        b.responsiveness()
        b.host_figures()
        load_end = loadavg()
        b.note_load()
        elapsed_min = "%.1f" % ((int(time.time()) - started) / 60)
        ok = True
    finally:
        if not ok:
            b.diagnose()
        wine.end()
        if not ok:
            shutil.rmtree(raw, ignore_errors=True)

    say("done in %s minutes" % elapsed_min)
    r = types.SimpleNamespace(
        command_line=command_line, when=time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
        elapsed_min=elapsed_min, machine=m, load_start=" ".join(b.load_start), load_end=" ".join(load_end),
        load_min=b.load_min, load_max=b.load_max, turnaround=opts.turnaround_us, sizes=b.sizes, resets=b.resets,
        results=b.results, floors=b.floors, adapter=b.adapter, samples=b.samples, loop_t0=b.loop_t0,
        loop_t1=b.loop_t1, host_result=b.host_result, host_line=b.host_line, respond_input=b.respond_input,
        respond_send=b.respond_send, read_repaint=b.read_repaint, idle_repaint=b.idle_repaint,
        sleep_repaint=b.sleep_repaint, bare_into=b.bare_into)
    text = page.page(r).rstrip("\n") + "\n"
    sys.stdout.write(text)
    sys.stdout.flush()
    if opts.out:
        os.makedirs(os.path.dirname(opts.out), exist_ok=True)
        with open(opts.out, "w") as f:
            f.write(text)
        say("written to %s" % opts.out)
    if opts.keep:
        os.makedirs(opts.keep, exist_ok=True)
        for name in os.listdir(raw):
            shutil.copy(os.path.join(raw, name), opts.keep)
        say("raw figures and transcripts in %s" % opts.keep)
    shutil.rmtree(raw, ignore_errors=True)
    return 0


def interrupted(signum, _frame):
    raise KeyboardInterrupt


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, interrupted)
    try:
        sys.exit(main(sys.argv[1:]))
    except KeyboardInterrupt:
        sys.exit(130)
    except (BenchError, WineError, subprocess.CalledProcessError) as e:
        say(str(e))
        sys.exit(1)
