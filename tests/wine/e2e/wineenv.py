"""A private Wine world for one end-to-end row: a prefix in a temporary
folder, a virtual X display of its own (Xvfb picks a free number through
-displayfd, so rows run side by side), COM ports mapped to paths in that
folder, and every process started here remembered by its pid. end() stops
them by pid, ends the prefix's Wine processes through its own server
(wineserver -k) and removes the folder, whatever happened before.

A new prefix is some 700 MB that wineboot takes many seconds to write. With
Q482_WINE_TEMPLATE naming a prefix made once (the wine.prefix entry of
ctest, or: wineenv.py template DIR), each world's prefix is a copy of it
whose large program files are hard links (clone_prefix); without it, each
world boots its own. Run as a program:
  wineenv.py template DIR            boot a template prefix in DIR
  wineenv.py clone DIR PREFIX HOME   a prefix made from it
  wineenv.py boot PREFIX HOME        a prefix booted on its own
  wineenv.py value PREFIX KEY NAME DATA
                                     a REG_SZ value written into its hive
(clone, boot and value: for the shell side, tests/wine/wine-env.sh)"""

import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# Hang limits: nothing in the program bounds these, the machine does. They
# end a wait that would otherwise never end; they assert nothing.
WINEBOOT_LIMIT_S = 300   # a new prefix, with room for many made at once
DISPLAY_LIMIT_S = 60
HELPER_LIMIT_S = 90      # a Windows helper's first line of output


class WineError(Exception):
    pass


def wine_env(prefix, home):
    """The environment every Wine command here runs in."""
    env = dict(os.environ)
    env.update({
        "WINEPREFIX": prefix,
        "WINEARCH": "win64",
        "WINEDEBUG": "-all",
        # No Mono or Gecko: nothing is downloaded, no installer dialog.
        "WINEDLLOVERRIDES": "mscoree,mshtml=",
        # Wine takes its user folders from HOME: keep them beside the prefix.
        "HOME": home,
    })
    return env


def boot_prefix(env, log):
    """wineboot a new prefix at env's WINEPREFIX and let its server end."""
    # With many prefixes made at once, Wine now and then fails to boot one
    # ("could not load kernel32.dll"): that prefix is thrown away and made
    # once more. This is the machine, not the program.
    for attempt in (1, 2):
        with open(log, "w") as out:
            rc = subprocess.run(["wineboot", "-i"], env=env, stdout=out, stderr=subprocess.STDOUT,
                                timeout=WINEBOOT_LIMIT_S).returncode
        if rc == 0:
            subprocess.run(["wineserver", "-w"], env=env, timeout=WINEBOOT_LIMIT_S)
            return
        text = open(log, errors="replace").read()
        print("wineboot failed (attempt %d):\n%s" % (attempt, text), flush=True)
        subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=WINEBOOT_LIMIT_S)
        shutil.rmtree(env["WINEPREFIX"], ignore_errors=True)
    raise WineError("wineboot failed twice:\n" + text)


TEMPLATE_READY = "ready"


def wine_version():
    return subprocess.run(["wine", "--version"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          timeout=HELPER_LIMIT_S).stdout.decode(errors="replace").strip()


def make_template(folder):
    """A booted prefix in FOLDER/prefix (its HOME: FOLDER/home), marked
    ready, with the Wine version that made it, once whole. One already
    there from the same Wine is kept: an entry repeated, or run again, never
    removes it under the copies being made of it."""
    version = wine_version()
    ready = os.path.join(folder, TEMPLATE_READY)
    if os.path.exists(ready) and open(ready).read() == version:
        print("wine template prefix %s kept (%s)" % (os.path.join(folder, "prefix"), version))
        return
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "home"))
    env = wine_env(os.path.join(folder, "prefix"), os.path.join(folder, "home"))
    started = time.monotonic()
    boot_prefix(env, os.path.join(folder, "wineboot.log"))
    with open(ready, "w") as f:
        f.write(version)
    print("wine template prefix %s made in %.1f s" % (env["WINEPREFIX"], time.monotonic() - started))


# Written in place by Wine or by programs (the registry, profile files,
# the prefix's update stamp): every copy has its own. The program files,
# the bulk of a prefix, are only read: hard links, so copies cost nothing.
OWN_COPY_SUFFIXES = (".reg", ".ini", ".inf", ".log", ".txt", ".xml")


def clone_prefix(folder, prefix, home):
    """A prefix at PREFIX made from the template in FOLDER; links into the
    template's HOME point into HOME instead."""
    if not os.path.exists(os.path.join(folder, TEMPLATE_READY)):
        raise WineError("no template prefix in %s (ctest's wine.prefix entry makes it)" % folder)
    src_root = os.path.join(folder, "prefix")
    src_home = os.path.join(folder, "home")

    def copy_dir(src, dst):
        os.makedirs(dst)
        for e in os.scandir(src):
            to = os.path.join(dst, e.name)
            if e.is_symlink():
                target = os.readlink(e.path)
                if target == src_home or target.startswith(src_home + os.sep):
                    target = home + target[len(src_home):]
                os.symlink(target, to)
            elif e.is_dir():
                copy_dir(e.path, to)
            elif e.name.startswith(".") or e.name.lower().endswith(OWN_COPY_SUFFIXES):
                shutil.copy2(e.path, to)
            else:
                try:
                    os.link(e.path, to)
                except OSError:  # another file system
                    shutil.copy2(e.path, to)
        shutil.copystat(src, dst)

    copy_dir(src_root, prefix)


# Where a key of the registry lives in a prefix: Wine keeps each hive in a
# text file of its own, read when the prefix's server starts.
HIVE_FILES = {"HKCU": "user.reg", "HKLM": "system.reg"}


def reg_text(s):
    if not s.isascii():
        raise WineError("not written into a hive file (not ASCII): %r" % s)
    return '"%s"' % s.replace("\\", "\\\\").replace('"', '\\"')


def write_values(prefix, values):
    """Registry values, (key, name, data) with data a str (REG_SZ) or an
    int (REG_DWORD), written into the hive files of a prefix once no Wine
    process runs in it (a server still running would write its own copy
    over them as it ends). The next process finds them, the port mapping
    included, which Wine reads once as the server's devices start: in a new
    prefix, no Wine command before the first and no wait for a server."""
    subprocess.run(["wineserver", "-w"], env=dict(os.environ, WINEPREFIX=prefix), timeout=WINEBOOT_LIMIT_S)
    by_file = {}
    for key, name, data in values:
        hive, _, path = key.partition("\\")
        line = "%s=%s" % (reg_text(name), "dword:%08x" % data if isinstance(data, int) else reg_text(data))
        by_file.setdefault(HIVE_FILES[hive], {}).setdefault(path, []).append((name, line))
    for file, keys in by_file.items():
        hive_path = os.path.join(prefix, file)
        with open(hive_path) as f:
            lines = f.read().rstrip("\n").split("\n")
        for path, entries in keys.items():
            head = "[%s]" % path.replace("\\", "\\\\")
            at = next((i for i, l in enumerate(lines) if l.lower().startswith(head.lower() + " ")), None)
            if at is None:
                lines += ["", "%s %d" % (head, int(time.time()))] + [l for _, l in entries]
                continue
            end = at + 1
            while end < len(lines) and lines[end] != "":
                end += 1
            named = tuple(reg_text(n).lower() + "=" for n, _ in entries)
            section = [l for l in lines[at + 1:end] if not l.lower().startswith(named)]
            lines[at + 1:end] = section + [l for _, l in entries]
        with open(hive_path, "w") as f:
            f.write("\n".join(lines) + "\n")


class WineEnv:
    def __init__(self, name, keep_dir=None):
        self.tmp = tempfile.mkdtemp(prefix="q482-%s." % name)
        self.keep_dir = keep_dir
        self.procs = {}  # name -> Popen, for cleanup by pid
        self.env = wine_env(os.path.join(self.tmp, "prefix"), os.path.join(self.tmp, "home"))
        os.makedirs(self.env["HOME"])

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    @property
    def prefix(self):
        return self.env["WINEPREFIX"]

    # ---- setting up -------------------------------------------------------

    def begin(self, ports, unmanaged=True):
        """Prefix, display, no crash dialog, COM<n> mapped to each path in
        ports ({n: path}), and (unless on a Wine virtual desktop, which
        draws its own frames) unmanaged windows."""
        self.boot()
        values = []
        # With no window manager Wine waits for one each time a managed
        # window is hidden or destroyed; unmanaged windows skip that.
        if unmanaged:
            values.append((r"HKCU\Software\Wine\X11 Driver", "Managed", "N"))
        # A crash ends the program at once instead of waiting behind a dialog.
        values.append((r"HKCU\Software\Wine\WineDbg", "ShowCrashDialog", 0))
        for n, target in ports.items():
            values.append((r"HKLM\Software\Wine\Ports", "COM%d" % n, target))
        write_values(self.prefix, values)
        self.start_display()

    def boot(self):
        template = os.environ.get("Q482_WINE_TEMPLATE")
        if template:
            clone_prefix(template, self.prefix, self.env["HOME"])
        else:
            boot_prefix(self.env, self.path("wineboot.log"))

    def start_display(self):
        r, w = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                pass_fds=(w,), stdout=open(self.path("xvfb.log"), "w"),
                                stderr=subprocess.STDOUT, env=self.env)
        os.close(w)
        self.procs["xvfb"] = xvfb
        number = b""
        deadline = time.monotonic() + DISPLAY_LIMIT_S
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([r], [], [], 0.5)
            if ready:
                chunk = os.read(r, 64)
                if not chunk:
                    break
                number += chunk
        os.close(r)
        if not number.strip():
            raise WineError("Xvfb did not start:\n" + open(self.path("xvfb.log"), errors="replace").read())
        self.env["DISPLAY"] = ":" + number.decode().strip()

    # ---- processes --------------------------------------------------------

    def start(self, name, argv, cwd=None, extra_env=None):
        """A background process, its output in NAME.out and NAME.err."""
        env = dict(self.env, **(extra_env or {}))
        p = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                             stdout=open(self.path(name + ".out"), "wb"),
                             stderr=open(self.path(name + ".err"), "wb"))
        self.procs[name] = p
        return p

    def output(self, name):
        try:
            with open(self.path(name + ".out"), "rb") as f:
                return f.read().decode("utf-8", "replace").replace("\r", "")
        except FileNotFoundError:
            return ""

    def first_line(self, name, limit_s=HELPER_LIMIT_S):
        """The first whole line NAME printed; fails once it has ended
        without one."""
        p = self.procs[name]
        deadline = time.monotonic() + limit_s
        while time.monotonic() < deadline:
            out = self.output(name)
            if "\n" in out:
                return out.split("\n", 1)[0]
            if p.poll() is not None:
                out = self.output(name)
                if out:
                    return out.split("\n", 1)[0]
                break
            time.sleep(0.05)
        raise WineError("%s printed nothing: %s" % (name, open(self.path(name + ".err"), errors="replace").read()))

    def wait_for_line(self, name, start, limit_s=HELPER_LIMIT_S):
        deadline = time.monotonic() + limit_s
        while time.monotonic() < deadline:
            if any(line.startswith(start) for line in self.output(name).split("\n")):
                return True
            time.sleep(0.05)
        return False

    def stop(self, name, grace_s=10):
        p = self.procs.pop(name, None)
        if p is None:
            return None
        if p.poll() is None:
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(grace_s)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        return p.returncode

    def wine(self, argv, cwd=None, stdin=None, limit_s=HELPER_LIMIT_S):
        """A Windows program run to its end: (exit code, stdout, stderr).
        Its output goes through files, not pipes: a Wine server it starts
        inherits them and would hold a pipe open long after it ended."""
        n = self.calls = getattr(self, "calls", 0) + 1
        names = [self.path("call-%d.%s" % (n, s)) for s in ("in", "out", "err")]
        with open(names[0], "wb") as f:
            f.write(stdin or b"")
        with open(names[0], "rb") as i, open(names[1], "wb") as o, open(names[2], "wb") as e:
            p = subprocess.Popen(["wine"] + argv, cwd=cwd, env=self.env, stdin=i, stdout=o, stderr=e)
            try:
                rc = p.wait(limit_s)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
                rc = None
        out, err = (open(f, "rb").read().decode("utf-8", "replace").replace("\r", "") for f in names[1:])
        for f in names:
            os.remove(f)
        if rc is None:
            raise WineError("%s did not end within %d s; it printed:\n%s%s" % (argv[0], limit_s, out, err))
        return rc, out, err

    # ---- ending -----------------------------------------------------------

    def end(self):
        try:
            if os.path.isdir(self.prefix):
                subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=60)
        except (OSError, subprocess.SubprocessError):
            pass
        for name in list(self.procs):
            try:
                self.stop(name)
            except OSError:
                pass
        if self.keep_dir:
            os.makedirs(self.keep_dir, exist_ok=True)
            for f in os.listdir(self.tmp):
                src = os.path.join(self.tmp, f)
                # Logs and transcripts; not the prefix, images or programs.
                if os.path.isfile(src) and not os.path.islink(src):
                    shutil.copy(src, os.path.join(self.keep_dir, f))
        shutil.rmtree(self.tmp, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.end()
        return False


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "template":
        make_template(os.path.abspath(sys.argv[2]))
    elif len(sys.argv) == 5 and sys.argv[1] == "clone":
        clone_prefix(*(os.path.abspath(a) for a in sys.argv[2:]))
    elif len(sys.argv) == 6 and sys.argv[1] == "value":
        write_values(os.path.abspath(sys.argv[2]), [tuple(sys.argv[3:])])
    elif len(sys.argv) == 4 and sys.argv[1] == "boot":
        prefix, home = (os.path.abspath(a) for a in sys.argv[2:])
        boot_prefix(wine_env(prefix, home), os.path.join(os.path.dirname(prefix), "wineboot.log"))
    else:
        sys.exit("usage: wineenv.py template DIR | clone DIR PREFIX HOME | boot PREFIX HOME |"
                 " value PREFIX KEY NAME DATA")
