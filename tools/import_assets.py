"""Copies the user's original game files into a fresh managed asset directory.

Run as: python3 -I -u import_assets.py --directory SOURCE --output OUTPUT
        python3 -I -u import_assets.py --installer FILE --output OUTPUT [--innoextract PROGRAM]

The output directory is created (with its parents) and left holding the
imported files below app/ and, written last, asset-manifest.json. The source
is only ever opened for reading. The exit status is 0 only for a complete
import; a failure, or SIGTERM, exits non-zero and leaves no manifest.
"""

# Only what both inputs need is imported up front: the interpreter's start is
# most of a small import's time. The installer path imports its extra modules
# where it uses them.
import hashlib
import json
import os
import signal
import sys

MANIFEST_NAME = "asset-manifest.json"
CATALOG_NAME = "original-assets.json"
MAIN_PROGRAM = "Kestavo.exe"
CHUNK_BYTES = 1 << 20
# Threads hashing an extracted installer tree.
HASH_THREADS = 4
USAGE = ("usage: import_assets.py (--directory SOURCE | --installer FILE) --output OUTPUT "
         "[--innoextract PROGRAM]")

# Reading the user's files must not even move their access times.
READ_FLAGS = os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC | os.O_NONBLOCK
NOATIME = getattr(os, "O_NOATIME", 0)


class ImportError_(Exception):
    """A failure with the one-line message the user sees."""


class Terminated(Exception):
    pass


def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def step_delay():
    # Lets a test cancel an import it has seen printing.
    try:
        delay = int(os.environ.get("VREL_IMPORTER_STEP_DELAY_MS", "0"))
    except ValueError:
        return
    if delay > 0:
        import time
        time.sleep(delay / 1000.0)


def parse_arguments(argv):
    options = {}
    known = ("--directory", "--installer", "--output", "--innoextract")
    index = 0
    while index < len(argv):
        name = argv[index]
        if name not in known or index + 1 >= len(argv) or name in options:
            raise ImportError_(USAGE)
        # The next argument is the value even when it begins with "-".
        options[name] = argv[index + 1]
        index += 2
    has_directory = "--directory" in options
    if has_directory == ("--installer" in options) or "--output" not in options:
        raise ImportError_(USAGE)
    if has_directory and "--innoextract" in options:
        raise ImportError_(USAGE)
    if not options["--output"]:
        raise ImportError_(USAGE)
    return options


def is_clean_absolute(path):
    if not path.startswith("/") or any(ord(c) < 32 or 127 <= ord(c) < 160 for c in path):
        return False
    if path == "/":
        return True
    parts = path[1:].split("/")
    return all(part not in ("", ".", "..") for part in parts)


def open_read(name, dir_fd, directory):
    flags = READ_FLAGS | (os.O_DIRECTORY if directory else 0)
    try:
        return os.open(name, flags | NOATIME, dir_fd=dir_fd)
    except PermissionError:
        # O_NOATIME needs the file's owner; others read it without.
        return os.open(name, flags, dir_fd=dir_fd)


def open_directory_link_free(path):
    """Opens an absolute directory without following a link anywhere in it."""
    fd = open_read("/", None, True)
    try:
        for part in [p for p in path.split("/") if p]:
            child = open_read(part, fd, True)
            os.close(fd)
            fd = child
    except OSError:
        os.close(fd)
        raise
    return fd


def open_file_link_free(root_fd, relative):
    """Opens root_fd/relative read-only; no component may be a link."""
    parts = relative.split("/")
    fd = os.dup(root_fd)
    try:
        for part in parts[:-1]:
            child = open_read(part, fd, True)
            os.close(fd)
            fd = child
        return open_read(parts[-1], fd, False)
    finally:
        os.close(fd)


def open_regular_at(dir_fd, relative):
    """A descriptor of dir_fd/relative when it is a regular file reached without links, else None."""
    try:
        fd = open_file_link_free(dir_fd, relative)
    except OSError:
        return None
    try:
        if os.path.stat.S_ISREG(os.fstat(fd).st_mode):
            return fd
    except OSError:
        pass
    os.close(fd)
    return None


def is_regular_at(dir_fd, relative):
    fd = open_regular_at(dir_fd, relative)
    if fd is None:
        return False
    os.close(fd)
    return True


def make_output(output):
    output = os.path.abspath(output)
    parent = os.path.dirname(output)
    try:
        os.makedirs(parent, exist_ok=True)
        os.mkdir(output)
    except OSError as error:
        raise ImportError_("Cannot create the output directory %s: %s" % (output, error.strerror))
    return output


def refuse_output_inside(output, source_directory):
    real_output = os.path.realpath(output)
    real_source = os.path.realpath(source_directory)
    if real_output == real_source or real_output.startswith(real_source.rstrip("/") + "/"):
        raise ImportError_("The output directory must not be inside the source")


def read_chunks(fd, buffer):
    """Yields views of buffer, refilled from fd until its end; one buffer serves every read."""
    view = memoryview(buffer)
    while True:
        count = os.readv(fd, [buffer])
        if not count:
            return
        yield view[:count]


def copy_hashing(source_fd, target_path, buffer):
    """Copies source_fd to a new target_path in one pass, hashing what it writes."""
    digest = hashlib.sha256()
    size = 0
    target = os.open(target_path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC,
                     0o644)
    try:
        for chunk in read_chunks(source_fd, buffer):
            digest.update(chunk)
            size += len(chunk)
            while chunk:
                chunk = chunk[os.write(target, chunk):]
    finally:
        os.close(target)
    return size, digest.hexdigest()


def open_regular(path, follow=False):
    flags = os.O_RDONLY | os.O_CLOEXEC | (0 if follow else os.O_NOFOLLOW)
    try:
        fd = os.open(path, flags | NOATIME)
    except PermissionError:
        fd = os.open(path, flags)
    try:
        if not os.path.stat.S_ISREG(os.fstat(fd).st_mode):
            raise ImportError_("Not a regular file: %s" % path)
    except BaseException:
        os.close(fd)
        raise
    return fd


def hash_descriptor(fd, buffer):
    digest = hashlib.sha256()
    size = 0
    for chunk in read_chunks(fd, buffer):
        digest.update(chunk)
        size += len(chunk)
    return size, digest.hexdigest()


def hash_file(path, buffer, follow=False):
    fd = open_regular(path, follow)
    try:
        return hash_descriptor(fd, buffer)
    finally:
        os.close(fd)


def manifest_text(manifest):
    """The manifest with one file entry a line. json's indenting encoder is
    pure Python and slow on a large tree; each line here goes through its C
    encoder."""
    def value(item):
        return json.dumps(item, ensure_ascii=False)
    lines = ["{"]
    lines += ["  %s: %s," % (value(key), value(item)) for key, item in manifest.items() if key != "files"]
    lines.append('  "files": [')
    lines.append(",\n".join("    " + value(entry) for entry in manifest["files"]))
    lines += ["  ]", "}", ""]
    return "\n".join(lines)


def write_manifest(output, manifest):
    text = manifest_text(manifest)
    try:
        data = text.encode("utf-8")
    except UnicodeEncodeError:
        raise ImportError_("A file name is not valid UTF-8")
    temporary = os.path.join(output, "." + MANIFEST_NAME + ".partial")
    try:
        fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o644)
        try:
            view = memoryview(data)
            while view:
                view = view[os.write(fd, view):]
            os.fsync(fd)
        finally:
            os.close(fd)
        os.rename(temporary, os.path.join(output, MANIFEST_NAME))
    except BaseException:
        if os.path.lexists(temporary):
            os.unlink(temporary)
        raise


def load_catalog():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), CATALOG_NAME)
    try:
        with open(path, "rb") as stream:
            catalog = json.loads(stream.read().decode("utf-8"))
        files = [(entry["path"], int(entry["size"]), entry["sha256"]) for entry in catalog["files"]]
    except (OSError, ValueError, KeyError, TypeError) as error:
        raise ImportError_("Cannot read the catalog %s: %s" % (path, error))
    if not files or any(not p.startswith("app/") for p, _, _ in files):
        raise ImportError_("The catalog %s lists no app/ files" % path)
    return files


def import_directory(source, output):
    if not is_clean_absolute(source):
        raise ImportError_("The source directory must be an absolute, clean path: %s" % source)
    catalog = load_catalog()
    try:
        source_fd = open_directory_link_free(source)
    except OSError:
        raise ImportError_("The source must be a readable directory without links in its path: %s" % source)
    try:
        # An installed copy holds Kestavo.exe itself (raw) or inside app/ (wrapped); raw wins.
        if is_regular_at(source_fd, MAIN_PROGRAM):
            prefix = ""
        elif is_regular_at(source_fd, "app/" + MAIN_PROGRAM):
            prefix = "app/"
        else:
            raise ImportError_("Neither %s nor app/%s is in %s" % (MAIN_PROGRAM, MAIN_PROGRAM, source))
        # Every catalog file is opened before the output exists, so a missing
        # one leaves nothing behind, and the file checked is the file copied.
        sources = []
        try:
            for path, _, _ in catalog:
                fd = open_regular_at(source_fd, prefix + path[len("app/"):])
                if fd is None:
                    raise ImportError_("Missing or not a regular file in the source: %s" % path[len("app/"):])
                sources.append(fd)
            refuse_output_inside(output, source)
            output = make_output(output)
            say("Importing the game directory %s into %s (%d files)" % (source, output, len(catalog)))
            entries = []
            buffer = bytearray(CHUNK_BYTES)
            made = set()
            for (path, size, sha256), fd in zip(catalog, sources):
                target = os.path.join(output, path)
                parent = os.path.dirname(target)
                if parent not in made:
                    os.makedirs(parent, exist_ok=True)
                    made.add(parent)
                copied_size, copied_sha256 = copy_hashing(fd, target, buffer)
                if copied_size != size or copied_sha256 != sha256:
                    raise ImportError_("Differs from the original release: %s" % (prefix + path[len("app/"):]))
                entries.append({"path": path, "size": copied_size, "sha256": copied_sha256})
                say("Copied %s (%d bytes)" % (path, copied_size))
                step_delay()
        finally:
            for fd in sources:
                os.close(fd)
    finally:
        os.close(source_fd)
    write_manifest(output, {"schema_version": 2, "source": {"kind": "directory", "path": source},
                            "files": entries})
    say("Wrote %s with %d files" % (MANIFEST_NAME, len(entries)))


class Extractor:
    """The running innoextract, stopped when the import ends early."""

    process = None

    def run(self, command):
        import subprocess
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT)
        try:
            output, _ = self.process.communicate()
        except BaseException:
            self.stop()
            raise
        code = self.process.returncode
        self.process = None
        return code, output.decode("utf-8", "replace")

    def stop(self):
        import subprocess
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=3)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Background:
    """One call on a daemon thread (hashlib and reads release the interpreter
    lock, so it runs beside the main thread's work); result() waits for it
    and raises what it raised. A daemon thread never holds up an exit on
    SIGTERM."""

    def __init__(self, function):
        import threading
        self.outcome = None
        self.thread = threading.Thread(target=self.run, args=(function,), daemon=True)
        self.thread.start()

    def run(self, function):
        try:
            self.outcome = (True, function())
        except BaseException as error:
            self.outcome = (False, error)

    def result(self):
        self.thread.join()
        succeeded, value = self.outcome
        if not succeeded:
            raise value
        return value


def hash_files_in_parallel(files):
    """Yields (name, size, sha256) for every (name, path) of files as soon as
    it is hashed, on a few threads: the extracted tree is in the page cache
    and hashing is the work left."""
    import queue
    import threading
    results = queue.Queue()
    pending = iter(files)
    lock = threading.Lock()

    def work():
        buffer = bytearray(CHUNK_BYTES)
        while True:
            with lock:
                item = next(pending, None)
            if item is None:
                return
            name, path = item
            try:
                results.put((name, hash_file(path, buffer)))
            except BaseException as error:
                results.put((name, error))
                return

    for _ in range(min(HASH_THREADS, len(files))):
        threading.Thread(target=work, daemon=True).start()
    for _ in files:
        name, outcome = results.get()
        if isinstance(outcome, BaseException):
            raise outcome
        yield (name,) + outcome


def tail(text):
    lines = [line.strip() for line in text.splitlines() if line.strip()]
    return "; ".join(lines[:3]) if lines else "no output"


def walk_regular_files(root):
    found = []
    for directory, directories, files in os.walk(root):
        for name in directories + files:
            full = os.path.join(directory, name)
            mode = os.lstat(full).st_mode
            if os.path.stat.S_ISLNK(mode) or not (os.path.stat.S_ISDIR(mode) or os.path.stat.S_ISREG(mode)):
                raise ImportError_("The installer holds a link or special file: %s" % os.path.relpath(full, root))
        found.extend(os.path.join(directory, name) for name in files)
    return sorted(found)


def import_installer(installer, output, innoextract, extractor):
    import shutil
    import tempfile
    installer = os.path.abspath(installer)
    if innoextract is None:
        innoextract = shutil.which("innoextract")
        if innoextract is None:
            raise ImportError_("innoextract was not found")
    innoextract = os.path.abspath(innoextract)
    try:
        installer_fd = open_regular(installer, follow=True)
    except OSError as error:
        raise ImportError_("Cannot read the installer %s: %s" % (installer, error.strerror))

    def hash_installer():
        try:
            return hash_descriptor(installer_fd, bytearray(CHUNK_BYTES))
        finally:
            os.close(installer_fd)

    # The installer is hashed while innoextract reads and unpacks it.
    installer_hash = Background(hash_installer)
    try:
        _, extractor_sha256 = hash_file(os.path.realpath(innoextract), bytearray(CHUNK_BYTES))
    except OSError as error:
        raise ImportError_("Cannot read innoextract %s: %s" % (innoextract, error.strerror))
    code, text = extractor.run([innoextract, "--data-version", "--", installer])
    version = text.splitlines()[0].strip() if text.splitlines() else ""
    if code != 0 or not version:
        raise ImportError_("innoextract refused the installer: %s" % tail(text))
    output = make_output(output)
    say("Importing the installer %s (data version %s) into %s" % (installer, version, output))
    # Extraction happens beside the output so that app/ can be renamed into it.
    staging = tempfile.mkdtemp(prefix=".import-staging-", dir=os.path.dirname(output))
    try:
        code, text = extractor.run([innoextract, "--extract", "--output-dir", staging, "--", installer])
        if code != 0:
            raise ImportError_("innoextract failed: %s" % tail(text))
        app = os.path.join(staging, "app")
        if os.path.islink(app) or not os.path.isdir(app):
            raise ImportError_("The installer holds no app/ directory")
        # os.walk names every file below app as app + "/" + its relative path.
        extracted = [full[len(app) + 1:] for full in walk_regular_files(app)]
        os.rename(app, os.path.join(output, "app"))
    finally:
        shutil.rmtree(staging, ignore_errors=True)
    entries = []
    imported = [("app/" + relative, os.path.join(output, "app", relative)) for relative in extracted]
    for path, size, sha256 in hash_files_in_parallel(imported):
        entries.append({"path": path, "size": size, "sha256": sha256})
        say("Imported %s (%d bytes)" % (path, size))
        step_delay()
    if not entries:
        raise ImportError_("The installer's app/ directory holds no files")
    entries.sort(key=lambda entry: entry["path"])
    try:
        installer_size, installer_sha256 = installer_hash.result()
    except OSError as error:
        raise ImportError_("Cannot read the installer %s: %s" % (installer, error.strerror))
    write_manifest(output, {"schema_version": 1, "installer_sha256": installer_sha256,
                            "installer_size": installer_size, "inno_data_version": version,
                            "extractor_sha256": extractor_sha256, "files": entries})
    say("Wrote %s with %d files" % (MANIFEST_NAME, len(entries)))


def main(argv):
    extractor = Extractor()

    def on_terminate(signum, frame):
        raise Terminated()

    signal.signal(signal.SIGTERM, on_terminate)
    try:
        options = parse_arguments(argv)
        if "--directory" in options:
            import_directory(options["--directory"], options["--output"])
        else:
            import_installer(options["--installer"], options["--output"], options.get("--innoextract"),
                             extractor)
        return 0
    except Terminated:
        extractor.stop()
        say("Import stopped")
        return 128 + signal.SIGTERM
    except ImportError_ as error:
        extractor.stop()
        say("Import failed: %s" % error)
        return 1
    except OSError as error:
        extractor.stop()
        say("Import failed: %s" % error)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
