"""The words an end-to-end row is written in (rows.py holds the rows).

Ids are names from res/resource.h (IDC_..., IDS_...) or Windows' button
names (IDOK ...); texts are string-table names, or Literal for the few the
program does not take from its string table. A time is written as the
program's named time-outs it spends, {name: how many}; the runner adds its
one SLACK to make a window. Texts may hold {upgrade_len}, {reset_len},
{upgrade_steps} (the image length in progress steps), {workdir} (the
program's current folder as Windows writes it) and {image} (the upgrade
image's path as the program shows it)."""

from dataclasses import dataclass, field
from typing import Optional, Tuple


@dataclass(frozen=True)
class Literal:
    """A text the program does not take from its string table."""
    text: str


@dataclass(frozen=True)
class Box:
    """A message box the operator sees next: its text, its buttons (by
    default those its style gives: see BUTTONS in run.py), the answer, and
    the program's time-outs from the driver's previous click or answer to
    the box (a window of that sum plus SLACK; nothing slow: just SLACK).
    expect: control texts shown while the box is open. limit "load": the
    box comes after the image is loaded and checked, which the machine's
    speed decides; then only LOAD_LIMIT bounds it and no window is asserted."""
    text: object
    answer: str = "IDOK"
    after: Optional[dict] = None
    buttons: Optional[str] = None
    expect: Tuple[Tuple[str, str], ...] = ()
    limit: Optional[str] = None


@dataclass(frozen=True)
class Wait:
    """Wait until the control shows the text (prefix: starts with it), for at
    most the named time-outs from the previous step on plus SLACK (limit
    "load": LOAD_LIMIT, as for Box)."""
    control: str
    text: str
    after: Optional[dict] = None
    prefix: bool = False
    limit: Optional[str] = None


@dataclass(frozen=True)
class Do:
    """One driver command as it is written (tests/wine/uidriver/README.md),
    ids by name: ("check", "IDC_COM2")."""
    words: tuple

    def __init__(self, *words):
        object.__setattr__(self, "words", tuple(words))


@dataclass(frozen=True)
class Shows:
    """The control's text when the step runs matches the regular
    expression (placeholders are filled in, then the whole text must match).
    below: the number in its first group stays below those time-outs, in
    seconds."""
    control: str
    pattern: str
    below: Optional[dict] = None


@dataclass(frozen=True)
class Gap:
    """Between two things the driver saw, the program spent at least the
    time-outs lo and at most hi plus SLACK (hi defaults to lo). An end is
    "clicked", ("answered", n) or ("box", n) for the n-th of the run (from
    1), or ("text", control, text) for a Wait's line."""
    what: str
    start: object
    end: object
    lo: dict
    hi: Optional[dict] = None


@dataclass(frozen=True)
class Paced:
    """Counts of the control's "Bytes Sent: N of ..." while the run waits:
    the first one the driver saw is a whole number of chunks, and from it to
    the last, each of the chunks in between took one time-out `per`."""
    control: str
    chunk_bytes: int
    last: int
    per: str


@dataclass(frozen=True)
class Run:
    """One run of the program: the steps before the button (port choice),
    the button, the steps during the run (boxes, waits, commands, checks) in
    order, the result line, then the steps after it."""
    button: str
    steps: tuple
    result: str
    before: tuple = ()
    after: tuple = ()
    gaps: tuple = ()
    hook_args: tuple = ()


@dataclass(frozen=True)
class Unit:
    """What the simulated unit saw in one session (q482sim's options), over
    all its runs. received: exactly these bytes, in order, each once: bytes,
    "flash-code", "config-code" (from the settings file beside the program),
    "upgrade-image", "reset-image", or ("records", a, b): records a to b of
    the upgrade image. records: how many records arrived. sent: exactly
    this; sent_ends / sent_lacks / sent_count ({bytes: times}) otherwise.
    opened: the port was opened (and closed again) this often. notes: the
    unit's own notes, {text: times}. xon_hold: the XOFF ahead of the
    acknowledgement the sim's --xoff-before-ack names held the next record
    until the XON --xon-after-ms later, and that record is the first thing
    the unit received after the XOFF. sim None: no unit (a hook puts
    something else behind COM1) and nothing to check."""
    sim: tuple = ()
    runs: tuple = ()
    received: Optional[tuple] = None
    records: Optional[int] = None
    sent: Optional[bytes] = None
    sent_ends: Optional[bytes] = None
    sent_lacks: Optional[bytes] = None
    sent_count: Tuple[Tuple[bytes, int], ...] = ()
    opened: Optional[int] = 1
    notes: Tuple[Tuple[str, int], ...] = ()
    xon_hold: bool = False


@dataclass(frozen=True)
class Row:
    """One end-to-end row: a ctest test of its own (kind.name). at_start:
    steps on the fresh window. sessions: the unit's sessions in order, each
    with its runs. upgrade / reset: the images, ("records", n, seed) or
    ("big", bytes). desktop: on a Wine virtual desktop (frames drawn as on a
    real one). hook: a function of hooks.py, for a row that needs another
    program on the PC or a special folder. close_by: the driver command that
    ends the program at the end (its close box, or a key), or
    ("end-session",): the session ends (Wine's wineboot --end-session, which
    sends every window WM_QUERYENDSESSION and WM_ENDSESSION, as at log-off
    or shut-down); it must then exit by itself with code 0. folder: the name of the program's current
    folder, which holds the images. window False: the program must end by
    itself at start, without a window, with code 0 and no crash (a hook
    makes it so); sessions are then empty."""
    name: str
    kind: str
    what: str
    sessions: tuple
    at_start: tuple = ()
    upgrade: tuple = ("records", 17, 0)
    reset: tuple = ("records", 4, 99)
    desktop: bool = False
    hook: Optional[str] = None
    close_by: tuple = ("close",)
    folder: str = "work"
    window: bool = True
