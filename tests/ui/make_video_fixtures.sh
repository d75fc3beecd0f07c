#!/bin/sh
# Writes the menu video tests' input files with ffmpeg.
#   make_video_fixtures.sh DIR          the small files
#   make_video_fixtures.sh DIR large    the two largest frame sizes
set -eu
dir=$1
mkdir -p "$dir"
cd "$dir"
ff() { ffmpeg -nostdin -v error -y "$@"; }

if [ "${2:-}" = large ]; then
  # Exactly 2^26 pixels, and one row more than that (gray throughout, since a
  # 4:2:0 chain would round the odd height down).
  ff -f lavfi -i "color=c=gray:s=16384x4096:r=1:d=1,format=gray" -c:v ffv1 max.mkv
  ff -f lavfi -i "color=c=gray:s=16384x4097:r=1:d=1,format=gray" -c:v ffv1 over.mkv
  exit 0
fi

# WMV2 in ASF with a WMA stream beside it: one second red, one second lime,
# ten frames a second, a key frame each second.
ff -f lavfi -i "color=c=red:s=64x48:r=10:d=1" -f lavfi -i "color=c=lime:s=64x48:r=10:d=1" \
  -f lavfi -i "sine=f=440:d=2:r=22050" -filter_complex "[0:v][1:v]concat=n=2:v=1:a=0[v]" \
  -map "[v]" -map 2:a -c:v wmv2 -g 10 -c:a wmav2 -fflags +bitexact -flags:v +bitexact red_lime.wmv
# FFV1 in Matroska, whose stream has no duration of its own: half a second
# red, half a second blue.
ff -f lavfi -i "color=c=red:s=32x16:r=10:d=0.5" -f lavfi -i "color=c=blue:s=32x16:r=10:d=0.5" \
  -filter_complex "[0:v][1:v]concat=n=2:v=1:a=0[v]" -map "[v]" -c:v ffv1 -fflags +bitexact red_blue.mkv
# No video stream at all.
ff -f lavfi -i "sine=d=1" -c:a wmav2 -fflags +bitexact sound_only.wma
# One side past the largest image side, well within the pixel budget.
ff -f lavfi -i "color=c=gray:s=16386x2:r=1:d=1,format=gray" -c:v ffv1 wide.mkv
# The first 4000 bytes of the WMV2 file.
head -c 4000 red_lime.wmv > truncated.wmv
