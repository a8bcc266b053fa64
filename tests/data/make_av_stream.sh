#!/bin/sh
# Regenerates av_h264_mp2_ac3.ts and its golden file av_h264_mp2_ac3.golden.
# Needs ffmpeg/ffprobe (with libx264, mp2, ac3) and python3. Run from anywhere;
# the files are written next to this script. The same ffmpeg build gives the
# same bytes; another build may not (x264 writes its version into the stream),
# so the stream is committed and only regenerated on purpose.
set -eu
cd "$(dirname "$0")"

TS=av_h264_mp2_ac3.ts
GOLDEN=av_h264_mp2_ac3.golden

# 3 s of testsrc2 in H.264 (an IDR with SPS/PPS every 25 frames, B-frames on),
# a 440 Hz sine in MP2 (48 kHz mono) and a 1 kHz sine in AC-3 (48 kHz stereo).
# -pes_payload_size 0 puts every audio frame in a PES packet of its own.
ffmpeg -hide_banner -loglevel error -y -fflags +bitexact \
  -f lavfi -i testsrc2=size=320x240:rate=25:duration=3 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 \
  -f lavfi -i sine=frequency=1000:sample_rate=48000:duration=3 \
  -map 0:v -map 1:a -map 2:a -map_metadata -1 -map_chapters -1 \
  -flags +bitexact -fflags +bitexact \
  -c:v libx264 -threads 1 -preset veryfast -crf 30 -g 25 -pix_fmt yuv420p \
  -c:a:0 mp2 -b:a:0 64k -ac:a:0 1 \
  -c:a:1 ac3 -b:a:1 96k -ac:a:1 2 \
  -pes_payload_size 0 -f mpegts "$TS"

# With +noparse every PES packet is one ffprobe packet. The stream parameters
# come from a parsing run: without it ffprobe cannot tell MP2 from MP3.
ffprobe -v error -fflags +noparse -show_streams -show_packets -show_data_hash MD5 \
  -of json "$TS" > "$TS.packets.json"
ffprobe -v error -show_streams -of json "$TS" > "$TS.streams.json"

python3 - "$TS" "$TS.packets.json" "$TS.streams.json" "$GOLDEN" <<'EOF'
import hashlib, json, sys

ts_name, packets_name, streams_name, golden_name = sys.argv[1:5]
ts = open(ts_name, 'rb').read()
probe = json.load(open(packets_name))
streams = json.load(open(streams_name))['streams']
assert len(ts) % 188 == 0 and len(ts) <= 1 << 20, len(ts)

def packets():
    for off in range(0, len(ts), 188):
        p = ts[off:off + 188]
        assert p[0] == 0x47, off
        pid = ((p[1] & 0x1F) << 8) | p[2]
        pusi = (p[1] >> 6) & 1
        afc = (p[3] >> 4) & 3
        start = 4 + (1 + p[4] if afc in (2, 3) else 0)
        yield pid, pusi, p[start:] if afc in (1, 3) else b''

def section(pid):
    for p, pusi, payload in packets():
        if p == pid and pusi:
            body = payload[1 + payload[0]:]
            length = ((body[1] & 0x0F) << 8) | body[2]
            return body[:3 + length]
    raise SystemExit('no section on PID %#x' % pid)

# PAT -> first program's PMT PID -> stream_type of each elementary PID.
pat = section(0)
pmt_pid = ((pat[10] & 0x1F) << 8) | pat[11]
pmt = section(pmt_pid)
info_len = ((pmt[10] & 0x0F) << 8) | pmt[11]
pos, end = 12 + info_len, len(pmt) - 4
stream_types = {}
while pos < end:
    pid = ((pmt[pos + 1] & 0x1F) << 8) | pmt[pos + 2]
    stream_types[pid] = pmt[pos]
    pos += 5 + (((pmt[pos + 3] & 0x0F) << 8) | pmt[pos + 4])

def stream_class(stream_type):
    if stream_type in (0x1B, 0x10): return 0
    if stream_type == 0x03: return 1
    if stream_type >= 0x80: return 2
    raise SystemExit('stream_type %#x has no class' % stream_type)

assert sorted(stream_types.values()) == [0x03, 0x1B, 0x81], stream_types

# Cross-check of the oracle: ffprobe's packets must be exactly the PES
# payloads between two PES starts of a PID, with the PTS of their header.
raw = {pid: [] for pid in stream_types}
for pid, pusi, payload in packets():
    if pid not in raw: continue
    if pusi:
        assert payload[:3] == b'\0\0\1'
        pts = None
        if payload[7] >> 6 in (2, 3):
            b = payload[9:14]
            pts = ((b[0] >> 1 & 7) << 30 | b[1] << 22 | (b[2] >> 1) << 15
                   | b[3] << 7 | b[4] >> 1)
        raw[pid].append([pts, bytearray(payload[9 + payload[8]:])])
    elif raw[pid]:
        raw[pid][-1][1] += payload

pid_of = {s['index']: int(s['id'], 16) for s in probe['streams']}
per_pid = {pid: [] for pid in stream_types}
for pkt in probe['packets']:
    per_pid[pid_of[pkt['stream_index']]].append(pkt)
for pid, frames in raw.items():
    got = per_pid[pid]
    assert len(got) == len(frames), (pid, len(got), len(frames))
    for pkt, (pts, data) in zip(got, frames):
        assert int(pkt['size']) == len(data), (pid, pkt['pos'])
        assert pkt['data_hash'] == 'MD5:' + hashlib.md5(data).hexdigest()
        assert int(pkt['pts']) == pts, (pid, pkt['pos'])

with open(golden_name, 'w') as out:
    out.write('# Expected frames of %s, from ffprobe -fflags +noparse -show_packets\n'
              '# -show_data_hash MD5 (one packet per PES packet); made by make_av_stream.sh.\n'
              '# stream <class> <PID> <stream_type> <codec> <parameters from ffprobe>\n'
              % ts_name)
    layers = {'mp1': 1, 'mp2': 2, 'mp3': 3}
    for s in sorted(streams, key=lambda s: stream_class(stream_types[int(s['id'], 16)])):
        pid = int(s['id'], 16)
        params = ('width=%d height=%d' % (s['width'], s['height'])
                  if s['codec_type'] == 'video' else
                  'sample_rate=%s channels=%d' % (s['sample_rate'], s['channels']))
        if s['codec_name'] in layers:
            params += ' layer=%d' % layers[s['codec_name']]
        out.write('stream %d 0x%04x 0x%02x %s %s\n' % (
            stream_class(stream_types[pid]), pid, stream_types[pid], s['codec_name'], params))
    out.write('# frame <class> <size> <MD5 of the PES payload> <PTS> <PTS in ms, truncated>\n')
    for pid in sorted(per_pid, key=lambda pid: stream_class(stream_types[pid])):
        for pkt in per_pid[pid]:
            pts = int(pkt['pts'])
            out.write('frame %d %s %s %d %d\n' % (stream_class(stream_types[pid]), pkt['size'],
                                                  pkt['data_hash'][4:], pts, pts * 1000 // 90000))
EOF
rm -f "$TS.packets.json" "$TS.streams.json"
