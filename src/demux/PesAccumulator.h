// Elementary-stream assembly: one stream class's gathering of PES payload
// between two PES starts, and the delivery of what was gathered as one frame
// to the application's callback. Never reads outside the packet's 188 bytes.
#pragma once

#include <cstdint>

#include "buffer/CABuffer.h"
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

// One packet of stream class nStreamClass (KOVEX_STREAM_*). A packet that
// starts a PES first delivers what rAccumulator holds; then the packet's
// payload, without adaptation field and PES header, is gathered. stream_type
// is the routing row's, which gives the video codec.
void ProcessStreamPacket(PesAccumulator& rAccumulator, int32_t nStreamClass, uint32_t stream_type,
                         const uint8_t* pPacket, TsPacketHeader header, const FrameTarget& rTarget);

}  // namespace kovex
