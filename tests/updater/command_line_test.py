"""The command line, updater.json, the install root's safety rules and the install lock."""

import json
import os
import signal
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "updater"))
import release_writer as rw  # noqa: E402

USAGE = ("Usage: vrel-updater --config PATH --check|--download|--install|--rollback|--verify-current "
         "[--release-dir ABSOLUTE_SIGNED_FIXTURE]")
VERIFY_MESSAGE = "--verify-current requires an active installed version and does not accept --release-dir"


class CommandLineTest(rw.UpdaterCase):
    def test_argument_errors(self):
        cases = [
            ([], USAGE),
            (["--check"], USAGE),
            (["--config", "/x.json"], USAGE),
            (["--config", "--check"], USAGE),
            (["--check", "--config"], "Missing CLI option value"),
            (["--config", "a", "--config", "b", "--check"], "Duplicate CLI option"),
            (["--release-dir", "/a", "--release-dir", "/b"], "Duplicate CLI option"),
            (["--check", "--check"], "Choose exactly one updater action"),
            (["--check", "--install"], "Choose exactly one updater action"),
            (["--help"], "Unknown updater argument: --help"),
            (["--config", "/x.json", "--Check"], "Unknown updater argument: --Check"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                outcome = rw.run_updater(*args)
                self.assertFails(outcome, message)
                self.assertEqual(outcome.stderr, b"")
        # The usage object is the whole of standard output, byte for byte.
        self.assertEqual(rw.run_updater().stdout, json.dumps({"error": USAGE}, separators=(",", ":")).encode() + b"\n")

    def write_json(self, text, name=None):
        self.written = getattr(self, "written", 0) + 1
        path = os.path.join(self.work, name or "cfg%d.json" % self.written)
        with open(path, "w") as f:
            f.write(text)
        return path

    def config_with(self, **changes):
        document = {"repository": "o/r", "trusted_key": self.keys.public, "install_root": self.root,
                    "channel": "stable"}
        document.update(changes)
        for key in [k for k, v in document.items() if v is None]:
            del document[key]
        return self.write_json(json.dumps(document))

    def test_configuration_file_errors(self):
        big = self.write_json(" " * 65537, "big.json")
        missing = os.path.join(self.work, "missing.json")
        cases = [
            (big, "File exceeds size limit: " + big),
            (missing, "Cannot read " + missing),
            (self.write_json("[]", "array.json"), "Invalid JSON object"),
            (self.write_json("{", "broken.json"), "Invalid JSON object"),
            (self.config_with(channel=None), "Missing string: channel"),
            (self.config_with(repository=7), "Missing string: repository"),
        ]
        for path, message in cases:
            with self.subTest(message=message):
                self.assertFails(rw.run_updater("--config", path, "--check"), message)
        self.assertFalse(os.path.exists(self.root))

    def test_configuration_rules(self):
        repo_message = "Configure repository as owner/repo; no repository is assumed"
        key_message = "Configure trusted_key as an existing absolute pinned Ed25519 public PEM path"
        root_message = "install_root must be an absolute clean private managed directory, not /"
        side = "a" * 100
        cases = [
            (dict(repository="a/" + side), None),
            (dict(repository=side + "/b.c-d_e"), None),
            (dict(repository="a/" + side + "x"), repo_message),
            (dict(repository=side + "x/b"), repo_message),
            (dict(repository=".a/b"), repo_message),
            (dict(repository="-a/b"), repo_message),
            (dict(repository="a/_b"), repo_message),
            (dict(repository="a/b/c"), repo_message),
            (dict(repository="/b"), repo_message),
            (dict(repository="a/"), repo_message),
            (dict(trusted_key="keys/release-public.pem"), key_message),
            (dict(trusted_key=self.work), key_message),
            (dict(trusted_key=self.work + "/nothing.pem"), key_message),
            (dict(channel="beta"), "Channel must be stable or experimental"),
            (dict(channel="Stable"), "Channel must be stable or experimental"),
            (dict(install_root="/"), root_message),
            (dict(install_root="install"), root_message),
            (dict(install_root=self.root + "/"), root_message),
            (dict(install_root=self.work + "//install"), root_message),
            (dict(install_root=self.work + "/./install"), root_message),
            (dict(install_root=self.work + "/x/../install"), root_message),
            (dict(install_root=os.path.dirname(self.keys.public)),
             "The independently pinned trust key must reside outside the managed installation tree"),
            (dict(install_root=self.work),
             "Updater configuration must reside outside the managed installation tree"),
        ]
        for changes, message in cases:
            with self.subTest(changes=changes):
                outcome = rw.run_updater("--config", self.config_with(**changes), "--verify-current")
                self.assertFails(outcome, message or VERIFY_MESSAGE)

    def test_trust_key_link_into_install_tree_is_refused(self):
        os.makedirs(self.root)
        inside = os.path.join(self.root, "key.pem")
        with open(self.keys.public, "rb") as src, open(inside, "wb") as dst:
            dst.write(src.read())
        link = os.path.join(self.work, "key-link.pem")
        os.symlink(inside, link)
        self.assertFails(rw.run_updater("--config", self.config_with(trusted_key=link), "--check"),
                         "The independently pinned trust key must reside outside the managed installation tree")

    def test_trust_files_must_be_protected_from_other_users(self):
        key_dir = os.path.join(self.work, "shared-keys")
        os.makedirs(key_dir)
        key = os.path.join(key_dir, "key.pem")
        with open(self.keys.public, "rb") as src, open(key, "wb") as dst:
            dst.write(src.read())
        key_message = "Pinned trust key is owned by another user or writable by other users: "
        config_message = "Updater configuration is owned by another user or writable by other users: "
        config = self.config_with(trusted_key=key)
        cases = [
            (lambda: os.chmod(key_dir, 0o777), key_message + key_dir),
            (lambda: os.chmod(key_dir, 0o1777), None),  # sticky and owned by root
            (lambda: os.chown(key_dir, 4242, 4242), key_message + key_dir),
            (lambda: os.chmod(key, 0o664), key_message + key),
            (lambda: os.chown(key, 4242, 0), key_message + key),
            (lambda: os.chmod(config, 0o646), config_message + config),
            (lambda: os.chown(config, 4242, 0), config_message + config),
        ]
        for damage, message in cases:
            os.chmod(key_dir, 0o755)
            os.chown(key_dir, 0, 0)
            os.chmod(key, 0o644)
            os.chown(key, 0, 0)
            os.chmod(config, 0o600)
            os.chown(config, 0, 0)
            damage()
            with self.subTest(message=message):
                outcome = rw.run_updater("--config", config, "--verify-current")
                self.assertFails(outcome, message or VERIFY_MESSAGE)

    def test_install_root_ancestors_and_mode(self):
        parent = os.path.join(self.work, "parent")
        root = os.path.join(parent, "install")
        config = self.config_with(install_root=root)
        owner_message = "Install ancestor is owned by another user"
        sticky_message = "Install ancestor is writable by other users without root-owned sticky protection"
        mode_message = "install_root must be owned by this user with permissions 0700"
        verify_message = VERIFY_MESSAGE
        cases = [
            (0o755, 0, None, verify_message),
            (0o1777, 0, None, verify_message),
            (0o1777, 4242, None, owner_message),
            (0o777, 0, None, sticky_message),
            (0o775, 0, None, sticky_message),
            (0o755, 4242, None, owner_message),
            (0o755, 0, 0o750, mode_message),
            (0o755, 0, 0o700, verify_message),
            (0o755, 0, 0o500, verify_message),
        ]
        for parent_mode, parent_owner, root_mode, message in cases:
            with self.subTest(parent=oct(parent_mode), owner=parent_owner, root=root_mode):
                subprocess.run(["rm", "-rf", parent], check=True)
                os.makedirs(parent)
                os.chmod(parent, parent_mode)
                os.chown(parent, parent_owner, 0)
                if root_mode is not None:
                    os.makedirs(root)
                    os.chmod(root, root_mode)
                self.assertFails(rw.run_updater("--config", config, "--verify-current"), message)
        # A missing root is created 0700 with its versions directory.
        subprocess.run(["rm", "-rf", parent], check=True)
        self.assertFails(rw.run_updater("--config", config, "--verify-current"), verify_message)
        self.assertEqual(os.stat(root).st_mode & 0o7777, 0o700)
        self.assertTrue(os.path.isdir(os.path.join(root, "versions")))
        self.assertEqual(sorted(os.listdir(root)), ["versions"])

    def test_links_in_install_path_are_refused(self):
        real = os.path.join(self.work, "real")
        os.makedirs(os.path.join(real, "install", "versions"))
        os.chmod(os.path.join(real, "install"), 0o700)
        os.symlink(real, os.path.join(self.work, "alias"))
        config = self.config_with(install_root=os.path.join(self.work, "alias", "install"))
        self.assertFails(rw.run_updater("--config", config, "--verify-current"),
                         "Install path component is not a real directory: " + os.path.join(self.work, "alias"))
        os.makedirs(self.root)
        os.chmod(self.root, 0o700)
        os.symlink(os.path.join(real, "install", "versions"), os.path.join(self.root, "versions"))
        self.assertFails(self.updater("--verify-current"),
                         "Install path component is not a real directory: " + os.path.join(self.root, "versions"))

    def test_second_updater_fails_at_once_and_a_killed_lock_holder_blocks_nothing(self):
        release = rw.make_release(self.keys, "1.0.0")
        directory = self.release_dir(release)
        signature = os.path.join(directory, "manifest.sig")
        os.unlink(signature)
        os.mkfifo(signature)
        # The first updater takes the lock, then waits on the signature pipe.
        first = subprocess.Popen([rw.UPDATER, "--config", self.config, "--check", "--release-dir", directory],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        lock = os.path.join(self.root, ".update.lock")
        deadline = time.monotonic() + 10
        while not os.path.exists(lock) and time.monotonic() < deadline:
            time.sleep(0.01)
        started = time.monotonic()
        second = self.updater("--check", directory)
        self.assertFails(second, "Another updater owns the install lock")
        self.assertLess(time.monotonic() - started, 5)
        # A pipe reports no size, so the first updater reads an empty signature, fails and unlocks.
        os.close(os.open(signature, os.O_WRONLY))
        out, _ = first.communicate(timeout=30)
        self.assertEqual(json.loads(out), {"error": "Invalid Ed25519 signature length"})
        self.assertFalse(os.path.exists(lock))

        first = subprocess.Popen([rw.UPDATER, "--config", self.config, "--check", "--release-dir", directory],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 10
        while not os.path.exists(lock) and time.monotonic() < deadline:
            time.sleep(0.01)
        first.send_signal(signal.SIGKILL)
        first.communicate()
        self.assertTrue(os.path.exists(lock))
        os.unlink(signature)
        with open(signature, "wb") as f:
            f.write(release.signature)
        self.assertEqual(self.updater("--check", directory).result["version"], "1.0.0")

        # Killed between creating the lock file and writing its owner into it.
        open(lock, "w").close()
        self.assertEqual(self.updater("--check", directory).result["version"], "1.0.0")
        self.assertFalse(os.path.exists(lock))


if __name__ == "__main__":
    rw.main()
