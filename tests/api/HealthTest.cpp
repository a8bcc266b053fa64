// KOVEX_GetHealth: every counter equals the damage the test made, on a built
// stream with a regular packet clock (a PCR every 4 packets, 10 ms apart, so
// a packet is 2.5 ms) and on the real stream with packets dropped, repeated
// and marked in error; the rows come in PID order, as many as fit, at the
// host's stride; the function's refusals; the flush's reset; and a call from
// the callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kovex.h"
#include "support/ParserRun.h"
#include "support/TestData.h"
#include "support/TsEdit.h"
#include "support/TsWriter.h"

namespace {

using kovex::testing::Bytes;
using kovex::testing::ParserRun;

constexpr uint64_t kTicksPerMs = 27000;

struct PacketSpec {
    uint16_t uPid;
    uint8_t uCc;
    bool bPusi = false;
    bool bError = false;          // transport_error_indicator
    int64_t llPcrMs = -1;         // a PCR, in ms, when not negative
    bool bDiscontinuity = false;  // discontinuity_indicator
    bool bNoPayload = false;      // adaptation field only
    uint8_t uTag = 0;             // the payload's bytes
};

// A packet with an adaptation field when it carries a PCR or a flag, then
// payload bytes of its tag (a PES header first on a unit start).
Bytes Packet(const PacketSpec& r) {
    Bytes packet(188, r.uTag);
    packet[0] = 0x47;
    packet[1] = static_cast<uint8_t>((r.bError ? 0x80 : 0) | (r.bPusi ? 0x40 : 0) | (r.uPid >> 8));
    packet[2] = static_cast<uint8_t>(r.uPid);
    size_t nOff = 4;
    const bool bField = r.llPcrMs >= 0 || r.bDiscontinuity || r.bNoPayload;
    packet[3] = static_cast<uint8_t>((r.bNoPayload ? 0x20 : bField ? 0x30 : 0x10) | (r.uCc & 0xF));
    if (bField) {
        const uint8_t adaptation_field_length = r.bNoPayload ? 183 : (r.llPcrMs >= 0 ? 7 : 1);
        packet[4] = adaptation_field_length;
        packet[5] = static_cast<uint8_t>((r.bDiscontinuity ? 0x80 : 0) | (r.llPcrMs >= 0 ? 0x10 : 0));
        if (r.llPcrMs >= 0) {
            // program_clock_reference_base 33 | reserved 6 | extension 9 (0)
            const uint64_t llBase = static_cast<uint64_t>(r.llPcrMs) * 90;
            const uint8_t pcr[6] = {static_cast<uint8_t>(llBase >> 25), static_cast<uint8_t>(llBase >> 17),
                                    static_cast<uint8_t>(llBase >> 9), static_cast<uint8_t>(llBase >> 1),
                                    static_cast<uint8_t>((llBase & 1) << 7 | 0x7E), 0x00};
            std::memcpy(packet.data() + 6, pcr, 6);
        }
        for (size_t i = 6 + (r.llPcrMs >= 0 ? 6u : 0u); i < 5u + adaptation_field_length; ++i) packet[i] = 0xFF;
        nOff = 5u + adaptation_field_length;
    }
    if (r.bPusi && nOff + 9 <= 188) {
        const Bytes header = kovex::testing::PesHeader(false, 0);
        std::memcpy(packet.data() + nOff, header.data(), header.size());
    }
    return packet;
}

struct Expected {
    uint32_t nProgram, nType;
    uint64_t llPackets, llCc, llTei, llDup, llPcr, llPcrMax, llRep, llDisc, llUnitStart;
};

// The built stream: 200 packet slots. Slots 0 mod 4 carry video PCRs (0x200,
// a PES start every 8 slots), PAT and PMT take slots 1, 41, 161 and 5, 45,
// 165; the audio (0x201) has the damage, in slots 3 mod 4; PID 0x203, in
// slots 2 mod 4, carries irregular PCRs; every other slot continues the
// video. 0x202 is listed, never sent.
class HealthBuilt : public ::testing::Test {
protected:
    void SetUp() override {
        const std::vector<PacketSpec> audio = {
            {0x201, 0, true},  {0x201, 1},   {0x201, 1},  // a duplicate
            {0x201, 2, false, true},                       // transport error, counter right: counts
            {0x201, 3},        {0x201, 5},                 // a gap: 4 lost
            {0x201, 5, false, false, -1, false, true},     // no payload: the counter stays
            {0x201, 9, false, false, -1, true},            // a jump the adaptation field announces
            {0x201, 10},       {0x201, 10, false, false, -1, false, false, 0x77},  // same counter, other payload
        };
        const int64_t pcrMs[] = {0, 20, 40, 85, 105, 230, 200, 700, 720};
        const std::map<size_t, Bytes> tables = {
            {1, Pat()}, {41, Pat()}, {161, Pat()}, {5, Pmt()}, {45, Pmt()}, {165, Pmt()}};
        uint8_t uVideoCc = 0, uPatCc = 0, uPmtCc = 0;
        size_t nAudio = 0, nPcr = 0;
        for (size_t i = 0; i < 200; ++i) {
            Bytes packet;
            if (tables.count(i) != 0) {
                packet = tables.at(i);
                uint8_t& rCc = (i == 1 || i == 41 || i == 161) ? uPatCc : uPmtCc;
                packet[3] = static_cast<uint8_t>((packet[3] & 0xF0) | (rCc++ & 0xF));
            } else if (i % 4 == 3 && nAudio < audio.size()) {
                packet = Packet(audio[nAudio++]);
            } else if (i % 4 == 2 && nPcr < std::size(pcrMs)) {
                PacketSpec fields{0x203, static_cast<uint8_t>(nPcr)};
                fields.llPcrMs = pcrMs[nPcr];
                fields.bDiscontinuity = pcrMs[nPcr] == 700;
                ++nPcr;
                packet = Packet(fields);
            } else {
                PacketSpec fields{0x200, uVideoCc++};
                if (i % 4 == 0) fields.llPcrMs = static_cast<int64_t>(i / 4 * 10);
                fields.bPusi = i % 8 == 0;
                fields.uTag = static_cast<uint8_t>(i);
                packet = Packet(fields);
                ++m_nVideo;
            }
            m_stream.insert(m_stream.end(), packet.begin(), packet.end());
            // Bytes to skip: 7 after slot 10, 100 after slot 120.
            if (i == 10) m_stream.insert(m_stream.end(), 7, 0x00);
            if (i == 120) m_stream.insert(m_stream.end(), 100, 0x11);
        }
    }
    static Bytes Pat() { return kovex::testing::SectionPacket(0, kovex::testing::PatSection({{1, 0x100}})); }
    static Bytes Pmt() {
        return kovex::testing::SectionPacket(
            0x100, kovex::testing::PmtSection(1, 0x200, {{0x1B, 0x200, {}}, {0x03, 0x201, {}}, {0x81, 0x202, {}}}));
    }

    Bytes m_stream;
    uint64_t m_nVideo = 0;
};

std::string Describe(const KOVEX_PID_HEALTH& r) {
    return std::to_string(r.nPid) + ": program " + std::to_string(r.nProgramNumber) + " type " +
           std::to_string(r.nStreamType) + " packets " + std::to_string(r.llPackets) + " cc " +
           std::to_string(r.llContinuityErrors) + " tei " + std::to_string(r.llTransportErrors) + " dup " +
           std::to_string(r.llDuplicates) + " pcr " + std::to_string(r.llPcrCount) + " max " +
           std::to_string(r.llPcrMaxInterval) + " rep " + std::to_string(r.llPcrRepetitionErrors) + " disc " +
           std::to_string(r.llPcrDiscontinuities) + " unit start " + std::to_string(r.llMaxUnitStartInterval);
}

std::string Describe(uint32_t uPid, const Expected& e) {
    KOVEX_PID_HEALTH r{};
    r.nPid = uPid;
    r.nProgramNumber = e.nProgram;
    r.nStreamType = e.nType;
    r.llPackets = e.llPackets;
    r.llContinuityErrors = e.llCc;
    r.llTransportErrors = e.llTei;
    r.llDuplicates = e.llDup;
    r.llPcrCount = e.llPcr;
    r.llPcrMaxInterval = e.llPcrMax;
    r.llPcrRepetitionErrors = e.llRep;
    r.llPcrDiscontinuities = e.llDisc;
    r.llMaxUnitStartInterval = e.llUnitStart;
    return Describe(r);
}

// All rows, asked for twice: first for the count, then with room.
std::vector<KOVEX_PID_HEALTH> Rows(KOVEX_HANDLE hParser, KOVEX_HEALTH& rHealth) {
    rHealth = KOVEX_HEALTH{};
    rHealth.nSize = sizeof rHealth;
    EXPECT_EQ(KOVEX_GetHealth(hParser, &rHealth, nullptr, 0), KOVEX_OK);
    std::vector<KOVEX_PID_HEALTH> rows(rHealth.nPids + 1);
    rows[0].nSize = sizeof rows[0];
    const uint32_t nPids = rHealth.nPids;
    EXPECT_EQ(KOVEX_GetHealth(hParser, &rHealth, rows.data(), static_cast<uint32_t>(rows.size())), KOVEX_OK);
    EXPECT_EQ(rHealth.nPids, nPids);
    rows.resize(rHealth.nPids);
    return rows;
}

TEST_F(HealthBuilt, EveryCounterIsTheDamageMade) {
    const uint64_t llSlot = 10 * kTicksPerMs / 4;  // 2.5 ms
    const std::map<uint32_t, Expected> expected = {
        {0x000, {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 120 * llSlot}},
        {0x100, {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 120 * llSlot}},
        {0x200, {1, 0x1B, m_nVideo, 0, 0, 0, 50, 10 * kTicksPerMs, 0, 0, 8 * llSlot}},
        {0x201, {1, 0x03, 10, 2, 1, 1, 0, 0, 0, 0, 0}},
        {0x202, {1, 0x81, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // PCR intervals 20, 20, 45, 20, 125, back, announced, 20 ms.
        {0x203, {0, 0, 9, 0, 0, 0, 9, 125 * kTicksPerMs, 2, 2, 0}},
    };
    for (const std::vector<size_t>& rChunks : {std::vector<size_t>{188}, std::vector<size_t>{1}, std::vector<size_t>{SIZE_MAX}}) {
        SCOPED_TRACE(rChunks[0]);
        for (const uint32_t nOptions : {uint32_t{KOVEX_OPT_HEALTH}, uint32_t{KOVEX_OPT_HEALTH | KOVEX_OPT_PER_PID | KOVEX_OPT_FOLLOW_TABLES}}) {
            ParserRun run;
            ASSERT_NE(run.Extended(nOptions), nullptr);
            run.Feed(m_stream, rChunks);
            KOVEX_HEALTH health;
            const std::vector<KOVEX_PID_HEALTH> rows = Rows(run.hParser, health);
            EXPECT_EQ(health.llBytesSkipped, 107u);
            EXPECT_EQ(health.llSyncLosses, 2u);
            ASSERT_EQ(rows.size(), expected.size());
            auto want = expected.begin();
            for (const KOVEX_PID_HEALTH& rRow : rows) {
                EXPECT_EQ(rRow.nSize, sizeof rRow);
                EXPECT_EQ(Describe(rRow), Describe(want->first, want->second));
                ++want;
            }
            // The flush sets every count to zero.
            run.Flush();
            const std::vector<KOVEX_PID_HEALTH> after = Rows(run.hParser, health);
            EXPECT_TRUE(after.empty());
            EXPECT_EQ(health.llBytesSkipped + health.llSyncLosses, 0u);
        }
    }
}

TEST_F(HealthBuilt, RowsByCapacityAtTheHostsStride) {
    ParserRun run;
    ASSERT_NE(run.Extended(KOVEX_OPT_HEALTH), nullptr);
    run.Feed(m_stream);
    KOVEX_HEALTH health;
    const std::vector<KOVEX_PID_HEALTH> all = Rows(run.hParser, health);
    ASSERT_EQ(all.size(), 6u);

    // Room for three: the first three, and the count of all.
    KOVEX_PID_HEALTH three[4];
    std::memset(three, 0xAB, sizeof three);
    three[0].nSize = sizeof three[0];
    ASSERT_EQ(KOVEX_GetHealth(run.hParser, &health, three, 3), KOVEX_OK);
    EXPECT_EQ(health.nPids, 6u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(std::memcmp(&three[i], &all[i], sizeof three[i]), 0) << i;
    const Bytes untouched(sizeof three[3], 0xAB);
    EXPECT_EQ(std::memcmp(&three[3], untouched.data(), sizeof three[3]), 0);

    // Rows of an older, shorter record, and of a later, longer one: each
    // row at the host's nSize, only the fields within it written.
    for (const uint32_t nSize : {uint32_t{offsetof(KOVEX_PID_HEALTH, llPcrCount)}, uint32_t{sizeof(KOVEX_PID_HEALTH) + 16}}) {
        SCOPED_TRACE(nSize);
        std::vector<uint8_t> block(nSize * 7, 0xCD);
        std::memcpy(block.data(), &nSize, sizeof nSize);
        ASSERT_EQ(KOVEX_GetHealth(run.hParser, &health, reinterpret_cast<KOVEX_PID_HEALTH*>(block.data()), 6), KOVEX_OK);
        const size_t nWritten = std::min<size_t>(nSize, sizeof(KOVEX_PID_HEALTH));
        for (size_t i = 0; i < 6; ++i) {
            KOVEX_PID_HEALTH want = all[i];
            want.nSize = nSize;
            EXPECT_EQ(std::memcmp(block.data() + i * nSize, &want, nWritten), 0) << i;
            for (size_t k = nWritten; k < nSize; ++k) ASSERT_EQ(block[i * nSize + k], 0xCD) << i << " " << k;
        }
        for (size_t k = 6 * nSize; k < block.size(); ++k) ASSERT_EQ(block[k], 0xCD);
    }

    // A shorter KOVEX_HEALTH: nSize and nPids only.
    uint8_t totals[sizeof(KOVEX_HEALTH)];
    std::memset(totals, 0xEE, sizeof totals);
    const uint32_t nShort = offsetof(KOVEX_HEALTH, llBytesSkipped);
    std::memcpy(totals, &nShort, sizeof nShort);
    ASSERT_EQ(KOVEX_GetHealth(run.hParser, reinterpret_cast<KOVEX_HEALTH*>(totals), nullptr, 0), KOVEX_OK);
    uint32_t nPids = 0;
    std::memcpy(&nPids, totals + offsetof(KOVEX_HEALTH, nPids), sizeof nPids);
    EXPECT_EQ(nPids, 6u);
    for (size_t k = nShort; k < sizeof totals; ++k) EXPECT_EQ(totals[k], 0xEE) << k;
}

TEST_F(HealthBuilt, RefusedWithoutTheOptionOrItsArguments) {
    ParserRun withHealth, without, classic;
    ASSERT_NE(withHealth.Extended(KOVEX_OPT_HEALTH), nullptr);
    ASSERT_NE(without.Extended(KOVEX_OPT_PER_PID | KOVEX_OPT_FOLLOW_TABLES), nullptr);
    ASSERT_NE(classic.Classic(), nullptr);
    for (ParserRun* pRun : {&withHealth, &without, &classic}) pRun->Feed(m_stream);
    KOVEX_HEALTH health;
    KOVEX_PID_HEALTH rows[8];
    struct Case {
        const char* pName;
        KOVEX_HANDLE hParser;
        KOVEX_HEALTH* pHealth;
        KOVEX_PID_HEALTH* pRows;
        uint32_t nCapacity;
    };
    const Case cases[] = {
        {"null handle", nullptr, &health, rows, 8},
        {"null totals", withHealth.hParser, nullptr, rows, 8},
        {"null rows with a capacity", withHealth.hParser, &health, nullptr, 1},
        {"an extended parser without KOVEX_OPT_HEALTH", without.hParser, &health, rows, 8},
        {"a classic parser", classic.hParser, &health, rows, 8},
    };
    for (const Case& rCase : cases) {
        SCOPED_TRACE(rCase.pName);
        std::memset(&health, 0x5A, sizeof health);
        health.nSize = sizeof health;
        std::memset(rows, 0x5A, sizeof rows);
        rows[0].nSize = sizeof rows[0];
        EXPECT_EQ(KOVEX_GetHealth(rCase.hParser, rCase.pHealth, rCase.pRows, rCase.nCapacity), KOVEX_ERR_INVALID_ARG);
        EXPECT_EQ(health.nPids, 0x5A5A5A5Au) << "written";
        EXPECT_EQ(rows[0].nPid, 0x5A5A5A5Au) << "written";
    }
}

// From the callback: allowed, and it sees the counts up to the packet that
// delivers the frame.
TEST_F(HealthBuilt, CallableFromTheCallback) {
    ParserRun run;
    ASSERT_NE(run.Extended(KOVEX_OPT_HEALTH | KOVEX_OPT_PER_PID), nullptr);
    uint64_t llLastVideo = 0;
    size_t nCalls = 0;
    run.onFrame = [&](kovex::testing::RunFrame&, KOVEX_FRAME_EX*) {
        KOVEX_HEALTH health{};
        health.nSize = sizeof health;
        KOVEX_PID_HEALTH rows[8] = {};
        rows[0].nSize = sizeof rows[0];
        ASSERT_EQ(KOVEX_GetHealth(run.hParser, &health, rows, 8), KOVEX_OK);
        for (uint32_t i = 0; i < health.nPids && i < 8; ++i) {
            if (rows[i].nPid != 0x200) continue;
            EXPECT_GT(rows[i].llPackets, llLastVideo);
            llLastVideo = rows[i].llPackets;
        }
        ++nCalls;
    };
    run.Feed(m_stream, {1316});
    EXPECT_GT(nCalls, 10u);
}

// The real stream with 30 packets dropped (never two in a row of one PID),
// 4 repeated and 3 marked in error: the counts per PID are those.
TEST(Health, TheDamageMadeToARealStreamIsCounted) {
    const Bytes original = kovex::testing::ReadTestFile("av_h264_mp2_ac3.ts");
    ASSERT_FALSE(original.empty());
    const size_t nPackets = original.size() / 188;
    std::map<uint32_t, Expected> expected;
    Bytes stream;
    uint16_t uLastDropped = 0xFFFF;
    size_t nDropped = 0, nRepeated = 0, nErrored = 0;
    for (size_t n = 0; n < nPackets; ++n) {
        const uint8_t* p = original.data() + n * 188;
        const uint16_t uPid = kovex::testing::PidOf(p);
        Expected& rWant = expected[uPid];
        if (n % 29 == 7 && nDropped < 30 && uPid != uLastDropped) {
            ++nDropped;
            ++rWant.llCc;
            uLastDropped = uPid;
            continue;
        }
        if (uPid == uLastDropped) uLastDropped = 0xFFFF;
        Bytes packet(p, p + 188);
        if (n % 97 == 50 && nErrored < 3) {
            packet[1] |= 0x80;
            ++rWant.llTei;
            ++nErrored;
        }
        stream.insert(stream.end(), packet.begin(), packet.end());
        ++rWant.llPackets;
        if (n % 131 == 60 && nRepeated < 4) {
            stream.insert(stream.end(), packet.begin(), packet.end());
            ++rWant.llPackets;
            ++rWant.llDup;
            ++nRepeated;
        }
    }
    ASSERT_EQ(nDropped, 30u);
    ASSERT_EQ(nRepeated, 4u);
    ASSERT_EQ(nErrored, 3u);
    ParserRun run;
    ASSERT_NE(run.Extended(KOVEX_OPT_HEALTH), nullptr);
    run.Feed(stream, {1316});
    KOVEX_HEALTH health;
    const std::vector<KOVEX_PID_HEALTH> rows = Rows(run.hParser, health);
    ASSERT_EQ(rows.size(), expected.size());
    auto want = expected.begin();
    for (const KOVEX_PID_HEALTH& rRow : rows) {
        SCOPED_TRACE(rRow.nPid);
        EXPECT_EQ(rRow.nPid, want->first);
        EXPECT_EQ(rRow.llPackets, want->second.llPackets);
        EXPECT_EQ(rRow.llContinuityErrors, want->second.llCc);
        EXPECT_EQ(rRow.llTransportErrors, want->second.llTei);
        EXPECT_EQ(rRow.llDuplicates, want->second.llDup);
        ++want;
    }
    EXPECT_EQ(health.llBytesSkipped, 0u);
}

}  // namespace
