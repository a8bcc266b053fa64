// The memory-speed references: the replicated stream copied in 64 KiB chunks
// into one reused 64 KiB block (on 1 to 8 threads), the floor of a
// demultiplexer (on 1 to 8 threads), and one 8 MB copy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "BenchInputs.h"
#include "TsBytes.h"

namespace kovex::bench {
namespace {

// A whole packet's payload with a constant size, which the compiler copies
// inline, without a call: the floor is the fastest plain copy.
void CopyPiece(uint8_t* pDst, const uint8_t* pSrc, uint32_t nLength) {
    if (nLength == kPacketSize - 4) {
        std::memcpy(pDst, pSrc, kPacketSize - 4);
    } else {
        std::memcpy(pDst, pSrc, nLength);
    }
}

void CopyInChunks(benchmark::State& rState, const std::vector<uint8_t>& rBytes) {
    std::vector<uint8_t> block(kMemcpyChunk);
    const size_t nSize = rBytes.size();
    for (auto _ : rState) {
        for (size_t nOff = 0; nOff < nSize; nOff += kMemcpyChunk) {
            std::memcpy(block.data(), rBytes.data() + nOff, std::min(kMemcpyChunk, nSize - nOff));
            benchmark::ClobberMemory();
        }
    }
    rState.SetBytesProcessed(static_cast<int64_t>(rState.iterations() * nSize));
}

// The floor: each packet's payload copied, packet by packet, behind the
// frame gathered so far of its class, a frame starting over at each PES
// start; nothing is parsed, searched or delivered. Counts all input bytes,
// like the kovex benchmarks.
void CopyPieces(benchmark::State& rState, const FixtureStream& rStream) {
    std::vector<uint8_t> frames[2] = {std::vector<uint8_t>(rStream.nLargestFrame[0] + 1),
                                      std::vector<uint8_t>(rStream.nLargestFrame[1] + 1)};
    uint8_t* pFrames[2] = {frames[0].data(), frames[1].data()};
    const uint8_t* pBytes = rStream.bytes.data();
    for (auto _ : rState) {
        uint32_t nHeld[2] = {0, 0};
        for (const PayloadPiece& rPiece : rStream.pieces) {
            if (rPiece.bStartsFrame != 0) {
                benchmark::DoNotOptimize(pFrames[rPiece.nClass]);
                nHeld[rPiece.nClass] = 0;
            }
            CopyPiece(pFrames[rPiece.nClass] + nHeld[rPiece.nClass], pBytes + rPiece.nOffset, rPiece.nLength);
            nHeld[rPiece.nClass] += rPiece.nLength;
        }
        benchmark::ClobberMemory();
    }
    rState.SetBytesProcessed(static_cast<int64_t>(rState.iterations() * rStream.bytes.size()));
}

// The large frame's floor: its payload copied packet by packet into a block
// allocated and touched before timing, as for the memcpy of the frame.
void CopyFramePieces(benchmark::State& rState, const LargeFrameStream& rFrame) {
    std::vector<uint8_t> target(rFrame.nFrameBytes, 0);
    const uint8_t* pBytes = rFrame.bytes.data();
    uint64_t nCopied = 0;
    for (auto _ : rState) {
        uint32_t nHeld = 0;
        for (const PayloadPiece& rPiece : rFrame.pieces) {
            if (rPiece.bStartsFrame != 0) nHeld = 0;
            if (nHeld + rPiece.nLength > target.size()) break;
            CopyPiece(target.data() + nHeld, pBytes + rPiece.nOffset, rPiece.nLength);
            nHeld += rPiece.nLength;
        }
        nCopied += nHeld;
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(nCopied);
    rState.SetBytesProcessed(static_cast<int64_t>(rState.iterations() * rFrame.nFrameBytes));
}

// The destination is allocated and touched before timing, so this is the
// copy alone.
void CopyWhole(benchmark::State& rState, uint32_t nBytes) {
    std::vector<uint8_t> source(nBytes, 0x5A), target(nBytes, 0);
    for (auto _ : rState) {
        std::memcpy(target.data(), source.data(), nBytes);
        benchmark::ClobberMemory();
    }
    rState.SetBytesProcessed(static_cast<int64_t>(rState.iterations() * nBytes));
}

}  // namespace

void RegisterMemcpyBenchmarks(const BenchInputs& rInputs) {
    auto* pBench = benchmark::RegisterBenchmark(kMemcpyName, [&rInputs](benchmark::State& rState) {
        CopyInChunks(rState, rInputs.stream.bytes);
    });
    pBench->UseRealTime()->Unit(benchmark::kMillisecond);
    for (int nThreads : kThreadCounts) pBench->Threads(nThreads);
    auto* pFloor = benchmark::RegisterBenchmark(kFloorName, [&rInputs](benchmark::State& rState) {
        CopyPieces(rState, rInputs.stream);
    });
    pFloor->UseRealTime()->Unit(benchmark::kMillisecond);
    for (int nThreads : kThreadCounts) pFloor->Threads(nThreads);
    benchmark::RegisterBenchmark(kFrameFloorName, [&rInputs](benchmark::State& rState) {
        CopyFramePieces(rState, rInputs.largeFrame);
    })->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(kFrameMemcpyName, [&rInputs](benchmark::State& rState) {
        CopyWhole(rState, rInputs.largeFrame.nFrameBytes);
    })->UseRealTime()->Unit(benchmark::kMillisecond);
}

}  // namespace kovex::bench
