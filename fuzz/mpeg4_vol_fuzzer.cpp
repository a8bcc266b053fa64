// The MPEG-4 Visual header inspection alone, on an exact-size heap copy of
// 00 00 01 and the input (whose first byte is the start code's value), so
// that a read one byte past the end is caught.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "FuzzCheck.h"
#include "video/Mpeg4Vol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize > (1u << 20)) return 0;
    constexpr int32_t kUntouched = -12345;
    const size_t nCount = nSize + 3;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[nCount]);
    bytes[0] = 0x00, bytes[1] = 0x00, bytes[2] = 0x01;
    if (nSize > 0) std::memcpy(bytes.get() + 3, pData, nSize);
    int32_t nWidth = kUntouched, nHeight = kUntouched, nFrameRate = kUntouched;
    const int32_t nResult =
        kovex::InspectMpeg4Vol(bytes.get(), static_cast<uint32_t>(nCount), &nWidth, &nHeight, &nFrameRate);

    KOVEX_FUZZ_CHECK(nResult == kovex::kMpeg4VolRead || nResult == kovex::kMpeg4VolNotFound);
    if (nResult == kovex::kMpeg4VolRead) {
        // Both are 13-bit fields.
        KOVEX_FUZZ_CHECK(nWidth >= 0 && nWidth <= 8191 && nHeight >= 0 && nHeight <= 8191);
    } else {
        KOVEX_FUZZ_CHECK(nWidth == kUntouched && nHeight == kUntouched);
    }
    return 0;
}
