#!/usr/bin/env python3
"""Times a local-release install of a 256 MiB package against the plain tools on the same data.

  tools/updater_timing.py [build/updater/vrel-updater] [--mib N]

The peer is `sha256sum` of the package, `tar -xzf` of it and `sha256sum` of the
extracted files, run one after another. Not run by the test suite.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(top, "tests", "support", "updater"))
import release_writer as rw  # noqa: E402


def timed(command, **kwargs):
    started = time.monotonic()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, **kwargs)
    return time.monotonic() - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("updater", nargs="?", default=os.path.join(top, "build", "updater", "vrel-updater"))
    parser.add_argument("--mib", type=int, default=256)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="updater-timing-")
    try:
        keys = rw.Keys(os.path.join(work, "keys"))
        # Incompressible content, so the package is about as large as the tree.
        generator = random.Random(1)
        files = rw.default_files("1.0.0")
        per_file = 32 * 1024 * 1024
        for index in range(max(1, args.mib * 1024 * 1024 // per_file)):
            files["lib/libz.so.%d" % (index + 1)] = generator.randbytes(per_file)
        package = rw.gnu_tar_gz(files, work)
        release = rw.make_release(keys, "1.0.0", files=files, package=package)
        release_dir = release.write(os.path.join(work, "release"))
        package_path = os.path.join(release_dir, rw.PACKAGE)
        print("package: %.1f MiB, %d files" % (len(package) / 1048576, len(files)))

        updater_times, tool_times = [], []
        for run in range(args.runs):
            root = os.path.join(work, "install-%d" % run)
            config = rw.write_config(os.path.join(work, "updater-%d.json" % run), keys.public, root)
            subprocess.run(["sync"], check=True)
            updater_times.append(timed([args.updater, "--config", config, "--install", "--release-dir", release_dir],
                                       stderr=subprocess.DEVNULL))
            out = os.path.join(work, "tools-%d" % run)
            os.makedirs(out)
            subprocess.run(["sync"], check=True)
            elapsed = timed(["sha256sum", package_path])
            elapsed += timed(["tar", "-xzf", package_path, "-C", out])
            elapsed += timed(["sha256sum", *sorted(files)], cwd=out)
            tool_times.append(elapsed)
            shutil.rmtree(root)
            shutil.rmtree(out)
        best_updater, best_tools = min(updater_times), min(tool_times)
        print("vrel-updater --install: best %.2f s of %s" % (best_updater, ["%.2f" % t for t in updater_times]))
        print("sha256sum + tar -xzf + sha256sum: best %.2f s of %s" % (best_tools, ["%.2f" % t for t in tool_times]))
        print("ratio updater/tools: %.2f" % (best_updater / best_tools))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
