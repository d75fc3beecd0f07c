#!/usr/bin/env bash
# Builds the fuzz tree with clang and runs every fuzz target on its seed corpus.
#   tools/fuzz.sh [SECONDS]          each target for SECONDS (default 60)
#   tools/fuzz.sh --configure-only   configure the fuzz tree and stop
# Environment:
#   VREL_FUZZ_JOBS  targets run at once (default: the number of cores)
#   VREL_FUZZ_TREE  the build tree (default: build-fuzz/ beside build/)
#   VREL_JOBS       build jobs (default: the number of cores)
#   CC, CXX         the compilers (default: clang, clang++)
#
# New corpus entries collect in <tree>/fuzz/corpus/<target>/ and are kept from
# run to run; the committed seeds are only read. Each run's logs and any
# crash, leak or timeout inputs go to <tree>/fuzz/runs/<time>/. The script
# exits non-zero when a target fails or leaves such an input.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tree=${VREL_FUZZ_TREE:-$top/build-fuzz}
configure_only=0
seconds=60
case "${1:-}" in
  --configure-only) configure_only=1 ;;
  '') ;;
  *[!0-9]* | 0)
    echo "usage: tools/fuzz.sh [SECONDS] | --configure-only" >&2
    exit 2
    ;;
  *) seconds=$1 ;;
esac
cores=$(nproc)
jobs=${VREL_FUZZ_JOBS:-$cores}

export CC=${CC:-clang} CXX=${CXX:-clang++}
for compiler in "$CC" "$CXX"; do
  if ! command -v "$compiler" >/dev/null; then
    echo "fuzz: $compiler is not installed (tools/setup.sh installs clang)" >&2
    exit 1
  fi
done

# The leak checker must know the system libraries' lifetime allocations, or
# the audio target stops on libvorbis's within a few inputs.
suppressions=$top/tests/support/lsan.supp
export LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export SDL_AUDIO_DRIVER=dummy
unset DISPLAY WAYLAND_DISPLAY

if [ ! -f "$tree/build.ninja" ] || [ "$configure_only" -eq 1 ]; then
  mkdir -p "$tree"
  if ! cmake -S "$top" -B "$tree" -G Ninja -DVREL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVREL_SDL3_PREFIX="${VREL_SDL3_PREFIX:-/opt/vrel-deps/sdl3}" >"$tree/configure.log" 2>&1; then
    cat "$tree/configure.log" >&2
    echo "fuzz: configuring $tree failed" >&2
    exit 1
  fi
fi
list=$tree/fuzz-targets.txt
if [ ! -s "$list" ]; then
  echo "fuzz: $list lists no fuzz target" >&2
  exit 1
fi
if [ "$configure_only" -eq 1 ]; then
  echo "fuzz: $tree configured with $(wc -l <"$list") fuzz targets"
  exit 0
fi

# Only the fuzz programs and what they link: the rest of the tree has no use
# under the fuzzer's instrumentation.
mapfile -t programs < <(cut -f1 "$list" | sed 's/$/-fuzzer/')
cmake --build "$tree" -j "${VREL_JOBS:-$cores}" --target "${programs[@]}"

run=$tree/fuzz/runs/$(date +%Y%m%d-%H%M%S)
# Targets that write files do it under the run's own temporary directory.
export TMPDIR=$run/tmp
mkdir -p "$TMPDIR"

# One target: its line of results goes to <run>/<name>.result.
fuzz_one() {
  local name=$1 program=$2 seeds=$3
  local corpus=$tree/fuzz/corpus/$name log=$run/$name.log
  mkdir -p "$corpus" "$run/$name"
  local before status=0
  before=$(find "$corpus" -type f | wc -l)
  "$program" "$corpus" "$seeds" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$run/$name/" >"$log" 2>&1 || status=$?
  local runs added findings
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  [ -n "$runs" ] || runs=$(grep -o '^#[0-9]*' "$log" | tail -n 1 | tr -d '#')
  added=$(($(find "$corpus" -type f | wc -l) - before))
  findings=$(find "$run/$name" -type f | sort)
  local line crashes=0
  [ -z "$findings" ] || crashes=$(printf '%s\n' "$findings" | wc -l)
  line=$(printf '%-24s %11s executions %6s new corpus entries %3s crashes' "$name:" "${runs:-0}" "$added" "$crashes")
  if [ "$crashes" -gt 0 ]; then
    line+=", inputs: $(printf '%s\n' "$findings" | tr '\n' ' ')(log $log)"
  elif [ "$status" -ne 0 ]; then
    line+=", but the fuzzer exited with status $status (log $log)"
  else
    rmdir "$run/$name"
  fi
  printf '%s\n' "$line" | tee "$run/$name.result"
  [ "$crashes" -eq 0 ] && [ "$status" -eq 0 ]
}

count=$(wc -l <"$list")
echo "fuzz: $count targets, ${seconds} s each, $jobs at once; logs in $run"
failed=0
running=0
while IFS=$'\t' read -r name program seeds; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  fuzz_one "$name" "$program" "$seeds" &
  running=$((running + 1))
done <"$list"
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done

rm -rf "$TMPDIR"
if [ "$failed" -ne 0 ]; then
  echo "fuzz: FAILED; add each crash input to its target's seed corpus once fixed" >&2
  exit 1
fi
echo "fuzz: every target ran cleanly"
