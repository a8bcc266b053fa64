// The inputs every benchmark reads, built once before any runs, and the
// names the benchmarks are registered under (the summary table looks them
// up). Read-only while benchmarks run, from any number of threads.
#pragma once

#include <cstddef>

#include "FixtureStream.h"
#include "LargeFrameStream.h"

namespace kovex::bench {

struct BenchInputs {
    FixtureStream stream;
    LargeFrameStream largeFrame;
    LargeFrameStream largeFrameWithoutSps;
};

// The chunk sizes of the main comparison: one packet, one UDP datagram of
// seven packets, a large file read.
constexpr size_t kChunkSizes[] = {188, 1316, 65536};
constexpr size_t kMemcpyChunk = 65536;
constexpr size_t kLargeFrameChunk = 1316;
constexpr size_t kThreadChunk = 1316;
constexpr int kThreadCounts[] = {1, 2, 4, 8};

constexpr const char* kKovexName = "kovex";                // + "/chunk:<n>"
constexpr const char* kMemcpyName = "memcpy/chunk:65536";
constexpr const char* kFloorName = "floor/payload_pieces";
constexpr const char* kFfmpegNoParseName = "ffmpeg/noparse";
constexpr const char* kFfmpegParseName = "ffmpeg/parsers";
constexpr const char* kFrameNewParserName = "frame8MB/kovex_new_parser";
constexpr const char* kFrameReusedParserName = "frame8MB/kovex_reused_parser";
constexpr const char* kFrameNoSpsName = "frame8MB/kovex_reused_parser_no_sps";
constexpr const char* kFrameMemcpyName = "frame8MB/memcpy";
constexpr const char* kFrameFloorName = "frame8MB/floor";

void RegisterKovexBenchmarks(const BenchInputs& rInputs);
void RegisterMemcpyBenchmarks(const BenchInputs& rInputs);
// Registers nothing when the build has no FFmpeg.
void RegisterFfmpegBenchmarks(const BenchInputs& rInputs);

}  // namespace kovex::bench
