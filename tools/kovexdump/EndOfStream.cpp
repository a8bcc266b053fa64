#include "EndOfStream.h"

#include <cstring>

namespace kovexdump {
namespace {

// An empty PES header: packet_start_code_prefix, stream_id, PES_packet_length
// 0, flags '10' with nothing set, PTS_DTS_flags 0, PES_header_data_length 0.
// No PTS: the delivered frame keeps the timestamp of the PES it began with.
constexpr uint8_t kEmptyPesHeader[] = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x00, 0x00};
constexpr size_t kHeaderSize = 4;
// The adaptation field fills everything between header and PES header, so the
// packet carries no payload byte after the PES header.
constexpr uint8_t kAdaptationFieldLength = kPacketSize - kHeaderSize - 1 - sizeof kEmptyPesHeader;

}  // namespace

void MakeEndOfStreamPacket(uint16_t uPid, uint8_t (&rPacket)[kPacketSize]) {
    // sync_byte; payload_unit_start_indicator 1 and the PID's top five bits;
    // the PID's low byte; adaptation_field_control 3, continuity_counter 0.
    rPacket[0] = kSyncByte;
    rPacket[1] = static_cast<uint8_t>(0x40 | ((uPid >> 8) & 0x1F));
    rPacket[2] = static_cast<uint8_t>(uPid & 0xFF);
    rPacket[3] = 0x30;
    rPacket[4] = kAdaptationFieldLength;
    rPacket[5] = 0x00;  // adaptation field flags: none
    std::memset(rPacket + 6, 0xFF, kAdaptationFieldLength - 1u);
    std::memcpy(rPacket + kPacketSize - sizeof kEmptyPesHeader, kEmptyPesHeader, sizeof kEmptyPesHeader);
}

}  // namespace kovexdump
