// The H.264 SPS inspection alone, on an exact-size heap copy of 00 00 01 and
// the input (whose first byte is the NAL header), so that a read one byte
// past the end is caught.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "FuzzCheck.h"
#include "video/H264Sps.h"

namespace {

constexpr int32_t kUntouched = -12345;

struct Outcome {
    int32_t nResult, nWidth, nHeight, nFrameRate;
    bool operator==(const Outcome& r) const {
        return nResult == r.nResult && nWidth == r.nWidth && nHeight == r.nHeight && nFrameRate == r.nFrameRate;
    }
};

Outcome Inspect(const uint8_t* pStart, size_t nCount) {
    Outcome outcome{0, kUntouched, kUntouched, kUntouched};
    outcome.nResult = kovex::InspectH264Sps(pStart, static_cast<int32_t>(nCount), &outcome.nWidth,
                                            &outcome.nHeight, &outcome.nFrameRate);
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize > (1u << 20)) return 0;
    const size_t nCount = nSize + 3;
    std::unique_ptr<uint8_t[]> nal(new uint8_t[nCount]);
    nal[0] = 0x00, nal[1] = 0x00, nal[2] = 0x01;
    if (nSize > 0) std::memcpy(nal.get() + 3, pData, nSize);
    const Outcome outcome = Inspect(nal.get(), nCount);

    KOVEX_FUZZ_CHECK(outcome.nResult == kovex::kH264SpsRead || outcome.nResult == kovex::kH264SpsUnsupported);
    if (outcome.nResult == kovex::kH264SpsUnsupported) {
        KOVEX_FUZZ_CHECK(outcome.nWidth == kUntouched && outcome.nHeight == kUntouched &&
                         outcome.nFrameRate == kUntouched);
    } else {
        KOVEX_FUZZ_CHECK(outcome.nWidth != kUntouched && outcome.nHeight != kUntouched);
        KOVEX_FUZZ_CHECK(outcome.nFrameRate == kUntouched || outcome.nFrameRate >= 0);
    }

    // A start code cannot stand inside a NAL unit: whatever follows the first
    // 00 00 01 behind the NAL header belongs to the next one and changes nothing.
    for (size_t i = 4; i + 3 <= nCount; ++i) {
        if (nal[i] == 0x00 && nal[i + 1] == 0x00 && nal[i + 2] == 0x01) {
            for (size_t j = i + 3; j < nCount; ++j) nal[j] ^= 0xFF;
            KOVEX_FUZZ_CHECK(Inspect(nal.get(), nCount) == outcome);
            break;
        }
    }
    return 0;
}
