"""A private Wine world for the bench: a prefix in a temporary folder, a
virtual X display (Xvfb picks a free number through -displayfd), COM ports
mapped to paths in that folder, and every process started here remembered
by its pid. end() stops them by pid, ends the prefix's Wine processes
through its own server (wineserver -k) and removes the folder."""

import os
import select
import shutil
import signal
import subprocess
import tempfile
import time

# Hang limits: they end a wait that would otherwise never end.
WINEBOOT_LIMIT_S = 300   # a new prefix, with room for many made at once
DISPLAY_LIMIT_S = 60
HELPER_LIMIT_S = 90      # a helper's first line of output


class WineError(Exception):
    pass


class WineEnv:
    def __init__(self, name):
        self.tmp = tempfile.mkdtemp(prefix="q482-%s." % name)
        self.procs = {}  # name -> Popen
        self.env = dict(os.environ)
        self.env.update({
            "WINEPREFIX": os.path.join(self.tmp, "prefix"),
            "WINEARCH": "win64",
            "WINEDEBUG": "-all",
            # No Mono or Gecko: nothing is downloaded, no installer dialog.
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            # Wine takes its user folders from HOME: keep them in here.
            "HOME": os.path.join(self.tmp, "home"),
        })
        os.makedirs(self.env["HOME"])

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    @property
    def prefix(self):
        return self.env["WINEPREFIX"]

    def begin(self, ports):
        """Prefix, display, and COM<n> mapped to each path in ports
        ({n: path})."""
        with open(self.path("wineboot.log"), "w") as out:
            rc = subprocess.run(["wineboot", "-i"], env=self.env, stdout=out, stderr=subprocess.STDOUT,
                                timeout=WINEBOOT_LIMIT_S).returncode
        if rc:
            raise WineError("wineboot failed:\n" + self.text("wineboot.log"))
        self.server_wait()
        self.start_display()
        for n, target in ports.items():
            self.reg_add(r"HKLM\Software\Wine\Ports", "COM%d" % n, target)
        # The server links dosdevices/comN when it starts: let it exit, the
        # next Wine command starts it again.
        self.server_wait()

    def reg_add(self, key, value, data):
        if subprocess.run(["wine", "reg", "add", key, "/v", value, "/d", data, "/f"], env=self.env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          timeout=HELPER_LIMIT_S).returncode:
            raise WineError("wine reg add %s %s failed" % (key, value))

    def server_wait(self):
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=WINEBOOT_LIMIT_S)

    def start_display(self):
        r, w = os.pipe()
        with open(self.path("xvfb.log"), "w") as log:
            self.procs["xvfb"] = subprocess.Popen(
                ["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                pass_fds=(w,), stdout=log, stderr=subprocess.STDOUT, env=self.env)
        os.close(w)
        got = b""
        deadline = time.monotonic() + DISPLAY_LIMIT_S
        while b"\n" not in got and time.monotonic() < deadline:
            if select.select([r], [], [], 0.5)[0]:
                chunk = os.read(r, 64)
                if not chunk:
                    break
                got += chunk
        os.close(r)
        if not got.strip():
            raise WineError("Xvfb did not start:\n" + self.text("xvfb.log"))
        self.env["DISPLAY"] = ":" + got.decode().strip()

    def text(self, name):
        try:
            with open(self.path(name), "rb") as f:
                return f.read().decode("utf-8", "replace").replace("\r", "")
        except FileNotFoundError:
            return ""

    # ---- processes ----------------------------------------------------------

    def start(self, name, argv, cwd=None):
        """A background process, its output in NAME.out and NAME.err."""
        with open(self.path(name + ".out"), "wb") as out, open(self.path(name + ".err"), "wb") as err:
            p = subprocess.Popen(argv, cwd=cwd, env=self.env, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        self.procs[name] = p
        return p

    def first_line(self, name, limit_s=HELPER_LIMIT_S):
        """The first whole line NAME printed; fails once it has ended
        without one."""
        p = self.procs[name]
        deadline = time.monotonic() + limit_s
        while time.monotonic() < deadline:
            ended = p.poll() is not None
            out = self.text(name + ".out")
            if "\n" in out or (ended and out):
                return out.split("\n", 1)[0]
            if ended:
                break
            time.sleep(0.05)
        raise WineError("%s printed nothing: %s" % (name, self.text(name + ".err")))

    def stop(self, name, grace_s=10):
        """Ends NAME and forgets it, so that the final clean-up never signals
        a number the system has given to another process."""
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
        """A Windows program run to its end: (exit code, stdout, stderr),
        without the console's CRs. The output goes through files, not
        pipes: the first Wine program after the server has (re)started
        starts the prefix's services, which keep its stderr open."""
        with open(self.path("wine.out"), "w+b") as out, open(self.path("wine.err"), "w+b") as err:
            try:
                rc = subprocess.run(["wine"] + argv, cwd=cwd, env=self.env, input=stdin, stdout=out, stderr=err,
                                    stdin=None if stdin is not None else subprocess.DEVNULL,
                                    timeout=limit_s).returncode
            except subprocess.TimeoutExpired:
                raise WineError("%s did not end within %d s" % (argv[0], limit_s))
        return rc, self.text("wine.out"), self.text("wine.err")

    def end(self):
        try:
            if os.path.isdir(self.prefix):
                subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=60)
        except (OSError, subprocess.SubprocessError):
            pass
        for name in list(self.procs):
            self.stop(name)
        shutil.rmtree(self.tmp, ignore_errors=True)
