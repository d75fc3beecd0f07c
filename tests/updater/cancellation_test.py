"""A cancellation (SIGTERM) at each point where an install checks for one: nothing half-done becomes active,
nothing of the run is left behind, and a switch already under way is completed by the next run."""

import json
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "updater"))
import release_writer as rw  # noqa: E402

CANCELLED = "Update cancelled; active version unchanged unless activation already completed"


def cancelling_environment(point):
    return rw.shimmed_environment(VREL_CANCEL_AT=point)


class CancellationTest(rw.UpdaterCase):
    def setUp(self):
        super().setUp()
        self.install("1.0.0")
        files = rw.default_files("1.1.0")
        # Several chunks to copy and to extract.
        files["lib/libz.so.1"] = random.Random(11).randbytes(3 * 65536 + 7)
        self.release = self.release_dir(rw.make_release(self.keys, "1.1.0", files=files))
        self.journal = os.path.join(self.root, ".activation.json")

    def only_the_first_version(self):
        for name in ("previous", "current", ".activation.json"):
            if os.path.lexists(os.path.join(self.root, name)):
                os.unlink(os.path.join(self.root, name))
        os.symlink("versions/1.0.0", os.path.join(self.root, "current"))
        subprocess.run(["rm", "-rf", os.path.join(self.root, "versions", "1.1.0")], check=True)

    def leftovers(self):
        return sorted(name for name in os.listdir(self.root) if name.startswith((".staging-", ".activate-")))

    def test_each_cancellation_point_of_an_install(self):
        rows = [
            # (where, VREL_CANCEL_AT, 1.1.0 preserved afterwards, current afterwards, journal left)
            ("local copy", 'event:"received_bytes":0,', False, "1.0.0", False),
            ("package digest", 'event:"stage":"verify"', False, "1.0.0", False),
            ("extraction", 'event:"stage":"extract"', False, "1.0.0", False),
            ("before the preserving rename", 'event:"stage":"preserve"', False, "1.0.0", False),
            ("after the preserving rename", "rename:/versions/1.1.0", True, "1.0.0", False),
            # The next check after the journal is written is the same one: the verification of the
            # switched-to version during the recovery that ends the switch.
            ("current switched", "rename:/current", True, "1.1.0", True),
        ]
        for where, point, preserved, current, journal in rows:
            with self.subTest(where):
                self.only_the_first_version()
                outcome = rw.run_updater("--config", self.config, "--install", "--release-dir", self.release,
                                         env=cancelling_environment(point))
                self.assertFails(outcome, CANCELLED)
                self.assertEqual(os.path.isdir(os.path.join(self.root, "versions", "1.1.0")), preserved)
                self.assertEqual(self.link("current"), "versions/" + current)
                self.assertIsNone(self.link("previous"))
                self.assertEqual(os.path.lexists(self.journal), journal)
                self.assertEqual(self.leftovers(), [])
                self.assertFalse(os.path.lexists(os.path.join(self.root, ".update.lock")))

                # The next run recovers first: a switch that reached current is completed, an earlier one
                # abandoned; then an install of the same release ends where an uncancelled one would.
                verified = self.updater("--verify-current")
                self.assertEqual(verified.result["version"], current, verified.stdout)
                self.assertFalse(os.path.lexists(self.journal))
                self.assertEqual(self.link("previous"), "versions/1.0.0" if current == "1.1.0" else None)
                finished = self.updater("--install", self.release)
                self.assertEqual(finished.result, {"version": "1.1.0",
                                                   "install_path": os.path.join(self.root, "versions", "1.1.0"),
                                                   "updated": current != "1.1.0"}, finished.stdout)
                self.assertEqual((self.link("current"), self.link("previous")), ("versions/1.1.0", "versions/1.0.0"))
                self.assertEqual(self.updater("--verify-current").result["version"], "1.1.0")

    def test_cancelled_rollback_is_completed_by_the_next_run(self):
        self.assertEqual(self.updater("--install", self.release).code, 0)
        outcome = rw.run_updater("--config", self.config, "--rollback",
                                 env=cancelling_environment("rename:/current"))
        self.assertFails(outcome, CANCELLED)
        with open(self.journal) as f:
            self.assertEqual(json.load(f), {"from": "1.1.0", "to": "1.0.0"})
        self.assertEqual((self.link("current"), self.link("previous")), ("versions/1.0.0", "versions/1.0.0"))
        self.assertEqual(self.updater("--verify-current").result["version"], "1.0.0")
        self.assertFalse(os.path.lexists(self.journal))
        self.assertEqual((self.link("current"), self.link("previous")), ("versions/1.0.0", "versions/1.1.0"))

if __name__ == "__main__":
    rw.main()
