// Compiled with -std=c++17 -Wall -Wextra -Werror -pedantic: kovex.hpp is usable
// from a strict C++17 host. Demultiplexes the test stream the way the README's
// example does; exits 0 when every PES packet came out (75 + 125 + 94).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kovex.hpp"

int main() {
    const char* pDir = std::getenv("KOVEX_TEST_DATA");
    const std::string sPath = std::string(pDir != nullptr ? pDir : "tests/data") + "/av_h264_mp2_ac3.ts";
    std::FILE* pFile = std::fopen(sPath.c_str(), "rb");
    if (pFile == nullptr) return 2;

    std::size_t nFrames[3] = {0, 0, 0};
    std::size_t nFromFinish = 0;
    kovex::Demuxer demuxer([&](const kovex::Frame& rFrame) {
        ++nFrames[static_cast<int>(rFrame.stream_class())];
        if (rFrame.from_finish()) ++nFromFinish;
    });
    std::vector<unsigned char> chunk(65536);
    std::size_t n = 0;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), pFile)) > 0) demuxer.feed(chunk.data(), n);
    std::fclose(pFile);
    demuxer.finish();
    return nFrames[0] == 75 && nFrames[1] == 125 && nFrames[2] == 94 && nFromFinish == 3 ? 0 : 1;
}
