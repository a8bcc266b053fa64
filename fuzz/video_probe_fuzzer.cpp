// The video parameter probe alone, on an exact-size heap copy of the input
// (a whole video frame), so that a read one byte past the end is caught.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "FuzzCheck.h"
#include "video/VideoParameterProbe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize > (1u << 20)) return 0;
    constexpr int32_t kUntouched = -12345;
    std::unique_ptr<uint8_t[]> frame(new uint8_t[nSize]);
    if (nSize > 0) std::memcpy(frame.get(), pData, nSize);
    const int32_t nLength = static_cast<int32_t>(nSize);

    int32_t nWidth = kUntouched, nHeight = kUntouched, nFrameRate = kUntouched;
    const int32_t nResult = kovex::ProbeVideoParameters(frame.get(), nLength, &nWidth, &nHeight, &nFrameRate);
    KOVEX_FUZZ_CHECK(nResult == kovex::kVideoProbeNothing || nResult == kovex::kVideoProbeMpeg4 ||
                     nResult == kovex::kVideoProbeH264);
    if (nResult == kovex::kVideoProbeNothing) {
        KOVEX_FUZZ_CHECK(nWidth == kUntouched && nHeight == kUntouched);
    } else {
        KOVEX_FUZZ_CHECK(nWidth >= 0 && nWidth <= 65535 && nHeight >= 0 && nHeight <= 65535);
    }
    if (nSize <= 64) {
        // Too short to be scanned.
        KOVEX_FUZZ_CHECK(nResult == kovex::kVideoProbeNothing && nFrameRate == kUntouched);
    }

    // Without a width or height to write to, nothing is done.
    nFrameRate = kUntouched;
    KOVEX_FUZZ_CHECK(kovex::ProbeVideoParameters(frame.get(), nLength, nullptr, &nHeight, &nFrameRate) ==
                     kovex::kVideoProbeNothing);
    KOVEX_FUZZ_CHECK(nFrameRate == kUntouched);
    return 0;
}
