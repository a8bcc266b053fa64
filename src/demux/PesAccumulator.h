// Elementary-stream assembly: the bytes of one frame stream gathered between
// two PES starts, with the classic PTS slot and what the video probe already
// knows of them. Never reads outside the bytes it is given.
#pragma once

#include <cstdint>

#include "buffer/CABuffer.h"
#include "demux/TsConstants.h"
#include "video/StartCodeScan.h"

namespace kovex {

struct PesAccumulator {
    CABuffer m_Buffer;     // payload gathered since the last delivery
    uint64_t m_llPts = 0;  // 33-bit PTS of the PES the gathered frame began with, 90 kHz
    // Video only: the video probe's start codes, looked for while the bytes
    // are appended (they are in cache then) instead of in a second pass at
    // delivery. No position of m_Buffer below m_nProbeFrom begins a start code
    // the probe inspects. With m_bProbeFound, one begins at m_nProbeFrom and
    // nothing behind it has been looked at (the probe goes on from there);
    // without, the positions up to m_nProbeFrom have been looked at.
    uint32_t m_nProbeFrom = 0;
    bool m_bProbeFound = false;
};

constexpr uint32_t kStartCodeSize = 4;  // 00 00 01 and the code byte

// After nCount bytes from pSrc were appended to a video accumulator: looks
// for the probe's start codes that begin at m_nProbeFrom or later, in the
// bytes held before and in the new ones (only when bMayHold says they may
// hold a prefix).
void NoteStartCodes(PesAccumulator& rAccumulator, const uint8_t* pSrc, uint32_t nCount, bool bMayHold);

// Appends nCount bytes to a video accumulator, looking for the probe's start
// codes in the same pass over the new bytes. With nLimit, an append that would
// hold more than nLimit bytes may be refused (kBufferOverLimit, nothing
// changed); it is never refused while the block has room. Inline: it runs for
// nearly every packet, and nearly always finds nothing.
inline int32_t AppendVideo(PesAccumulator& rAccumulator, const uint8_t* pSrc, uint32_t nCount,
                           uint32_t nLimit = UINT32_MAX) {
    CABuffer& rBuffer = rAccumulator.m_Buffer;
    if (rAccumulator.m_bProbeFound) {
        return rBuffer.Append(pSrc, nCount, nLimit);
    }
    const uint32_t nOld = rBuffer.m_nLength;
    bool bMayHold = false;
    const int32_t nAppended = rBuffer.AppendWith(
        pSrc, nCount,
        [&bMayHold](uint8_t* pDst, const uint8_t* pFrom, uint32_t n) { bMayHold = CopyTestingForPrefix(pDst, pFrom, n); },
        nLimit);
    if (nAppended <= 0) return nAppended;
    // Nothing to find: no prefix in the new bytes, the held bytes searched up
    // to their last three positions, and no 0 in the last two, which a start
    // code running into the new bytes needs.
    const uint8_t* pHeld = rBuffer.m_pData;
    if (!bMayHold && nOld >= kStartCodeSize - 1 && rAccumulator.m_nProbeFrom + (kStartCodeSize - 1) >= nOld &&
        pHeld[nOld - 1] != 0 && pHeld[nOld - 2] != 0) {
        rAccumulator.m_nProbeFrom = rBuffer.m_nLength - (kStartCodeSize - 1);
        return nAppended;
    }
    NoteStartCodes(rAccumulator, pSrc, nCount, bMayHold);
    return nAppended;
}

// The 33-bit PTS from the five bytes of a PES header's PTS field.
uint64_t ReadPts(const uint8_t* pBytes);

constexpr uint32_t kStreamTypeH264 = 0x1B;
constexpr uint32_t kStreamTypeMpeg4Visual = 0x10;
constexpr uint32_t kStreamTypeMpeg1Audio = 0x03;
constexpr uint32_t kStreamTypePrivate = 0x80;  // the first of 0x80 to 0xFF

constexpr uint32_t kPesFixedHeaderSize = 9;  // start code prefix to PES_header_data_length
constexpr uint32_t kPtsOffset = 9;
constexpr uint32_t kPtsSize = 5;

}  // namespace kovex
