#!/usr/bin/env bash
# The runtime's audio inspection from the command line, on SDL's dummy driver:
# four report lines and status 0; a duration out of range fails with the
# option's message before anything is loaded; a WAV whose chunk sizes do not
# fit fails at once with the loader's message.
set -euo pipefail
program=$1
corpus=$(cd "$(dirname "$0")" && pwd)/fuzz_corpus/clip
work=$(mktemp -d "${VREL_TEST_ROOT:-/tmp}/inspect-audio.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
sox -n -r 22050 -c 1 -b 16 tone.wav synth 0.5 sine 440

SDL_AUDIO_DRIVER=dummy "$program" --inspect-audio tone.wav --audio-seconds 0.5 >out.txt 2>err.txt
cat out.txt
[ "$(wc -l <out.txt)" -eq 4 ]
grep -Eq '^audio_resource=.*tone\.wav sample_rate=22050 channels=1 frames=11025 seconds=0\.5 ' out.txt
grep -Eq '^offline_probe frame_before_tune=256 frame_after_tune=576 frequency=125 loop=0 playing_before_stop=1 playing_after_stop=0$' out.txt
grep -Eq '^audio_driver=dummy device=.* mixer_rate=48000 mixer_channels=2 loop=0 proof=non-audible-backend$' out.txt
grep -Eq '^stream_rendered_frames=[1-9][0-9]* source_frame=[0-9.]+ source_frequency=100 playing_before_stop=[01] playing_after_stop=0$' out.txt

status=0
SDL_AUDIO_DRIVER=dummy "$program" --inspect-audio tone.wav --audio-seconds 90 >out.txt 2>err.txt || status=$?
[ "$status" -eq 1 ]
[ ! -s out.txt ]
grep -Fxq 'dorsac-kestavo: --audio-seconds: expected a finite decimal in 0.100000..60.000000' err.txt

status=0
SDL_AUDIO_DRIVER=dummy "$program" --inspect-audio missing.wav >out.txt 2>err.txt || status=$?
[ "$status" -eq 1 ]
grep -q "^dorsac-kestavo: .*missing.wav" err.txt
# This input kept the decoder spinning for minutes; the time limit only stops a
# regression from hanging the suite.
status=0
SDL_AUDIO_DRIVER=dummy timeout 20 "$program" --inspect-audio "$corpus/riff-info-hang.wav" --audio-seconds 0.5 \
  >out.txt 2>err.txt || status=$?
[ "$status" -eq 1 ]
grep -Fq "riff-info-hang.wav: truncated or corrupt audio frames" err.txt
echo "inspect-audio command: ok"
