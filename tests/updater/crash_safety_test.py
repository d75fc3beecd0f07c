"""Killing the updater at random points of an install or a rollback never leaves a broken installation.

VREL_CRASH_RUNS sets how many kills are made (a few in the default suite, many in the long one).
"""

import os
import random
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "updater"))
import release_writer as rw  # noqa: E402


def version_files(version):
    files = rw.default_files(version)
    # Large enough that a run lasts long enough to be cut in every phase.
    files["lib/libz.so.1"] = random.Random(version).randbytes(1024 * 1024)
    return files


class CrashSafetyTest(rw.UpdaterCase):
    def test_random_kills_recover_to_a_verified_state(self):
        runs = int(os.environ.get("VREL_CRASH_RUNS", "6"))
        seed = int(os.environ.get("VREL_CRASH_SEED", str(int(time.time()))))
        chooser = random.Random(seed)
        releases = {}

        def release_dir(version):
            if version not in releases:
                release = rw.make_release(self.keys, version, files=version_files(version))
                releases[version] = (release, self.release_dir(release))
            return releases[version][1]

        # How long an uninterrupted install lasts here, to spread the kills over it.
        self.updater("--install", release_dir("1.0.0"))
        started = time.monotonic()
        self.updater("--install", release_dir("1.1.0"))
        span = max(time.monotonic() - started, 0.05)
        minor = 2
        killed = journals = 0
        # A run that ends before its kill halves the next delay, and runs go on (a few at most) until one
        # is cut: the timing measured above can differ from the later runs' on a loaded machine.
        limit = span * 1.2
        run = 0
        while run < runs or (killed == 0 and run < runs + 8):
            with self.subTest(run=run, seed=seed):
                action = chooser.choice(["--install", "--install", "--rollback"])
                args = ["--config", self.config, action]
                if action == "--install":
                    # Always a newer version, so that every install unpacks a package.
                    args += ["--release-dir", release_dir("1.%d.0" % minor)]
                    minor += 1
                process = subprocess.Popen([rw.UPDATER, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                time.sleep(chooser.uniform(0, limit))
                process.send_signal(signal.SIGKILL)
                process.communicate()
                cut = process.returncode == -signal.SIGKILL
                killed += cut
                if not cut:
                    limit *= 0.5
                run += 1
                journals += os.path.lexists(os.path.join(self.root, ".activation.json"))

                outcome = self.updater("--verify-current")
                self.assertEqual(outcome.code, 0, outcome.stdout)
                current = outcome.result["version"]
                self.assertEqual(self.link("current"), "versions/" + current)
                self.assertFalse(os.path.lexists(os.path.join(self.root, ".activation.json")))
                self.assertFalse(os.path.lexists(os.path.join(self.root, ".update.lock")))
                # Every version directory is complete: exactly its release's files.
                for version in os.listdir(os.path.join(self.root, "versions")):
                    listing = rw.tree_listing(os.path.join(self.root, "versions", version))
                    release = releases[version][0]
                    files = {p: v[2] for p, v in listing.items() if v[0] == "file"}
                    expected = {p: rw.sha256(d) for p, d in release.files.items()}
                    expected[".vrel-manifest.json"] = rw.sha256(release.manifest)
                    expected[".vrel-manifest.sig"] = rw.sha256(release.signature)
                    self.assertEqual(files, expected)
                previous = self.link("previous")
                if previous:
                    self.assertNotEqual(previous, "versions/" + current)
                    self.assertTrue(os.path.isdir(os.path.join(self.root, previous)))
        print("seed %d: %d of %d runs killed mid-way, %d left a journal" % (seed, killed, run, journals))
        self.assertGreater(killed, 0)



if __name__ == "__main__":
    rw.main()
