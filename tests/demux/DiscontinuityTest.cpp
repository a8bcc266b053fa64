// Damage and its flags, on the real stream (tests/data/av_h264_mp2_ac3.ts)
// damaged by the test: KOVEX_FRAME_DISCONTINUITY on exactly the frames whose
// packets were lost or carried transport_error_indicator, or that were in
// progress when bytes were skipped to find sync; a duplicated packet (same PID,
// counter and payload, the PCR possibly changed) is dropped by both kinds of
// parser, and its frame is whole and unflagged; a counter stuck with the
// payload changing still gives every frame; KOVEX_FRAME_NO_START on a frame
// joined mid-PES. The frames are compared with ffprobe's PES packets per PID.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kovex.h"
#include "support/Md5.h"
#include "support/ParserRun.h"
#include "support/PidGolden.h"
#include "support/TestData.h"
#include "support/TsEdit.h"
#include "support/TsWriter.h"

namespace kovex {
namespace {

using testing::Bytes;
using testing::kTsPacket;
using testing::ParserRun;
using testing::RunFrame;

using PesKey = std::pair<uint32_t, size_t>;  // PID, index of the PES on it

constexpr uint32_t kPids[3] = {0x100, 0x101, 0x102};  // classes 0, 1, 2

// What a damage does: the stream, and per PES the flag and the bytes it loses.
struct Damage {
    Bytes stream;
    std::set<PesKey> flagged;
    std::map<PesKey, size_t> lost;
};

class Discontinuity : public ::testing::Test {
protected:
    void SetUp() override {
        m_stream = testing::ReadTestFile("av_h264_mp2_ac3.ts");
        m_golden = testing::ReadPidGolden("av_h264_mp2_ac3.pids");
        ASSERT_FALSE(m_stream.empty() || m_golden.empty());
        // Each packet's PES: the PUSI packets seen on its PID so far, less one.
        std::map<uint32_t, size_t> starts;
        for (size_t n = 0; n * kTsPacket < m_stream.size(); ++n) {
            const uint8_t* p = Packet(n);
            const uint32_t uPid = testing::PidOf(p);
            if ((p[1] & 0x40) != 0) ++starts[uPid];
            m_pesOf.push_back(starts[uPid] == 0 ? PesKey{uPid, SIZE_MAX} : PesKey{uPid, starts[uPid] - 1});
        }
    }

    const uint8_t* Packet(size_t n) const { return m_stream.data() + n * kTsPacket; }
    bool IsStart(size_t n) const { return (Packet(n)[1] & 0x40) != 0; }
    // The n-th packet of uPid (after its first PES) that neither starts nor ends its PES.
    size_t MidPesPacket(size_t nSkip, uint32_t uPid = 0x100) const {
        for (size_t n = 1; n + 1 < m_pesOf.size(); ++n) {
            if (m_pesOf[n].first != uPid || m_pesOf[n].second < 1 || IsStart(n)) continue;
            // The PID's next packet continues the same PES.
            for (size_t k = n + 1; k < m_pesOf.size(); ++k) {
                if (m_pesOf[k].first != uPid) continue;
                if (!IsStart(k) && nSkip-- == 0) return n;
                break;
            }
        }
        return SIZE_MAX;
    }
    // The last packet of the n-th video PES that spans two packets or more.
    size_t LastPacketOfVideoPes(size_t nSkip) const {
        for (size_t n = 1; n < m_pesOf.size(); ++n) {
            if (m_pesOf[n].first != 0x100 || IsStart(n)) continue;
            for (size_t k = n + 1; k < m_pesOf.size(); ++k) {
                if (m_pesOf[k].first != 0x100) continue;
                if (IsStart(k) && nSkip-- == 0) return n;
                break;
            }
        }
        return SIZE_MAX;
    }
    // The packet nRun plain continuations (no adaptation field) after a PES
    // start of uPid, all in that PES; SIZE_MAX without such a run.
    size_t AfterPlainRun(size_t nRun, uint32_t uPid = 0x100) const {
        for (size_t n = 0; n < m_pesOf.size(); ++n) {
            if (testing::PidOf(Packet(n)) != uPid || !IsStart(n) || m_pesOf[n].second < 1) continue;
            size_t k = n, nPlain = 0;
            while (nPlain < nRun) {
                do ++k;
                while (k < m_pesOf.size() && testing::PidOf(Packet(k)) != uPid);
                if (k >= m_pesOf.size() || IsStart(k) || (Packet(k)[3] & 0x20) != 0) break;
                ++nPlain;
            }
            if (nPlain == nRun) return k;
        }
        return SIZE_MAX;
    }
    size_t NextOnPid(size_t n) const {
        size_t k = n + 1;
        while (testing::PidOf(Packet(k)) != testing::PidOf(Packet(n))) ++k;
        return k;
    }
    Bytes Without(size_t n) const {
        Bytes out(m_stream.begin(), m_stream.begin() + static_cast<long>(n * kTsPacket));
        out.insert(out.end(), m_stream.begin() + static_cast<long>((n + 1) * kTsPacket), m_stream.end());
        return out;
    }
    Damage Dropped(size_t n) const {
        return {Without(n), {m_pesOf[n]}, {{m_pesOf[n], testing::PayloadOf(Packet(n)).size()}}};
    }
    Damage Errored(size_t n) const {
        Bytes stream = m_stream;
        stream[n * kTsPacket + 1] |= 0x80;  // transport_error_indicator
        return {stream, {m_pesOf[n]}, {}};
    }
    Damage Duplicated(size_t n, bool bNewPcr) const {
        Bytes copy(Packet(n), Packet(n) + kTsPacket);
        if (bNewPcr) copy[11] ^= 0x01;  // program_clock_reference_extension's low bit
        return {testing::InsertPacket(m_stream, n + 1, copy), {}, {}};
    }

    // Empty when every PID's frames are ffprobe's PES packets less the
    // damage, flagged where it says, the last ones flushed.
    std::string Check(const std::vector<RunFrame>& rFrames, const Damage& rDamage) const {
        for (uint32_t uPid : kPids) {
            const std::vector<testing::PidPacket>& rWant = m_golden.at(uPid).packets;
            const std::vector<RunFrame> frames = testing::FramesOfPid(rFrames, uPid);
            if (frames.size() != rWant.size()) {
                return "PID " + std::to_string(uPid) + ": " + std::to_string(frames.size()) + " frames";
            }
            for (size_t i = 0; i < frames.size(); ++i) {
                const PesKey key{uPid, i};
                const auto lost = rDamage.lost.find(key);
                const size_t nLost = lost == rDamage.lost.end() ? 0 : lost->second;
                const bool bFlagged = (frames[i].nFlags & KOVEX_FRAME_DISCONTINUITY) != 0;
                const bool bSame = testing::Md5Hex(frames[i].bytes.data(), frames[i].bytes.size()) == rWant[i].sMd5;
                if (frames[i].bytes.size() + nLost != rWant[i].nSize || (nLost == 0 && !bSame) ||
                    bFlagged != (rDamage.flagged.count(key) == 1) || frames[i].llPts != rWant[i].llPts ||
                    (frames[i].nFlags & (KOVEX_FRAME_NO_START | KOVEX_FRAME_CUT)) != 0) {
                    return "PID " + std::to_string(uPid) + " frame " + std::to_string(i) + ": " + frames[i].Describe();
                }
            }
        }
        return "";
    }

    Bytes m_stream;
    std::map<uint32_t, testing::PidGolden> m_golden;
    std::vector<PesKey> m_pesOf;  // per packet
};

TEST_F(Discontinuity, FlagsExactlyTheDamagedFrames) {
    const size_t nMid = MidPesPacket(0);
    const size_t nLast = LastPacketOfVideoPes(2);
    const std::vector<size_t> audioStarts = testing::UnitStarts(m_stream, 0x101);
    ASSERT_NE(nMid, SIZE_MAX);
    ASSERT_NE(nLast, SIZE_MAX);
    const size_t nRun16 = AfterPlainRun(16);
    ASSERT_NE(nRun16, SIZE_MAX);
    ASSERT_GT(audioStarts.size(), 10u);
    // Bytes without a sync byte between two packets: every frame held then
    // may have lost some.
    auto skipped = [this](size_t nAt) {
        Damage damage;
        damage.stream = testing::InsertPacket(m_stream, nAt, Bytes(50, 0x00));
        for (uint32_t uPid : kPids) {
            for (size_t n = nAt; n-- > 0;) {
                if (m_pesOf[n].first == uPid && m_pesOf[n].second != SIZE_MAX) {
                    damage.flagged.insert(m_pesOf[n]);
                    break;
                }
            }
        }
        return damage;
    };
    struct Case {
        const char* pName;
        std::function<Damage()> make;
    };
    const Case cases[] = {
        {"a packet in mid-PES lost", [&] { return Dropped(nMid); }},
        {"a PES's last packet lost", [&] { return Dropped(nLast); }},
        {"an audio PES's last packet lost", [&] { return Dropped(NextOnPid(audioStarts[5])); }},
        {"transport_error_indicator in mid-PES", [&] { return Errored(nMid); }},
        {"transport_error_indicator on a PES start", [&] { return Errored(audioStarts[7]); }},
        {"a packet duplicated in mid-PES", [&] { return Duplicated(nMid, false); }},
        {"a data packet duplicated in mid-PES", [&] { return Duplicated(MidPesPacket(3, 0x102), false); }},
        {"a PES's last packet duplicated", [&] { return Duplicated(nLast, false); }},
        // The counter has come round to the one its stream was last seen with.
        {"a packet duplicated 16 packets into its PES", [&] { return Duplicated(nRun16, false); }},
        {"an audio PES's last packet duplicated", [&] { return Duplicated(NextOnPid(audioStarts[6]), false); }},
        {"a PES start with its PCR duplicated, the PCR changed", [&] { return Duplicated(3, true); }},
        // Its PES header lies outside the frame's bytes: the repeat is told by both parts.
        {"an audio PES start duplicated", [&] { return Duplicated(audioStarts[8], false); }},
        {"a stream's first packet, all adaptation field, repeated",
         [&] {
             // Before the video's first packet (counter 0), with the counter before it.
             Bytes field(kTsPacket - 4, 0xFF);
             field[0] = static_cast<uint8_t>(field.size() - 1);  // adaptation_field_length: no payload byte
             field[1] = 0x00;
             Bytes packet = testing::MakeRawPacket(0x100, false, 3, field);
             packet[3] = static_cast<uint8_t>(packet[3] | 0x0F);
             return Damage{testing::InsertPacket(testing::InsertPacket(m_stream, 3, packet), 3, packet), {}, {}};
         }},
        {"bytes skipped between packets", [&] { return skipped(nMid + 1); }},
    };
    for (const Case& rCase : cases) {
        SCOPED_TRACE(rCase.pName);
        const Damage damage = rCase.make();
        ASSERT_FALSE(damage.stream.empty());
        for (const uint32_t nOptions : {uint32_t{KOVEX_OPT_PER_PID}, uint32_t{0}, uint32_t{KOVEX_OPT_HEALTH}}) {
            SCOPED_TRACE(nOptions);
            ParserRun run;
            ASSERT_NE(run.Extended(nOptions), nullptr);
            run.Feed(damage.stream, {1316});
            run.Flush();
            EXPECT_EQ(Check(run.frames, damage), "");
        }
        // The classic parser drops a duplicate too: the same bytes as the
        // extended parser with options 0, which delivers exactly its frames.
        ParserRun classic, extended;
        ASSERT_NE(classic.Classic(), nullptr);
        ASSERT_NE(extended.Extended(0), nullptr);
        classic.Feed(damage.stream, {1316});
        extended.Feed(damage.stream, {1316});
        classic.Flush();
        extended.Flush();
        ASSERT_EQ(classic.frames.size(), extended.frames.size());
        for (size_t i = 0; i < classic.frames.size(); ++i) EXPECT_TRUE(classic.frames[i].SameClassicView(extended.frames[i])) << i;
    }
}

// A muxer whose counter is stuck on one PID (the payload changes): each
// packet is a gap, none a duplicate, and every frame comes whole.
TEST_F(Discontinuity, AStuckCounterStillGivesEveryFrame) {
    Bytes stream = m_stream;
    for (size_t nOff = 0; nOff < stream.size(); nOff += kTsPacket) {
        if (testing::PidOf(stream.data() + nOff) == 0x101) stream[nOff + 3] = static_cast<uint8_t>(stream[nOff + 3] & 0xF0);
    }
    ParserRun run;
    ASSERT_NE(run.Extended(KOVEX_OPT_PER_PID), nullptr);
    run.Feed(stream, {188});
    run.Flush();
    const std::vector<RunFrame> audio = testing::FramesOfPid(run.frames, 0x101);
    const std::vector<testing::PidPacket>& rWant = m_golden.at(0x101).packets;
    ASSERT_EQ(audio.size(), rWant.size());
    for (size_t i = 0; i < audio.size(); ++i) {
        EXPECT_EQ(testing::Md5Hex(audio[i].bytes.data(), audio[i].bytes.size()), rWant[i].sMd5) << i;
        // The first PES's first packet has no counter before it; its second has.
        EXPECT_NE(audio[i].nFlags & KOVEX_FRAME_DISCONTINUITY, 0u) << i;
    }
    // The classic parser delivers them all too, but the last, held.
    ParserRun classic;
    ASSERT_NE(classic.Classic(), nullptr);
    classic.Feed(stream, {188});
    size_t nAudio = 0;
    for (const RunFrame& rFrame : classic.frames) nAudio += rFrame.nClass == KOVEX_STREAM_AUDIO ? 1 : 0;
    EXPECT_EQ(nAudio, rWant.size() - 1);
}

// Joined in mid-PES: the first frame of the PID is the rest of that PES,
// flagged KOVEX_FRAME_NO_START, with no time of its own; the next are whole.
TEST_F(Discontinuity, AStreamJoinedMidPesGivesAFrameWithoutStart) {
    const size_t nJoin = MidPesPacket(0);
    ASSERT_NE(nJoin, SIZE_MAX);
    // The tables, then the stream from mid-PES on.
    Bytes stream(m_stream.begin(), m_stream.begin() + 3 * kTsPacket);
    ASSERT_EQ(testing::PidOf(stream.data() + 2 * kTsPacket), 0x1000);
    stream.insert(stream.end(), m_stream.begin() + static_cast<long>(nJoin * kTsPacket), m_stream.end());
    Bytes rest;
    for (size_t n = nJoin; n < m_pesOf.size() && m_pesOf[n] == m_pesOf[nJoin]; ++n) {
        if (testing::PidOf(Packet(n)) != 0x100) continue;
        const Bytes payload = testing::PayloadOf(Packet(n));
        rest.insert(rest.end(), payload.begin(), payload.end());
    }
    for (const uint32_t nOptions : {uint32_t{KOVEX_OPT_PER_PID}, uint32_t{0}}) {
        ParserRun run;
        ASSERT_NE(run.Extended(nOptions), nullptr);
        run.Feed(stream, {1316});
        run.Flush();
        const std::vector<RunFrame> video = testing::FramesOfPid(run.frames, 0x100);
        const std::vector<testing::PidPacket>& rWant = m_golden.at(0x100).packets;
        const size_t nFirstWhole = m_pesOf[nJoin].second + 1;
        ASSERT_EQ(video.size(), rWant.size() - nFirstWhole + 1);
        EXPECT_EQ(video[0].bytes, rest);
        EXPECT_EQ(video[0].nFlags & (KOVEX_FRAME_NO_START | KOVEX_FRAME_CUT), uint32_t{KOVEX_FRAME_NO_START});
        EXPECT_EQ(video[0].llPts, KOVEX_NO_TIME);
        EXPECT_EQ(video[0].llDts, KOVEX_NO_TIME);
        for (size_t i = 1; i < video.size(); ++i) {
            EXPECT_EQ(video[i].nFlags & KOVEX_FRAME_NO_START, 0u) << i;
            EXPECT_EQ(testing::Md5Hex(video[i].bytes.data(), video[i].bytes.size()), rWant[nFirstWhole + i - 1].sMd5);
        }
    }
}

}  // namespace
}  // namespace kovex
