// The PID-indexed routes against the walk over the program and stream tables
// that they replace, on random tables full of repeated PIDs.
#include "demux/PidRouteTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace kovex {
namespace {

// The walk, in routing order: PID 0; then the program table while the stream
// table is empty; then the first stream row naming the PID.
PidRoute WalkTables(uint32_t uPid, const std::vector<ProgramEntry>& rPrograms,
                    const std::vector<StreamEntry>& rStreams) {
    if (uPid == 0) return rPrograms.empty() ? kRoutePat : kRouteDrop;
    if (rStreams.empty()) {
        for (const ProgramEntry& rProgram : rPrograms) {
            if (rProgram.program_map_PID() == uPid) return kRoutePmt;
        }
        return kRouteDrop;
    }
    for (const StreamEntry& rStream : rStreams) {
        if (rStream.elementary_PID() != uPid) continue;
        switch (rStream.stream_type()) {
            case 0x1B: return kRouteH264;
            case 0x10: return kRouteMpeg4Visual;
            case 0x03: return kRouteAudio;
            default: return rStream.stream_type() > 0x7F ? kRouteData : kRouteDrop;
        }
    }
    return kRouteDrop;
}

void ExpectSameRoutes(const PidRouteTable& rTable, const std::vector<ProgramEntry>& rPrograms,
                      const std::vector<StreamEntry>& rStreams, const char* pStage, int nRound) {
    for (uint32_t uPid = 0; uPid < kPidCount; ++uPid) {
        ASSERT_EQ(rTable.m_routes[uPid], WalkTables(uPid, rPrograms, rStreams))
            << pStage << ", round " << nRound << ", PID " << uPid;
    }
}

TEST(PidRouteTable, RoutesAsTheTableWalkDoes) {
    std::mt19937 random(17);  // 32-bit draws
    auto draw = [&random](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    // PIDs drawn from a few values, so that rows repeat them, name PID 0 and
    // the program map PIDs; stream types drawn from every class and from
    // dropped types.
    const uint32_t pids[] = {0, 1, 0x10, 0x100, 0x101, 0x1FFF};
    const uint32_t types[] = {0x1B, 0x10, 0x03, 0x80, 0xFF, 0x81, 0x02, 0x00, 0x7F, 0x0F};
    for (int nRound = 0; nRound < 300; ++nRound) {
        std::vector<ProgramEntry> programs;
        std::vector<StreamEntry> streams;
        for (uint32_t n = 1 + draw(4); n > 0; --n) {
            const uint32_t uPid = draw(4) == 0 ? draw(kPidCount) : pids[draw(6)];
            programs.push_back(ProgramEntry{(1 + draw(0xFFFF)) | uPid << 16});
        }
        for (uint32_t n = 1 + draw(8); n > 0; --n) {
            const uint32_t uPid = draw(4) == 0 ? draw(kPidCount) : pids[draw(6)];
            streams.push_back(StreamEntry{types[draw(10)] | uPid << 8, 0, 0});
        }
        PidRouteTable table;
        ExpectSameRoutes(table, {}, {}, "no tables", nRound);
        table.SetPrograms(programs);
        ExpectSameRoutes(table, programs, {}, "program table", nRound);
        table.SetStreams(streams);
        ExpectSameRoutes(table, programs, streams, "both tables", nRound);
    }
}

}  // namespace
}  // namespace kovex
