// FFmpeg's MPEG-TS demuxer on the same bytes, read from memory through a
// custom AVIOContext: once with AVFMT_FLAG_NOPARSE (each PES payload one
// packet, the work closest to kovex's) and once with its parsers (packets
// cut into frames), av_read_frame until the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

#include "BenchInputs.h"

#if defined(KOVEX_BENCH_FFMPEG)
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace kovex::bench {
namespace {

constexpr int kAvioBufferSize = 65536;

struct MemoryReader {
    const uint8_t* pData = nullptr;
    int64_t nSize = 0;
    int64_t nPos = 0;
};

int ReadPacket(void* pOpaque, uint8_t* pBuffer, int nWanted) {
    MemoryReader* pReader = static_cast<MemoryReader*>(pOpaque);
    const int64_t nLeft = pReader->nSize - pReader->nPos;
    if (nLeft <= 0) return AVERROR_EOF;
    const int nCount = static_cast<int>(std::min<int64_t>(nWanted, nLeft));
    std::memcpy(pBuffer, pReader->pData + pReader->nPos, static_cast<size_t>(nCount));
    pReader->nPos += nCount;
    return nCount;
}

int64_t Seek(void* pOpaque, int64_t nOffset, int nWhence) {
    MemoryReader* pReader = static_cast<MemoryReader*>(pOpaque);
    int64_t nTarget = 0;
    switch (nWhence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return pReader->nSize;
        case SEEK_SET: nTarget = nOffset; break;
        case SEEK_CUR: nTarget = pReader->nPos + nOffset; break;
        case SEEK_END: nTarget = pReader->nSize + nOffset; break;
        default: return AVERROR(EINVAL);
    }
    if (nTarget < 0 || nTarget > pReader->nSize) return AVERROR(EINVAL);
    pReader->nPos = nTarget;
    return nTarget;
}

// One pass: open the demuxer on the bytes, read every packet, close. Returns
// the packet count, or -1 when FFmpeg failed to open the stream.
int64_t DemuxOnce(const std::vector<uint8_t>& rBytes, bool bNoParse, uint64_t& rPayloadBytes) {
    MemoryReader reader{rBytes.data(), static_cast<int64_t>(rBytes.size()), 0};
    uint8_t* pAvioBuffer = static_cast<uint8_t*>(av_malloc(kAvioBufferSize));
    AVIOContext* pAvio = avio_alloc_context(pAvioBuffer, kAvioBufferSize, 0, &reader, ReadPacket,
                                            nullptr, Seek);
    AVFormatContext* pFormat = avformat_alloc_context();
    pFormat->pb = pAvio;
    pFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (bNoParse) pFormat->flags |= AVFMT_FLAG_NOPARSE;
    int64_t nPackets = -1;
    if (avformat_open_input(&pFormat, nullptr, av_find_input_format("mpegts"), nullptr) == 0) {
        nPackets = 0;
        AVPacket* pPacket = av_packet_alloc();
        while (av_read_frame(pFormat, pPacket) >= 0) {
            ++nPackets;
            rPayloadBytes += static_cast<uint64_t>(pPacket->size);
            av_packet_unref(pPacket);
        }
        av_packet_free(&pPacket);
        avformat_close_input(&pFormat);
    } else {
        avformat_free_context(pFormat);
    }
    av_freep(&pAvio->buffer);
    avio_context_free(&pAvio);
    return nPackets;
}

void Demux(benchmark::State& rState, const FixtureStream& rStream, bool bNoParse) {
    uint64_t nPayloadBytes = 0;
    int64_t nPackets = 0;
    for (auto _ : rState) {
        nPackets = DemuxOnce(rStream.bytes, bNoParse, nPayloadBytes);
        if (nPackets < 0) {
            rState.SkipWithError("FFmpeg could not open the stream");
            return;
        }
    }
    benchmark::DoNotOptimize(nPayloadBytes);
    rState.SetBytesProcessed(static_cast<int64_t>(rState.iterations() * rStream.bytes.size()));
    rState.counters["packets"] = static_cast<double>(nPackets);
}

}  // namespace

void RegisterFfmpegBenchmarks(const BenchInputs& rInputs) {
    // Warnings would mean the replicated stream troubles the demuxer; show them.
    av_log_set_level(AV_LOG_WARNING);
    benchmark::RegisterBenchmark(kFfmpegNoParseName, [&rInputs](benchmark::State& rState) {
        Demux(rState, rInputs.stream, true);
    })->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(kFfmpegParseName, [&rInputs](benchmark::State& rState) {
        Demux(rState, rInputs.stream, false);
    })->UseRealTime()->Unit(benchmark::kMillisecond);
}

}  // namespace kovex::bench

#else

namespace kovex::bench {
void RegisterFfmpegBenchmarks(const BenchInputs&) {}
}  // namespace kovex::bench

#endif
