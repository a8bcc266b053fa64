// kovex through its public API only, as a host links it: the replicated
// stream in chunks, a single 8 MB frame, and independent parsers on threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "BenchInputs.h"
#include "kovex.h"

namespace kovex::bench {
namespace {

struct FrameTally {
    uint64_t nFrames[3] = {0, 0, 0};
    uint64_t nBytes = 0;
};

// Touches each record's nLength, so the delivery cannot be optimised away.
void KOVEX_CALLBACK CountFrame(KOVEX_HANDLE, int32_t nStreamClass, void* pFrameInfo,
                               uintptr_t dwUser, int32_t) {
    FrameTally* pTally = reinterpret_cast<FrameTally*>(dwUser);
    uint32_t nLength = 0;
    switch (nStreamClass) {
        case KOVEX_STREAM_VIDEO: nLength = static_cast<KOVEX_VIDEO_FRAME*>(pFrameInfo)->nLength; break;
        case KOVEX_STREAM_AUDIO: nLength = static_cast<KOVEX_AUDIO_FRAME*>(pFrameInfo)->nLength; break;
        default: nLength = static_cast<KOVEX_DATA_FRAME*>(pFrameInfo)->nLength; break;
    }
    ++pTally->nFrames[nStreamClass < 0 || nStreamClass > 2 ? 2 : nStreamClass];
    pTally->nBytes += nLength;
}

KOVEX_HANDLE CreateParser(size_t nChunk, FrameTally& rTally) {
    KOVEX_CREATE_PARAM param;
    param.nInputCapacity = static_cast<uint32_t>(nChunk + 187);  // never refuses a chunk
    param.pfnCallback = CountFrame;
    param.dwUser = reinterpret_cast<uintptr_t>(&rTally);
    return KOVEX_CreateParser(&param);
}

// Feeds all of rBytes in nChunk pieces; false on any result other than OK.
bool Feed(KOVEX_HANDLE hParser, const std::vector<uint8_t>& rBytes, size_t nChunk) {
    const uint8_t* pData = rBytes.data();
    const size_t nSize = rBytes.size();
    for (size_t nOff = 0; nOff < nSize; nOff += nChunk) {
        const uint32_t nPiece = static_cast<uint32_t>(std::min(nChunk, nSize - nOff));
        if (KOVEX_InputStreamData(hParser, pData + nOff, nPiece) != KOVEX_OK) return false;
    }
    return true;
}

// One fresh parser per pass over the whole stream; every frame but the last
// of each class must come out.
void StreamInChunks(benchmark::State& rState, const FixtureStream& rStream, size_t nChunk) {
    FrameTally tally;
    uint64_t nPasses = 0;
    for (auto _ : rState) {
        KOVEX_HANDLE hParser = CreateParser(nChunk, tally);
        const bool bFed = hParser != nullptr && Feed(hParser, rStream.bytes, nChunk);
        KOVEX_DestoryParser(hParser);
        if (!bFed) {
            rState.SkipWithError("KOVEX_InputStreamData refused a chunk");
            return;
        }
        ++nPasses;
    }
    benchmark::DoNotOptimize(tally.nBytes);
    if (nPasses > 0 && (tally.nFrames[0] != nPasses * (rStream.nVideoPes - 1) ||
                        tally.nFrames[1] != nPasses * (rStream.nAudioPes - 1))) {
        rState.SkipWithError("the parser delivered an unexpected number of frames");
        return;
    }
    rState.SetBytesProcessed(static_cast<int64_t>(rState.iterations() * rStream.bytes.size()));
    rState.counters["frames"] = static_cast<double>(tally.nFrames[0] + tally.nFrames[1]) /
                                static_cast<double>(std::max<uint64_t>(nPasses, 1));
}

// The frame's bytes count as the work, so that the rate compares directly
// with one memcpy of the frame.
void LargeFrame(benchmark::State& rState, const LargeFrameStream& rFrame, bool bNewParser) {
    FrameTally tally;
    KOVEX_HANDLE hParser = bNewParser ? nullptr : CreateParser(kLargeFrameChunk, tally);
    for (auto _ : rState) {
        if (bNewParser) hParser = CreateParser(kLargeFrameChunk, tally);
        const bool bFed = hParser != nullptr && Feed(hParser, rFrame.bytes, kLargeFrameChunk);
        if (bNewParser) KOVEX_DestoryParser(hParser);
        if (!bFed) {
            rState.SkipWithError("KOVEX_InputStreamData refused a chunk");
            break;
        }
    }
    if (!bNewParser) KOVEX_DestoryParser(hParser);
    const uint64_t nPasses = static_cast<uint64_t>(rState.iterations());
    if (tally.nFrames[0] != nPasses || tally.nBytes != uint64_t{rFrame.nFrameBytes} * nPasses) {
        rState.SkipWithError("the large frame was not delivered whole, once per pass");
        return;
    }
    rState.SetBytesProcessed(static_cast<int64_t>(rState.iterations() * rFrame.nFrameBytes));
}

}  // namespace

void RegisterKovexBenchmarks(const BenchInputs& rInputs) {
    for (size_t nChunk : kChunkSizes) {
        const std::string sName = std::string(kKovexName) + "/chunk:" + std::to_string(nChunk);
        auto* pBench = benchmark::RegisterBenchmark(
            sName.c_str(), [&rInputs, nChunk](benchmark::State& rState) {
                StreamInChunks(rState, rInputs.stream, nChunk);
            });
        pBench->UseRealTime()->Unit(benchmark::kMillisecond);
        if (nChunk == kThreadChunk) {
            for (int nThreads : kThreadCounts) pBench->Threads(nThreads);
        }
    }
    benchmark::RegisterBenchmark(kFrameNewParserName, [&rInputs](benchmark::State& rState) {
        LargeFrame(rState, rInputs.largeFrame, true);
    })->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(kFrameReusedParserName, [&rInputs](benchmark::State& rState) {
        LargeFrame(rState, rInputs.largeFrame, false);
    })->UseRealTime()->Unit(benchmark::kMillisecond);
    // Without an SPS the video probe scans the whole frame.
    benchmark::RegisterBenchmark(kFrameNoSpsName, [&rInputs](benchmark::State& rState) {
        LargeFrame(rState, rInputs.largeFrameWithoutSps, false);
    })->UseRealTime()->Unit(benchmark::kMillisecond);
}

}  // namespace kovex::bench
