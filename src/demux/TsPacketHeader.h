// The four-byte transport packet header, decoded into one word. Routing reads
// only payload_unit_start_indicator, PID and adaptation_field_control.
#pragma once

#include <cstdint>

namespace kovex {

// sync_byte 8 | transport_error_indicator 1 | payload_unit_start_indicator 1 |
// transport_priority 1 | PID 13 | transport_scrambling_control 2 |
// adaptation_field_control 2 | continuity_counter 4 (from the low bit upward)
struct TsPacketHeader {
    uint32_t uWord;
    uint32_t sync_byte() const { return uWord & 0xFF; }
    uint32_t transport_error_indicator() const { return (uWord >> 8) & 0x1; }
    uint32_t payload_unit_start_indicator() const { return (uWord >> 9) & 0x1; }
    uint32_t transport_priority() const { return (uWord >> 10) & 0x1; }
    uint32_t PID() const { return (uWord >> 11) & 0x1FFF; }
    uint32_t transport_scrambling_control() const { return (uWord >> 24) & 0x3; }
    uint32_t adaptation_field_control() const { return (uWord >> 26) & 0x3; }
    uint32_t continuity_counter() const { return (uWord >> 28) & 0xF; }
};

// Reads exactly the four bytes at pHeader. Inline: it runs for every packet.
inline TsPacketHeader DecodePacketHeader(const uint8_t* pHeader) {
    const uint32_t b0 = pHeader[0], b1 = pHeader[1], b2 = pHeader[2], b3 = pHeader[3];
    uint32_t uWord = b0;
    uWord |= ((b1 >> 7) & 0x1) << 8;
    uWord |= ((b1 >> 6) & 0x1) << 9;
    uWord |= ((b1 >> 5) & 0x1) << 10;
    uWord |= (((b1 & 0x1F) << 8) | b2) << 11;
    uWord |= ((b3 >> 6) & 0x3) << 24;
    uWord |= ((b3 >> 4) & 0x3) << 26;
    uWord |= (b3 & 0xF) << 28;
    return TsPacketHeader{uWord};
}

}  // namespace kovex
