"""Hostile releases and a tampered installation: each refused with its exact message, nothing changed."""

import os
import shutil
import subprocess
import sys
import tarfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "updater"))
import release_writer as rw  # noqa: E402

VERSION = "1.1.0"
FORBIDDEN = "Archive links/sparse/special entries are forbidden"
UNSAFE = "Unsafe, duplicate or unlisted archive entry"


def entries_of(files):
    return [rw.regular_entry(p, d, 0o755 if p in rw.EXECUTABLES else 0o644) for p, d in files.items()]


def special(path, kind, **fields):
    info = tarfile.TarInfo(path)
    info.type = kind
    for key, value in fields.items():
        setattr(info, key, value)
    return info, None


class SecurityMatrixTest(rw.UpdaterCase):
    def setUp(self):
        super().setUp()
        self.install("1.0.0")

    def assertRefused(self, release, message, action="--install", name=None):
        before = rw.tree_listing(self.root)
        directory = release if isinstance(release, str) else self.release_dir(release, name)
        outcome = self.updater(action, directory)
        self.assertFails(outcome, message)
        self.assertEqual(rw.tree_listing(self.root), before)

    def test_signature_and_manifest_rows(self):
        good = rw.make_release(self.keys, VERSION)
        changed = rw.Release(VERSION, good.files, good.manifest.replace(b'"x86_64"', b'"x86_64" '), good.signature,
                             good.package)
        other_key = rw.make_release(self.keys, VERSION, signer=self.other_keys)
        with_newline = rw.Release(VERSION, good.files, good.manifest + b"\n", good.signature, good.package)
        rows = [
            ("byte changed after signing", changed, "Release manifest signature verification failed"),
            ("trailing newline added", with_newline, "Release manifest signature verification failed"),
            ("another key", other_key, "Release manifest signature verification failed"),
            ("63-byte signature", rw.make_release(self.keys, VERSION, signature=good.signature[:63]),
             "Invalid Ed25519 signature length"),
            ("empty signature", rw.make_release(self.keys, VERSION, signature=b""), "Invalid Ed25519 signature length"),
        ]
        for name, release, message in rows:
            with self.subTest(name):
                self.assertRefused(release, message, name=name.replace(" ", "-"))
        long_sig = self.release_dir(rw.make_release(self.keys, VERSION, signature=good.signature + b"\0"), "long")
        self.assertRefused(long_sig, "File exceeds size limit: " + long_sig + "/manifest.sig")

    def test_manifest_content_rows(self):
        def edit(change):
            return lambda document: change(document)

        def files_with(extra):
            files = rw.default_files(VERSION)
            files.update(extra)
            return files

        shader_dir = "share/dorsac-kestavo/shaders/vulkan/"
        five_shaders = {shader_dir + n: b"spv" for n in
                        ("raster.vert.spv", "fullscreen.vert.spv", "raster.frag.spv", "compose.frag.spv", "rt.comp.spv")}
        no_updater = rw.default_files(VERSION)
        del no_updater["bin/vrel-updater"]
        rows = [
            ("schema 2", dict(edit=edit(lambda d: d.update(schema_version=2))), "Invalid size/integer: schema_version"),
            ("schema 0", dict(edit=edit(lambda d: d.update(schema_version=0))), "Incompatible manifest schema/platform"),
            ("other os", dict(edit=edit(lambda d: d.update(os="windows"))), "Incompatible manifest schema/platform"),
            ("bad version", dict(edit=edit(lambda d: d.update(version="1.1"))), "Invalid release version"),
            ("no package", dict(edit=edit(lambda d: d.pop("package"))), "Missing package"),
            ("package name", dict(edit=edit(lambda d: d["package"].update(name="x.tar.gz"))), "Unexpected package name"),
            ("package size 0", dict(edit=edit(lambda d: d["package"].update(size=0))), "Invalid package size/hash"),
            ("package too big", dict(edit=edit(lambda d: d["package"].update(size=536870913))),
             "Invalid size/integer: size"),
            ("uppercase digest", dict(edit=edit(lambda d: d["package"].update(sha256=d["package"]["sha256"].upper()))),
             "Invalid package size/hash"),
            ("no files", dict(edit=edit(lambda d: d.update(files=[]))), "Invalid file inventory count"),
            ("files not array", dict(edit=edit(lambda d: d.update(files={}))), "Missing file inventory"),
            ("entry not object", dict(edit=edit(lambda d: d["files"].append(3))), "Invalid inventory entry"),
            ("listed twice", dict(edit=edit(lambda d: d["files"].append(dict(d["files"][0])))),
             "Unsafe/duplicate inventory path or hash"),
            ("unsafe path", dict(edit=edit(lambda d: d["files"].append(dict(d["files"][0], path="bin/../x")))),
             "Unsafe/duplicate inventory path or hash"),
            ("missing updater", dict(files=no_updater), "Release missing native target"),
            ("five shaders", dict(files=files_with(five_shaders)),
             "Authored Vulkan shader payload must be complete or absent"),
            ("over a GiB", dict(edit=edit(lambda d: d["files"].extend(
                {"path": "lib/libz.so.%d" % i, "sha256": "0" * 64, "size": 134217728} for i in range(2, 10)))),
             "Decompressed size exceeds limit"),
        ]
        for name, arguments, message in rows:
            with self.subTest(name):
                self.assertRefused(rw.make_release(self.keys, VERSION, **arguments), message,
                                   name=name.replace(" ", "-"))

    def test_release_and_package_rows(self):
        good = rw.make_release(self.keys, VERSION)
        # Same size, other content: the signed digest tells them apart.
        twin_files = {p: d.replace(b"1.1.0", b"1.1.9") for p, d in good.files.items()}
        twin = rw.make_release(self.keys, VERSION, files=twin_files)
        flipped = bytearray(good.package)
        flipped[len(flipped) // 2] ^= 0x01
        rows = [
            ("mix and match", rw.Release(VERSION, good.files, good.manifest, good.signature, twin.package),
             "Package SHA256 mismatch" if len(twin.package) == len(good.package)
             else "Cannot copy local release package or size mismatch"),
            ("flipped byte", rw.Release(VERSION, good.files, good.manifest, good.signature, bytes(flipped)),
             "Package SHA256 mismatch"),
            ("longer than declared", rw.Release(VERSION, good.files, good.manifest, good.signature,
                                                good.package + b"\0" * 4096),
             "Cannot copy local release package or size mismatch"),
            ("missing package", rw.Release(VERSION, good.files, good.manifest, good.signature, None),
             "Cannot copy local release package or size mismatch"),
            ("downgrade", rw.make_release(self.keys, "0.9.0"),
             "Downgrade refused; use explicit rollback for a preserved version"),
        ]
        for name, release, message in rows:
            with self.subTest(name):
                for action in ("--install", "--download"):
                    self.assertRefused(release, message, action, name=name.replace(" ", "-") + action)

    def test_archive_entry_rows(self):
        files = rw.default_files(VERSION)
        listed = "lib/libz.so.1"
        base = entries_of({p: d for p, d in files.items() if p != listed})
        data = files[listed]
        rows = [
            ("symbolic link", [special(listed, tarfile.SYMTYPE, linkname="libz.so")], FORBIDDEN),
            ("hard link", [special(listed, tarfile.LNKTYPE, linkname="bin/vrel-updater")], FORBIDDEN),
            ("character device", [special(listed, tarfile.CHRTYPE, devmajor=1, devminor=3)], FORBIDDEN),
            ("block device", [special(listed, tarfile.BLKTYPE, devmajor=7, devminor=0)], FORBIDDEN),
            ("fifo", [special(listed, tarfile.FIFOTYPE)], FORBIDDEN),
            # A directory's stored name ends in "/", so it is never a listed path.
            ("directory", [special(listed, tarfile.DIRTYPE)], UNSAFE),
            ("unlisted directory", [special("lib", tarfile.DIRTYPE), rw.regular_entry(listed, data)], UNSAFE),
            ("dot-slash prefix", [rw.regular_entry("./" + listed, data)], UNSAFE),
            ("parent step", [rw.regular_entry("../" + listed, data)], UNSAFE),
            ("absolute", [rw.regular_entry("/" + listed, data)], UNSAFE),
            ("duplicated", [rw.regular_entry(listed, data), rw.regular_entry(listed, data)], UNSAFE),
            ("unlisted", [rw.regular_entry(listed, data), rw.regular_entry("lib/libz.so.2", data)], UNSAFE),
            ("invalid utf-8", [rw.regular_entry("lib/libz.so.\udcff", data), rw.regular_entry(listed, data)], UNSAFE),
            ("missing", [], "Malformed or incomplete archive"),
            ("header size differs", [rw.regular_entry(listed, data + b"!")], "Archive entry size mismatch"),
            ("content differs", [rw.regular_entry(listed, data.upper())], "Extracted file hash/size mismatch"),
        ]
        for name, extra, message in rows:
            with self.subTest(name):
                release = rw.make_release(self.keys, VERSION, files=files, entries=base + extra)
                self.assertRefused(release, message, name=name.replace(" ", "-"))

        # GNU tar: a tree archived as "." stores "./" names and directory entries.
        scratch = os.path.join(self.work, "gnu")
        os.makedirs(scratch)
        dotted = rw.gnu_tar_gz(files, scratch, members=["."])
        self.assertRefused(rw.make_release(self.keys, VERSION, files=files, package=dotted), UNSAFE, name="gnu-dot")
        # A sparse file as GNU tar stores it.
        sparse_files = dict(files)
        sparse_files[listed] = b"\0" * (1 << 20) + b"tail"
        sparse = rw.gnu_tar_gz(sparse_files, scratch, extra_args=["--sparse"], sparse=[listed])
        self.assertRefused(rw.make_release(self.keys, VERSION, files=sparse_files, package=sparse), FORBIDDEN,
                           name="gnu-sparse")
        # The plain GNU tar package of the same tree installs.
        plain = rw.gnu_tar_gz(files, scratch)
        outcome = self.updater("--install", self.release_dir(rw.make_release(self.keys, VERSION, files=files,
                                                                             package=plain), "gnu-plain"))
        self.assertEqual(outcome.result["version"], VERSION)

    def test_trusted_key_of_another_kind(self):
        release = self.release_dir(rw.make_release(self.keys, VERSION))
        keys = os.path.join(self.work, "other-kinds")
        os.makedirs(keys)

        def public_of(algorithm, *options):
            private = os.path.join(keys, algorithm + ".pem")
            subprocess.run(["openssl", "genpkey", "-algorithm", algorithm, *options, "-out", private], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            public = os.path.join(keys, algorithm + "-public.pem")
            subprocess.run(["openssl", "pkey", "-in", private, "-pubout", "-out", public], check=True,
                           stdout=subprocess.DEVNULL)
            return public

        rows = [
            ("RSA public key", public_of("RSA", "-pkeyopt", "rsa_keygen_bits:2048")),
            ("EC public key", public_of("EC", "-pkeyopt", "ec_paramgen_curve:P-256")),
            ("Ed25519 private key", self.keys.private),
        ]
        for name, key in rows:
            with self.subTest(name):
                config = rw.write_config(os.path.join(self.work, name.replace(" ", "-") + ".json"), key, self.root)
                before = rw.tree_listing(self.root)
                self.assertFails(self.updater("--check", release, config=config),
                                 "Trusted key must be an Ed25519 public PEM")
                self.assertEqual(rw.tree_listing(self.root), before)

    def test_tampered_installation_is_caught(self):
        version_dir = os.path.join(self.root, "versions", "1.0.0")
        launcher = os.path.join(version_dir, "bin", "vrel-launcher")
        readme = os.path.join(version_dir, "share", "doc", "dorsac-kestavo", "README.md")
        pristine = os.path.join(self.work, "pristine")
        shutil.copytree(version_dir, pristine, symlinks=True)
        another = rw.make_release(self.keys, VERSION)

        def replace_manifest():
            for name, data in ((".vrel-manifest.json", another.manifest), (".vrel-manifest.sig", another.signature)):
                with open(os.path.join(version_dir, name), "wb") as f:
                    f.write(data)

        def relink():
            os.unlink(launcher)
            os.symlink(os.path.join(version_dir, "bin", "vrel-updater"), launcher)

        def hard_link():
            os.link(readme, os.path.join(self.work, "outside-link"))

        rows = [
            ("mode 0775", lambda: os.chmod(launcher, 0o775), "Installed file integrity/mode failure: bin/vrel-launcher"),
            ("setuid", lambda: os.chmod(launcher, 0o4755), "Installed file integrity/mode failure: bin/vrel-launcher"),
            ("extra file", lambda: open(os.path.join(version_dir, "bin", "extra"), "w").close(),
             "Unlisted/link/special installed entry"),
            ("extra directory", lambda: os.mkdir(os.path.join(version_dir, "extra")), "Unlisted installed directory"),
            ("extra link", lambda: os.symlink("bin", os.path.join(version_dir, "lnk")),
             "Unlisted/link/special installed entry"),
            ("replaced by link", relink, "Installed file integrity/mode failure: bin/vrel-launcher"),
            ("second hard link", hard_link,
             "Installed file integrity/mode failure: share/doc/dorsac-kestavo/README.md"),
            ("content changed", lambda: rw.append_bytes(readme, b"!"),
             "File missing or size mismatch: " + readme),
            ("manifest removed", lambda: os.unlink(os.path.join(version_dir, ".vrel-manifest.json")),
             "Cannot read " + version_dir + "/.vrel-manifest.json"),
            ("another version's signed manifest", replace_manifest,
             "Installed signed manifest version mismatch"),
        ]
        for name, damage, message in rows:
            with self.subTest(name):
                damage()
                self.assertFails(self.updater("--verify-current"), message)
                subprocess.run(["rm", "-rf", version_dir], check=True)
                shutil.copytree(pristine, version_dir, symlinks=True)
                if os.path.exists(os.path.join(self.work, "outside-link")):
                    os.unlink(os.path.join(self.work, "outside-link"))
                self.assertEqual(self.updater("--verify-current").result["version"], "1.0.0")

        # A version directory reached through a link.
        moved = os.path.join(self.work, "moved")
        os.rename(version_dir, moved)
        os.symlink(moved, version_dir)
        self.assertFails(self.updater("--verify-current"),
                         "Install path component is not a real directory: " + version_dir)


if __name__ == "__main__":
    rw.main()
