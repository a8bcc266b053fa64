// The intake against a literal model of its rule (append every chunk, search the
// whole buffer from offset 0, cut it once at the end): same results, same
// packets, same bytes kept, for random streams, capacities and chunkings.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "demux/Intake.h"
#include "demux/TsConstants.h"

namespace kovex {
namespace {

using Bytes = std::vector<uint8_t>;

struct LiteralIntake {
    Bytes held;
    uint32_t nCapacity;

    IntakeResult Feed(const uint8_t* pData, uint32_t nLength, std::vector<Bytes>& rPackets) {
        if (held.size() + nLength > nCapacity) return kIntakeOverCapacity;
        held.insert(held.end(), pData, pData + nLength);
        const size_t nTotal = held.size();
        if (nTotal < kTsPacketSize) return kIntakeOk;
        size_t nOff = 0;
        for (;;) {
            size_t nPos = nOff;
            while (nPos < nTotal && held[nPos] != kTsSyncByte) ++nPos;
            if (nPos == nTotal) {
                held.clear();
                return kIntakeOk;
            }
            if (nTotal - nPos < kTsPacketSize) {
                held.erase(held.begin(), held.begin() + static_cast<long>(nPos));
                return kIntakeOk;
            }
            rPackets.emplace_back(held.begin() + static_cast<long>(nPos),
                                  held.begin() + static_cast<long>(nPos + kTsPacketSize));
            nOff = nPos + kTsPacketSize;
            if (nOff == nTotal) {
                held.clear();
                return kIntakeOk;
            }
        }
    }
};

bool Record(void* pContext, const uint8_t* pPacket) {
    static_cast<std::vector<Bytes>*>(pContext)->emplace_back(pPacket, pPacket + kTsPacketSize);
    return true;
}

// Packets with stray runs between them; some runs and payloads hold false sync bytes.
Bytes MakeStream(std::mt19937& rRandom) {
    Bytes stream;
    const uint32_t nPackets = 50 + rRandom() % 100;
    for (uint32_t n = 0; n < nPackets; ++n) {
        if (rRandom() % 3 == 0) {
            const uint32_t nStray = rRandom() % 400;
            for (uint32_t i = 0; i < nStray; ++i) {
                stream.push_back(rRandom() % 16 == 0 ? kTsSyncByte : static_cast<uint8_t>(rRandom()));
            }
        }
        stream.push_back(kTsSyncByte);
        for (uint32_t i = 1; i < kTsPacketSize; ++i) {
            stream.push_back(rRandom() % 64 == 0 ? kTsSyncByte : static_cast<uint8_t>(rRandom()));
        }
    }
    return stream;
}

TEST(IntakeDifferential, MatchesTheLiteralRule) {
    std::mt19937 random(7);
    for (int nRound = 0; nRound < 300; ++nRound) {
        SCOPED_TRACE(nRound);
        const Bytes stream = MakeStream(random);
        const uint32_t capacities[] = {0, 100, 187, 188, 200, 375, 376, 1000, 5000, UINT32_MAX};
        const uint32_t nCapacity = capacities[random() % 10];
        const uint32_t nMaxChunk = 1 + random() % (random() % 2 ? 400 : 6000);
        LiteralIntake model{{}, nCapacity};
        CABuffer buffer;
        std::vector<Bytes> expected, got;
        size_t nOff = 0;
        while (nOff < stream.size()) {
            const uint32_t nSize = static_cast<uint32_t>(
                std::min<size_t>(1 + random() % nMaxChunk, stream.size() - nOff));
            const IntakeResult eExpected = model.Feed(stream.data() + nOff, nSize, expected);
            // A copy that dies with the call, as the caller's memory may.
            Bytes chunk(stream.begin() + static_cast<long>(nOff),
                        stream.begin() + static_cast<long>(nOff + nSize));
            const IntakeResult eGot = FeedIntake(buffer, nCapacity, chunk.data(), nSize, &Record, &got);
            std::memset(chunk.data(), 0, chunk.size());
            ASSERT_EQ(eGot, eExpected) << "at " << nOff;
            ASSERT_EQ(Bytes(buffer.m_pData, buffer.m_pData + buffer.m_nLength), model.held) << "at " << nOff;
            // A refused chunk is offered again in smaller pieces, or skipped.
            if (eGot == kIntakeOverCapacity && nSize > 1 && random() % 2) continue;
            nOff += nSize;
        }
        ASSERT_EQ(got, expected);
    }
}

}  // namespace
}  // namespace kovex
