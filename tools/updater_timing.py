#!/usr/bin/env python3
"""Times a local-release install of a 256 MiB package against the plain tools on the same data.

  tools/updater_timing.py [build/updater/vrel-updater] [--mib N] [--runs N] [--peer OTHER-UPDATER]

The peer is `sha256sum` of the package, `tar -xzf` of it and `sha256sum` of the
extracted files, run one after another. The install is split into phases by the
moments its event lines arrive on standard error:

  start-up     program start to the first progress event (configuration, release lookup)
  copy         the package copied into staging and flushed
  package hash from the "verify" stage to the "extract" stage
  extract      unpacking with per-file hashes, writes and flushes, the metadata files
  activate     from the "preserve" stage to the exit: the rename, the journal, the
               links and the full re-verification of the new version

--peer names a second updater program (an older build, say) timed in the same runs,
so that two builds are compared under the same load. Not run by the test suite.
"""

import argparse
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile
import time

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(top, "tests", "support", "updater"))
import release_writer as rw  # noqa: E402

PHASES = ("start-up", "copy", "package hash", "extract", "activate")


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(command, **kwargs):
    """Wall and processor time (user and system) of one command."""
    started, cpu = time.monotonic(), children_cpu()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, **kwargs)
    return time.monotonic() - started, children_cpu() - cpu


def timed_install(updater, config, release_dir):
    """The install's wall time, processor time and phases, the last read from the arrival times of its event lines."""
    started, cpu = time.monotonic(), children_cpu()
    process = subprocess.Popen([updater, "--config", config, "--install", "--release-dir", release_dir],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    marks = {}
    for line in process.stderr:
        now = time.monotonic() - started
        if b'"download_progress"' in line:
            marks.setdefault("copy", now)
        for stage in (b"verify", b"extract", b"preserve"):
            if b'"stage":"%s"' % stage in line:
                marks.setdefault(stage.decode(), now)
    if process.wait() != 0:
        raise SystemExit("%s --install failed" % updater)
    total = time.monotonic() - started
    bounds = [0.0, marks["copy"], marks["verify"], marks["extract"], marks["preserve"], total]
    return total, children_cpu() - cpu, [b - a for a, b in zip(bounds, bounds[1:])]


def seconds(values):
    return "[" + ", ".join("%.2f" % value for value in values) + "]"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("updater", nargs="?", default=os.path.join(top, "build", "updater", "vrel-updater"))
    parser.add_argument("--mib", type=int, default=256)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--peer", help="a second updater program timed in the same runs")
    args = parser.parse_args()
    programs = [("vrel-updater", args.updater)]
    if args.peer:
        programs.append(("peer updater", args.peer))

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
        print("package: %.1f MiB, %d files; load average %.2f %.2f %.2f" %
              (len(package) / 1048576, len(files), *os.getloadavg()))

        times = {name: [] for name, _ in programs}
        cpu_times = {name: [] for name, _ in programs}
        phases = {name: [] for name, _ in programs}
        tool_times, tool_cpu = [], []
        for run in range(args.runs):
            # Alternate the order so that neither program always runs first.
            order = programs if run % 2 == 0 else programs[::-1]
            for name, program in order:
                root = os.path.join(work, "install-%d" % run)
                config = rw.write_config(os.path.join(work, "updater-%d.json" % run), keys.public, root)
                subprocess.run(["sync"], check=True)
                total, cpu, split = timed_install(program, config, release_dir)
                times[name].append(total)
                cpu_times[name].append(cpu)
                phases[name].append(split)
                shutil.rmtree(root)
            out = os.path.join(work, "tools-%d" % run)
            os.makedirs(out)
            subprocess.run(["sync"], check=True)
            steps = [timed(["sha256sum", package_path]), timed(["tar", "-xzf", package_path, "-C", out]),
                     timed(["sha256sum", *sorted(files)], cwd=out)]
            tool_times.append(sum(wall for wall, _ in steps))
            tool_cpu.append(sum(cpu for _, cpu in steps))
            shutil.rmtree(out)

        # Processor time (user and system) varies less with the machine's load than wall time.
        best_tools = min(tool_times)
        print("sha256sum + tar -xzf + sha256sum: best %.2f s of %s; processor time %s" %
              (best_tools, seconds(tool_times), seconds(tool_cpu)))
        for name, program in programs:
            best = min(times[name])
            split = phases[name][times[name].index(best)]
            print("%s --install (%s): best %.2f s of %s; processor time %s" %
                  (name, program, best, seconds(times[name]), seconds(cpu_times[name])))
            print("  phases of the best run: " + ", ".join("%s %.2f s" % pair for pair in zip(PHASES, split)))
            print("  ratio %s/tools: %.2f (best wall times), %.2f (least processor times)" %
                  (name, best / best_tools, min(cpu_times[name]) / min(tool_cpu)))
        print("load average at the end: %.2f %.2f %.2f" % os.getloadavg())
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
