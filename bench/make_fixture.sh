#!/bin/sh
# Makes the benchmarks' input: 10.08 s of a real 1080p H.264 + MP2 transport
# stream written by FFmpeg's mpegts muxer. The benchmark replicates it in
# memory to 256 MB, shifting the timestamps and continuing the continuity
# counters of each copy, so the result stays one valid stream.
# Usage: make_fixture.sh OUTPUT.ts   (needs ffmpeg with libx264 and mp2)
set -eu
OUT=${1:?usage: make_fixture.sh OUTPUT.ts}
mkdir -p "$(dirname "$OUT")"

# 10.08 s is 252 video frames and 420 MP2 frames of 1152 samples, so copies
# laid end to end keep both streams' timestamps evenly spaced.
# testsrc2 at 1920x1080, 25 fps, H.264 High at about 8 Mbit/s (a broadcast HD
# rate) with a 2 s GOP and B-frames; MP2 stereo 48 kHz at 192 kbit/s. The
# muxer's defaults otherwise: PAT/PMT/SDT, PCR on the video PID, audio
# gathered into PES packets of up to 2930 bytes.
ffmpeg -hide_banner -loglevel error -y -fflags +bitexact \
  -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=10.08 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10.08 \
  -map 0:v -map 1:a -map_metadata -1 -map_chapters -1 \
  -flags +bitexact \
  -c:v libx264 -preset veryfast -b:v 8M -maxrate 8M -bufsize 8M -g 50 -pix_fmt yuv420p \
  -c:a mp2 -b:a 192k -ac 2 \
  -f mpegts "$OUT.tmp"
mv "$OUT.tmp" "$OUT"
