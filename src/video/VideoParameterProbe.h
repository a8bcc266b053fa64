// The video parameter probe: finds the first sequence header in a video frame that gives the
// picture size and frame rate. Called by frame delivery for every video frame; never reads
// outside the nLength bytes at pData.
#pragma once

#include <cstdint>

namespace kovex {

enum VideoProbeResult : int32_t {
    kVideoProbeNothing = -1,  // too short, a null pointer, or no header gave parameters
    kVideoProbeMpeg4 = 0,     // a visual object sequence led to a rectangular VOL header
    kVideoProbeH264 = 1,      // an H.264 sequence parameter set was read
};

// pData: the frame's nLength bytes; a frame of 64 bytes or less is not scanned.
// pWidth, pHeight: pixels; either may be null, and then nothing is done. pFrameRate: frames
// per second; must not be null. Only what an inspection finds is written: after a header gave
// parameters, a width or height of 0 or less, or above 65535, is reported as 0 (unknown).
// The frame rate is whatever the header gave, 0 included: the caller applies its default.
// A failed MPEG-4 Visual inspection may already have written the frame rate.
int32_t ProbeVideoParameters(const uint8_t* pData, int32_t nLength, int32_t* pWidth,
                             int32_t* pHeight, int32_t* pFrameRate);

// The same, for a frame known to hold no start code that the probe inspects
// (a visual object sequence or an H.264 sequence parameter set) at a position
// below nFrom: the scan begins at nFrom, with the same result and the same
// outputs as a scan from 0.
int32_t ProbeVideoParametersFrom(const uint8_t* pData, int32_t nLength, uint32_t nFrom, int32_t* pWidth,
                                 int32_t* pHeight, int32_t* pFrameRate);

// The first i in [nFrom, nEnd) where pData[i..i+3] is a start code that the
// probe inspects, or nEnd when there is none. pData[0 .. nEnd + 3) must be
// readable. Lets the bytes of a frame be searched as they arrive.
uint32_t FindInspectedStartCode(const uint8_t* pData, uint32_t nFrom, uint32_t nEnd);

}  // namespace kovex
