"""Version links, the activation journal's recovery and leftovers of interrupted activations."""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "updater"))
import release_writer as rw  # noqa: E402


class ActivationTest(rw.UpdaterCase):
    def setUp(self):
        super().setUp()
        self.install("1.0.0")
        self.install("1.1.0")
        self.journal = os.path.join(self.root, ".activation.json")

    def set_links(self, current, previous):
        for name, version in (("current", current), ("previous", previous)):
            path = os.path.join(self.root, name)
            if os.path.lexists(path):
                os.unlink(path)
            if version:
                os.symlink("versions/" + version, path)

    def write_journal(self, text):
        with open(self.journal, "w") as f:
            f.write(text)

    def test_journal_recovery(self):
        cases = [
            # (current, previous, journal, result, links afterwards)
            ("1.0.0", "1.1.0", {"from": "1.0.0", "to": "1.1.0"}, None, ("1.0.0", "1.1.0")),
            ("1.1.0", "1.1.0", {"from": "1.0.0", "to": "1.1.0"}, None, ("1.1.0", "1.0.0")),
            ("1.1.0", None, {"from": "", "to": "1.1.0"}, None, ("1.1.0", None)),
            (None, None, {"from": "", "to": "1.1.0"}, "nothing active", (None, None)),
            ("1.1.0", "1.0.0", {"from": "1.2.0", "to": "1.3.0"}, "Activation journal/current conflict",
             ("1.1.0", "1.0.0")),
            ("1.1.0", "1.0.0", {"from": "1.0.0", "to": "x"}, "Invalid activation journal versions",
             ("1.1.0", "1.0.0")),
            ("1.1.0", "1.0.0", {"from": "1.0.0"}, "Missing string: to", ("1.1.0", "1.0.0")),
        ]
        for current, previous, journal, message, links in cases:
            with self.subTest(journal=journal, current=current):
                self.set_links(current, previous)
                self.write_journal(json.dumps(journal))
                outcome = self.updater("--verify-current")
                if message is None:
                    self.assertEqual(outcome.result["version"], current)
                    self.assertFalse(os.path.lexists(self.journal))
                elif message == "nothing active":
                    self.assertFails(outcome, "--verify-current requires an active installed version and "
                                              "does not accept --release-dir")
                    self.assertFalse(os.path.lexists(self.journal))
                else:
                    self.assertFails(outcome, message)
                    self.assertTrue(os.path.exists(self.journal))
                    os.unlink(self.journal)
                self.assertEqual((self.link("current"), self.link("previous")),
                                 tuple("versions/" + v if v else None for v in links))

    def test_unsafe_journals_block_every_action(self):
        self.write_journal(" " * 4097)
        message = "File exceeds size limit: " + self.journal
        self.assertFails(self.updater("--verify-current"), message)
        self.assertFails(self.updater("--rollback"), message)
        os.unlink(self.journal)
        os.symlink("nowhere", self.journal)
        self.assertFails(self.updater("--rollback"), "Unsafe activation journal")
        self.assertTrue(os.path.islink(self.journal))

    def test_unsafe_version_links(self):
        current = os.path.join(self.root, "current")
        cases = [
            ("file", "Version activation path is not a symlink"),
            ("dir", "Version activation path is not a symlink"),
            (self.root + "/versions/1.1.0", "Unsafe version activation link"),
            ("versions/../versions/1.1.0", "Unsafe version activation link"),
            ("versions/1.1.0/", "Unsafe version activation link"),
            ("versions/01.1.0", "Unsafe version activation link"),
            ("versions/" + "1" * 503, "Invalid version activation link"),
        ]
        for target, message in cases:
            with self.subTest(target=target[:40]):
                os.unlink(current) if not os.path.isdir(current) or os.path.islink(current) else os.rmdir(current)
                if target == "file":
                    open(current, "w").close()
                elif target == "dir":
                    os.mkdir(current)
                else:
                    os.symlink(target, current)
                self.assertFails(self.updater("--verify-current"), message)
                self.assertFails(self.updater("--rollback"), message)
        os.rmdir(current) if os.path.isdir(current) and not os.path.islink(current) else os.unlink(current)
        os.symlink("versions/1.1.0", current)

        previous = os.path.join(self.root, "previous")
        os.unlink(previous)
        os.symlink("/versions/1.0.0", previous)
        self.assertFails(self.updater("--rollback"), "Unsafe version activation link")

    def test_leftover_activation_links(self):
        temporary = os.path.join(self.root, ".activate-current")
        os.symlink("versions/9.9.9", temporary)
        self.assertEqual(self.updater("--rollback").result["version"], "1.0.0")
        self.assertFalse(os.path.lexists(temporary))
        with open(temporary, "w") as f:
            f.write("x")
        self.assertFails(self.updater("--rollback"), "Unsafe activation temporary path")
        # The committed journal stays until the next run abandons the switch that never happened.
        self.assertEqual(self.link("current"), "versions/1.0.0")
        self.assertTrue(os.path.exists(self.journal))
        os.unlink(temporary)
        self.assertEqual(self.updater("--verify-current").result["version"], "1.0.0")
        self.assertFalse(os.path.exists(self.journal))
        self.assertEqual(self.link("previous"), "versions/1.1.0")


if __name__ == "__main__":
    rw.main()
