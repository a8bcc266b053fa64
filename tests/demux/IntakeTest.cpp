/*
 * Tests how FeedIntake turns arbitrary chunks of bytes into 188-byte packets. Each test feeds
 * chunks into a CABuffer, which carries unfinished bytes from one call to the next, and a sink
 * callback receives the packets found. The expected results, packets and leftover bytes are then
 * compared. Besides synchronisation, the tests cover the capacity limit, independence from chunk
 * sizes, a sink that stops early and a failed allocation.
 */
#include "demux/Intake.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "demux/TsConstants.h"
#include "support/TestHeap.h"

namespace kovex {
namespace {

using Bytes = std::vector<uint8_t>;

struct Recorder {
    std::vector<Bytes> packets;
    // pContext must point to a Recorder. The bytes are copied, so the record does not rely on
    // pPacket staying valid after the call, and returning true asks for further packets.
    static bool Sink(void* pContext, const uint8_t* pPacket) {
        static_cast<Recorder*>(pContext)->packets.emplace_back(pPacket, pPacket + kTsPacketSize);
        return true;
    }
};

// A packet whose bytes after the sync byte hold no 0x47 and tell it apart.
Bytes Packet(uint8_t uTag) {
    // A tag equal to the sync byte is replaced by 0x48, so position 0 holds the only 0x47.
    // Searching from inside such a packet can therefore never lock on to its payload.
    Bytes packet(kTsPacketSize, uTag == kTsSyncByte ? 0x48 : uTag);
    packet[0] = kTsSyncByte;
    packet[1] = static_cast<uint8_t>(packet.size());
    return packet;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& rPart : parts) all.insert(all.end(), rPart.begin(), rPart.end());
    return all;
}

// The default value is not the sync byte, so a run of it can never start a packet.
Bytes Stray(uint32_t nCount, uint8_t uValue = 0x11) { return Bytes(nCount, uValue); }

// The packets are those of all chunks together, while the leftover bytes are compared only after
// the last chunk.
struct IntakeCase {
    const char* pName;
    std::vector<Bytes> chunks;
    uint32_t nCapacity;
    std::vector<IntakeResult> results;  // one per chunk
    std::vector<Bytes> packets;         // handed on, in order
    Bytes left;                         // buffered afterwards
};

// A search starts only once 188 bytes are held: 100 stray bytes stay buffered, but 400 are
// searched and dropped. In the overlapping case the false packet takes 1 + 10 + 177 bytes, so the
// last 11 bytes of the first real packet are skipped before the second is found. Capacity counts
// held plus new bytes: 100 + 100 exceeds 199, so the second chunk is refused whole and the first
// stays.
TEST(Intake, SynchronisesOnTheSyncByte) {
    const Bytes a = Packet(1), b = Packet(2), c = Packet(3);
    // One sync byte plus 187 others is exactly a packet long, so the real packet behind it is
    // still found intact.
    const Bytes falseStart = Concat({Bytes{kTsSyncByte}, Stray(187, 0x22)});
    const uint32_t kBig = 1u << 20;
    const IntakeCase cases[] = {
        {"aligned packets", {Concat({a, b, c})}, kBig, {kIntakeOk}, {a, b, c}, {}},
        {"stray bytes first", {Concat({Stray(50), a, b})}, kBig, {kIntakeOk}, {a, b}, {}},
        {"short first chunk stays", {Stray(100)}, kBig, {kIntakeOk}, {}, Stray(100)},
        {"short chunk completed",
         {Bytes(a.begin(), a.begin() + 100), Bytes(a.begin() + 100, a.end())},
         kBig, {kIntakeOk, kIntakeOk}, {a}, {}},
        {"tail with sync byte kept", {Concat({a, Bytes(b.begin(), b.begin() + 50)})}, kBig,
         {kIntakeOk}, {a}, Bytes(b.begin(), b.begin() + 50)},
        {"tail without sync byte dropped", {Concat({a, Stray(50)})}, kBig, {kIntakeOk}, {a}, {}},
        {"no sync byte at all", {Stray(400)}, kBig, {kIntakeOk}, {}, {}},
        {"false start taken as a packet", {Concat({Stray(3), falseStart, a})}, kBig,
         {kIntakeOk}, {falseStart, a}, {}},
        {"false start overlapping a packet loses it",
         {Concat({Bytes{kTsSyncByte}, Stray(10), a, b})}, kBig, {kIntakeOk},
         {Concat({Bytes{kTsSyncByte}, Stray(10), Bytes(a.begin(), a.begin() + 177)}), b}, {}},
        {"late false start kept as partial", {Concat({a, Stray(20), Bytes{kTsSyncByte}, Stray(5)})},
         kBig, {kIntakeOk}, {a}, Concat({Bytes{kTsSyncByte}, Stray(5)})},
        {"one byte completes a partial",
         {Concat({a, Bytes(b.begin(), b.end() - 1)}), Bytes{b.back()}}, kBig,
         {kIntakeOk, kIntakeOk}, {a, b}, {}},
        {"over capacity refused", {Stray(100), Stray(100)}, 199, {kIntakeOk, kIntakeOverCapacity},
         {}, Stray(100)},
        {"capacity zero", {Bytes{kTsSyncByte}}, 0, {kIntakeOverCapacity}, {}, {}},
        {"filled exactly to capacity", {Bytes(a.begin(), a.begin() + 100), Bytes(a.begin() + 100, a.end())},
         188, {kIntakeOk, kIntakeOk}, {a}, {}},
        {"capacity below a packet", {Bytes(a.begin(), a.begin() + 187), Bytes{a.back()}}, 187,
         {kIntakeOk, kIntakeOverCapacity}, {}, Bytes(a.begin(), a.begin() + 187)},
    };
    for (const IntakeCase& rCase : cases) {
        SCOPED_TRACE(rCase.pName);
        CABuffer buffer;
        Recorder recorder;
        // Must hold before the loop, which indexes the results by chunk number.
        ASSERT_EQ(rCase.chunks.size(), rCase.results.size());
        for (size_t i = 0; i < rCase.chunks.size(); ++i) {
            const Bytes& rChunk = rCase.chunks[i];
            EXPECT_EQ(FeedIntake(buffer, rCase.nCapacity, rChunk.data(),
                                 static_cast<uint32_t>(rChunk.size()), &Recorder::Sink, &recorder),
                      rCase.results[i]);
        }
        EXPECT_EQ(recorder.packets, rCase.packets);
        EXPECT_EQ(Bytes(buffer.m_pData, buffer.m_pData + buffer.m_nLength), rCase.left);
        // A full 188 bytes starting at a sync byte would have been handed on, so what remains is
        // always shorter than a packet.
        EXPECT_LT(buffer.m_nLength, kTsPacketSize);
    }
}

// Packets interleaved with stray runs, some of which hold false sync bytes.
Bytes RandomStream(std::mt19937& rRandom, uint32_t nPackets) {
    Bytes stream;
    std::uniform_int_distribution<int> byteDist(0, 255);
    for (uint32_t n = 0; n < nPackets; ++n) {
        if (rRandom() % 4 == 0) {
            const uint32_t nStray = rRandom() % 300;
            for (uint32_t i = 0; i < nStray; ++i) stream.push_back(static_cast<uint8_t>(byteDist(rRandom)));
        }
        Bytes packet(kTsPacketSize);
        // Payload bytes are fully random, so they may contain 0x47 too. After a false start in a
        // stray run, the search can resume inside a real packet and lock on to such a byte.
        for (uint8_t& rByte : packet) rByte = static_cast<uint8_t>(byteDist(rRandom));
        packet[0] = kTsSyncByte;
        stream.insert(stream.end(), packet.begin(), packet.end());
    }
    return stream;
}

// Sizes are reused in a cycle until the stream ends, and the last chunk is cut to what is left.
// The list must not be empty, and at least one size must be above zero or the loop would never
// advance. The capacity of UINT32_MAX keeps refusals out of the comparison.
std::vector<Bytes> FeedInChunks(const Bytes& rStream, const std::vector<uint32_t>& rSizes) {
    CABuffer buffer;
    Recorder recorder;
    size_t nOff = 0;
    for (size_t i = 0; nOff < rStream.size(); ++i) {
        const uint32_t nSize = static_cast<uint32_t>(
            std::min<size_t>(rSizes[i % rSizes.size()], rStream.size() - nOff));
        EXPECT_EQ(FeedIntake(buffer, UINT32_MAX, rStream.data() + nOff, nSize, &Recorder::Sink,
                             &recorder),
                  kIntakeOk);
        nOff += nSize;
    }
    return recorder.packets;
}

TEST(Intake, AnyChunkingHandsOnTheSamePackets) {
    std::mt19937 random(20261222);
    const Bytes stream = RandomStream(random, 400);
    // Feeding the stream in one piece gives the reference that the other chunkings must match.
    const std::vector<Bytes> whole = FeedInChunks(stream, {static_cast<uint32_t>(stream.size())});
    // False starts can swallow real packets, so the count need not reach 400. The bound keeps the
    // comparison from passing on a nearly empty result.
    ASSERT_GT(whole.size(), 300u);
    std::vector<uint32_t> randomSizes;
    for (int i = 0; i < 200; ++i) randomSizes.push_back(1 + random() % 1000);
    // Single bytes force a partial packet to be carried over call after call, 187 and 189 shift
    // the chunk edges by one byte per packet, and 1316 is seven whole packets.
    const std::vector<std::vector<uint32_t>> chunkings = {{1}, {187}, {188}, {189}, {1316},
                                                          randomSizes};
    for (const std::vector<uint32_t>& rSizes : chunkings) {
        SCOPED_TRACE(rSizes.size() == 1 ? std::to_string(rSizes[0]) : "random");
        EXPECT_EQ(FeedInChunks(stream, rSizes), whole);
    }
}

TEST(Intake, StopsHandingOnWhenTheSinkSaysSo) {
    const Bytes stream = Concat({Packet(1), Packet(2), Packet(3)});
    CABuffer buffer;
    int nCalls = 0;
    auto sink = [](void* pContext, const uint8_t*) {
        // The first call gives 1 < 2 and goes on; the second gives 2 < 2, which is false, so the
        // third packet is never offered. The feed still reports kIntakeOk.
        return ++*static_cast<int*>(pContext) < 2;
    };
    EXPECT_EQ(FeedIntake(buffer, 1000, stream.data(), static_cast<uint32_t>(stream.size()), sink,
                         &nCalls),
              kIntakeOk);
    EXPECT_EQ(nCalls, 2);
}

TEST(Intake, HeapFailureTakesNothingIn) {
    const Bytes a = Packet(1);
    CABuffer buffer;
    Recorder recorder;
    {
        // Lives only in this inner block, so the second feed below runs after it has been
        // destroyed.
        testing::ScopedHeapFailure failing(0);
        EXPECT_EQ(FeedIntake(buffer, 1000, a.data(), 188, &Recorder::Sink, &recorder),
                  kIntakeNoMemory);
    }
    // A failed feed must leave no bytes behind, otherwise offering the chunk again would duplicate
    // them.
    EXPECT_EQ(buffer.m_nLength, 0u);
    EXPECT_TRUE(recorder.packets.empty());
    // The same chunk offered again is taken in.
    EXPECT_EQ(FeedIntake(buffer, 1000, a.data(), 188, &Recorder::Sink, &recorder), kIntakeOk);
    // Exactly one copy of the packet proves that the failed attempt neither handed it on nor
    // stored part of it.
    EXPECT_EQ(recorder.packets, std::vector<Bytes>{a});
}

}  // namespace
}  // namespace kovex
