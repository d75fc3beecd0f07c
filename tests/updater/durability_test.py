"""A failing fsync, rename, link or unlink at each durable step of an install: the run reports it, nothing
half-done becomes active, and the next run completes or abandons the switch to the installation an
uninterrupted install leaves."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "updater"))
import release_writer as rw  # noqa: E402

NOT_SYNCED = "Cannot sync installation directory"
JOURNAL_NOT_PERSISTED = "Cannot persist activation journal"
JOURNAL_NOT_CLEARED = "Cannot clear activation journal"
NOT_ACTIVATED = "Atomic activation failed"
JOURNAL = ".activation.json"


class DurabilityTest(rw.UpdaterCase):
    def setUp(self):
        super().setUp()
        self.install("1.0.0")
        self.install("1.1.0")
        self.release = self.release_dir(rw.make_release(self.keys, "1.2.0"))
        self.before = rw.tree_listing(self.root)
        self.assertEqual(self.updater("--install", self.release).code, 0)
        # What an uninterrupted install of 1.2.0 leaves behind.
        self.after = rw.tree_listing(self.root)
        self.restore()

    def restore(self):
        leftovers = [name for name in os.listdir(self.root) if name not in ("versions", "current", "previous")]
        subprocess.run(["rm", "-rf", os.path.join(self.root, "versions", "1.2.0"),
                        *(os.path.join(self.root, name) for name in leftovers)], check=True)
        for name, version in (("current", "1.1.0"), ("previous", "1.0.0")):
            os.unlink(os.path.join(self.root, name))
            os.symlink("versions/" + version, os.path.join(self.root, name))
        self.assertEqual(rw.tree_listing(self.root), self.before)

    def versions(self):
        return {path: entry for path, entry in rw.tree_listing(self.root).items() if path.startswith("versions")}

    def expected_versions(self, preserved):
        listing = self.after if preserved else self.before
        return {path: entry for path, entry in listing.items() if path.startswith("versions")}

    def test_a_failure_at_each_durable_step_of_an_install(self):
        rows = [
            # (where, VREL_FAIL_AT, message, 1.2.0 preserved, (current, previous) after the failure, other
            #  entries of the install root after it, (current, previous) after the next run's recovery)
            ("a staged directory", "fsync:/tree/bin", NOT_SYNCED, False, ("1.1.0", "1.0.0"), [],
             ("1.1.0", "1.0.0")),
            ("the versions directory", "fsync:/install/versions", NOT_SYNCED, True, ("1.1.0", "1.0.0"), [],
             ("1.1.0", "1.0.0")),
            # The journal is written to an unnamed file that its commit links into place.
            ("the journal's data", "fsync: (deleted)", JOURNAL_NOT_PERSISTED, True, ("1.1.0", "1.0.0"), [],
             ("1.1.0", "1.0.0")),
            ("the journal's commit", "link:/" + JOURNAL, JOURNAL_NOT_PERSISTED, True, ("1.1.0", "1.0.0"), [],
             ("1.1.0", "1.0.0")),
            ("the committed journal", "fsync#1:/install", NOT_SYNCED, True, ("1.1.0", "1.0.0"), [JOURNAL],
             ("1.1.0", "1.0.0")),
            ("current's rename", "rename:/current", NOT_ACTIVATED, True, ("1.1.0", "1.0.0"),
             [".activate-current", JOURNAL], ("1.1.0", "1.0.0")),
            ("the switched current", "fsync#2:/install", NOT_SYNCED, True, ("1.2.0", "1.0.0"), [JOURNAL],
             ("1.2.0", "1.1.0")),
            ("previous's rename", "rename:/previous", NOT_ACTIVATED, True, ("1.2.0", "1.0.0"),
             [".activate-previous", JOURNAL], ("1.2.0", "1.1.0")),
            ("the switched previous", "fsync#3:/install", NOT_SYNCED, True, ("1.2.0", "1.1.0"), [JOURNAL],
             ("1.2.0", "1.1.0")),
            ("the journal's removal", "unlink:/" + JOURNAL, JOURNAL_NOT_CLEARED, True, ("1.2.0", "1.1.0"),
             [JOURNAL], ("1.2.0", "1.1.0")),
            ("the removed journal", "fsync#4:/install", NOT_SYNCED, True, ("1.2.0", "1.1.0"), [],
             ("1.2.0", "1.1.0")),
        ]
        for where, fail_at, message, preserved, failed_links, others, recovered_links in rows:
            with self.subTest(where):
                self.restore()
                outcome = rw.run_updater("--config", self.config, "--install", "--release-dir", self.release,
                                         env=rw.shimmed_environment(VREL_FAIL_AT=fail_at))
                self.assertFails(outcome, message)
                self.assertEqual((self.link("current"), self.link("previous")),
                                 tuple("versions/" + v for v in failed_links))
                self.assertEqual(sorted(set(os.listdir(self.root)) - {"versions", "current", "previous"}), others)
                # The preserved trees are untouched, and a new one is either complete or absent.
                self.assertEqual(self.versions(), self.expected_versions(preserved))

                # The next run recovers first: a switch that reached current is completed, an earlier one
                # abandoned; an install of the same release then ends where an uninterrupted one does.
                verified = self.updater("--verify-current")
                self.assertEqual(verified.result["version"], recovered_links[0], verified.stdout)
                self.assertEqual((self.link("current"), self.link("previous")),
                                 tuple("versions/" + v for v in recovered_links))
                self.assertFalse(os.path.lexists(os.path.join(self.root, JOURNAL)))
                finished = self.updater("--install", self.release)
                self.assertEqual(finished.result["updated"], recovered_links[0] != "1.2.0", finished.stdout)
                self.assertEqual(rw.tree_listing(self.root), self.after)


if __name__ == "__main__":
    rw.main()
