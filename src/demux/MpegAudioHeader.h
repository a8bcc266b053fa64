// The four-byte MPEG audio frame header at the start of an audio frame, decoded
// into one word without any validation (no sync word test).
#pragma once

#include <cstdint>

namespace kovex {

// syncword 11 | version 2 | layer 2 | protection_bit 1 | bitrate_index 4 |
// sampling_frequency 2 | padding_bit 1 | private_bit 1 | mode 2 |
// mode_extension 2 | copyright 1 | original_copy 1 | emphasis 2
struct MpegAudioHeader {
    uint32_t uWord;
    uint32_t syncword() const { return uWord & 0x7FF; }
    uint32_t version() const { return (uWord >> 11) & 0x3; }
    uint32_t layer() const { return (uWord >> 13) & 0x3; }
    uint32_t protection_bit() const { return (uWord >> 15) & 0x1; }
    uint32_t bitrate_index() const { return (uWord >> 16) & 0xF; }
    uint32_t sampling_frequency() const { return (uWord >> 20) & 0x3; }
    uint32_t padding_bit() const { return (uWord >> 22) & 0x1; }
    uint32_t private_bit() const { return (uWord >> 23) & 0x1; }
    uint32_t mode() const { return (uWord >> 24) & 0x3; }
    uint32_t mode_extension() const { return (uWord >> 26) & 0x3; }
    uint32_t copyright() const { return (uWord >> 28) & 0x1; }
    uint32_t original_copy() const { return (uWord >> 29) & 0x1; }
    uint32_t emphasis() const { return (uWord >> 30) & 0x3; }
};

// Reads exactly the four bytes at pHeader.
MpegAudioHeader DecodeMpegAudioHeader(const uint8_t* pHeader);

}  // namespace kovex
