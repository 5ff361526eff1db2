"""The rows that need another program on the PC or a special folder. A hook
is called as hook(row, stage, run, args): stage "setup" before the program
starts (the row's folders can still change), "before" and "after" each run
(args: the run's hook_args). It fails the row with row.fail(text)."""

import os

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
