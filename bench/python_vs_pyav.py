#!/usr/bin/env python3
"""The Python binding against PyAV on the 1080p benchmark stream.

Both read the same file (from the page cache) and go through every frame:
kovex.read_frames() with its 64 KiB default chunks (and with 1316-byte
chunks, the size of a 7-packet UDP datagram, which shows the cost of each
feed) and its end-of-stream finish (every PES packet comes out), and PyAV's av.open(path).demux() over
every packet, once with FFmpeg's parsers (its default: packets are frames)
and once with fflags +noparse (packets are PES packets, the work kovex does).
The rows run interleaved in random order, several times; the table shows
medians and the ratios of this one run.

Usage: bench/python_vs_pyav.py [--fixture FILE] [--repetitions N]
Needs Debian's python3-av; the library is KOVEX_LIBRARY, else the release
build's (built if missing). The fixture is made by bench/make_fixture.sh if
missing.
"""

import argparse
import os
import random
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "python"))


def kovex_row(path, chunk_size):
    import kovex
    frames = payload = 0
    for frame in kovex.read_frames(path, chunk_size=chunk_size):
        frames += 1
        payload += len(frame.data)
    return frames, payload


def pyav_row(path, options):
    import av
    frames = payload = 0
    with av.open(path, options=options) as container:
        for packet in container.demux():
            if packet.size:  # demux() ends each stream with an empty packet
                frames += 1
                payload += packet.size
    return frames, payload


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--fixture", default=os.path.join(ROOT, "build/release/bench/fixture_1080p.ts"))
    parser.add_argument("--repetitions", type=int, default=15)
    args = parser.parse_args()

    if not os.path.exists(args.fixture):
        subprocess.run([os.path.join(ROOT, "bench/make_fixture.sh"), args.fixture], check=True)
    if not os.environ.get("KOVEX_LIBRARY"):
        library = os.path.join(ROOT, "build/release/libkovex.so")
        if not os.path.exists(library):
            subprocess.run(["cmake", "--preset", "release"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
            subprocess.run(["cmake", "--build", "build/release", "--target", "kovex", "-j4"], cwd=ROOT,
                           check=True, stdout=subprocess.DEVNULL)
        os.environ["KOVEX_LIBRARY"] = library

    import av
    import av.logging
    import kovex
    av.logging.set_level(av.logging.PANIC)  # the mp2 probe's "Multiple frames in a packet"

    rows = {
        "kovex read_frames, 64 KiB chunks": lambda: kovex_row(args.fixture, 65536),
        "kovex read_frames, 1316-byte chunks": lambda: kovex_row(args.fixture, 1316),
        "PyAV demux()": lambda: pyav_row(args.fixture, {}),
        "PyAV demux(), fflags +noparse": lambda: pyav_row(args.fixture, {"fflags": "+noparse"}),
    }
    size = os.path.getsize(args.fixture)
    for run in rows.values():  # warm-up: page cache, library loading, imports
        run()
    times = {name: [] for name in rows}
    results = {}
    order = [name for name in rows for _ in range(args.repetitions)]
    random.shuffle(order)
    for name in order:
        start = time.perf_counter()
        results[name] = rows[name]()
        times[name].append(time.perf_counter() - start)

    print("input:  %s, %d bytes" % (os.path.relpath(args.fixture, ROOT), size))
    print("python: %s; kovex %s (%s); PyAV %s" % (sys.version.split()[0], kovex.__version__,
                                                 kovex.library_path(), av.__version__))
    print("%d repetitions each, interleaved at random; medians\n" % args.repetitions)
    reference = statistics.median(times["PyAV demux()"])
    print("%-36s %7s %9s %10s %7s %14s" % ("", "frames", "ms", "frames/s", "MB/s", "vs PyAV demux"))
    for name in rows:
        seconds = statistics.median(times[name])
        frames, _ = results[name]
        print("%-36s %7d %9.2f %10.0f %7.0f %13.2fx" % (name, frames, seconds * 1e3, frames / seconds,
                                                        size / seconds / 1e6, reference / seconds))
    noparse = results["PyAV demux(), fflags +noparse"]
    for name in rows:
        if name.startswith("kovex") and results[name] != noparse:
            print("\n%s: %d frames (%d bytes), PyAV +noparse: %d packets (%d bytes)"
                  % ((name,) + results[name] + noparse))
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
