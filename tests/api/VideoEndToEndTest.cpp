// Real transport streams written by ffmpeg (tests/data/video, README.md there), demultiplexed
// through the public API: each delivered video record carries the picture size and frame rate
// ffprobe reports when its frame holds a sequence header, and "size unknown" with the default
// rate of 25 otherwise.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "kovex.h"
#include "support/FrameRecorder.h"
#include "support/TestData.h"

namespace {

constexpr int32_t kDefaultFrameRate = 25;

struct Expected {
    int32_t nWidth = 0, nHeight = 0, nFrameRate = 0;
    std::vector<bool> hasHeader;  // per PES packet of the video PID, the last one included
};

// "stream <width> <height> <rate>" and "frame <0|1>" lines; '#' starts a comment line.
Expected ParseExpected(const std::string& rText) {
    Expected expected;
    std::istringstream lines(rText);
    std::string sLine;
    while (std::getline(lines, sLine)) {
        if (sLine.empty() || sLine[0] == '#') continue;
        std::istringstream words(sLine);
        std::string sKind;
        words >> sKind;
        if (sKind == "stream") {
            words >> expected.nWidth >> expected.nHeight >> expected.nFrameRate;
        } else if (sKind == "frame") {
            int nMark = 0;
            words >> nMark;
            expected.hasHeader.push_back(nMark != 0);
        }
    }
    return expected;
}

struct StreamCase {
    const char* pStream;
    const char* pExpected;
    int32_t nCodec;
};

TEST(VideoEndToEnd, RecordsCarryTheSequenceHeaderParameters) {
    const StreamCase cases[] = {
        {"video/h264_854x480_30000_1001.ts", "video/h264_854x480_30000_1001.expected", KOVEX_CODEC_H264},
        {"video/mpeg4_352x288_15.ts", "video/mpeg4_352x288_15.expected", KOVEX_CODEC_MPEG4},
    };
    // Whole, packet by packet, and cut inside packets and headers.
    const std::vector<std::vector<uint32_t>> chunkings = {{1u << 20}, {188}, {1, 187, 1000, 7}};
    for (const StreamCase& rCase : cases) {
        SCOPED_TRACE(rCase.pStream);
        const std::vector<uint8_t> stream = kovex::testing::ReadTestFile(rCase.pStream);
        ASSERT_FALSE(stream.empty());
        ASSERT_EQ(stream.size() % 188, 0u);
        std::vector<uint8_t> text = kovex::testing::ReadTestFile(rCase.pExpected);
        const Expected expected = ParseExpected(std::string(text.begin(), text.end()));
        ASSERT_GT(expected.nWidth, 0);
        ASSERT_GE(expected.hasHeader.size(), 2u);

        std::vector<KOVEX_VIDEO_FRAME> firstRun;
        for (const std::vector<uint32_t>& rChunks : chunkings) {
            SCOPED_TRACE(::testing::Message() << "first chunk " << rChunks[0]);
            std::vector<KOVEX_VIDEO_FRAME> videos;
            for (const kovex::testing::RecordedFrame& rFrame : kovex::testing::Demux(stream, rChunks)) {
                if (rFrame.nStreamClass == KOVEX_STREAM_VIDEO) videos.push_back(rFrame.video);
            }
            // The last PES packet stays held: nothing follows it.
            ASSERT_EQ(videos.size(), expected.hasHeader.size() - 1);
            int nWithHeader = 0;
            for (size_t i = 0; i < videos.size(); ++i) {
                SCOPED_TRACE(::testing::Message() << "video frame " << i);
                const KOVEX_VIDEO_FRAME& rVideo = videos[i];
                EXPECT_EQ(rVideo.nCodec, rCase.nCodec);
                if (expected.hasHeader[i]) {
                    ++nWithHeader;
                    EXPECT_EQ(rVideo.nSizeUnknown, 0);
                    EXPECT_EQ(rVideo.nWidth, expected.nWidth);
                    EXPECT_EQ(rVideo.nHeight, expected.nHeight);
                    EXPECT_EQ(rVideo.nFrameRate, expected.nFrameRate);
                } else {
                    EXPECT_EQ(rVideo.nSizeUnknown, 1);
                    EXPECT_EQ(rVideo.nWidth, 0);
                    EXPECT_EQ(rVideo.nHeight, 0);
                    EXPECT_EQ(rVideo.nFrameRate, kDefaultFrameRate);
                }
                if (!firstRun.empty()) {
                    EXPECT_EQ(rVideo.nLength, firstRun[i].nLength);
                    EXPECT_EQ(rVideo.llTimestamp, firstRun[i].llTimestamp);
                }
            }
            EXPECT_GE(nWithHeader, 2);
            if (firstRun.empty()) firstRun = videos;
        }
    }
}

}  // namespace
