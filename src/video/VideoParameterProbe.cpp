#include "video/VideoParameterProbe.h"

#include "video/H264Sps.h"
#include "video/Mpeg4Vol.h"
#include "video/StartCodeScan.h"

namespace kovex {
namespace {

constexpr int32_t kMinProbeLength = 65;
constexpr uint8_t kVisualObjectSequenceCode = 0xB0;
constexpr uint8_t kNalUnitTypeMask = 0x1F;
constexpr uint8_t kNalUnitTypeSps = 7;
constexpr int32_t kStartCodePrefixSize = 3;
constexpr int32_t kMaxPictureDimension = 65535;
// An MPEG-4 Visual inspection may walk the rest of the frame, so one per visual object
// sequence start code would cost the square of the frame length on a frame packed with them
// (hours for a few megabytes). A real frame holds one, and H.264 none; the rest are passed.
constexpr int32_t kMaxMpeg4Inspections = 4;

// A damaged header can give a size of 0 or less after cropping, or an absurd one.
int32_t SaneDimension(int32_t nValue) {
    return nValue > 0 && nValue <= kMaxPictureDimension ? nValue : 0;
}

bool IsInspectedCode(uint8_t uCode) {
    return uCode == kVisualObjectSequenceCode || (uCode & kNalUnitTypeMask) == kNalUnitTypeSps;
}

}  // namespace

uint32_t FindInspectedStartCode(const uint8_t* pData, uint32_t nFrom, uint32_t nEnd) {
    // Both bounds stay within the scan's signed range: callers pass frame positions.
    const int32_t nLast = static_cast<int32_t>(nEnd > INT32_MAX ? INT32_MAX : nEnd);
    int32_t i = static_cast<int32_t>(nFrom > INT32_MAX ? INT32_MAX : nFrom);
    while (i < nLast) {
        i = FindStartCodePrefix(pData, i, nLast);
        if (i == nLast) break;
        if (IsInspectedCode(pData[i + 3])) return static_cast<uint32_t>(i);
        i += kStartCodePrefixSize;
    }
    return nEnd;
}

int32_t ProbeVideoParameters(const uint8_t* pData, int32_t nLength, int32_t* pWidth,
                             int32_t* pHeight, int32_t* pFrameRate) {
    return ProbeVideoParametersFrom(pData, nLength, 0, pWidth, pHeight, pFrameRate);
}

int32_t ProbeVideoParametersFrom(const uint8_t* pData, int32_t nLength, uint32_t nFrom, int32_t* pWidth,
                                 int32_t* pHeight, int32_t* pFrameRate) {
    if (nLength < kMinProbeLength || pData == nullptr || pWidth == nullptr || pHeight == nullptr) {
        return kVideoProbeNothing;
    }
    // Positions 0 to nLength - 5: the four bytes tested lie within the frame, and the frame's
    // last byte is never part of a tested start code.
    const int32_t nEnd = nLength - 4;
    if (nFrom >= static_cast<uint32_t>(nEnd)) return kVideoProbeNothing;
    int32_t nMpeg4Inspections = 0;
    int32_t i = static_cast<int32_t>(nFrom);
    while (i < nEnd) {
        i = FindStartCodePrefix(pData, i, nEnd);
        if (i == nEnd) break;
        const uint8_t uCode = pData[i + 3];
        int32_t nResult = kVideoProbeNothing;
        if (uCode == kVisualObjectSequenceCode && nMpeg4Inspections < kMaxMpeg4Inspections) {
            ++nMpeg4Inspections;
            nResult = InspectMpeg4Vol(pData + i, static_cast<uint32_t>(nLength - i), pWidth, pHeight,
                                      pFrameRate);
        } else if ((uCode & kNalUnitTypeMask) == kNalUnitTypeSps) {
            nResult = InspectH264Sps(pData + i, nLength - i, pWidth, pHeight, pFrameRate);
        }
        if (nResult == kMpeg4VolRead || nResult == kH264SpsRead) {
            *pWidth = SaneDimension(*pWidth);
            *pHeight = SaneDimension(*pHeight);
            return nResult == kMpeg4VolRead ? kVideoProbeMpeg4 : kVideoProbeH264;
        }
        // Neither 00 at i + 1 nor 01 at i + 2 can begin another start code.
        i += kStartCodePrefixSize;
    }
    return kVideoProbeNothing;
}

}  // namespace kovex
