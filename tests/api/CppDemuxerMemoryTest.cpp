// kovex.hpp when memory runs out, with the failing test heap and object
// allocator: std::bad_alloc, nothing changed, and fed again the stream still
// gives exactly ffprobe's PES packets.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "kovex.hpp"
#include "support/DemuxerRecorder.h"
#include "support/TestHeap.h"

namespace kovex {
namespace {

TEST(CppDemuxerMemoryTest, OutOfMemoryLosesNothing) {
    const std::vector<uint8_t> stream = testing::ReadTestFile("av_h264_mp2_ac3.ts");
    ASSERT_FALSE(stream.empty()) << testing::TestDataPath("av_h264_mp2_ac3.ts");
    const auto golden = testing::ReadGoldenFrames("av_h264_mp2_ac3.golden");
    enum class Where { FirstChunk, HeldPacket, FinishParser };
    struct Case {
        const char* pName;
        Where eWhere;
    };
    const Case cases[] = {
        {"the parser's first chunk", Where::FirstChunk},
        {"the first feed after bytes were held back", Where::HeldPacket},
        {"the next stream's parser in finish()", Where::FinishParser},
    };
    for (const Case& rCase : cases) {
        SCOPED_TRACE(rCase.pName);
        std::vector<testing::DeliveredFrame> frames;
        Demuxer demuxer([&frames](const Frame& rFrame) { frames.push_back(testing::Copy(rFrame)); });
        size_t nOff = rCase.eWhere == Where::HeldPacket ? 100 : 0;
        demuxer.feed(stream.data(), nOff);
        if (rCase.eWhere == Where::FinishParser) {
            demuxer.feed(stream.data(), stream.size());
            nOff = stream.size();
            bool bThrown = false;
            try {
                testing::ScopedHeapFailure heap(0);
                testing::FailObjectAllocationsAfter(0);
                demuxer.finish();
            } catch (const std::bad_alloc&) {
                bThrown = true;
            }
            testing::ResetObjectAllocatorFailures();
            EXPECT_TRUE(bThrown);
            EXPECT_EQ(frames.size(), golden[0].size() + golden[1].size() + golden[2].size() - 3);
        } else {
            bool bThrown = false;
            try {
                testing::ScopedHeapFailure heap(0);
                demuxer.feed(stream.data() + nOff, stream.size() - nOff);
            } catch (const std::bad_alloc&) {
                bThrown = true;
            }
            EXPECT_TRUE(bThrown);
            EXPECT_TRUE(frames.empty());
            // What was not taken is fed again.
            nOff += demuxer.taken();
            demuxer.feed(stream.data() + nOff, stream.size() - nOff);
        }
        demuxer.finish();
        EXPECT_EQ(testing::CompareWithGolden(frames, golden), "");
    }
}

TEST(CppDemuxerMemoryTest, ParserThatCannotBeCreatedThrows) {
    // The first allocation is the Demuxer's own state, the second the parser.
    bool bThrown = false;
    try {
        testing::FailObjectAllocationsAfter(1);
        Demuxer demuxer([](const Frame&) {});
    } catch (const std::bad_alloc&) {
        bThrown = true;
    }
    testing::ResetObjectAllocatorFailures();
    EXPECT_TRUE(bThrown);
}

}  // namespace
}  // namespace kovex
