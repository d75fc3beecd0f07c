"""The asset importer as the launcher starts it, on copies of the synthetic game.

Arguments: IMPORTER VALIDATOR SYNTHETIC_APP_DIR STAND_IN_DIR [unittest arguments]
"""

import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest

IMPORTER, VALIDATOR, SYNTHETIC_APP, STAND_IN_DIR = sys.argv[1:5]


def run_importer(*arguments, env=None, cwd=None):
    return subprocess.run([sys.executable, "-I", "-u", IMPORTER, *arguments], capture_output=True,
                          text=True, env=env, cwd=cwd, timeout=120)


def validate(directory):
    result = subprocess.run([VALIDATOR, directory], capture_output=True, text=True, timeout=60)
    return result.returncode, result.stdout.strip()


def stat_times(root):
    """Every entry's access, modification and change times, the root's included."""
    times = {}
    for directory, directories, files in os.walk(root):
        for name in ["."] + directories + files:
            info = os.lstat(os.path.join(directory, name))
            times[os.path.relpath(os.path.join(directory, name), root)] = (
                info.st_atime_ns, info.st_mtime_ns, info.st_ctime_ns)
    return times


def tree_files(root):
    found = set()
    for directory, _, files in os.walk(root):
        found.update(os.path.relpath(os.path.join(directory, name), root) for name in files)
    return found


class ImporterCase(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="importer-test-")
        self.addCleanup(shutil.rmtree, self.work)

    def game_copy(self, layout):
        """A copy of the synthetic application directory, raw or below app/."""
        root = tempfile.mkdtemp(prefix="source-" + layout + "-", dir=self.work)
        os.rmdir(root)
        shutil.copytree(SYNTHETIC_APP, root if layout == "raw" else os.path.join(root, "app"))
        return root

    def assert_imported(self, result, output, schema):
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(validate(output), (0, "valid"))
        with open(os.path.join(output, "asset-manifest.json"), encoding="utf-8") as stream:
            manifest = json.load(stream)
        self.assertEqual(manifest["schema_version"], schema)
        listed = {entry["path"] for entry in manifest["files"]}
        self.assertEqual(tree_files(output), listed | {"asset-manifest.json"})
        lines = result.stdout.splitlines()
        self.assertGreaterEqual(len(lines), len(listed) + 2)
        return manifest


class DirectoryImport(ImporterCase):
    def test_raw_wrapped_and_both_layouts_import_the_catalog(self):
        both = self.game_copy("raw")
        shutil.copytree(SYNTHETIC_APP, os.path.join(both, "app"))
        # A raw copy that also holds an app/ subtree is taken as raw.
        os.remove(os.path.join(both, "app", "Kestavo.exe"))
        for name, source in (("raw", self.game_copy("raw")), ("wrapped", self.game_copy("wrapped")),
                             ("both", both)):
            with self.subTest(layout=name):
                before = stat_times(source)
                output = os.path.join(self.work, "managed", name, "assets", "new")
                manifest = self.assert_imported(run_importer("--directory", source, "--output", output),
                                                output, 2)
                self.assertEqual(manifest["source"], {"kind": "directory", "path": source})
                self.assertEqual(len(manifest["files"]), 73)
                self.assertEqual(stat_times(source), before)

    def test_extra_source_files_and_links_outside_the_catalog_stay_behind(self):
        source = self.game_copy("raw")
        with open(os.path.join(source, "savegame.dat"), "wb") as stream:
            stream.write(b"user data")
        os.symlink("/etc/passwd", os.path.join(source, "extra-link"))
        output = os.path.join(self.work, "out")
        manifest = self.assert_imported(run_importer("--directory", source, "--output", output), output, 2)
        self.assertNotIn("app/savegame.dat", {entry["path"] for entry in manifest["files"]})

    def test_refusals_name_the_problem_and_leave_no_output(self):
        missing = self.game_copy("raw")
        victim = sorted(tree_files(missing) - {"Kestavo.exe"})[0]
        os.remove(os.path.join(missing, victim))
        linked = self.game_copy("wrapped")
        target = os.path.join(linked, "app", victim)
        os.rename(target, target + ".real")
        os.symlink(os.path.basename(victim) + ".real", target)
        link_parent = os.path.join(self.work, "via-link")
        os.symlink(self.game_copy("raw"), link_parent)
        empty = os.path.join(self.work, "empty")
        os.mkdir(empty)
        cases = (
            ("missing catalog file", missing, victim),
            ("catalog file is a link", linked, victim),
            ("link in the source path", link_parent, "without links"),
            ("relative source", os.path.relpath(missing), "absolute"),
            ("unclean source", missing + "/.", "absolute"),
            ("no game program", empty, "Kestavo.exe"),
        )
        for name, source, expected in cases:
            with self.subTest(case=name):
                output = os.path.join(self.work, "out-" + name.replace(" ", "-"))
                result = run_importer("--directory", source, "--output", output)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(expected, result.stdout)
                self.assertFalse(os.path.lexists(output))

    def test_values_beginning_with_a_dash_and_bad_command_lines(self):
        source = self.game_copy("raw")
        output = os.path.join(self.work, "-dash")
        self.assert_imported(run_importer("--directory", source, "--output", "-dash", cwd=self.work),
                             output, 2)
        for arguments in ((), ("--directory", source), ("--output", output),
                          ("--directory", source, "--output"), ("--directory", source, "--installer", source,
                                                               "--output", output),
                          ("--directory", source, "--output", output, "--innoextract", "/bin/true")):
            with self.subTest(arguments=arguments):
                self.assertNotEqual(run_importer(*arguments).returncode, 0)

    def test_an_existing_output_or_one_inside_the_source_is_refused(self):
        source = self.game_copy("raw")
        before = stat_times(source)
        for output in (os.path.join(source, "imported"), source, self.work):
            with self.subTest(output=output):
                self.assertEqual(run_importer("--directory", source, "--output", output).returncode, 1)
        self.assertEqual(stat_times(source), before)

    def test_sigterm_stops_the_import_without_a_manifest(self):
        source = self.game_copy("wrapped")
        output = os.path.join(self.work, "out")
        env = dict(os.environ, VREL_IMPORTER_STEP_DELAY_MS="200")
        process = subprocess.Popen([sys.executable, "-I", "-u", IMPORTER, "--directory", source,
                                    "--output", output], stdout=subprocess.PIPE, text=True, env=env)
        first = process.stdout.readline()
        self.assertIn("Importing", first)
        self.assertIn("Copied", process.stdout.readline())
        process.send_signal(signal.SIGTERM)
        rest, _ = process.communicate(timeout=30)
        self.assertNotEqual(process.returncode, 0)
        self.assertIn("stopped", rest)
        self.assertFalse(os.path.lexists(os.path.join(output, "asset-manifest.json")))
        self.assertEqual(sorted(os.listdir(self.work)), sorted(["out", os.path.basename(source)]))


class InstallerImport(ImporterCase):
    def make_installer(self, members):
        """A tar that the stand-in innoextract reads as an installer."""
        tree = os.path.join(self.work, "installer-tree")
        for path, data in members.items():
            os.makedirs(os.path.dirname(os.path.join(tree, path)), exist_ok=True)
            with open(os.path.join(tree, path), "wb") as stream:
                stream.write(data)
        installer = os.path.join(self.work, "setup.exe")
        with tarfile.open(installer, "w") as archive:
            for name in sorted(os.listdir(tree)):
                archive.add(os.path.join(tree, name), arcname=name)
        shutil.rmtree(tree)
        return installer

    def stand_in_env(self):
        self.log = os.path.join(self.work, "innoextract.log")
        return dict(os.environ, PATH=STAND_IN_DIR + os.pathsep + os.environ.get("PATH", ""),
                    FAKE_INNOEXTRACT_LOG=self.log, FAKE_INNO_DATA_VERSION="  5.5.7 (unicode)  ")

    def test_only_app_moves_in_with_schema_1_figures(self):
        installer = self.make_installer({"app/Kestavo.exe": b"MZ" * 100, "app/data/x.bin": b"",
                                         "tmp/setup.dll": b"installer only", "app/sub/ü.txt": b"text"})
        before = os.stat(installer)
        output = os.path.join(self.work, "managed", "assets", "new")
        # A relative installer path counts from the working directory.
        result = run_importer("--installer", "setup.exe", "--output", output, env=self.stand_in_env(),
                              cwd=self.work)
        manifest = self.assert_imported(result, output, 1)
        with open(installer, "rb") as stream:
            data = stream.read()
        self.assertEqual(manifest["installer_sha256"], hashlib.sha256(data).hexdigest())
        self.assertEqual(manifest["installer_size"], os.stat(installer).st_size)
        self.assertEqual(manifest["inno_data_version"], "5.5.7 (unicode)")
        with open(os.path.join(STAND_IN_DIR, "innoextract"), "rb") as stream:
            self.assertEqual(manifest["extractor_sha256"], hashlib.sha256(stream.read()).hexdigest())
        self.assertEqual({entry["path"] for entry in manifest["files"]},
                         {"app/Kestavo.exe", "app/data/x.bin", "app/sub/ü.txt"})
        self.assertEqual(os.listdir(os.path.join(self.work, "managed", "assets")), ["new"])
        # innoextract's own reads may move the access time; nothing writes the installer.
        after = os.stat(installer)
        self.assertEqual((after.st_mtime_ns, after.st_ctime_ns), (before.st_mtime_ns, before.st_ctime_ns))
        with open(self.log, encoding="utf-8") as stream:
            calls = [line.rstrip("\n").split("\t") for line in stream]
        self.assertEqual(calls[0], ["--data-version", "--", installer])
        self.assertEqual(calls[1][:2], ["--extract", "--output-dir"])
        self.assertFalse(calls[1][2].startswith(output + "/"))

    def test_sigterm_while_the_tree_is_hashed_stops_without_a_manifest(self):
        # The extracted files are hashed on worker threads; the signal still
        # reaches the main thread waiting for their results.
        installer = self.make_installer({"app/file-%02d.bin" % index: os.urandom(65536) for index in range(20)})
        output = os.path.join(self.work, "managed", "out")
        env = dict(self.stand_in_env(), VREL_IMPORTER_STEP_DELAY_MS="200")
        process = subprocess.Popen([sys.executable, "-I", "-u", IMPORTER, "--installer", installer,
                                    "--output", output], stdout=subprocess.PIPE, text=True, env=env)
        self.assertIn("Importing", process.stdout.readline())
        self.assertIn("Imported", process.stdout.readline())
        process.send_signal(signal.SIGTERM)
        rest, _ = process.communicate(timeout=30)
        self.assertEqual(process.returncode, 128 + signal.SIGTERM)
        self.assertIn("stopped", rest)
        self.assertFalse(os.path.lexists(os.path.join(output, "asset-manifest.json")))
        self.assertEqual(os.listdir(os.path.join(self.work, "managed")), ["out"])

    def test_innoextract_option_is_used_over_path(self):
        installer = self.make_installer({"app/Kestavo.exe": b"MZ"})
        output = os.path.join(self.work, "out")
        env = dict(os.environ, PATH="/nonexistent")
        result = run_importer("--installer", installer, "--output", output, "--innoextract",
                              os.path.join(STAND_IN_DIR, "innoextract"), env=env)
        self.assert_imported(result, output, 1)

    def test_installer_refusals(self):
        no_app = self.make_installer({"tmp/readme.txt": b"x"})
        not_tar = os.path.join(self.work, "random.exe")
        with open(not_tar, "wb") as stream:
            stream.write(os.urandom(4096))
        for name, installer, expected in (("no app/", no_app, "app/"),
                                          ("not an installer", not_tar, "Not a supported"),
                                          ("missing", os.path.join(self.work, "none.exe"), "none.exe")):
            with self.subTest(case=name):
                output = os.path.join(self.work, "out-" + name.replace("/", "").replace(" ", "-"))
                result = run_importer("--installer", installer, "--output", output, env=self.stand_in_env())
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(expected, result.stdout)
                self.assertFalse(os.path.lexists(os.path.join(output, "asset-manifest.json")))
        self.assertEqual([name for name in os.listdir(self.work) if "staging" in name], [])

    @unittest.skipUnless(shutil.which("innoextract"), "innoextract is not installed")
    def test_real_innoextract_refuses_a_non_installer(self):
        not_installer = os.path.join(self.work, "random.exe")
        with open(not_installer, "wb") as stream:
            stream.write(os.urandom(4096))
        output = os.path.join(self.work, "out")
        result = run_importer("--installer", not_installer, "--output", output, "--innoextract",
                              shutil.which("innoextract"))
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("Not a supported Inno Setup installer", result.stdout)
        self.assertFalse(os.path.lexists(output))

    @unittest.skipUnless(shutil.which("innoextract"), "innoextract is not installed")
    def test_real_innoextract_imports_a_real_installer(self):
        # test-setup.exe is built from installer.iss: source/ files go to the
        # application directory, one file only to the installer's temporary one.
        fixture = os.path.join(STAND_IN_DIR, "real-installer")
        installer = os.path.join(fixture, "test-setup.exe")
        output = os.path.join(self.work, "managed", "assets", "new")
        result = run_importer("--installer", installer, "--output", output, "--innoextract",
                              shutil.which("innoextract"), env=dict(os.environ, PATH="/nonexistent"))
        manifest = self.assert_imported(result, output, 1)
        self.assertEqual(manifest["inno_data_version"], "6.0.0 (unicode)")
        with open(installer, "rb") as stream:
            self.assertEqual(manifest["installer_sha256"], hashlib.sha256(stream.read()).hexdigest())
        expected = {}
        for name in ("Kestavo.exe", "sub/Yardım.txt", "sub/empty.bin"):
            with open(os.path.join(fixture, "source", name), "rb") as stream:
                data = stream.read()
            expected["app/" + name] = (len(data), hashlib.sha256(data).hexdigest())
        self.assertEqual({entry["path"]: (entry["size"], entry["sha256"]) for entry in manifest["files"]},
                         expected)
        self.assertEqual(os.listdir(os.path.join(self.work, "managed", "assets")), ["new"])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:])
