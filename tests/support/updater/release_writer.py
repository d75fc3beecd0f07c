"""Signed release fixtures for the updater's tests, made with the real tools.

Keys come from `openssl genpkey -algorithm ed25519`, signatures from
`openssl pkeyutl -sign -rawin` over the exact manifest bytes, packages from
Python's tarfile (which can also write hostile entries) or GNU tar.
"""

import dataclasses
import gzip
import hashlib
import io
import json
import os
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
import unittest

PACKAGE = "native-linux-x86_64.tar.gz"
PROGRAMS = ("bin/dorsac-kestavo", "bin/vrel-launcher", "bin/vrel-updater")
EXECUTABLES = set(PROGRAMS) | {"tools/innoextract", "runtime/bin/python3"}

UPDATER = None  # the program under test, set by main()


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def default_files(version):
    """A small but complete version tree; the contents name the version."""
    tag = version.encode()
    return {
        "bin/dorsac-kestavo": b"\x7fELF runtime " + tag,
        "bin/vrel-launcher": b"\x7fELF launcher " + tag,
        "bin/vrel-updater": b"\x7fELF updater " + tag,
        "share/doc/dorsac-kestavo/README.md": b"# readme " + tag + b"\n",
        "lib/libz.so.1": b"zlib " + tag,
        "share/licenses/dorsac-kestavo/zlib/LICENSE.txt": b"license\n",
    }


class Keys:
    """An Ed25519 key pair in PEM files under a directory."""

    def __init__(self, directory, name="release"):
        os.makedirs(directory, exist_ok=True)
        self.private = os.path.join(directory, name + "-private.pem")
        self.public = os.path.join(directory, name + "-public.pem")
        subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", self.private], check=True)
        subprocess.run(["openssl", "pkey", "-in", self.private, "-pubout", "-out", self.public], check=True,
                       stdout=subprocess.DEVNULL)

    def sign(self, data):
        with tempfile.TemporaryDirectory() as scratch:
            message = os.path.join(scratch, "message")
            signature = os.path.join(scratch, "signature")
            with open(message, "wb") as f:
                f.write(data)
            subprocess.run(["openssl", "pkeyutl", "-sign", "-rawin", "-inkey", self.private, "-in", message,
                            "-out", signature], check=True)
            with open(signature, "rb") as f:
                return f.read()


def regular_entry(path, data, mode=0o644):
    info = tarfile.TarInfo(path)
    info.size = len(data)
    info.mode = mode
    info.mtime = 1700000000
    return info, data


def tar_gz(entries, tar_format=tarfile.GNU_FORMAT):
    """A gzip-compressed tar of (TarInfo, bytes or None) entries, in order."""
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tar_format) as archive:
        for info, data in entries:
            archive.addfile(info, io.BytesIO(data) if data is not None else None)
    return gzip.compress(raw.getvalue(), compresslevel=6, mtime=0)


def gnu_tar_gz(files, scratch, extra_args=(), members=None, sparse=()):
    """The package made by GNU tar from a real directory tree; paths in sparse are written with a hole."""
    tree = os.path.join(scratch, "gnu-tree")
    shutil.rmtree(tree, ignore_errors=True)
    for path, data in files.items():
        full = os.path.join(tree, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            if path in sparse:
                tail = data.lstrip(b"\0")
                f.truncate(len(data) - len(tail))
                f.seek(len(data) - len(tail))
                data = tail
            f.write(data)
    out = os.path.join(scratch, "gnu.tar.gz")
    names = members if members is not None else sorted(files)
    subprocess.run(["tar", "-czf", out, "-C", tree, *extra_args, *names], check=True)
    with open(out, "rb") as f:
        return f.read()


@dataclasses.dataclass
class Release:
    version: str
    files: dict
    manifest: bytes
    signature: bytes
    package: bytes

    def write(self, directory, with_package=True):
        os.makedirs(directory, exist_ok=True)
        for name, data in (("manifest.json", self.manifest), ("manifest.sig", self.signature),
                           (PACKAGE, self.package if with_package else None)):
            path = os.path.join(directory, name)
            if data is None:
                if os.path.exists(path):
                    os.unlink(path)
                continue
            with open(path, "wb") as f:
                f.write(data)
        return directory


def manifest_object(version, files, package):
    return {
        "schema_version": 1,
        "os": "linux",
        "arch": "x86_64",
        "version": version,
        "package": {"name": PACKAGE, "size": len(package), "sha256": sha256(package)},
        "files": [{"path": p, "sha256": sha256(d), "size": len(d)} for p, d in files.items()],
    }


def make_release(keys, version, files=None, entries=None, package=None, edit=None, text=None, signer=None,
                 signature=None):
    """A signed release.

    files: the inventory (path -> bytes); entries: the tar entries (default: the files, in order);
    package: the package bytes as given; edit: changes the manifest object before it is written;
    text: the manifest bytes as given; signer: another Keys; signature: the signature bytes as given.
    """
    files = dict(files if files is not None else default_files(version))
    if package is None:
        if entries is None:
            entries = [regular_entry(p, d, 0o755 if p in EXECUTABLES else 0o644) for p, d in files.items()]
        package = tar_gz(entries)
    if text is None:
        document = manifest_object(version, files, package)
        if edit:
            edit(document)
        text = (json.dumps(document, indent=2) + "\n").encode()
    if signature is None:
        signature = (signer or keys).sign(text)
    return Release(version, files, text, signature, package)


def write_config(path, trusted_key, install_root, repository="example-owner/example-repo", channel="stable",
                 **extra):
    document = {"repository": repository, "trusted_key": trusted_key, "install_root": install_root,
                "channel": channel}
    document.update(extra)
    with open(path, "w") as f:
        json.dump(document, f)
    return path


@dataclasses.dataclass
class Outcome:
    code: int
    stdout: bytes
    stderr: bytes

    @property
    def result(self):
        return json.loads(self.stdout)

    @property
    def error(self):
        return self.result.get("error")

    @property
    def events(self):
        return [json.loads(line) for line in self.stderr.decode().splitlines()]

    def stages(self):
        return [e["stage"] for e in self.events if e["event"] == "update_stage"]

    def described(self):
        """How the run ended, with its whole stderr: the explanation of an unexpected end."""
        if self.code < 0:
            ending = "signal %s" % signal.Signals(-self.code).name
        else:
            ending = "status %d" % self.code
        return "the updater ended by %s\nstdout: %r\nstderr:\n%s" % (
            ending, self.stdout, self.stderr.decode(errors="replace"))


def run_updater(*args, timeout=60, prefix=(), env=None):
    done = subprocess.run([*prefix, UPDATER, *args], capture_output=True, timeout=timeout, env=env)
    return Outcome(done.returncode, done.stdout, done.stderr)


def shimmed_environment(**variables):
    """An updater run's environment with the test shim (VREL_CANCEL_SHIM) preloaded and its variables set."""
    environment = dict(os.environ, LD_PRELOAD=os.environ["VREL_CANCEL_SHIM"], **variables)
    # A sanitizer build insists on coming first; the shim only wraps a few calls.
    environment["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    return environment


def append_bytes(path, data):
    with open(path, "ab") as f:
        f.write(data)


def tree_listing(root):
    """Every path under root with its kind, mode and link target: a digest of the installation."""
    listing = {}
    for base, dirs, files in os.walk(root):
        for name in sorted(dirs + files):
            path = os.path.join(base, name)
            info = os.lstat(path)
            rel = os.path.relpath(path, root)
            if os.path.islink(path):
                listing[rel] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                listing[rel] = ("dir", oct(info.st_mode & 0o7777))
            else:
                with open(path, "rb") as f:
                    listing[rel] = ("file", oct(info.st_mode & 0o7777), sha256(f.read()))
    return listing


class UpdaterCase(unittest.TestCase):
    """A private work area with a key pair, an install root and a configuration outside it."""

    keys = None

    @classmethod
    def setUpClass(cls):
        cls.class_dir = tempfile.mkdtemp(prefix="updater-", dir=os.environ.get("VREL_TEST_ROOT"))
        cls.keys = Keys(os.path.join(cls.class_dir, "keys"))
        cls.other_keys = Keys(os.path.join(cls.class_dir, "keys"), "other")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.class_dir, ignore_errors=True)

    def setUp(self):
        self.work = tempfile.mkdtemp(dir=self.class_dir)
        self.root = os.path.join(self.work, "install")
        self.config = write_config(os.path.join(self.work, "updater.json"), self.keys.public, self.root)

    def release_dir(self, release, name=None, with_package=True):
        return release.write(os.path.join(self.work, name or "release-" + release.version), with_package)

    def updater(self, action, release_dir=None, config=None, **kwargs):
        args = ["--config", config or self.config, action]
        if release_dir:
            args += ["--release-dir", release_dir]
        return run_updater(*args, **kwargs)

    def install(self, version, **kwargs):
        release = make_release(self.keys, version, **kwargs)
        outcome = self.updater("--install", self.release_dir(release))
        self.assertEqual(outcome.code, 0, outcome.stdout)
        return release

    def assertFails(self, outcome, message):
        self.assertEqual(outcome.code, 1, outcome.described())
        self.assertEqual(outcome.error, message)
        self.assertEqual(outcome.stdout.count(b"\n"), 1)

    def link(self, name):
        path = os.path.join(self.root, name)
        return os.readlink(path) if os.path.islink(path) else None


def main():
    global UPDATER
    UPDATER = sys.argv.pop(1)
    unittest.main(module="__main__", verbosity=2)
