// The synthetic packet with which a host ends a stream through the public API:
// one per PID, each starts an empty PES so the library delivers the frame it
// holds for that PID's class. Used by kovexdump after the last real packet.
#pragma once

#include <cstdint>

#include "PacketScan.h"

namespace kovexdump {

// Fills rPacket with the end-of-stream packet for uPid (0 to 0x1FFF).
void MakeEndOfStreamPacket(uint16_t uPid, uint8_t (&rPacket)[kPacketSize]);

}  // namespace kovexdump
