#!/bin/sh
# Makes the H.264 streams that the decode tests read, in a private folder named
# by MEDIA_STREAMS, runs the given test program and removes the folder.
set -eu
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT INT TERM
ff() { timeout 120 ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
x264='-c:v libx264 -preset ultrafast -x264-params aud=1'

# Two sizes one after the other, each beginning with its own parameter sets.
ff -f lavfi -i testsrc2=size=320x240:rate=30 -frames:v 12 $x264 -bf 0 -g 30 -pix_fmt yuv420p -f h264 "$dir/a.h264"
ff -f lavfi -i testsrc2=size=176x144:rate=30 -frames:v 8 $x264 -bf 0 -g 30 -pix_fmt yuv420p -f h264 "$dir/b.h264"
cat "$dir/a.h264" "$dir/b.h264" > "$dir/two_sizes.h264"
# What ffmpeg itself decodes the first size to, as NV12.
ff -i "$dir/a.h264" -pix_fmt nv12 -f rawvideo "$dir/a.nv12"

# B-frames: access units in decode order, with each one's time stamp.
ff -f lavfi -i testsrc2=size=320x240:rate=30 -frames:v 24 -c:v libx264 -preset medium -x264-params aud=1:b-adapt=0 \
  -bf 2 -g 24 -pix_fmt yuv420p "$dir/bframes.mkv"
ff -i "$dir/bframes.mkv" -c:v copy -bsf:v h264_mp4toannexb -f h264 "$dir/bframes.h264"
timeout 60 ffprobe -v error -select_streams v:0 -show_entries packet=pts -of csv=p=0 "$dir/bframes.mkv" > "$dir/bframes.pts"

# 4:4:4, which the decoder hands out in another pixel format than NV12.
ff -f lavfi -i testsrc2=size=160x120:rate=30 -frames:v 4 $x264 -bf 0 -pix_fmt yuv444p -f h264 "$dir/yuv444.h264"
ff -i "$dir/yuv444.h264" -pix_fmt nv12 -f rawvideo "$dir/yuv444.nv12"

# Parameter sets with a cropping window and with scaling matrices.
ff -f lavfi -i testsrc2=size=322x242:rate=30 -frames:v 1 $x264 -pix_fmt yuv420p -f h264 "$dir/crop.h264"
ff -f lavfi -i testsrc2=size=320x240:rate=30 -frames:v 1 -c:v libx264 -preset medium -x264-params aud=1:cqm=jvt \
  -pix_fmt yuv420p -f h264 "$dir/cqm.h264"

# Larger than the tests' small budget.
ff -f lavfi -i testsrc2=size=1280x720:rate=30 -frames:v 2 $x264 -bf 0 -pix_fmt yuv420p -f h264 "$dir/large.h264"

# A lossless stream of known NV12 pictures (x264 makes no B-frames then), and
# the same pictures as ffmpeg gives them in B8G8R8A8.
ff -f lavfi -i testsrc2=size=320x240:rate=30 -frames:v 10 -pix_fmt nv12 -f rawvideo "$dir/rt.nv12"
ff -f rawvideo -pix_fmt nv12 -s 320x240 -r 30 -i "$dir/rt.nv12" -c:v libx264 -preset veryfast -qp 0 \
  -x264-params aud=1 -f h264 "$dir/rt.h264"
ff -f rawvideo -pix_fmt nv12 -s 320x240 -r 30 -i "$dir/rt.nv12" -pix_fmt bgra -f rawvideo "$dir/rt.bgra"

MEDIA_STREAMS=$dir "$@"
