// A synthetic stream of one program with one H.264 PID that carries a single
// large video PES (a 4K all-intra frame's size and more) followed by the start
// of an empty PES, which makes a parser deliver the large one.
#pragma once

#include <cstdint>
#include <vector>

#include "FixtureStream.h"

namespace kovex::bench {

struct LargeFrameStream {
    std::vector<uint8_t> bytes;   // PAT, PMT, the PES packets, the closing packet
    uint32_t nFrameBytes = 0;     // PES payload, the frame a parser delivers
    std::vector<PayloadPiece> pieces;  // that payload, packet by packet
};

// nFrameBytes of PES payload: an access unit delimiter, an SPS and PPS of a
// 3840x2160 picture (or, without bParameterSets, a delimiter alone, so that a
// probe for the SPS finds none), then one IDR slice of pseudo-random bytes
// holding no start code.
LargeFrameStream MakeLargeFrameStream(uint32_t nFrameBytes, bool bParameterSets);

}  // namespace kovex::bench
