#!/bin/sh
# Regenerates the video fixtures of this directory: one cut frame per encoder setting (the
# first access unit, SEI removed) and two small transport streams with their expected
# records. Needs ffmpeg/ffprobe (with libx264 and the mpeg4 encoder) and python3. The same
# ffmpeg build gives the same bytes; another build may not, so regenerate only on purpose.
set -eu
cd "$(dirname "$0")"

FF="ffmpeg -hide_banner -loglevel error -y -fflags +bitexact"
CUT="-flags +bitexact -frames:v 1 -bsf:v filter_units=remove_types=6 -f h264"

# One H.264 frame: SPS, PPS and an IDR slice of a flat grey picture.
$FF -f lavfi -i color=c=gray:size=1920x1080:rate=25 -c:v libx264 -threads 1 -pix_fmt yuv420p \
  $CUT h264_1920x1080_25.h264
$FF -f lavfi -i color=c=gray:size=1280x720:rate=50 -c:v libx264 -threads 1 -profile:v main \
  -pix_fmt yuv420p $CUT h264_1280x720_50.h264
$FF -f lavfi -i color=c=gray:size=640x360:rate=30000/1001 -c:v libx264 -threads 1 \
  -profile:v baseline -pix_fmt yuv420p $CUT h264_640x360_30000_1001.h264
$FF -f lavfi -i color=c=gray:size=854x480:rate=25 -c:v libx264 -threads 1 -pix_fmt yuv420p \
  $CUT h264_854x480_25.h264
$FF -f lavfi -i color=c=gray:size=1920x1080:rate=25 -c:v libx264 -threads 1 -pix_fmt yuv420p \
  -flags +ildct $CUT h264_1920x1080_25_mbaff.h264
$FF -f lavfi -i color=c=gray:size=1920x1080:rate=25 -c:v libx264 -threads 1 -pix_fmt yuv422p \
  $CUT h264_1920x1080_25_422.h264
$FF -f lavfi -i color=c=gray:size=1920x1080:rate=25 -c:v libx264 -threads 1 -pix_fmt yuv444p \
  $CUT h264_1920x1080_25_444.h264
# One MPEG-4 Visual frame: visual object sequence, visual object, VOL and an I-VOP.
$FF -f lavfi -i color=c=gray:size=352x288:rate=25 -c:v mpeg4 -flags +bitexact -frames:v 1 \
  -f m4v mpeg4_352x288_25.m4v

# Transport streams: a sequence header on every 10th frame only.
$FF -f lavfi -i testsrc2=size=854x480:rate=30000/1001:duration=1 -map_metadata -1 \
  -flags +bitexact -c:v libx264 -threads 1 -preset veryfast -crf 38 -g 10 -pix_fmt yuv420p \
  -f mpegts h264_854x480_30000_1001.ts
$FF -f lavfi -i testsrc2=size=352x288:rate=15:duration=2 -map_metadata -1 \
  -flags +bitexact -c:v mpeg4 -q:v 12 -g 10 -f mpegts mpeg4_352x288_15.ts

# The expected records of each stream: the size and frame rate ffprobe reports, and per PES
# packet of the video PID whether it holds a sequence header (gathered from the packets here,
# and checked against ffprobe's count of key frames).
for TS in h264_854x480_30000_1001.ts mpeg4_352x288_15.ts; do
  ffprobe -v error -select_streams v:0 -show_entries stream=width,height,r_frame_rate \
    -of csv=p=0 "$TS" | head -n 1 > "$TS.stream"
  ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 "$TS" \
    | grep -c K > "$TS.keys"
  python3 - "$TS" <<'PY'
import sys
ts = sys.argv[1]
data = open(ts, 'rb').read()
assert len(data) % 188 == 0
width, height, rate = open(ts + '.stream').read().strip().split(',')
num, den = (int(x) for x in rate.split('/'))
keys = int(open(ts + '.keys').read())
pmt_pid = video_pid = stream_type = None
frames, current = [], None
for off in range(0, len(data), 188):
    p = data[off:off + 188]
    assert p[0] == 0x47
    pusi, pid, afc = p[1] & 0x40, ((p[1] & 0x1F) << 8) | p[2], (p[3] >> 4) & 3
    i = 4 + (1 + p[4] if afc in (2, 3) else 0)
    if afc == 2:
        continue
    if pid == 0 and pmt_pid is None:
        i += 1 + p[i]
        pmt_pid = ((p[i + 10] & 0x1F) << 8) | p[i + 11]
    elif pid == pmt_pid and video_pid is None:
        i += 1 + p[i]
        j = i + 12 + (((p[i + 10] & 0x0F) << 8) | p[i + 11])
        stream_type, video_pid = p[j], ((p[j + 1] & 0x1F) << 8) | p[j + 2]
    elif pid == video_pid:
        if pusi:
            if current is not None:
                frames.append(current)
            i += 9 + p[i + 8]
            current = b''
        current += p[i:]
frames.append(current)

def has_header(f):
    for k in range(len(f) - 3):
        if f[k] == 0 and f[k + 1] == 0 and f[k + 2] == 1:
            if stream_type == 0x1B and f[k + 3] & 0x1F == 7:
                return True
            if stream_type == 0x10 and f[k + 3] == 0xB0:
                return True
    return False

marks = [1 if has_header(f) else 0 for f in frames]
assert sum(marks) == keys, (sum(marks), keys)
with open(ts.replace('.ts', '.expected'), 'w') as out:
    out.write('# %s: stream_type 0x%02X; ffprobe: %sx%s, r_frame_rate %s (rounded: %d)\n'
              % (ts, stream_type, width, height, rate, (2 * num + den) // (2 * den)))
    out.write('stream %s %s %d\n' % (width, height, (2 * num + den) // (2 * den)))
    out.write('# one line per PES packet of the video PID: 1 if it holds a sequence header\n')
    for m in marks:
        out.write('frame %d\n' % m)
PY
  rm -f "$TS.stream" "$TS.keys"
done
