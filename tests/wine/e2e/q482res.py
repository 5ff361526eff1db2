"""What the end-to-end rows know of the program and of the simulated unit,
read from their own sources: control and string ids (res/resource.h),
message texts (res/strings.rc), the named time-outs and pauses
(link/Timeouts.h), the unit's access codes (res/Q482Upgrade.ini), the
simulated unit's texts (sim/include/q482sim/texts.h) and its own timing
(sim/include/q482sim/timing.h). The one place that
reads them, so a row names an id, a time-out or a text and never copies a
number or a text."""

import os
import re

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))


def _read(rel):
    with open(os.path.join(ROOT, rel), encoding="utf-8") as f:
        return f.read()


def _ids():
    ids = {}
    for name, value in re.findall(r"^#define\s+(\w+)\s+\(?(-?\w+)\)?\s*$", _read("res/resource.h"), re.M):
        ids[name] = int(value, 0)
    return ids


def _rc_unescape(s):
    # The resource compiler's escapes as this string table uses them.
    out, i = [], 0
    while i < len(s):
        c = s[i]
        if c == "\\" and i + 1 < len(s):
            i += 1
            out.append({"n": "\n", "r": "\r", "t": "\t"}.get(s[i], s[i]))
        elif c == '"' and s[i + 1:i + 2] == '"':
            i += 1
            out.append('"')
        else:
            out.append(c)
        i += 1
    return "".join(out)


def _strings():
    texts = {}
    for name, text in re.findall(r'^\s*(\w+)\s+"((?:[^"]|"")*)"\s*$', _read("res/strings.rc"), re.M):
        texts[name] = _rc_unescape(text)
    return texts


# The program's named time-outs and pauses: the one header that defines them.
TIMEOUTS_HEADER = "link/Timeouts.h"


def _timeouts():
    """Parse the header: comments, the pragma and the include aside, every
    statement must be one "const DWORD kName = number;", so nothing in it
    can be missed or misread."""
    text = re.sub(r"//[^\n]*|/\*.*?\*/", "", _read(TIMEOUTS_HEADER), flags=re.S)
    found = {}
    for line in text.splitlines():
        line = line.strip()
        if not line or line == "#pragma once" or line.startswith("#include "):
            continue
        m = re.fullmatch(r"const\s+DWORD\s+(k\w+)\s*=\s*(\d+)\s*;", line)
        if not m:
            raise ValueError("%s: not a named time-out: %s" % (TIMEOUTS_HEADER, line))
        if m.group(1) in found:
            raise ValueError("%s: %s twice" % (TIMEOUTS_HEADER, m.group(1)))
        found[m.group(1)] = int(m.group(2))
    if not found:
        raise ValueError("%s holds no named time-out" % TIMEOUTS_HEADER)
    return found


# The simulated unit's fixed texts: its one header.
UNIT_TEXTS_HEADER = "sim/include/q482sim/texts.h"


def _c_string(body):
    """A C string literal's bytes, for the escapes the header uses."""
    out, i = bytearray(), 0
    while i < len(body):
        c = body[i]
        if c == "\\":
            e = body[i + 1]
            if e == "x":
                m = re.match(r"[0-9A-Fa-f]{1,2}", body[i + 2:])
                out.append(int(m.group(0), 16))
                i += 2 + len(m.group(0))
                continue
            out += {"n": b"\n", "r": b"\r", "t": b"\t", "0": b"\0"}.get(e, e.encode())
            i += 2
        else:
            out += c.encode()
            i += 1
    return bytes(out)


def _unit_texts():
    found = dict((name, _c_string(body)) for name, body in re.findall(
        r'^inline\s+constexpr\s+char\s+(k\w+)\[\]\s*=\s*"((?:[^"\\]|\\.)*)"\s*;', _read(UNIT_TEXTS_HEADER), re.M))
    if not found:
        raise ValueError("%s holds no text" % UNIT_TEXTS_HEADER)
    return found


# The unit's side of the timing: what it relies on, in its own numbers.
UNIT_TIMING_HEADER = "sim/include/q482sim/timing.h"


def _unit_timing():
    found = dict((name, int(value)) for name, value in re.findall(
        r"^inline\s+constexpr\s+long\s+(k\w+Ms)\s*=\s*(\d+)\s*;", _read(UNIT_TIMING_HEADER), re.M))
    if not found:
        raise ValueError("%s holds no number" % UNIT_TIMING_HEADER)
    return found


def _codes():
    codes = {}
    for key, value in re.findall(r"^\s*(\w+Code)\s*=\s*([0-9A-Fa-f ]+?)\s*$", _read("res/Q482Upgrade.ini"), re.M):
        codes[key] = bytes.fromhex(value)
    return codes


def _dialog():
    """The main dialog's controls in the template's order: (id name, styles)."""
    body = re.search(r"^IDD_UPGRADE_DIALOG DIALOGEX.*?^BEGIN$(.*?)^END$", _read("res/dialog.rc"), re.M | re.S)
    return [(name, styles) for name, styles in
            re.findall(r'^\s*CONTROL\s+"(?:[^"]|"")*",\s*(\w+),\s*"\w+",\s*([^,]+),', body.group(1), re.M)]


IDS = _ids()
DIALOG = _dialog()
TEXTS = _strings()
TIMEOUTS = _timeouts()
CODES = _codes()
UNIT_TEXTS = _unit_texts()
UNIT_TIMING = _unit_timing()


def control(name):
    """A control, button or string id by its name in resource.h; Windows'
    own button ids (IDOK ...) are the driver's names and pass through."""
    if isinstance(name, int):
        return name
    if name in IDS:
        return IDS[name]
    raise KeyError("resource.h has no %s" % name)


def text(name):
    if name not in TEXTS:
        raise KeyError("strings.rc has no %s" % name)
    return TEXTS[name]


# The rows' own pauses, written beside the program's time-outs: how long a
# closed lid keeps every process of the prefix stopped (past the read's
# time-out and the patience of a unit that gives up), and how long a slow
# unit takes to answer each record (--turnaround-us).
ROW_PAUSES = {"lidClosed": 20000, "slowAck": 1000}


def timeout(name):
    if name in ROW_PAUSES:
        return ROW_PAUSES[name]
    if name not in TIMEOUTS:
        raise KeyError("no named time-out %s in %s" % (name, TIMEOUTS_HEADER))
    return TIMEOUTS[name]


def unit_text(name):
    """One of the simulated unit's texts, as bytes."""
    if name not in UNIT_TEXTS:
        raise KeyError("no unit text %s in %s" % (name, UNIT_TEXTS_HEADER))
    return UNIT_TEXTS[name]


def unit_ms(name):
    """One of the unit's own numbers (timing.h), in milliseconds."""
    if name not in UNIT_TIMING:
        raise KeyError("no number %s in %s" % (name, UNIT_TIMING_HEADER))
    return UNIT_TIMING[name]


def waits_ms(counts):
    """The sum of the program's named time-outs, {name: how many}."""
    return sum(timeout(n) * k for n, k in (counts or {}).items())


def next_tab_stop(name):
    """The control Tab moves to from NAME: the next one in the template's
    order that is a visible tab stop, from the end round to the start."""
    names = [n for n, _ in DIALOG]
    if name not in names:
        raise KeyError("the dialog has no control %s" % name)
    at = names.index(name)
    for n, styles in DIALOG[at + 1:] + DIALOG[:at]:
        if "WS_TABSTOP" in styles and "NOT WS_VISIBLE" not in styles:
            return n
    raise KeyError("no tab stop after %s" % name)
