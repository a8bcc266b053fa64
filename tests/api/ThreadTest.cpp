// Parsers on threads: eight threads, each with its own parser, demultiplex the
// same real stream at the same time in different chunkings, and every one
// delivers the frame sequence that a single parser delivers alone. Built as
// its own binary so that the ThreadSanitizer build can run it by itself.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kovex.h"
#include "support/Md5.h"
#include "support/TestData.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kThreadCount = 8;
// Each thread creates, feeds and destroys this many parsers in turn, so that
// creation and destruction overlap with other threads' feeding too.
constexpr int kRounds = 4;

// One callback: its class, the digest of its bytes and every record field
// after pData.
struct Frame {
    int32_t nStreamClass = -1;
    std::string sMd5;
    std::vector<uint64_t> fields;
    bool operator==(const Frame& r) const {
        return nStreamClass == r.nStreamClass && sMd5 == r.sMd5 && fields == r.fields;
    }
};

struct Sink {
    KOVEX_HANDLE hParser = nullptr;
    std::vector<Frame> frames;
    size_t nForeignCalls = 0;  // callbacks that named another parser
};

uint64_t Reserved(const uint8_t (&rBytes)[8]) {
    uint64_t llValue = 0;
    std::memcpy(&llValue, rBytes, sizeof llValue);
    return llValue;
}

Frame Describe(int32_t nStreamClass, const void* pFrameInfo) {
    Frame frame;
    frame.nStreamClass = nStreamClass;
    if (nStreamClass == KOVEX_STREAM_VIDEO) {
        const auto& r = *static_cast<const KOVEX_VIDEO_FRAME*>(pFrameInfo);
        frame.sMd5 = kovex::testing::Md5Hex(r.pData, r.nLength);
        frame.fields = {r.nLength, uint64_t(r.nSizeUnknown), uint64_t(r.nCodec), uint64_t(r.nWidth),
                        uint64_t(r.nHeight), uint64_t(r.nFrameRate), uint64_t(r.nReserved1),
                        r.llTimestamp, Reserved(r.nReserved2)};
    } else if (nStreamClass == KOVEX_STREAM_AUDIO) {
        const auto& r = *static_cast<const KOVEX_AUDIO_FRAME*>(pFrameInfo);
        frame.sMd5 = kovex::testing::Md5Hex(r.pData, r.nLength);
        frame.fields = {r.nLength, uint64_t(r.nLayerFlag), uint64_t(r.nChannels), uint64_t(r.nBitsPerSample),
                        uint64_t(r.nSampleRate), r.llTimestamp, Reserved(r.nReserved2)};
    } else {
        const auto& r = *static_cast<const KOVEX_DATA_FRAME*>(pFrameInfo);
        frame.sMd5 = kovex::testing::Md5Hex(r.pData, r.nLength);
        frame.fields = {r.nLength, r.llTimestamp};
    }
    return frame;
}

void KOVEX_CALLBACK OnFrame(KOVEX_HANDLE hParser, int32_t nStreamClass, void* pFrameInfo, uintptr_t dwUser,
                            int32_t) {
    Sink& rSink = *reinterpret_cast<Sink*>(dwUser);
    if (hParser != rSink.hParser) ++rSink.nForeignCalls;
    rSink.frames.push_back(Describe(nStreamClass, pFrameInfo));
}
// Feeds rStream to a new parser in chunks of the given sizes, cycled.
Sink Demux(const Bytes& rStream, const std::vector<uint32_t>& rChunks, size_t& rRefused) {
    Sink sink;
    KOVEX_CREATE_PARAM param{};
    param.nInputCapacity = UINT32_MAX;
    param.pfnCallback = &OnFrame;
    param.dwUser = reinterpret_cast<uintptr_t>(&sink);
    sink.hParser = KOVEX_CreateParser(&param);
    if (sink.hParser == nullptr) return sink;
    size_t nOff = 0;
    for (size_t i = 0; nOff < rStream.size(); ++i) {
        uint32_t nSize = rChunks[i % rChunks.size()];
        if (nSize > rStream.size() - nOff) nSize = static_cast<uint32_t>(rStream.size() - nOff);
        if (KOVEX_InputStreamData(sink.hParser, rStream.data() + nOff, nSize) != KOVEX_OK) ++rRefused;
        nOff += nSize;
    }
    KOVEX_DestoryParser(sink.hParser);
    return sink;
}

TEST(Threads, EightParsersAtOnceDeliverTheSameFrames) {
    const Bytes stream = kovex::testing::ReadTestFile("av_h264_mp2_ac3.ts");
    ASSERT_FALSE(stream.empty()) << kovex::testing::TestDataPath("av_h264_mp2_ac3.ts");
    size_t nRefused = 0;
    const Sink alone = Demux(stream, {188}, nRefused);
    ASSERT_EQ(nRefused, 0u);
    ASSERT_GT(alone.frames.size(), 200u);

    // One chunking per thread: single bytes, whole packets, cuts inside
    // packets, large blocks, and a mix.
    const std::vector<uint32_t> chunkings[kThreadCount] = {
        {1}, {188}, {187, 189}, {7, 4093}, {65536}, {188 * 7}, {1000, 3, 188 * 3 + 5}, {186496},
    };

    struct Result {
        std::vector<Sink> rounds;
        size_t nRefused = 0;
    };
    std::vector<Result> results(kThreadCount);
    std::atomic<int> nReady{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreadCount; ++t) {
        threads.emplace_back([&, t] {
            // All threads start feeding together.
            ++nReady;
            while (nReady.load() < kThreadCount) std::this_thread::yield();
            for (int nRound = 0; nRound < kRounds; ++nRound) {
                results[t].rounds.push_back(Demux(stream, chunkings[t], results[t].nRefused));
            }
        });
    }
    for (std::thread& rThread : threads) rThread.join();

    for (int t = 0; t < kThreadCount; ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        EXPECT_EQ(results[t].nRefused, 0u);
        for (const Sink& rRound : results[t].rounds) {
            EXPECT_NE(rRound.hParser, nullptr);
            EXPECT_EQ(rRound.nForeignCalls, 0u);
            ASSERT_EQ(rRound.frames.size(), alone.frames.size());
            for (size_t i = 0; i < alone.frames.size(); ++i) {
                ASSERT_TRUE(rRound.frames[i] == alone.frames[i]) << "frame " << i;
            }
        }
    }
}

}  // namespace
