"""The rows that need another program on the PC or a special folder. A hook
is called as hook(row, stage, run, args): stage "setup" before the program
starts (the row's folders can still change), "started" once the program
was started (whether or not its window came up), "before" and "after" each
run (args: the run's hook_args). It fails the row with row.fail(text)."""

import os
import re
import shutil
import signal
import subprocess
import threading
import time

import q482res
import wineenv

# q482hold keeps what it holds at most this long if nobody lets it go.
HOLD_MAX_MS = 600000


def _hold(row, name, argv, want):
    release = row.env.path(name + ".release")
    if os.path.exists(release):
        os.remove(release)
    row.env.start(name, ["wine", row.tools["hold"]] + argv + [row.winpath(release), str(HOLD_MAX_MS)])
    line = row.env.first_line(name)
    if line != want:
        row.fail("q482hold: %s, not %s" % (line, want))


def _let_go(row, name):
    open(row.env.path(name + ".release"), "w").close()
    if not row.env.wait_for_line(name, "released"):
        row.fail("q482hold did not let go (%s)" % name)
    row.env.stop(name)


def port_held(row, stage, run, args):
    """Under Wine a second program's open of a COM port leading to a
    pseudo-terminal is not refused, while a plain file's sharing is checked;
    so COM1 leads to a plain file while q482hold holds it. The refusal is
    then Wine's own sharing check between two Windows programs, as Windows
    refuses a port that another program holds."""
    if stage == "setup":
        line = row.env.path("line")
        open(line, "w").close()
        os.symlink(line, row.com1)
    elif stage == "before" and args == ("hold",):
        _hold(row, "holder", ["port", "COM1"], "held COM1")
        rc, out, err = row.env.wine([row.tools["hold"], "probe", "COM1"])
        if out.strip() != "refused COM1 error 32":
            row.fail("a second program was not refused COM1 while it was held: %s" % out.strip())
    elif stage == "after" and args == ("hold",):
        _let_go(row, "holder")
        row.note("COM1 held: the open was refused, and q482hold let it go")


def image_held_open(row, stage, run, args):
    """The image held by q482hold with the run's access and sharing, and let
    go after the run."""
    name = "holder-%s-%s" % args if args else None
    image = row.winpath(os.path.join(row.workdir, "Z0_303.hex"))
    if stage == "before" and args:
        _hold(row, name, ["file", image, args[0], args[1]], "held " + image)
    elif stage == "after" and args:
        _let_go(row, name)
        row.note("image held for %s, sharing %s" % args)


def dir_non_ascii(row, stage, run, args):
    """The images' folder, the program's current one, has non-ASCII letters."""
    if stage == "setup":
        row.workdir = row.env.path("Prüfstand-测试")


def dir_at_limit(row, stage, run, args):
    """A current directory of 258 characters as Windows writes it, the
    longest Windows keeps (259 with the separator it stores after it); the
    images' paths are longer than MAX_PATH. The program file lies in a short
    folder, as when a shortcut starts it in the images' folder."""
    want = 258
    if stage == "after":
        _opened_in_extended_form(row)
    if stage != "setup":
        return
    d = row.env.path("w")
    while len(row.winpath(d)) < want:
        seg = min(60, want - len(row.winpath(d)) - 1)
        if seg < 1:
            row.fail("cannot make a folder of %d characters" % want)
        d = os.path.join(d, "d" * seg)
    if len(row.winpath(d)) != want:
        row.fail("the folder is %d characters long, not %d" % (len(row.winpath(d)), want))
    row.workdir = d
    row.bindir = row.env.path("bin")
    # Wine opens a long path in either form; its trace of CreateFileW shows
    # which form the program passed.
    row.app_env["WINEDEBUG"] = "-all,trace+file"


def _opened_in_extended_form(row):
    """Every file the program opened in the images' folder (a path longer
    than MAX_PATH) it opened in the extended form, and it opened some."""
    trace = open(row.env.path("app.err"), encoding="utf-8", errors="replace").read()
    # As the trace writes a name (backslashes doubled), cut to the part
    # that names the images' folder whatever the trace leaves off.
    def traced(name):
        return 'CreateFileW L"' + name.replace("\\", "\\\\")

    folder = row.winpath(row.workdir)
    plain, extended = traced(folder), traced("\\\\?\\" + folder)
    if plain[:60] in trace:
        row.fail("the program opened a file in the images' folder without the extended form")
    if extended[:60] not in trace:
        row.fail("the program opened no file in the images' folder in the extended form")
    row.note("files in the images' folder opened in the extended form only")


# The system DLLs the program uses that a stranger's file may stand in for.
PLANTED = ("COMCTL32.dll", "comdlg32.dll")


def planted_system_dlls(row, stage, run, args):
    """A stranger's COMCTL32.dll and comdlg32.dll (q482mark.dll, which
    leaves a mark file q482mark.txt wherever it is loaded) beside the
    program, in a downloads folder, and in its working folder. Wine is told
    to prefer a native comctl32 and comdlg32, and so looks for them as
    Windows looks for a DLL that is not one of its known DLLs: in the
    program's folder first. Wine's loader trace names every DLL loaded."""
    if stage == "setup":
        row.bindir = row.env.path("Downloads")
        for folder in (row.bindir, row.workdir):
            os.makedirs(folder, exist_ok=True)
            for name in PLANTED:
                shutil.copyfile(row.tools["mark"], os.path.join(folder, name))
        row.app_env["WINEDLLOVERRIDES"] = row.env.env["WINEDLLOVERRIDES"] + ";comctl32,comdlg32=n,b"
        row.app_env["WINEDEBUG"] = "-all,+loaddll"
    elif stage in ("started", "after"):
        _no_planted_dll_loaded(row, note=stage == "after")


def _no_planted_dll_loaded(row, note):
    """No mark, no DLL loaded from the program's or the working folder, and
    both DLLs loaded from the system folder."""
    for folder in (row.bindir, row.workdir):
        mark = os.path.join(folder, "q482mark.txt")
        if os.path.exists(mark):
            row.fail("the planted DLL was loaded: %s" % open(mark, errors="replace").read().strip().replace("\n", ", "))
    trace = open(row.env.path("app.err"), encoding="utf-8", errors="replace").read()
    # As the trace writes a name: backslashes doubled.
    loaded = [m.replace("\\\\", "\\").lower() for m in re.findall(r'trace:loaddll:\w+ Loaded L"([^"]*)"', trace)]
    exe = row.winpath(os.path.join(row.bindir, "Q482Upgrade.exe")).lower()
    ours = [row.winpath(f).lower() + "\\" for f in (row.bindir, row.workdir)]
    strays = [p for p in loaded if p != exe and any(p.startswith(f) for f in ours)]
    if strays:
        row.fail("loaded from the program's or the working folder: %s" % ", ".join(strays))
    for name in PLANTED:
        want = "c:\\windows\\system32\\" + name.lower()
        if want not in loaded:
            row.fail("%s was not loaded from the system folder; loaded: %s" % (name, ", ".join(loaded)))
    if note:
        row.note("comctl32 and comdlg32 from C:\\windows\\system32; the DLLs planted beside the program and in its "
                 "working folder never loaded")


def comdlg32_missing(row, stage, run, args):
    """The system's comdlg32 cannot be loaded: start-up ends as quietly as
    without comctl32, though the window could be made without it (only the
    Browse box needs it)."""
    _dll_missing(row, stage, "comdlg32")


def dll_search_flag(row, stage, run, args):
    """Wine's relay trace of the one call that decides where every later
    load by name looks: SetDefaultDllDirectories, once, with the system
    folder's flag alone (LOAD_LIBRARY_SEARCH_SYSTEM32, 0x800; the default
    directories' 0x1000 would take in the program's folder), and it
    succeeded."""
    if stage == "setup":
        wineenv.write_values(row.env.prefix, [(r"HKCU\Software\Wine\Debug", "RelayInclude",
                                               "kernel32.SetDefaultDllDirectories;kernelbase.SetDefaultDllDirectories")])
        # The prefix's services started before the program, by a server
        # that stays: started by the program, its first process, they would
        # run under its trace, and one did crash there (ntoskrnl.exe in
        # winedevice.exe), into the program's own output.
        subprocess.run(["wineserver", "-p"], env=row.env.env, check=True, timeout=wineenv.HELPER_LIMIT_S)
        row.env.wine(["cmd", "/c", "exit"])
        row.app_env["WINEDEBUG"] = "-all,+relay"
    elif stage == "started":
        trace = open(row.env.path("app.err"), encoding="utf-8", errors="replace").read()
        calls = re.findall(r"Call (?:KERNEL32|KERNELBASE)\.SetDefaultDllDirectories\(([0-9a-f]+)\)", trace, re.I)
        rets = re.findall(r"Ret  (?:KERNEL32|KERNELBASE)\.SetDefaultDllDirectories\(\) retval=([0-9a-f]+)", trace,
                          re.I)
        if [int(c, 16) for c in calls] != [0x800]:
            row.fail("SetDefaultDllDirectories was called with %s, not once with 00000800" % (calls or "nothing"))
        if [int(r, 16) for r in rets] != [1]:
            row.fail("SetDefaultDllDirectories returned %s, not 1" % rets)
        row.note("SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) called once at start-up, and it succeeded")


def system_dll_missing(row, stage, run, args):
    """The system's comctl32 cannot be loaded (Wine told to load none): the
    program cannot make its window, and must end as it does when the dialog
    cannot be shown, without a loader's error or a crash."""
    _dll_missing(row, stage, "comctl32")


def _dll_missing(row, stage, name):
    if stage == "setup":
        row.app_env["WINEDLLOVERRIDES"] = row.env.env["WINEDLLOVERRIDES"] + ";%s=" % name
        row.app_env["WINEDEBUG"] = "-all,+loaddll"
    elif stage == "started":
        trace = open(row.env.path("app.err"), encoding="utf-8", errors="replace").read()
        if re.search(r'trace:loaddll:\w+ Loaded L"[^"]*%s\.dll"' % name, trace, re.IGNORECASE):
            row.fail("%s was loaded all the same" % name)
        row.note("no %s was loaded" % name)


# ---- a lid closed during a run ---------------------------------------------

# How long the hook waits for the unit to hold its answer, and for the
# answer to go once released: bounds for a hang, not measures of speed.
LID_WAIT_S = 120


def _beside_the_run(row, stage, target, still_running):
    """target(row, state) in a thread of its own from the run's "before"
    stage on; at its "after" stage the thread is waited for, and what it
    met fails the row. Returns the state at "after", None before."""
    if stage == "before":
        state = {}
        row.beside = (state, threading.Thread(target=target, args=(row, state), daemon=True))
        row.beside[1].start()
    elif stage == "after":
        state, thread = row.beside
        thread.join(LID_WAIT_S)
        if thread.is_alive():
            row.fail(still_running)
        if "error" in state:
            row.fail(state["error"])
        return state
    return None


def _prefix_processes(row):
    """Wine's server and every Windows program of the row's prefix, found by
    their WINEPREFIX and their executable: (server pids, program pids)."""
    want = b"WINEPREFIX=" + row.env.prefix.encode()
    servers, programs = [], []
    for d in os.listdir("/proc"):
        if not d.isdigit() or int(d) == os.getpid():
            continue
        try:
            environ = open("/proc/%s/environ" % d, "rb").read().split(b"\0")
            exe = os.path.basename(os.readlink("/proc/%s/exe" % d))
        except OSError:
            continue
        if want not in environ or not exe.startswith("wine"):
            continue
        (servers if exe.startswith("wineserver") else programs).append(int(d))
    return servers, programs


def _stopped(pid):
    try:
        stat = open("/proc/%d/stat" % pid).read()
    except OSError:
        return True  # gone
    return stat[stat.rindex(")") + 2] in "tT"


def _close_lid(row, state):
    """Once the unit holds its answer: every process of the prefix stopped
    (SIGSTOP, the server last), the unit's answer released while they are,
    the lid kept closed, then the server continued first and the rest after
    it, as a laptop's suspended desktop wakes."""
    servers, programs = [], []
    try:
        if not row.env.wait_for_line("sim", "HELD", LID_WAIT_S):
            raise RuntimeError("the unit never held its acknowledgement")
        servers, programs = _prefix_processes(row)
        if not servers or not programs:
            raise RuntimeError("no Wine server or program of the prefix found")
        for pid in programs + servers:
            os.kill(pid, signal.SIGSTOP)
        deadline = time.monotonic() + LID_WAIT_S
        while not all(_stopped(p) for p in programs + servers):
            if time.monotonic() > deadline:
                raise RuntimeError("the prefix's processes did not stop")
            time.sleep(0.01)
        closed = time.monotonic()
        row.env.procs["sim"].send_signal(signal.SIGUSR1)
        if not row.env.wait_for_line("sim", "RELEASED", LID_WAIT_S):
            raise RuntimeError("the unit did not send its acknowledgement once released")
        # The lid stays closed for its time: the one pause of the row that
        # is a duration by nature (the read's time-out must pass).
        time.sleep(max(0.0, q482res.ROW_PAUSES["lidClosed"] / 1000 - (time.monotonic() - closed)))
        state["stopped"] = len(servers) + len(programs)
    except Exception as e:  # reported by the "after" stage
        state["error"] = str(e)
    finally:
        for pid in servers + programs:
            try:
                os.kill(pid, signal.SIGCONT)
            except OSError:
                pass


def lid_closed(row, stage, run, args):
    """The run's hook_args ("lid",): the unit holds its acknowledgement of
    the record --hold-ack-at names; the hook then stops the whole prefix,
    lets the unit send the "." into the stopped PC's port, and wakes the
    prefix after ROW_PAUSES["lidClosed"]."""
    if args != ("lid",):
        return
    state = _beside_the_run(row, stage, _close_lid, "the lid was still closed after the run")
    if state is not None:
        row.note("the lid closed: %d processes of the prefix stopped for %d s, the unit's \".\" sent meanwhile" %
                 (state["stopped"], q482res.ROW_PAUSES["lidClosed"] // 1000))


# ---- the wall clock set back during a run ----------------------------------

FAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"


def _set_clock_back(row, state):
    """Once the unit holds its answer: the program's wall clock an hour
    back, then the answer released."""
    try:
        if not row.env.wait_for_line("sim", "HELD", LID_WAIT_S):
            raise RuntimeError("the unit never held its acknowledgement")
        with open(row.clock_file, "w") as f:
            f.write("-3600\n")
        row.env.procs["sim"].send_signal(signal.SIGUSR1)
        if not row.env.wait_for_line("sim", "RELEASED", LID_WAIT_S):
            raise RuntimeError("the unit did not send its acknowledgement once released")
    except Exception as e:  # reported by the "after" stage
        state["error"] = str(e)


def clock_set_back(row, stage, run, args):
    """The program's wall clock is Debian's libfaketime's, read from a file
    at every call (FAKETIME_NO_CACHE) and with the monotonic clocks left
    alone, as a clock set back leaves them: Wine's GetSystemTimeAsFileTime
    follows it, its GetTickCount does not. The run's hook_args ("back",):
    once the unit holds the acknowledgement --hold-ack-at names, the clock
    goes an hour back, then the unit sends its "."."""
    if stage == "setup":
        if not os.path.exists(FAKETIME):
            row.fail("no %s (the package faketime; scripts/setup installs it)" % FAKETIME)
        row.clock_file = row.env.path("faketime.txt")
        with open(row.clock_file, "w") as f:
            f.write("+0\n")
        row.app_env.update({"LD_PRELOAD": FAKETIME, "FAKETIME_TIMESTAMP_FILE": row.clock_file,
                            "FAKETIME_NO_CACHE": "1", "FAKETIME_DONT_FAKE_MONOTONIC": "1"})
    if args != ("back",):
        return
    if _beside_the_run(row, stage, _set_clock_back, "the clock was still being set back after the run") is not None:
        row.note("the wall clock went an hour back as record %s's \".\" was due" % row.row.sessions[0].sim[1])
