// The benchmark binary: builds the inputs once, registers every benchmark,
// runs them, and prints the summary table.
//   --fixture=PATH      the stream to replicate (default: KOVEX_BENCH_FIXTURE,
//                       else the one bench/run.sh makes in the build tree)
//   --dump_stream=PATH  write the replicated stream to PATH and exit, e.g. to
//                       check it with ffprobe
// and Google Benchmark's own --benchmark_* options.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "BenchInputs.h"
#include "SummaryReporter.h"

namespace {

constexpr uint64_t kMinStreamBytes = uint64_t{256} << 20;
constexpr uint32_t kLargeFrameBytes = uint32_t{8} << 20;

bool TakeOption(const char* pArg, const char* pName, std::string& rValue) {
    const size_t nName = std::strlen(pName);
    if (std::strncmp(pArg, pName, nName) != 0 || pArg[nName] != '=') return false;
    rValue = pArg + nName + 1;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const char* pEnvFixture = std::getenv("KOVEX_BENCH_FIXTURE");
    std::string sFixture = pEnvFixture != nullptr ? pEnvFixture : KOVEX_BENCH_DEFAULT_FIXTURE;
    std::string sDump;
    for (int i = 1; i < argc; ++i) {
        if (TakeOption(argv[i], "--fixture", sFixture) || TakeOption(argv[i], "--dump_stream", sDump)) {
            continue;
        }
        std::cerr << "unknown option " << argv[i] << '\n';
        return 2;
    }

    kovex::bench::BenchInputs inputs;
    std::string sError;
    if (!kovex::bench::LoadFixtureStream(sFixture, kMinStreamBytes, inputs.stream, sError)) {
        std::cerr << sError << "\nmake it with bench/make_fixture.sh " << sFixture
                  << " (bench/run.sh does)\n";
        return 1;
    }
    if (!sDump.empty()) {
        std::ofstream out(sDump, std::ios::binary);
        out.write(reinterpret_cast<const char*>(inputs.stream.bytes.data()),
                  static_cast<std::streamsize>(inputs.stream.bytes.size()));
        return out ? 0 : 1;
    }
    inputs.largeFrame = kovex::bench::MakeLargeFrameStream(kLargeFrameBytes, true);
    inputs.largeFrameWithoutSps = kovex::bench::MakeLargeFrameStream(kLargeFrameBytes, false);

    kovex::bench::RegisterMemcpyBenchmarks(inputs);
    kovex::bench::RegisterFfmpegBenchmarks(inputs);
    kovex::bench::RegisterKovexBenchmarks(inputs);
    kovex::bench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary(std::cout, inputs);
    benchmark::Shutdown();
    return 0;
}
