"""Check, download, install, rollback and verification from a local signed release directory."""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "updater"))
import release_writer as rw  # noqa: E402


class LocalReleaseTest(rw.UpdaterCase):
    def test_check_reports_the_signed_release(self):
        directory = self.release_dir(rw.make_release(self.keys, "1.0.0"))
        outcome = self.updater("--check", directory)
        self.assertEqual(outcome.code, 0)
        self.assertEqual(outcome.stdout, b'{"installed_version":"","notes":"Offline signed release","release":"",'
                                         b'"update_available":true,"version":"1.0.0"}\n')
        self.assertEqual(outcome.stderr, b"")
        self.assertEqual(sorted(os.listdir(self.root)), ["versions"])
        self.assertEqual(os.listdir(os.path.join(self.root, "versions")), [])

        self.install("1.0.0")
        self.assertEqual(self.updater("--check", directory).result["update_available"], False)
        newer = self.release_dir(rw.make_release(self.keys, "1.0.1"))
        self.assertEqual(self.updater("--check", newer).result,
                         {"installed_version": "1.0.0", "notes": "Offline signed release", "release": "",
                          "update_available": True, "version": "1.0.1"})
        older = self.release_dir(rw.make_release(self.keys, "0.9.0"))
        self.assertEqual(self.updater("--check", older).result["update_available"], False)

    def test_release_directory_errors(self):
        directory = self.release_dir(rw.make_release(self.keys, "1.0.0"))
        message = "--release-dir must be an absolute local directory"
        self.assertFails(self.updater("--check", "relative/dir"), message)
        self.assertFails(self.updater("--check", os.path.join(directory, "manifest.json")), message)
        os.unlink(os.path.join(directory, "manifest.sig"))
        self.assertFails(self.updater("--check", directory), "Cannot read " + directory + "/manifest.sig")

    def test_prerelease_needs_the_experimental_channel(self):
        directory = self.release_dir(rw.make_release(self.keys, "1.3.0-rc.1"))
        self.assertFails(self.updater("--install", directory), "Prerelease is incompatible with stable channel")
        experimental = rw.write_config(os.path.join(self.work, "exp.json"), self.keys.public, self.root,
                                       channel="experimental")
        outcome = self.updater("--install", directory, config=experimental)
        self.assertEqual(outcome.result["version"], "1.3.0-rc.1")

    def test_download_preserves_without_activating(self):
        release = rw.make_release(self.keys, "1.0.0")
        directory = self.release_dir(release)
        outcome = self.updater("--download", directory)
        version_dir = os.path.join(self.root, "versions", "1.0.0")
        self.assertEqual(outcome.stdout, json.dumps(
            {"already_downloaded": False, "download_path": os.path.realpath(version_dir), "downloaded": True,
             "version": "1.0.0"}, separators=(",", ":")).encode() + b"\n")
        size = len(release.package)
        self.assertEqual(outcome.events, [
            {"event": "download_progress", "received_bytes": 0, "total_bytes": size},
            {"event": "download_progress", "received_bytes": size, "total_bytes": size},
            {"event": "update_stage", "stage": "verify"},
            {"event": "update_stage", "stage": "extract"},
            {"event": "update_stage", "stage": "preserve"},
        ])
        self.assertIsNone(self.link("current"))
        self.assertEqual(sorted(os.listdir(self.root)), ["versions"])

        # The preserved tree: listed files with their exact modes, the signed manifest beside them.
        listing = rw.tree_listing(version_dir)
        for path, data in release.files.items():
            mode = "0o755" if path in rw.EXECUTABLES else "0o644"
            self.assertEqual(listing.pop(path), ("file", mode, rw.sha256(data)))
        self.assertEqual(listing.pop(".vrel-manifest.json"), ("file", "0o600", rw.sha256(release.manifest)))
        self.assertEqual(listing.pop(".vrel-manifest.sig"), ("file", "0o600", rw.sha256(release.signature)))
        self.assertTrue(all(kind == ("dir", "0o700") for kind in listing.values()), listing)
        self.assertEqual(os.stat(version_dir).st_mode & 0o7777, 0o700)

        again = self.updater("--download", directory)
        self.assertEqual(again.result["already_downloaded"], True)
        self.assertEqual(again.stages(), ["verify"])

    def test_install_switches_and_rollback_exchanges_links(self):
        first = self.install("1.0.0")
        self.assertEqual(self.link("current"), "versions/1.0.0")
        self.assertIsNone(self.link("previous"))
        self.assertEqual(sorted(os.listdir(self.root)), ["current", "versions"])
        self.assertEqual(os.stat(self.root).st_mode & 0o7777, 0o700)

        second = rw.make_release(self.keys, "1.1.0")
        outcome = self.updater("--install", self.release_dir(second))
        self.assertEqual(outcome.stdout, json.dumps(
            {"install_path": self.root + "/versions/1.1.0", "updated": True, "version": "1.1.0"},
            separators=(",", ":")).encode() + b"\n")
        self.assertEqual((self.link("current"), self.link("previous")), ("versions/1.1.0", "versions/1.0.0"))

        # The active version again: nothing switches, and the manifest and signature alone suffice.
        outcome = self.updater("--install", self.release_dir(second, "signed-only", with_package=False))
        self.assertEqual(outcome.result, {"install_path": self.root + "/versions/1.1.0", "updated": False,
                                          "version": "1.1.0"})
        self.assertEqual((self.link("current"), self.link("previous")), ("versions/1.1.0", "versions/1.0.0"))

        outcome = self.updater("--rollback")
        self.assertEqual(outcome.stdout, json.dumps(
            {"install_path": self.root + "/versions/1.0.0", "rolled_back": True, "version": "1.0.0"},
            separators=(",", ":")).encode() + b"\n")
        self.assertEqual(outcome.stderr, b"")
        self.assertEqual((self.link("current"), self.link("previous")), ("versions/1.0.0", "versions/1.1.0"))
        self.assertEqual(self.updater("--rollback").result["version"], "1.1.0")
        self.assertEqual((self.link("current"), self.link("previous")), ("versions/1.1.0", "versions/1.0.0"))

        # A preserved version installs from its signed manifest alone.
        self.updater("--rollback")
        outcome = self.updater("--install", self.release_dir(second, "again", with_package=False))
        self.assertEqual(outcome.result["updated"], True)
        self.assertEqual(outcome.stages(), ["verify"])
        self.assertEqual((self.link("current"), self.link("previous")), ("versions/1.1.0", "versions/1.0.0"))
        self.assertEqual(first.version, "1.0.0")

        verified = self.updater("--verify-current")
        self.assertEqual(verified.stdout, json.dumps(
            {"install_path": self.root + "/versions/1.1.0", "verified": True, "version": "1.1.0"},
            separators=(",", ":")).encode() + b"\n")
        self.assertFalse(os.path.exists(os.path.join(self.root, ".activation.json")))
        self.assertEqual(sorted(os.listdir(self.root)), ["current", "previous", "versions"])

    def test_action_preconditions(self):
        self.assertFails(self.updater("--verify-current"),
                         "--verify-current requires an active installed version and does not accept --release-dir")
        self.assertFails(self.updater("--rollback"), "No distinct preserved version is available for rollback")
        release_dir = self.release_dir(self.install("1.0.0"))
        self.assertFails(self.updater("--rollback"), "No distinct preserved version is available for rollback")
        self.assertFails(self.updater("--rollback", release_dir), "--release-dir is not valid for rollback")
        self.assertFails(self.updater("--verify-current", release_dir),
                         "--verify-current requires an active installed version and does not accept --release-dir")
        os.symlink("versions/1.0.0", os.path.join(self.root, "previous"))
        self.assertFails(self.updater("--rollback"), "No distinct preserved version is available for rollback")

    def test_progress_of_a_three_mebibyte_package(self):
        files = rw.default_files("2.0.0")
        files["lib/libz.so.1"] = os.urandom(3 * 1024 * 1024 - 4096)
        release = rw.make_release(self.keys, "2.0.0", files=files)
        outcome = self.updater("--download", self.release_dir(release))
        progress = [e for e in outcome.events if e["event"] == "download_progress"]
        total = len(release.package)
        self.assertGreater(total, 3 * 1024 * 1024 - 8192)
        self.assertEqual(progress[0]["received_bytes"], 0)
        self.assertEqual(progress[-1]["received_bytes"], total)
        received = [e["received_bytes"] for e in progress]
        self.assertEqual(received, sorted(received))
        self.assertTrue(all(e["total_bytes"] == total for e in progress))
        self.assertGreaterEqual(len(progress), 4)

    def test_damaged_active_version_fails_everything_but_rollback(self):
        self.install("1.0.0")
        release = self.install("1.1.0")
        with open(os.path.join(self.root, "versions", "1.1.0", "bin", "vrel-launcher"), "r+b") as f:
            f.write(b"X")
        message = "Installed file integrity/mode failure: bin/vrel-launcher"
        self.assertFails(self.updater("--check", self.release_dir(release)), message)
        self.assertFails(self.updater("--verify-current"), message)
        self.assertEqual(self.updater("--rollback").result["version"], "1.0.0")
        self.assertEqual(self.updater("--verify-current").result["version"], "1.0.0")

    def test_preserved_version_never_overwritten_by_another_signing(self):
        release = rw.make_release(self.keys, "1.0.0")
        self.updater("--download", self.release_dir(release))
        document = json.loads(release.manifest)
        text = json.dumps(document, separators=(",", ":")).encode()  # same content, other bytes
        resigned = rw.make_release(self.keys, "1.0.0", package=release.package, text=text)
        self.assertFails(self.updater("--install", self.release_dir(resigned, "resigned")),
                         "Existing preserved version differs from this signed release; never overwrite")
        self.assertIsNone(self.link("current"))


if __name__ == "__main__":
    rw.main()
