// Elementary-stream assembly: one stream class's gathering of PES payload
// between two PES starts, and the delivery of what was gathered as one frame
// to the application's callback. Never reads outside the packet's 188 bytes.
#pragma once

#include <cstdint>

#include "buffer/CABuffer.h"
#include "demux/TsConstants.h"
#include "kovex.h"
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

// Where frames go: the parser's callback, handle and user value.
struct FrameTarget {
    KOVEX_FRAME_CALLBACK pfnCallback;
    KOVEX_HANDLE hParser;
    uintptr_t dwUser;
};

constexpr uint32_t kStartCodeSize = 4;  // 00 00 01 and the code byte

// After nCount bytes from pSrc were appended to a video accumulator: looks
// for the probe's start codes that begin at m_nProbeFrom or later, in the
// bytes held before and in the new ones (only when bMayHold says they may
// hold a prefix).
void NoteStartCodes(PesAccumulator& rAccumulator, const uint8_t* pSrc, uint32_t nCount, bool bMayHold);

// Appends nCount bytes to a video accumulator, looking for the probe's start
// codes in the same pass over the new bytes. Inline: it runs for nearly every
// packet, and nearly always finds nothing.
inline void AppendVideo(PesAccumulator& rAccumulator, const uint8_t* pSrc, uint32_t nCount) {
    CABuffer& rBuffer = rAccumulator.m_Buffer;
    if (rAccumulator.m_bProbeFound) {
        rBuffer.Append(pSrc, nCount);
        return;
    }
    const uint32_t nOld = rBuffer.m_nLength;
    bool bMayHold = false;
    const int32_t nAppended =
        rBuffer.AppendWith(pSrc, nCount, [&bMayHold](uint8_t* pDst, const uint8_t* pFrom, uint32_t n) {
            bMayHold = CopyTestingForPrefix(pDst, pFrom, n);
        });
    if (nAppended <= 0) return;
    // Nothing to find: no prefix in the new bytes, the held bytes searched up
    // to their last three positions, and no 0 in the last two, which a start
    // code running into the new bytes needs.
    const uint8_t* pHeld = rBuffer.m_pData;
    if (!bMayHold && nOld >= kStartCodeSize - 1 && rAccumulator.m_nProbeFrom + (kStartCodeSize - 1) >= nOld &&
        pHeld[nOld - 1] != 0 && pHeld[nOld - 2] != 0) {
        rAccumulator.m_nProbeFrom = rBuffer.m_nLength - (kStartCodeSize - 1);
        return;
    }
    NoteStartCodes(rAccumulator, pSrc, nCount, bMayHold);
}

// The 33-bit PTS from the five bytes of a PES header's PTS field.
uint64_t ReadPts(const uint8_t* pBytes);

// Hands what rAccumulator holds to the callback as one frame, then releases
// as many bytes as the record's nLength holds once the callback has returned.
void DeliverFrame(PesAccumulator& rAccumulator, int32_t nStreamClass, uint32_t stream_type,
                  const FrameTarget& rTarget);

constexpr uint32_t kStreamTypeH264 = 0x1B;
constexpr uint32_t kStreamTypeMpeg4Visual = 0x10;
constexpr uint32_t kStreamTypeMpeg1Audio = 0x03;
constexpr uint32_t kStreamTypePrivate = 0x80;  // the first of 0x80 to 0xFF

constexpr uint32_t kPesFixedHeaderSize = 9;  // start code prefix to PES_header_data_length
constexpr uint32_t kPtsOffset = 9;
constexpr uint32_t kPtsSize = 5;

// One packet of stream class nStreamClass (KOVEX_STREAM_*). A packet that
// starts a PES first delivers what rAccumulator holds; then the packet's
// payload, without adaptation field and PES header, is gathered. stream_type
// is the routing row's, which gives the video codec (the other classes do not
// read it). Inline, and reading only the two header fields it needs: it runs
// for every packet.
inline void ProcessStreamPacket(PesAccumulator& rAccumulator, int32_t nStreamClass,
                                uint32_t stream_type, const uint8_t* pPacket,
                                const FrameTarget& rTarget) {
    // payload_unit_start_indicator: byte 1, bit 6; adaptation_field_control:
    // byte 3, bits 5-4.
    const bool bPesStart = (pPacket[1] & 0x40) != 0;
    // Deliver the old frame before this packet's PES header replaces the PTS.
    if (bPesStart && rAccumulator.m_Buffer.m_nLength > 0) {
        DeliverFrame(rAccumulator, nStreamClass, stream_type, rTarget);
    }

    uint32_t nOff = kTsHeaderSize;
    uint32_t nRemaining = kTsPayloadSize;
    const uint32_t adaptation_field_control = (uint32_t{pPacket[3]} >> 4) & 0x3;
    if (adaptation_field_control == 2 || adaptation_field_control == 3) {
        const uint32_t nFieldSize = uint32_t{pPacket[nOff]} + 1;
        if (nFieldSize > nRemaining) return;  // the field claims more than the packet holds
        nOff += nFieldSize;
        nRemaining -= nFieldSize;
    }

    const uint8_t* pPes = pPacket + nOff;
    if (bPesStart && nRemaining >= 3 && pPes[0] == 0x00 && pPes[1] == 0x00 && pPes[2] == 0x01) {
        // A PES header cut off by the packet's end contributes no payload.
        if (nRemaining < kPesFixedHeaderSize) return;
        const uint32_t PTS_DTS_flags = pPes[7] >> 6;
        if ((PTS_DTS_flags == 2 || PTS_DTS_flags == 3) && nRemaining >= kPtsOffset + kPtsSize) {
            rAccumulator.m_llPts = ReadPts(pPes + kPtsOffset);
        }
        const uint32_t nHeaderSize = kPesFixedHeaderSize + pPes[8];
        if (nHeaderSize > nRemaining) return;
        nOff += nHeaderSize;
        nRemaining -= nHeaderSize;
    }
    // On lack of memory this packet's payload is lost; the frame keeps what it had.
    if (nStreamClass == KOVEX_STREAM_VIDEO) {
        AppendVideo(rAccumulator, pPacket + nOff, nRemaining);
    } else {
        rAccumulator.m_Buffer.Append(pPacket + nOff, nRemaining);
    }
}

}  // namespace kovex
