// The memory-speed references: the replicated stream copied in 64 KiB chunks
// into one reused 64 KiB block (on 1 to 8 threads), and one 8 MB copy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "BenchInputs.h"

namespace kovex::bench {
namespace {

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
    benchmark::RegisterBenchmark(kFrameMemcpyName, [&rInputs](benchmark::State& rState) {
        CopyWhole(rState, rInputs.largeFrame.nFrameBytes);
    })->UseRealTime()->Unit(benchmark::kMillisecond);
}

}  // namespace kovex::bench
