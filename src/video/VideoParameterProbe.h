// The video parameter probe: finds a sequence header in a video frame and reads
// the picture size and frame rate from it. Called by frame delivery.
#pragma once

#include <cstdint>

namespace kovex {

// Returns 0 or 1 when a sequence header gave parameters, else -1.
int32_t ProbeVideoParameters(const uint8_t* pData, int32_t nLength, int32_t* pWidth,
                             int32_t* pHeight, int32_t* pFrameRate);

}  // namespace kovex
