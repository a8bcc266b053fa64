// The frame lines of a golden file (tests/data/av_h264_mp2_ac3.golden): every
// PES packet ffprobe reads in the stream, per class.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestData.h"

namespace kovex::testing {

struct GoldenFrame {
    uint32_t nSize = 0;
    std::string sMd5;
    uint64_t llPts = 0;
    uint64_t llMs = 0;
};

// Per class (0 to 2), the "frame <class> <size> <md5> <PTS> <ms>" lines in
// order; other lines are passed over. Every class empty when the file is
// missing or a frame line is malformed.
inline std::vector<std::vector<GoldenFrame>> ReadGoldenFrames(const std::string& rName) {
    const std::vector<uint8_t> text = ReadTestFile(rName);
    std::vector<std::vector<GoldenFrame>> frames(3);
    std::istringstream lines(std::string(text.begin(), text.end()));
    std::string sLine;
    while (std::getline(lines, sLine)) {
        std::istringstream words(sLine);
        std::string sKind;
        int nClass = -1;
        words >> sKind >> nClass;
        if (sKind != "frame") continue;
        GoldenFrame frame;
        words >> frame.nSize >> frame.sMd5 >> frame.llPts >> frame.llMs;
        if (!words || nClass < 0 || nClass > 2) return std::vector<std::vector<GoldenFrame>>(3);
        frames[static_cast<size_t>(nClass)].push_back(frame);
    }
    return frames;
}

}  // namespace kovex::testing
