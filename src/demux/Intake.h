// The input intake: buffers the caller's bytes, finds packet starts by the sync
// byte alone, and hands every complete 188-byte packet on in stream order,
// keeping at most one partial packet for the next call. Never reads outside
// the bytes buffered.
#pragma once

#include <cstdint>

#include "buffer/CABuffer.h"

namespace kovex {

enum IntakeResult : int32_t {
    kIntakeOk = 0,
    kIntakeOverCapacity = 2,
    kIntakeNoMemory = 3,
};

// Receives each packet, which stays valid and unchanged during the call.
// Returns true to go on, false to stop handing packets on (the parser is
// being destroyed from its own callback).
using PacketSink = bool (*)(void* pContext, const uint8_t* pPacket);

// Appends the chunk to rBuffer unless that would take it past nCapacity or the
// heap fails (then nothing changes), and hands on the packets it completes.
IntakeResult FeedIntake(CABuffer& rBuffer, uint32_t nCapacity, const uint8_t* pData,
                        uint32_t nLength, PacketSink pfnSink, void* pContext);

}  // namespace kovex
