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

// Takes the chunk in unless the held bytes plus the chunk exceed nCapacity or
// the heap fails (then nothing changes), and hands on the packets it
// completes, as if the chunk had been appended to rBuffer and the whole
// searched from its start. Packets may point into pData, which must stay
// unchanged during the call; rBuffer keeps fewer than 188 bytes afterwards.
IntakeResult FeedIntake(CABuffer& rBuffer, uint32_t nCapacity, const uint8_t* pData,
                        uint32_t nLength, PacketSink pfnSink, void* pContext);

}  // namespace kovex
