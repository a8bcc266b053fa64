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

namespace detail {

// Where the bits of header bytes 1 and 3 land in the word, so that a decode
// is four loads and three ORs: byte 1 holds transport_error_indicator,
// payload_unit_start_indicator, transport_priority and the PID's high five
// bits; byte 3 the scrambling control, adaptation field control and counter.
struct HeaderByteTables {
    uint32_t byte1[256];
    uint32_t byte3[256];
};

constexpr HeaderByteTables MakeHeaderByteTables() {
    HeaderByteTables tables{};
    for (uint32_t b = 0; b < 256; ++b) {
        tables.byte1[b] = ((b >> 7) & 0x1) << 8 | ((b >> 6) & 0x1) << 9 | ((b >> 5) & 0x1) << 10 |
                          (b & 0x1F) << 19;
        tables.byte3[b] = ((b >> 6) & 0x3) << 24 | ((b >> 4) & 0x3) << 26 | (b & 0xF) << 28;
    }
    return tables;
}

inline constexpr HeaderByteTables kHeaderByteTables = MakeHeaderByteTables();

}  // namespace detail

// Reads exactly the four bytes at pHeader. Inline: it runs for every packet.
inline TsPacketHeader DecodePacketHeader(const uint8_t* pHeader) {
    return TsPacketHeader{uint32_t{pHeader[0]} | detail::kHeaderByteTables.byte1[pHeader[1]] |
                          uint32_t{pHeader[2]} << 11 | detail::kHeaderByteTables.byte3[pHeader[3]]};
}

}  // namespace kovex
