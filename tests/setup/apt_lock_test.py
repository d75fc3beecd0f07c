"""tools/setup.sh waits for another run of the package manager instead of failing at once.

Every case runs setup's own apt steps (the script sourced, so only its functions
are defined) against a private apt state named by APT_CONFIG: an empty package
database and no sources, so apt takes its locks in a temporary directory and
changes nothing on the machine. The lock is held the way dpkg and apt hold it,
with an fcntl write lock: a flock(1) lock would not stop apt at all.
"""

import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SETUP = None  # tools/setup.sh, set by main()

HOLD = """
import fcntl, sys
lock = open(sys.argv[1], "a")
fcntl.lockf(lock, fcntl.LOCK_EX)
print("held", flush=True)
sys.stdin.read()
"""


class PrivateApt:
    """An apt configuration whose state, lists, caches and locks lie under one directory."""

    def __init__(self, directory):
        self.dir = directory
        for sub in ("dpkg/updates", "lists/partial", "cache/archives/partial", "sources.list.d", "log",
                    "preferences.d"):
            os.makedirs(os.path.join(directory, sub))
        for name in ("dpkg/status", "sources.list"):
            open(os.path.join(directory, name), "w").close()
        self.config = os.path.join(directory, "apt.conf")
        with open(self.config, "w") as f:
            for key, value in (("Dir::State", "state/"), ("Dir::State::status", "dpkg/status"),
                               ("Dir::State::Lists", "lists/"), ("Dir::Cache", "cache/"),
                               ("Dir::Etc::sourcelist", "sources.list"), ("Dir::Etc::sourceparts", "sources.list.d/"),
                               ("Dir::Etc::preferencesparts", "preferences.d/"), ("Dir::Log", "log/")):
                f.write('%s "%s";\n' % (key, os.path.join(directory, value)))

    def path(self, relative):
        return os.path.join(self.dir, relative)


class LockHolder:
    """Another process holding an fcntl write lock on one file until released."""

    def __init__(self, path):
        self.path = path
        self.process = subprocess.Popen([sys.executable, "-c", HOLD, path], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE)
        assert self.process.stdout.readline() == b"held\n"

    @property
    def pid(self):
        return self.process.pid

    def release(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            self.process.wait(timeout=30)
            self.process.stdout.close()


class Setup:
    """setup.sh's functions run in a shell of their own; its standard error is read line by line."""

    def __init__(self, apt, steps, wait=None):
        env = dict(os.environ, APT_CONFIG=apt.config)
        env.pop("VREL_APT_LOCK_WAIT", None)
        if wait is not None:
            env["VREL_APT_LOCK_WAIT"] = str(wait)
        script = '. "$1"\n%s\nlog "went on"\n' % steps
        self.process = subprocess.Popen(["bash", "-c", script, "bash", SETUP], env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        with self.process.stderr:
            for line in self.process.stderr:
                self.lines.put(line.decode(errors="replace").rstrip("\n"))
        self.lines.put(None)

    def wait_for_line(self, text, timeout=60):
        """Reads lines until one contains text; fails on the end of output or after timeout seconds."""
        deadline = time.monotonic() + timeout
        while True:
            line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            if line is None:
                raise AssertionError("setup ended without %r; it said %r" % (text, self.seen))
            self.seen.append(line)
            if text in line:
                return line

    def finish(self, timeout=60):
        code = self.process.wait(timeout=timeout)
        while True:
            line = self.lines.get(timeout=timeout)
            if line is None:
                return code, self.seen
            self.seen.append(line)


@unittest.skipUnless(os.geteuid() == 0, "apt takes its locks only as root")
class AptLockTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="setup-", dir=os.environ.get("VREL_TEST_ROOT"))
        self.apt = PrivateApt(os.path.join(self.work, "apt"))

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def test_a_step_waits_for_the_lock_holder_and_goes_on(self):
        install = 'apt_install "installing the packages"'
        rows = [
            ("dpkg frontend lock", "dpkg/lock-frontend", install, "installing the packages"),
            ("dpkg database lock", "dpkg/lock", install, "installing the packages"),
            ("package lists lock", "lists/lock", "apt_update", "refreshing package lists"),
            ("download cache lock", "cache/archives/lock", install, "installing the packages"),
        ]
        for name, lock, step, what in rows:
            with self.subTest(name):
                holder = LockHolder(self.apt.path(lock))
                try:
                    setup = Setup(self.apt, step)
                    line = setup.wait_for_line("waiting for the package manager")
                    self.assertEqual(line, "setup: waiting for the package manager before %s: process %d (%s) "
                                           "holds %s (at most 15 minutes)" %
                                     (what, holder.pid, process_name(holder.pid), self.apt.path(lock)))
                    # Still waiting a moment later: the step has not gone ahead while the lock is held.
                    time.sleep(1.5)
                    self.assertIsNone(setup.process.poll())
                finally:
                    holder.release()
                code, said = setup.finish()
                self.assertEqual(code, 0, said)
                self.assertEqual([s for s in said if "waiting" in s], [line])
                self.assertEqual(said[-1], "setup: went on")

    def test_nothing_held_means_no_wait(self):
        setup = Setup(self.apt, 'apt_update\napt_install "installing the packages"')
        code, said = setup.finish()
        self.assertEqual((code, said), (0, ["setup: refreshing package lists", "setup: went on"]))

    def test_a_short_bound_stops_setup_naming_the_holder(self):
        lock = self.apt.path("dpkg/lock-frontend")
        holder = LockHolder(lock)
        try:
            started = time.monotonic()
            setup = Setup(self.apt, 'apt_install "installing the packages"', wait=2)
            code, said = setup.finish()
            # The shell counts whole seconds, so a bound of 2 waits a little over one at least.
            self.assertGreaterEqual(time.monotonic() - started, 1)
            self.assertEqual(code, 1)
            held = "process %d (%s) holds %s" % (holder.pid, process_name(holder.pid), lock)
            self.assertEqual(said, [
                "setup: waiting for the package manager before installing the packages: %s (at most 2 seconds)" % held,
                "setup: the package manager is still busy after 2 seconds, so setup stops before installing the "
                "packages: %s; run setup again once it has finished" % held,
            ])
        finally:
            holder.release()


def process_name(pid):
    with open("/proc/%d/comm" % pid) as f:
        return f.read().strip()


if __name__ == "__main__":
    SETUP = sys.argv.pop(1)
    unittest.main(verbosity=2)
