"""The launcher's end-to-end mode on the synthetic game, judged from outside.

    integration_run_test.py INTEGRATION_SH BUILD_DIR CASE

CASE is directory-releases, installer, installer-releases or link. The first
three run tools/integration.sh and read the root it prints; link runs the
launcher itself on a source directory that holds a symbolic link. A passing
run's root is removed; a failing one is left for inspection.
"""

import glob
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def expect(condition, message):
    if not condition:
        fail(message)


def remove_tree(path):
    def writable(function, name, _):
        os.chmod(os.path.dirname(name), stat.S_IRWXU)
        if os.path.isdir(name) and not os.path.islink(name):
            os.chmod(name, stat.S_IRWXU)
        function(name)

    shutil.rmtree(path, onerror=writable)


def run_script(script, build, arguments):
    environment = dict(os.environ, VREL_BUILD=build)
    done = subprocess.run([script, *arguments], env=environment, capture_output=True, text=True, timeout=880)
    sys.stdout.write(done.stdout)
    sys.stderr.write(done.stderr)
    lines = done.stdout.strip().splitlines()
    expect(lines, "integration.sh printed no root")
    return done.returncode, lines[-1]


def load_report(root):
    with open(os.path.join(root, "report.json"), encoding="utf-8") as f:
        return json.load(f)


def check_completed(root, report, status):
    expect(report["status"] == status, "status %r, error %r" % (report["status"], report["error"]))
    expect(report["native_startup_complete"] and report["native_menu_ready"], "game children not proven")
    for check in report["checks"]:
        if check["exercised"]:
            expect(check["passed"], "check %s did not pass" % check["name"])
    for shot in report["screenshots"]:
        expect(os.path.isfile(shot), "listed screenshot %s is missing" % shot)
    desktop = [p for p in glob.glob(os.path.join(root, "**", "*"), recursive=True)
               if p.lower().endswith(".desktop")]
    expect(len(desktop) == 1, "desktop entries: %r" % desktop)
    print("elapsed_ms %d" % report["elapsed_ms"])


def check_updates(root, report):
    expect(report["full_scenario_complete"] and report["updates_exercised"], "update leg incomplete")
    native = os.path.join(root, "native")
    expect(os.path.realpath(os.path.join(native, "current")) == os.path.join(native, "versions", "1.1.0"),
           "current is not 1.1.0")
    expect(os.path.realpath(os.path.join(native, "previous")) == os.path.join(native, "versions", "1.0.0"),
           "previous is not 1.0.0")
    with open(report["config_path"], encoding="utf-8") as f:
        history = [(e["action"], e["version"]) for e in json.load(f)["history"]]
    expect(history == [("--install", "1.0.0"), ("--install", "1.1.0"), ("--rollback", "1.0.0"),
                       ("--install", "1.1.0")], "history %r" % history)
    expect(os.path.isfile(os.path.join(root, "rejected-release", "native-linux-x86_64.tar.gz")), "no rejected release")
    cached = os.path.join(root, "cached-install-release")
    expect(os.path.isfile(os.path.join(cached, "manifest.json")), "no cached install release")
    expect(not os.path.exists(os.path.join(cached, "native-linux-x86_64.tar.gz")), "cached release holds a package")
    for name in ("restarted.json", "restarted.png", "restarted-native/native.json", "restarted-native/native.ppm"):
        expect(os.path.isfile(os.path.join(root, name)), "missing " + name)


def run_link_case(build):
    temp = os.path.realpath(tempfile.gettempdir())
    inputs = tempfile.mkdtemp(prefix="vrel-launcher-integration-link-", suffix="-inputs", dir=temp)
    root = inputs[: -len("-inputs")]
    source = os.path.join(inputs, "source")
    shutil.copytree(os.path.join(build, "synthetic-game", "imported", "app"), os.path.join(source, "app"))
    os.symlink("app/Kestavo.exe", os.path.join(source, "link"))
    environment = dict(os.environ, QT_QPA_PLATFORM="xcb", VREL_IMPORTER_STEP_DELAY_MS="25")
    done = subprocess.run([os.path.join(build, "launcher", "vrel-launcher"), "--integration", root,
                           "--directory", source], env=environment, capture_output=True, text=True, timeout=280)
    sys.stderr.write(done.stderr)
    expect(done.returncode == 1, "exit status %d" % done.returncode)
    expected = ("Integration failed [snapshot_entire_original_application_directory]: Original source contains a "
                "symlink, special file or hardlink: link\n")
    expect(done.stderr.startswith(expected) or ("\n" + expected) in done.stderr, "no failure line on stderr")
    report = load_report(root)
    expect(report["status"] == "failed", "status %r" % report["status"])
    expect(os.path.join(root, "failure.png") in report["screenshots"], "failure.png not listed")
    expect(os.path.isfile(os.path.join(root, "failure.png")), "failure.png missing")
    remove_tree(root)
    remove_tree(inputs)


def main():
    script, build, case = sys.argv[1:4]
    if case == "link":
        run_link_case(build)
        return 0
    arguments = {"directory-releases": [], "installer": ["--installer", "--no-releases"],
                 "installer-releases": ["--installer"]}[case]
    status, root = run_script(script, build, arguments)
    expect(os.path.isdir(root), "printed root %r is not a directory" % root)
    report = load_report(root)
    expect(status == 0, "launcher exit status %d: %s" % (status, report.get("error")))
    if case == "installer":
        check_completed(root, report, "partial")
        expect(not report["updates_exercised"] and not report["full_scenario_complete"], "update leg ran")
        skipped = [c for c in report["checks"] if c["name"] ==
                   "signed_release_install_rollback_reinstall_and_versioned_launcher_restart"]
        expect(len(skipped) == 1 and not skipped[0]["exercised"], "update leg not recorded as not exercised")
    else:
        check_completed(root, report, "passed")
        check_updates(root, report)
    remove_tree(root)
    remove_tree(root + "-inputs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
