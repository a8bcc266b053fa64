// The C++ layer of an installed kovex, as another project builds it: reads
// the bundled sample in 4 KiB chunks through kovex::Demuxer and finish(), and
// checks the frames of each class against kovexdump's summary of the sample
// (which ends the stream the same way). Exits 0 when they match.
// Usage: consumer_cpp samples/h264_mp2_ac3.ts
#include <cstdio>
#include <exception>
#include <fstream>

#include "kovex.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SAMPLE\n", argv[0]);
        return 64;
    }
    // Every PES packet of the sample, the 3 held ones delivered by finish().
    const unsigned long aExpectedFrames[3] = {90, 18, 14};
    const unsigned long aExpectedBytes[3] = {58996, 48000, 36096};
    const char* const apszClass[3] = {"video", "audio", "data"};
    unsigned long aFrames[3] = {};
    unsigned long aBytes[3] = {};
    unsigned long nFromFinish = 0;
    try {
        kovex::Demuxer demuxer([&](const kovex::Frame& rFrame) {
            const int nClass = static_cast<int>(rFrame.stream_class());
            ++aFrames[nClass];
            aBytes[nClass] += rFrame.size();
            if (rFrame.from_finish()) ++nFromFinish;
        });
        std::ifstream file(argv[1], std::ios::binary);
        if (!file) {
            std::perror(argv[1]);
            return 1;
        }
        char chunk[4096];
        while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
            demuxer.feed(chunk, static_cast<std::size_t>(file.gcount()));
        }
        if (demuxer.finish() != 0) {
            std::fprintf(stderr, "the sample ends inside a packet\n");
            return 1;
        }
    } catch (const std::exception& rError) {
        std::fprintf(stderr, "kovex: %s\n", rError.what());
        return 1;
    }
    int nFailed = 0;
    std::printf("kovex %s, C++\n", KOVEX_VERSION_STRING);
    for (int i = 0; i < 3; ++i) {
        std::printf("%-6s %3lu frames %6lu bytes\n", apszClass[i], aFrames[i], aBytes[i]);
        if (aFrames[i] != aExpectedFrames[i] || aBytes[i] != aExpectedBytes[i]) {
            std::fprintf(stderr, "%s: expected %lu frames, %lu bytes\n", apszClass[i], aExpectedFrames[i],
                         aExpectedBytes[i]);
            nFailed = 1;
        }
    }
    if (nFromFinish != 3) {
        std::fprintf(stderr, "finish() delivered %lu frames, expected 3\n", nFromFinish);
        nFailed = 1;
    }
    return nFailed;
}
