#!/usr/bin/env bash
# Runs the launcher's scripted end-to-end mode on the synthetic source game.
#
#   tools/integration.sh [--installer] [--no-releases]
#
# Uses the build tree build/ (or $VREL_BUILD). Into a fresh <root>-inputs it
# writes the source game (the synthetic game's application directory, wrapped
# in app/, or with --installer a tar of that app/ tree that the stand-in
# innoextract unpacks) and, unless --no-releases, signed releases 1.0.0 and
# 1.1.0 of the build's own three programs with a private Ed25519 key pair.
# It then runs vrel-launcher --integration <root> on the current display, or
# on a private Xvfb when there is none, prints the root as its last line and
# exits with the launcher's status.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VREL_BUILD:-$top/build}
installer=0
releases=1
for argument in "$@"; do
  case "$argument" in
    --installer) installer=1 ;;
    --no-releases) releases=0 ;;
    *) echo "usage: tools/integration.sh [--installer] [--no-releases]" >&2; exit 2 ;;
  esac
done

launcher=$build/launcher/vrel-launcher
game=$build/synthetic-game/imported/app
for needed in "$launcher" "$build/dorsac-kestavo" "$build/updater/vrel-updater"; do
  [ -x "$needed" ] || { echo "integration: $needed is missing; build first (tools/build.sh)" >&2; exit 1; }
done
[ -d "$game" ] || { echo "integration: $game is missing; build the synthetic-game target" >&2; exit 1; }

# The launcher takes its root only as a direct child of the canonical temp
# directory; the inputs sit beside it so the root itself starts empty.
temp=$(cd "${TMPDIR:-/tmp}" && pwd -P)
root=$temp/vrel-launcher-integration-$(date -u +%Y%m%dT%H%M%S)-$$-$RANDOM
inputs=$root-inputs
mkdir -m 700 "$inputs"

arguments=(--integration "$root")
if [ "$installer" = 1 ]; then
  tar -cf "$inputs/setup.exe" -C "$(dirname "$game")" app
  arguments+=(--installer "$inputs/setup.exe")
  export PATH=$top/tests/support/importer:$PATH
else
  mkdir "$inputs/source"
  cp -R "$game" "$inputs/source/app"
  arguments+=(--directory "$inputs/source")
fi

if [ "$releases" = 1 ]; then
  # The updater refuses a key another user could replace.
  mkdir -m 700 "$inputs/keys"
  python3 - "$top/tests/support/updater" "$inputs" "$build/dorsac-kestavo" "$launcher" \
    "$build/updater/vrel-updater" <<'EOF'
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, sys.argv[1])
import release_writer as rw

inputs, runtime, launcher, updater = sys.argv[2:6]
keys = rw.Keys(os.path.join(inputs, "keys"))
programs = {}
# Released programs carry no debug information, as shipped ones would: with
# it, a sanitizer build's runtime is larger than the updater takes of one file.
with tempfile.TemporaryDirectory() as scratch:
    for path, source in (("bin/dorsac-kestavo", runtime), ("bin/vrel-launcher", launcher),
                         ("bin/vrel-updater", updater)):
        stripped = os.path.join(scratch, os.path.basename(path))
        subprocess.run(["objcopy", "--strip-debug", source, stripped], check=True)
        with open(stripped, "rb") as f:
            programs[path] = f.read()
for version in ("1.0.0", "1.1.0"):
    files = dict(rw.default_files(version), **programs)
    rw.make_release(keys, version, files=files).write(os.path.join(inputs, "release-" + version))
EOF
  chmod 600 "$inputs/keys/release-private.pem"
  arguments+=(--first-release "$inputs/release-1.0.0" --second-release "$inputs/release-1.1.0"
              --trusted-key "$inputs/keys/release-public.pem")
fi

# Slow enough between files that the run can cancel an import it saw print.
export VREL_IMPORTER_STEP_DELAY_MS=${VREL_IMPORTER_STEP_DELAY_MS:-25}
export SDL_AUDIO_DRIVER=${SDL_AUDIO_DRIVER:-dummy}
export QT_QPA_PLATFORM=xcb

xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -f "$inputs/display"
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset +extension GLX \
    3>"$inputs/display" >"$inputs/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$inputs/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$inputs/display" ] || { echo "integration: Xvfb did not start" >&2; cat "$inputs/xvfb.log" >&2; exit 1; }
  export DISPLAY=:$(tr -d '\n' <"$inputs/display")
fi
unset WAYLAND_DISPLAY

status=0
"$launcher" "${arguments[@]}" || status=$?
echo "$root"
exit "$status"
