#!/usr/bin/env python3
"""Runs one end-to-end row under Wine (rows.py), or lists them for ctest.

  run.py --list                       every row: NAME LABEL,LABEL TIMEOUT_S
  run.py --check-options Q482SIM      every row's unit options are Q482SIM's
  run.py HOST_BUILD WIN_BUILD ROW     run that row (e.g. matrix.xoff-no-xon)

Written in Python 3 with the standard library only: it is already on every
machine that builds this tree, needs no build step of its own, and handles
processes, time-outs and text well; a row is a record of data, not a script.

Each row has its own prefix, display and unit, so rows run side by side in
any order. It prints what the driver saw and a note of the figures, and exits
0 when every check held, 1 when one failed, 2 when the row cannot run. With
Q482_E2E_LOGS=DIR the row's logs and transcripts are kept in DIR/ROW."""

import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import hooks  # noqa: E402
import q482res  # noqa: E402
from rows import ROWS  # noqa: E402
from steps import Box, Do, Gap, Literal, Paced, Shows, Wait  # noqa: E402
from wineenv import HELPER_LIMIT_S, WINEBOOT_LIMIT_S, WineEnv, WineError  # noqa: E402

# The one slack of every time window: a window is the sum of the program's
# named time-outs it spends, to that sum plus SLACK_MS (room for a busy
# machine: the driver's polling, Wine's scheduling). No wider than the room
# the rows have always had: a 10-s read after the 80 ms of code pauses
# within 13 s.
SLACK_MS = 2900
# How far the program's pauses may fall short of the unit's own timing
# (sim/include/q482sim/timing.h) before the unit refuses them: under Wine
# the unit's process may take a byte in late, by some milliseconds on a busy
# machine, which shortens the gap after it (q482sim --timing-margin-ms).
UNIT_MARGIN_MS = 20
# Hang limits for what no time-out of the program bounds and the machine's
# speed decides: Wine starting the program (twice, when Wine fails the first
# start), loading and checking a large image, the program ending.
START_LIMIT_MS = 60000
LOAD_LIMIT_MS = 60000
CLOSE_LIMIT_MS = 30000

# The buttons a box's style gives it; any other box has OK alone.
BUTTONS = {"IDS_CONFIRM": "IDYES,IDNO", "IDS_RETRY": "IDRETRY,IDCANCEL"}
# Windows' own ids, for the dialog's Close button (IDCANCEL).
WINDOWS_IDS = {"IDOK": 1, "IDCANCEL": 2}
# Driver commands whose first argument is a control.
CONTROL_COMMANDS = {"click", "post-click", "check", "expect-checked", "expect-unchecked", "expect-visible", "expect-enabled",
                    "text", "expect-text", "wait-text", "wait-prefix", "expect-focus",
                    "wait-focus"}
DESKTOP = "q482"


class RowFailed(Exception):
    pass


class CannotRun(Exception):
    pass


def fail(msg):
    raise RowFailed(msg)


# ---- texts ------------------------------------------------------------------

def drv(s):
    """A text as one quoted driver argument."""
    out = []
    for c in s:
        out.append({"\n": "\\n", "\r": "\\r", "\t": "\\t", "\\": "\\\\", '"': '\\"'}.get(c, c))
    return '"' + "".join(out) + '"'


def unescape_c(s):
    """The C escapes the driver and the unit use in their output."""
    out, i = bytearray(), 0
    raw = s.encode("utf-8")
    while i < len(raw):
        c = raw[i]
        if c == 0x5C and i + 1 < len(raw):
            n = chr(raw[i + 1])
            if n == "x":
                out.append(int(raw[i + 2:i + 4], 16))
                i += 4
                continue
            out += {"n": b"\n", "r": b"\r", "t": b"\t"}.get(n, n.encode())
            i += 2
        else:
            out.append(c)
            i += 1
    return bytes(out)


def control_word(name):
    if name in WINDOWS_IDS:
        return str(WINDOWS_IDS[name])
    if isinstance(name, str) and (name.startswith("IDC_") or name.startswith("IDS_")):
        return str(q482res.control(name))
    return name


def box_text(t, fill):
    return fill(t.text) if isinstance(t, Literal) else q482res.text(t)


def window(lo_counts, hi_counts=None):
    lo = q482res.waits_ms(lo_counts)
    hi = q482res.waits_ms(hi_counts if hi_counts is not None else lo_counts) + SLACK_MS
    return lo, hi


# ---- images -----------------------------------------------------------------

def hex_records(n, seed):
    """N data records of 16 bytes at consecutive addresses, checksummed, CR
    LF, then the end record: 45 * N + 13 bytes."""
    lines = []
    for i in range(n):
        addr = i * 16
        data = [((i * 16 + j) * 7 + seed) & 255 for j in range(16)]
        s = 16 + (addr >> 8) + (addr & 255) + sum(data)
        lines.append(":10%04X00%s%02X\r\n" % (addr, "".join("%02X" % b for b in data), (256 - s % 256) % 256))
    lines.append(":00000001FF\r\n")
    return "".join(lines).encode()


def hex_big(size):
    """An image of at least SIZE bytes: 16-byte records, an extended linear
    address record before every 64 KiB, the end record."""
    out, total, d = [], 0, 0
    limit = size - 13
    while total < limit:
        if d % 4096 == 0:
            hi = d // 4096
            s = 6 + (hi >> 8) + (hi & 255)
            line = ":02000004%04X%02X\r\n" % (hi, (256 - s % 256) % 256)
            out.append(line)
            total += len(line)
        addr = (d % 4096) * 16
        data = [((d * 16 + j) * 7) % 256 for j in range(16)]
        s = 16 + (addr >> 8) + (addr & 255) + sum(data)
        line = ":10%04X00%s%02X\r\n" % (addr, "".join("%02X" % b for b in data), (256 - s % 256) % 256)
        out.append(line)
        total += len(line)
        d += 1
    out.append(":00000001FF\r\n")
    return "".join(out).encode()


def make_image(kind):
    if kind[0] == "records":
        return hex_records(kind[1], kind[2])
    if kind[0] == "big":
        return hex_big(kind[1])
    raise ValueError("unknown image %r" % (kind,))


def records_of(image):
    """The image's records, each with its line end."""
    return [b":" + r for r in image.split(b":")[1:]]


# ---- the driver's output ----------------------------------------------------

AFTER = re.compile(r"^(?P<what>.*) after (?P<ms>\d+) ms$")
TEXT = re.compile(r'^text (?P<id>-?\d+) "(?P<text>.*)"$')


class Seen:
    """What one driver call printed: its timed events, in order."""

    def __init__(self, out):
        self.out = out
        self.events = []  # (kind, detail, ms)
        self.shows = {}   # marker -> text
        lines = out.split("\n")
        for i, line in enumerate(lines):
            m = AFTER.match(line)
            if m:
                what, ms = m.group("what"), int(m.group("ms"))
                t = TEXT.match(what)
                if t:
                    self.events.append(("text", (int(t.group("id")), unescape_c(t.group("text")).decode("utf-8")), ms))
                elif what == "box":
                    self.events.append(("box", None, ms))
                elif what.startswith("answered "):
                    self.events.append(("answered", what.split()[1], ms))
                elif what.startswith("clicked "):
                    self.events.append(("clicked", None, ms))
                elif what.startswith("window "):
                    self.events.append(("window", None, ms))
            elif line.startswith("@shows "):
                for later in lines[i + 1:]:
                    t = TEXT.match(later)
                    if t:
                        self.shows[line] = unescape_c(t.group("text")).decode("utf-8")
                        break

    def nth(self, kind, n):
        found = [e for e in self.events if e[0] == kind]
        if len(found) < n:
            fail("the driver saw %d %s event(s), not %d" % (len(found), kind, n))
        return found[n - 1][2]

    def at(self, end, fill):
        if end == "clicked":
            return self.nth("clicked", 1)
        kind = end[0]
        if kind in ("answered", "box"):
            return self.nth(kind, end[1])
        ctl, text = int(control_word(end[1])), fill(end[2])
        for k, d, ms in self.events:
            if k == "text" and d == (ctl, text):
                return ms
        fail("the driver never saw control %s show %r" % (end[1], text))

    def texts(self, control):
        return [(d[1], ms) for k, d, ms in self.events if k == "text" and d[0] == control]


# ---- the unit's transcript --------------------------------------------------

LINE = re.compile(r'^\s*(?P<t>[0-9.]+) (?P<dir>pc>unit|unit>pc)\s+\d+ "(?P<bytes>.*)"$')
NOTE = re.compile(r"^\s*(?P<t>[0-9.]+) note (?P<text>.*)$")


class Transcript:
    def __init__(self, path):
        self.bursts, self.notes = [], []
        for line in open(path, encoding="utf-8", errors="replace"):
            line = line.rstrip("\n")
            m = LINE.match(line)
            if m:
                self.bursts.append((float(m.group("t")), m.group("dir"), unescape_c(m.group("bytes"))))
                continue
            m = NOTE.match(line)
            if m:
                self.notes.append((float(m.group("t")), m.group("text")))

    def bytes(self, direction):
        return b"".join(b for _, d, b in self.bursts if d == direction)

    def note_count(self, text):
        return sum(1 for _, t in self.notes if t == text)


# ---- one row ----------------------------------------------------------------

class RowRun:
    def __init__(self, row, tools, keep_dir=None):
        self.row = row
        self.tools = tools
        self.env = WineEnv(row.name, keep_dir)
        self.app = None
        self.sim_n = 0
        self.notes = []
        self.workdir = self.env.path(row.folder)
        self.bindir = None
        self.app_env = {}  # a hook's additions to the program's environment
        self.com1 = self.env.path("com1")
        self.image = make_image(row.upgrade)
        self.reset_image = make_image(row.reset)
        self.drive_opts = ["--desktop", DESKTOP] if row.desktop else []
        self.hook = getattr(hooks, row.hook) if row.hook else None

    # -- helpers the hooks use --
    def winpath(self, p):
        """Z: is the whole Linux file system in a Wine prefix."""
        return "Z:" + p.replace("/", "\\")

    def note(self, msg):
        self.notes.append(msg)
        print("note: " + msg, flush=True)

    fail = staticmethod(fail)

    def fill(self, s):
        return s.format(
            upgrade_len=len(self.image), reset_len=len(self.reset_image),
            upgrade_steps=len(self.image) >> 8,
            upgrade_steps_before_end=(len(self.image) - len(records_of(self.image)[-1])) >> 8,
            workdir=self.winpath(self.workdir),
            image=self.winpath(os.path.join(self.workdir, "Z0_303.hex")),
            slack_ms=SLACK_MS)

    # -- the driver --
    def drive(self, lines, limit_ms, expect_rc=0):
        script = "\n".join(lines) + "\n"
        try:
            rc, out, err = self.env.wine([self.tools["drive"]] + self.drive_opts, stdin=script.encode("utf-8"),
                                         limit_s=limit_ms // 1000 + HELPER_LIMIT_S)
        except WineError as e:
            fail(str(e))
        print(out, end="", flush=True)
        if err.strip():
            print(err, end="", flush=True)
        if rc != expect_rc:
            fail("the driver ended with %d, not %d: %s" % (rc, expect_rc, err.strip().split("\n")[-1]))
        return Seen(out)

    def words(self, words):
        ws = [self.fill(w) for w in words]
        if ws[0] in CONTROL_COMMANDS:
            ws[1] = control_word(ws[1])
        return " ".join(w if re.fullmatch(r"[-\w,=:.]+", w) else drv(w) for w in ws)

    # -- the program --
    def place_files(self):
        """The program and its settings file in its folder, the images in
        the working folder; returns the program's path."""
        os.makedirs(self.workdir, exist_ok=True)
        bindir = self.bindir or self.workdir
        os.makedirs(bindir, exist_ok=True)
        for src, name in ((self.tools["exe"], "Q482Upgrade.exe"), (self.tools["ini"], "Q482Upgrade.ini")):
            with open(src, "rb") as f, open(os.path.join(bindir, name), "wb") as g:
                g.write(f.read())
        for name, data in (("Z0_303.hex", self.image), ("reset.hex", self.reset_image)):
            path = os.path.join(self.workdir, name)
            if not os.path.exists(path):
                with open(path, "wb") as f:
                    f.write(data)
        return os.path.join(bindir, "Q482Upgrade.exe")

    def start_app(self):
        exe = self.place_files()
        for attempt in (1, 2):
            if self.row.desktop:
                argv = ["wine", "explorer", "/desktop=%s,800x600" % DESKTOP, exe]
            else:
                argv = ["wine", exe]
            self.app = self.env.start("app", argv, cwd=self.workdir, extra_env=self.app_env)
            try:
                self.drive(["wait-window - %d" % START_LIMIT_MS, "expect-locked 0"], START_LIMIT_MS)
                return
            except RowFailed:
                # Wine sometimes fails to start a program at once on a busy
                # machine; a second start tells that apart from a program
                # that cannot start here.
                print("the window did not appear (start %d)" % attempt, flush=True)
                self.env.stop("app")
                time.sleep(2)
        fail("the window did not appear")

    def ends_at_start(self):
        """Started as the technician starts it, the program ends by itself
        within the start limit: no window, code 0, no crash."""
        self.app = self.env.start("app", ["wine", self.place_files()], cwd=self.workdir, extra_env=self.app_env)
        try:
            rc = self.app.wait(START_LIMIT_MS / 1000)
        except subprocess.TimeoutExpired:
            fail("the program is still running %d s after its start" % (START_LIMIT_MS // 1000))
        self.env.procs.pop("app", None)
        self.check_exit(rc)
        self.note("the program ended by itself at start with code 0")

    def check_exit(self, rc):
        err = open(self.env.path("app.err"), errors="replace").read()
        if "unhandled" in err.lower():
            fail("the program crashed: " + [l for l in err.split("\n") if "unhandled" in l.lower()][0])
        if rc != 0:
            fail("the program exited with code %d (0x%x)" % (rc, rc & 0xFFFFFFFF))

    def close_app(self):
        if self.row.close_by == ("end-session",):
            try:
                rc, out, err = self.env.wine(["wineboot", "--end-session"], limit_s=CLOSE_LIMIT_MS // 1000)
            except WineError as e:
                fail(str(e))
            if rc != 0:
                fail("wineboot --end-session ended with %d: %s" % (rc, (out + err).strip()))
            self.drive(["wait-gone %d" % CLOSE_LIMIT_MS], CLOSE_LIMIT_MS)
        else:
            self.drive([" ".join(self.row.close_by), "wait-gone %d" % CLOSE_LIMIT_MS], CLOSE_LIMIT_MS)
        try:
            rc = self.app.wait(CLOSE_LIMIT_MS / 1000)
        except subprocess.TimeoutExpired:
            fail("the program is still running after its window closed")
        self.env.procs.pop("app", None)
        self.check_exit(rc)

    # -- the unit --
    def start_sim(self, options):
        self.sim_n += 1
        self.transcript = self.env.path("transcript-%d.txt" % self.sim_n)
        self.env.start("sim", [self.tools["sim"], "--link", self.com1, "--transcript", self.transcript,
                               "--timing-margin-ms", str(UNIT_MARGIN_MS)] + list(options))
        line = self.env.first_line("sim")
        if not line.startswith("PTY "):
            fail("q482sim printed: " + line)

    def stop_sim(self):
        self.env.stop("sim")
        if not os.path.exists(self.transcript):
            fail("q482sim wrote no transcript")
        return Transcript(self.transcript)

    # -- a run --
    def script(self, run):
        lines, limit = [], 0
        for s in run.before:
            lines.append(self.words(s.words))
        lines.append("click %s" % control_word(run.button))
        box_n = 0
        for s in run.steps:
            if isinstance(s, Box):
                box_n += 1
                if s.limit == "load":
                    wait = LOAD_LIMIT_MS
                else:
                    wait = window(s.after)[1]
                limit += wait
                name = s.text if isinstance(s.text, str) else None
                lines += ["wait-box %d" % wait,
                          "expect-box-caption " + drv(q482res.text("AFX_IDS_APP_TITLE")),
                          "expect-box-text " + drv(box_text(s.text, self.fill)),
                          "expect-box-buttons " + (s.buttons or BUTTONS.get(name, "IDOK")),
                          "expect-locked 1",
                          "expect-text %d %s" % (q482res.control("IDC_STATUS_RESULT"), drv(""))]
                for ctl, text in s.expect:
                    lines.append(self.words(("expect-text", ctl, text)))
                lines.append("answer " + s.answer)
            elif isinstance(s, Wait):
                wait = LOAD_LIMIT_MS if s.limit == "load" else window(s.after)[1]
                limit += wait
                lines.append("%s %s %s %d" % ("wait-prefix" if s.prefix else "wait-text", control_word(s.control),
                                              drv(self.fill(s.text)), wait))
            elif isinstance(s, Do):
                lines.append(self.words(s.words))
            elif isinstance(s, Shows):
                lines += ["echo %s" % drv("@shows %d" % id(s)), "text %s" % control_word(s.control)]
            elif isinstance(s, Paced):
                pass
            else:
                raise TypeError(s)
        lines += ["wait-text %d %s %d" % (q482res.control("IDC_STATUS_RESULT"), drv(run.result), SLACK_MS),
                  "expect-no-box", "expect-locked 0", "expect-window 1"]
        for s in run.after:
            if isinstance(s, Shows):
                lines += ["echo %s" % drv("@shows %d" % id(s)), "text %s" % control_word(s.control)]
            else:
                lines.append(self.words(s.words))
        return lines, limit + SLACK_MS

    def check_gap(self, what, start_ms, end_ms, lo, hi):
        took = end_ms - start_ms
        if not lo <= took <= hi:
            fail("%s took %.1f s, not %.1f to %.1f s" % (what, took / 1000, lo / 1000, hi / 1000))
        return took

    def check_run(self, run, seen):
        figures = []
        box_n = 0
        for s in list(run.steps) + list(run.after):
            if isinstance(s, Box):
                box_n += 1
                start = seen.nth("clicked", 1) if box_n == 1 else seen.nth("answered", box_n - 1)
                end = seen.nth("box", box_n)
                if s.limit == "load":
                    took = self.check_gap("loading to the box", seen.at(("text", "IDC_STATUS_ACTIVITY",
                                                                         "Loading File..."), self.fill),
                                          end, 0, LOAD_LIMIT_MS)
                else:
                    lo, hi = window(s.after)
                    took = self.check_gap("box %d" % box_n, start, end, lo, hi)
                figures.append("box %d after %.1f s" % (box_n, took / 1000))
            elif isinstance(s, Shows):
                shown = seen.shows.get("@shows %d" % id(s))
                if shown is None:
                    fail("the driver printed no text for control %s" % s.control)
                m = re.fullmatch(self.fill(s.pattern), shown)
                if not m:
                    fail("control %s shows %r, not /%s/" % (s.control, shown, self.fill(s.pattern)))
                if s.below is not None and int(m.group(1)) * 1000 >= q482res.waits_ms(s.below):
                    fail("control %s shows %r: not below %d s" % (s.control, shown, q482res.waits_ms(s.below) // 1000))
                figures.append(shown)
            elif isinstance(s, Paced):
                ctl = q482res.control(s.control)
                counts = [(int(re.match(r"Bytes Sent: (\d+) of", t).group(1)), ms)
                          for t, ms in seen.texts(ctl) if t.startswith("Bytes Sent: ")]
                if not counts:
                    fail("no count seen")
                first, t_first = counts[0]
                t_last = [ms for n, ms in counts if n == s.last]
                if not (first >= s.chunk_bytes and first % s.chunk_bytes == 0) or not t_last:
                    fail("the counts seen were %s" % [n for n, _ in counts])
                writes = (s.last - first) // s.chunk_bytes
                per = q482res.timeout(s.per)
                # The first count may have been seen late, by less than one
                # chunk's time-out (else the next one would have been seen).
                took = self.check_gap("%d writes held" % writes, t_first, t_last[0],
                                      max(writes - 1, 0) * per, writes * per + SLACK_MS)
                figures.append("the count went from %d to %d in %.1f s (%d writes)" % (first, s.last, took / 1000,
                                                                                         writes))
        for g in run.gaps:
            lo, hi = window(g.lo, g.hi)
            took = self.check_gap(g.what, seen.at(g.start, self.fill), seen.at(g.end, self.fill), lo, hi)
            figures.append("%s %.1f s" % (g.what, took / 1000))
        return figures

    def check_unit(self, unit, tr):
        # Whatever the row, the unit found the program's pauses and
        # time-outs within its own timing.
        refused = [text for _, text in tr.notes if text.startswith("refused: ")]
        if refused:
            fail("the unit %s" % "; ".join(refused))
        got = tr.bytes("pc>unit")
        sent = tr.bytes("unit>pc")
        if unit.received is not None:
            want = b""
            for part in unit.received:
                if isinstance(part, bytes):
                    want += part
                elif part == "flash-code":
                    want += q482res.CODES["FlashLoaderCode"]
                elif part == "config-code":
                    want += q482res.CODES["ConfigModeCode"]
                elif part == "upgrade-image":
                    want += self.image
                elif part == "reset-image":
                    want += self.reset_image
                elif part[0] == "records":
                    want += b"".join(records_of(self.image)[part[1] - 1:part[2]])
            if got != want:
                fail("the unit received %r, not %r" % (got[:400], want[:400]))
        if unit.records is not None and got.count(b":") != unit.records:
            fail("the unit received %d records, not %d" % (got.count(b":"), unit.records))
        if unit.sent is not None and sent != unit.sent:
            fail("the unit sent %r, not %r" % (sent, unit.sent))
        if unit.sent_ends is not None and not sent.endswith(unit.sent_ends):
            fail("the unit's last words were %r, not ...%r" % (sent[-40:], unit.sent_ends))
        if unit.sent_lacks is not None and unit.sent_lacks in sent:
            fail("the unit sent %r" % unit.sent_lacks)
        for b, n in unit.sent_count:
            if sent.count(b) != n:
                fail("the unit sent %r %d times, not %d" % (b, sent.count(b), n))
        for text, n in unit.notes:
            if tr.note_count(text) != n:
                fail("the unit noted %r %d times, not %d" % (text, tr.note_count(text), n))
        if unit.opened is not None:
            opened, closed = tr.note_count("port opened"), tr.note_count("port closed")
            if opened != unit.opened:
                fail("the unit saw the port opened %d times, not %d" % (opened, unit.opened))
            if closed != opened:
                fail("the port was opened %d times but closed %d times" % (opened, closed))
        if unit.xon_hold:
            self.check_xon_hold(unit, tr)

    def check_xon_hold(self, unit, tr):
        opts = list(unit.sim)
        k = int(opts[opts.index("--xoff-before-ack") + 1])
        xon_ms = int(opts[opts.index("--xon-after-ms") + 1])
        xoff = xon = nxt = None
        for t, d, b in tr.bursts:
            if d == "unit>pc" and b == b"\x13." and xoff is None:
                xoff = t
            elif d == "unit>pc" and b == b"\x11" and xoff is not None and xon is None:
                xon = t
            elif d == "pc>unit" and xoff is not None and nxt is None:
                nxt, first = t, b
        if None in (xoff, xon, nxt):
            fail("no XOFF, XON and record after them in the transcript")
        record = records_of(self.image)[k]
        if first != record:
            fail("after the XOFF the unit received %r, not record %d" % (first, k + 1))
        if (xon - xoff) * 1000 < xon_ms - 0.5:
            fail("the XON came %d ms after the XOFF" % ((xon - xoff) * 1000))
        if nxt < xon:
            fail("record %d arrived %d ms before the XON: the XOFF did not hold it" % (k + 1, (xon - nxt) * 1000))
        self.note("record %d held %d ms by the XOFF, sent %d ms after the XON" %
                  (k + 1, (nxt - xoff) * 1000, (nxt - xon) * 1000))

    def go(self):
        if self.row.upgrade[0] == "big" and len(self.image) < self.row.upgrade[1]:
            fail("the image has %d bytes, not at least %d" % (len(self.image), self.row.upgrade[1]))
        ports = {1: self.com1, 2: self.env.path("no-unit")}
        self.env.begin(ports, unmanaged=not self.row.desktop)
        if self.hook:
            self.hook(self, "setup", None, ())
        try:
            if not self.row.window:
                self.ends_at_start()
                return
            self.start_app()
        finally:
            if self.hook:
                self.hook(self, "started", None, ())
        if self.row.at_start:
            for s in self.row.at_start:
                if s.words[0] == "fails":
                    self.drive([self.words(s.words[1:])], SLACK_MS, expect_rc=1)
                    self.note("the driver failed %s with exit code 1" % " ".join(s.words[1:]))
            self.drive([self.words(s.words) for s in self.row.at_start if s.words[0] != "fails"], SLACK_MS)
        for unit in self.row.sessions:
            if unit.sim is not None:
                self.start_sim(unit.sim)
            for run in unit.runs:
                if self.hook:
                    self.hook(self, "before", run, run.hook_args)
                lines, limit = self.script(run)
                seen = self.drive(lines, limit)
                figures = self.check_run(run, seen)
                self.note("%s: %s; %s" % (run.button, ", ".join(figures) or "no timed steps", run.result))
                if self.hook:
                    self.hook(self, "after", run, run.hook_args)
            if unit.sim is not None:
                self.check_unit(unit, self.stop_sim())
        self.close_app()


def budget_s(row):
    """How long the row may take before the runner calls it hung: the sum
    of every limit it waits with."""
    ms = 2 * START_LIMIT_MS + CLOSE_LIMIT_MS + 2 * SLACK_MS
    for unit in row.sessions:
        for run in unit.runs:
            ms += 2 * SLACK_MS
            for s in run.steps:
                if isinstance(s, Box):
                    ms += LOAD_LIMIT_MS if s.limit == "load" else window(s.after)[1]
                elif isinstance(s, Wait):
                    ms += LOAD_LIMIT_MS if s.limit == "load" else window(s.after)[1]
            ms += HELPER_LIMIT_S * 1000  # the holders a hook starts
    return WINEBOOT_LIMIT_S + ms // 1000


def test_name(row):
    return "%s.%s" % (row.kind, row.name)


def sim_options(sim):
    """The options q482sim has, as its --help lists them."""
    helped = subprocess.run([sim, "--help"], capture_output=True, text=True, check=True).stdout
    return set(re.findall(r"^  (--[a-z0-9-]+)", helped, re.M))


def validate(row, options=None):
    """Everything a row names must exist before it runs: hooks, ids,
    texts, time-outs, and, given q482sim's OPTIONS (sim_options), the
    unit's options. The list for ctest is made before q482sim is built: the
    entry host.row-options holds the rows to the built one, and each row is
    held to it again before it runs."""
    if row.hook and not callable(getattr(hooks, row.hook, None)):
        raise CannotRun("%s: hooks.py has no function %s" % (test_name(row), row.hook))
    fake = RowRun.__new__(RowRun)
    fake.row, fake.image, fake.reset_image = row, make_image(row.upgrade), make_image(row.reset)
    fake.workdir = "/w"
    for s in row.at_start:
        fake.words(s.words[1:] if s.words[0] == "fails" else s.words)
    for unit in row.sessions:
        for opt in unit.sim or ():
            if options is not None and opt.startswith("--") and opt not in options:
                raise CannotRun("%s: q482sim has no option %s" % (test_name(row), opt))
        for run in unit.runs:
            fake.script(run)
            for g in run.gaps:
                window(g.lo, g.hi)
            for s in run.steps + run.after:
                if isinstance(s, Shows) and s.below:
                    q482res.waits_ms(s.below)
                if isinstance(s, Paced):
                    q482res.timeout(s.per)


def find(tree, name):
    direct = os.path.join(tree, name)
    if os.path.isfile(direct):
        return direct
    for d, dirs, files in os.walk(tree):
        dirs[:] = [x for x in dirs if x != "CMakeFiles"]
        if name in files:
            return os.path.join(d, name)
    return None


def locate(host, win):
    tools = {
        "sim": os.environ.get("Q482_SIM") or find(host, "q482sim"),
        "exe": os.environ.get("Q482_EXE") or find(win, "Q482Upgrade.exe"),
        "drive": os.environ.get("Q482_DRIVE") or find(win, "q482drive.exe"),
        "hold": os.environ.get("Q482_HOLD") or find(win, "q482hold.exe"),
        "mark": os.environ.get("Q482_MARK") or find(win, "q482mark.dll"),
    }
    if tools["exe"]:
        tools["ini"] = os.environ.get("Q482_INI") or os.path.join(os.path.dirname(tools["exe"]), "Q482Upgrade.ini")
    missing = [k for k, v in tools.items() if not v or not os.path.isfile(v)]
    if "exe" in missing:
        missing.append("ini")
    if missing:
        raise CannotRun("not found: %s (host build %s, Windows build %s)" % (", ".join(missing), host, win))
    return tools


def main(argv):
    by_name = {test_name(r): r for r in ROWS}
    if len(by_name) != len(ROWS):
        print("run.py: two rows share a name", file=sys.stderr)
        return 2
    if argv[1:] == ["--list"]:
        try:
            for r in ROWS:
                validate(r)
        except (CannotRun, KeyError, ValueError, TypeError) as e:
            print("run.py: %s" % e, file=sys.stderr)
            return 2
        for r in ROWS:
            print("%s wine,%s %d" % (test_name(r), r.kind, budget_s(r)))
        return 0
    if len(argv) == 3 and argv[1] == "--check-options":
        try:
            options = sim_options(argv[2])
            for r in ROWS:
                validate(r, options)
        except (CannotRun, subprocess.CalledProcessError, OSError) as e:
            print("run.py: %s" % e, file=sys.stderr)
            return 1
        print("%d rows, every unit option one of q482sim's %d" % (len(ROWS), len(options)))
        return 0
    if len(argv) != 4 or argv[3] not in by_name:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        if len(argv) == 4:
            print("run.py: no row %s; rows: %s" % (argv[3], " ".join(by_name)), file=sys.stderr)
        return 2
    row = by_name[argv[3]]
    try:
        tools = locate(argv[1], argv[2])
        validate(row, sim_options(tools["sim"]))
    except (CannotRun, KeyError, subprocess.CalledProcessError, OSError) as e:
        print("run.py: %s" % e, file=sys.stderr)
        return 2

    def on_signal(signum, frame):
        raise RowFailed("stopped by signal %d (over the row's budget of %d s?)" % (signum, budget_s(row)))

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    signal.signal(signal.SIGALRM, on_signal)
    signal.alarm(budget_s(row))
    logs = os.environ.get("Q482_E2E_LOGS")
    started = time.monotonic()
    print("== %s: %s" % (test_name(row), row.what), flush=True)
    rr = RowRun(row, tools, os.path.join(logs, test_name(row)) if logs else None)
    outcome = 1
    try:
        rr.go()
        outcome = 0
    except RowFailed as e:
        print("FAILED: %s" % e, flush=True)
        diagnose(rr)
    except WineError as e:
        print("FAILED: %s" % e, flush=True)
        diagnose(rr)
    finally:
        signal.alarm(0)
        rr.env.end()
    print("%s %s in %.0f s" % (test_name(row), "passed" if outcome == 0 else "FAILED", time.monotonic() - started))
    for n in rr.notes:
        print("   " + n)
    return outcome


def diagnose(rr):
    for name in ("app.err", "sim.err"):
        p = rr.env.path(name)
        if os.path.exists(p) and os.path.getsize(p):
            lines = [l for l in open(p, errors="replace").read().split("\n") if not re.match(r"^0x[0-9a-f]*:\d+: ", l)]
            print("---- %s (last lines)\n%s" % (name, "\n".join(lines[-20:])))
    if "sim" in rr.env.procs:
        rr.env.stop("sim")
        if os.path.exists(rr.transcript):
            print("---- the unit's transcript (last lines)")
            print("".join(open(rr.transcript, errors="replace").readlines()[-30:]))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
