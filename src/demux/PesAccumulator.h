// Elementary-stream assembly: one stream class's gathering of PES payload
// between two PES starts, and the delivery of what was gathered as one frame
// to the application's callback. Never reads outside the packet's 188 bytes.
#pragma once

#include <cstdint>

#include "buffer/CABuffer.h"
#include "demux/TsConstants.h"
#include "demux/TsPacketHeader.h"
#include "kovex.h"

namespace kovex {

struct PesAccumulator {
    CABuffer m_Buffer;     // payload gathered since the last delivery
    uint64_t m_llPts = 0;  // 33-bit PTS of the PES the gathered frame began with, 90 kHz
};

// Where frames go: the parser's callback, handle and user value.
struct FrameTarget {
    KOVEX_FRAME_CALLBACK pfnCallback;
    KOVEX_HANDLE hParser;
    uintptr_t dwUser;
};

// The 33-bit PTS from the five bytes of a PES header's PTS field.
uint64_t ReadPts(const uint8_t* pBytes);

// Hands what rAccumulator holds to the callback as one frame, then releases
// as many bytes as the record's nLength holds once the callback has returned.
void DeliverFrame(PesAccumulator& rAccumulator, int32_t nStreamClass, uint32_t stream_type,
                  const FrameTarget& rTarget);

constexpr uint32_t kPesFixedHeaderSize = 9;  // start code prefix to PES_header_data_length
constexpr uint32_t kPtsOffset = 9;
constexpr uint32_t kPtsSize = 5;

// One packet of stream class nStreamClass (KOVEX_STREAM_*). A packet that
// starts a PES first delivers what rAccumulator holds; then the packet's
// payload, without adaptation field and PES header, is gathered. stream_type
// is the routing row's, which gives the video codec. Inline: it runs for
// every packet, and the router's header fields it does not read then cost
// nothing.
inline void ProcessStreamPacket(PesAccumulator& rAccumulator, int32_t nStreamClass,
                                uint32_t stream_type, const uint8_t* pPacket, TsPacketHeader header,
                                const FrameTarget& rTarget) {
    const bool bPesStart = header.payload_unit_start_indicator() != 0;
    // Deliver the old frame before this packet's PES header replaces the PTS.
    if (bPesStart && rAccumulator.m_Buffer.m_nLength > 0) {
        DeliverFrame(rAccumulator, nStreamClass, stream_type, rTarget);
    }

    uint32_t nOff = kTsHeaderSize;
    uint32_t nRemaining = kTsPayloadSize;
    const uint32_t adaptation_field_control = header.adaptation_field_control();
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
    rAccumulator.m_Buffer.Append(pPacket + nOff, nRemaining);
}

}  // namespace kovex
