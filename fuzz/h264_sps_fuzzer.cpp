// The H.264 SPS inspection alone, on an exact-size heap copy of 00 00 01 and
// the input (whose first byte is the NAL header), so that a read one byte
// past the end is caught. Each input is inspected twice, the outputs preset to
// two different values: an output is untouched when it still holds its preset
// in both runs and written when both runs agree, so no value that the
// inspection computes can pass for "untouched".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "FuzzCheck.h"
#include "video/H264Sps.h"

namespace {

constexpr int32_t kPresetA = -12345;
constexpr int32_t kPresetB = 0x7E57AB1E;

struct Outcome {
    int32_t nResult, nWidth, nHeight, nFrameRate;
    bool operator==(const Outcome& r) const {
        return nResult == r.nResult && nWidth == r.nWidth && nHeight == r.nHeight && nFrameRate == r.nFrameRate;
    }
};

Outcome Inspect(const uint8_t* pStart, size_t nCount, int32_t nPreset) {
    Outcome outcome{0, nPreset, nPreset, nPreset};
    outcome.nResult = kovex::InspectH264Sps(pStart, static_cast<int32_t>(nCount), &outcome.nWidth,
                                            &outcome.nHeight, &outcome.nFrameRate);
    return outcome;
}

// Both runs of one input, output by output.
struct Outputs {
    Outcome a, b;
    bool Untouched(int32_t Outcome::*pField) const { return a.*pField == kPresetA && b.*pField == kPresetB; }
    bool Written(int32_t Outcome::*pField) const { return a.*pField == b.*pField; }
};

Outputs InspectTwice(const uint8_t* pStart, size_t nCount) {
    return Outputs{Inspect(pStart, nCount, kPresetA), Inspect(pStart, nCount, kPresetB)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize > (1u << 20)) return 0;
    const size_t nCount = nSize + 3;
    std::unique_ptr<uint8_t[]> nal(new uint8_t[nCount]);
    nal[0] = 0x00, nal[1] = 0x00, nal[2] = 0x01;
    if (nSize > 0) std::memcpy(nal.get() + 3, pData, nSize);
    const Outputs outputs = InspectTwice(nal.get(), nCount);
    const Outcome& outcome = outputs.a;

    // The inspection is deterministic: every output is either untouched or
    // written with the same value in both runs.
    KOVEX_FUZZ_CHECK(outputs.a.nResult == outputs.b.nResult);
    for (int32_t Outcome::*pField : {&Outcome::nWidth, &Outcome::nHeight, &Outcome::nFrameRate}) {
        KOVEX_FUZZ_CHECK(outputs.Untouched(pField) || outputs.Written(pField));
    }
    KOVEX_FUZZ_CHECK(outcome.nResult == kovex::kH264SpsRead || outcome.nResult == kovex::kH264SpsUnsupported);
    if (outcome.nResult == kovex::kH264SpsUnsupported) {
        KOVEX_FUZZ_CHECK(outputs.Untouched(&Outcome::nWidth) && outputs.Untouched(&Outcome::nHeight) &&
                         outputs.Untouched(&Outcome::nFrameRate));
    } else {
        KOVEX_FUZZ_CHECK(outputs.Written(&Outcome::nWidth) && outputs.Written(&Outcome::nHeight));
        KOVEX_FUZZ_CHECK(outputs.Untouched(&Outcome::nFrameRate) || outcome.nFrameRate >= 0);
    }

    // A start code cannot stand inside a NAL unit: whatever follows the first
    // 00 00 01 behind the NAL header belongs to the next one and changes nothing.
    for (size_t i = 4; i + 3 <= nCount; ++i) {
        if (nal[i] == 0x00 && nal[i + 1] == 0x00 && nal[i + 2] == 0x01) {
            for (size_t j = i + 3; j < nCount; ++j) nal[j] ^= 0xFF;
            KOVEX_FUZZ_CHECK(Inspect(nal.get(), nCount, kPresetA) == outputs.a);
            KOVEX_FUZZ_CHECK(Inspect(nal.get(), nCount, kPresetB) == outputs.b);
            break;
        }
    }
    return 0;
}
