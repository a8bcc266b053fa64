// Real encoder output: the first frame of streams made with ffmpeg (libx264 and the mpeg4
// encoder); tests/data/video/README.md gives the commands and ffprobe's values.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/TestData.h"
#include "video/VideoParameterProbe.h"

namespace kovex {
namespace {

struct FixtureCase {
    const char* pFile;
    int32_t nResult, nWidth, nHeight, nFrameRate;  // frame rate: ffprobe's r_frame_rate, rounded
};

// Every x264 SPS here writes num_units_in_tick with an emulation-prevention byte
// (00 00 03 00 01, or 00 00 03 03 E9 for 1001).
TEST(EncoderFixtures, ProbeGivesWhatFfprobeReports) {
    const FixtureCase cases[] = {
        {"video/h264_1920x1080_25.h264", 1, 1920, 1080, 25},        // High, crop 1088 to 1080
        {"video/h264_1280x720_50.h264", 1, 1280, 720, 50},          // Main
        {"video/h264_640x360_30000_1001.h264", 1, 640, 360, 30},    // Constrained Baseline
        {"video/h264_854x480_25.h264", 1, 854, 480, 25},            // High, crop 864 to 854
        {"video/h264_1920x1080_25_mbaff.h264", 1, 1920, 1080, 25},  // High, MBAFF
        {"video/h264_1920x1080_25_422.h264", 1, 1920, 1080, 25},    // High 4:2:2
        {"video/h264_1920x1080_25_444.h264", 1, 1920, 1080, 25},    // High 4:4:4 Predictive
        {"video/mpeg4_352x288_25.m4v", 0, 352, 288, 25},            // Simple Profile
    };
    for (const FixtureCase& rCase : cases) {
        SCOPED_TRACE(rCase.pFile);
        const std::vector<uint8_t> frame = testing::ReadTestFile(rCase.pFile);
        ASSERT_GT(frame.size(), 64u);
        int32_t nWidth = 0, nHeight = 0, nFrameRate = 0;
        EXPECT_EQ(ProbeVideoParameters(frame.data(), static_cast<int32_t>(frame.size()), &nWidth,
                                       &nHeight, &nFrameRate),
                  rCase.nResult);
        EXPECT_EQ(nWidth, rCase.nWidth);
        EXPECT_EQ(nHeight, rCase.nHeight);
        EXPECT_EQ(nFrameRate, rCase.nFrameRate);
    }
}

}  // namespace
}  // namespace kovex
