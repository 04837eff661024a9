#!/bin/sh
# Makes the H.264 (and one HEVC) streams that the stream tests read, in a
# private folder named by VIEWER_STREAMS, runs the given command and removes
# the folder.
set -eu
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT INT TERM
ff() { timeout 120 ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
src='-f lavfi -i testsrc2=size=320x240:rate=30'

# Without delimiters: pictures are told apart by their first slice.
ff $src -frames:v 12 -c:v libx264 -preset ultrafast -bf 0 -g 5 -pix_fmt yuv420p -f h264 "$dir/plain.h264"
# Four slices a picture.
ff $src -frames:v 6 -c:v libx264 -preset ultrafast -x264-params slices=4 -bf 0 -g 3 -pix_fmt yuv420p \
  -f h264 "$dir/slices.h264"
# With delimiters, as a reference for the picture boundaries.
ff $src -frames:v 12 -c:v libx264 -preset ultrafast -x264-params aud=1 -bf 0 -g 5 -pix_fmt yuv420p \
  -f h264 "$dir/aud.h264"
# 1920x1080: coded as 1088 lines with a cropping window.
ff -f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
  -f h264 "$dir/crop1080.h264"
# 4:4:4, which the viewer does not decode.
ff $src -frames:v 3 -c:v libx264 -preset ultrafast -pix_fmt yuv444p -f h264 "$dir/yuv444.h264"
# HEVC, which the viewer does not decode.
ff $src -frames:v 30 -c:v libx265 -preset ultrafast -x265-params log-level=error -pix_fmt yuv420p \
  -f hevc "$dir/hevc.h265"

# Parameter sets before every IDR, as a live agent sends them: a viewer may
# join at any point.
ff $src -frames:v 30 -c:v libx264 -preset ultrafast -x264-params repeat-headers=1 -bf 0 -g 10 -pix_fmt yuv420p \
  -f h264 "$dir/live.h264"

VIEWER_STREAMS=$dir "$@"
