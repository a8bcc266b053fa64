// The search for start-code prefixes (00 00 01) in video bytes, used by the
// parameter probe on every delivered video frame. Reads only the bytes it is
// told lie in the buffer.
#pragma once

#include <cstdint>

namespace kovex {

// The first i in [nFrom, nEnd) with pData[i..i+2] = 00 00 01, or nEnd when
// there is none. The caller guarantees that pData[0 .. nEnd + 2) are readable.
int32_t FindStartCodePrefix(const uint8_t* pData, int32_t nFrom, int32_t nEnd);

}  // namespace kovex
