// The packed header words: transport packet header and MPEG audio header.
#include <gtest/gtest.h>

#include <cstdint>

#include "demux/MpegAudioHeader.h"
#include "demux/TsPacketHeader.h"

namespace kovex {
namespace {

// Checks two header decoders, one for transport packet headers and one for MPEG audio headers, by
// handing each four raw bytes and reading the fields back through the accessors of the returned
// header. Fixed rows pin known values, and a sweep covers the flag and field bytes of the packet
// header. The tests share no state, so they can run in any order.
TEST(TsPacketHeader, DecodesEachField) {
    struct Case {
        uint8_t bytes[4];
        uint32_t uPid, uPusi, uAfc, uCc, uTei, uPriority, uScrambling;
    };
    const Case cases[] = {
        {{0x47, 0x41, 0x00, 0x30}, 0x100, 1, 3, 0, 0, 0, 0},
        {{0x47, 0x1F, 0xFF, 0x1F}, 0x1FFF, 0, 1, 15, 0, 0, 0},
        {{0x47, 0xA0, 0x00, 0xC2}, 0x0000, 0, 0, 2, 1, 1, 3},
        {{0x47, 0x40, 0x11, 0x25}, 0x0011, 1, 2, 5, 0, 0, 0},
    };
    for (const Case& rCase : cases) {
        SCOPED_TRACE(rCase.uPid);
        const TsPacketHeader header = DecodePacketHeader(rCase.bytes);
        EXPECT_EQ(header.sync_byte(), 0x47u);
        EXPECT_EQ(header.PID(), rCase.uPid);
        EXPECT_EQ(header.payload_unit_start_indicator(), rCase.uPusi);
        EXPECT_EQ(header.adaptation_field_control(), rCase.uAfc);
        EXPECT_EQ(header.continuity_counter(), rCase.uCc);
        EXPECT_EQ(header.transport_error_indicator(), rCase.uTei);
        EXPECT_EQ(header.transport_priority(), rCase.uPriority);
        EXPECT_EQ(header.transport_scrambling_control(), rCase.uScrambling);
    }
}

// The third byte stays at 0xA5 while the second and fourth take all 256 values each, giving 65,536
// headers. ASSERT stops at the first mismatch instead of reporting thousands.
TEST(TsPacketHeader, EveryFlagAndFieldByteDecodes) {
    // Each field read straight off the header bits, against the decoded word.
    for (uint32_t b1 = 0; b1 < 256; ++b1) {
        for (uint32_t b3 = 0; b3 < 256; ++b3) {
            const uint8_t bytes[4] = {0x47, static_cast<uint8_t>(b1), 0xA5, static_cast<uint8_t>(b3)};
            const TsPacketHeader header = DecodePacketHeader(bytes);
            ASSERT_EQ(header.transport_error_indicator(), (b1 & 0x80) ? 1u : 0u);
            ASSERT_EQ(header.payload_unit_start_indicator(), (b1 & 0x40) ? 1u : 0u);
            ASSERT_EQ(header.transport_priority(), (b1 & 0x20) ? 1u : 0u);
            // The low five bits of b1 are the top of the 13-bit PID: b1 = 0x41 gives 1 * 256 +
            // 0xA5 = 0x1A5, and its 0x40 bit must show up only in the start indicator.
            ASSERT_EQ(header.PID(), (b1 % 32) * 256 + 0xA5);
            ASSERT_EQ(header.transport_scrambling_control(), b3 / 64);
            ASSERT_EQ(header.adaptation_field_control(), (b3 / 16) % 4);
            ASSERT_EQ(header.continuity_counter(), b3 % 16);
            ASSERT_EQ(header.sync_byte(), 0x47u);
        }
    }
}

TEST(MpegAudioHeader, DecodesEveryBit) {
    struct Case {
        uint8_t bytes[4];
        uint32_t uWord;
        uint32_t uLayer, uSampling, uMode;
    };
    // The word holds the first header field in its lowest bits, so it is not the four bytes read
    // as one big-endian number. In the first row the low 11 bits of 0x2319DFFF are the sync bits
    // 0x7FF, and bits 16 to 19 hold 9, the top half of 0x94. The all-zero row shows that decoding
    // does not depend on a valid sync pattern.
    const Case cases[] = {
        {{0xFF, 0xFD, 0x94, 0xC4}, 0x2319DFFF, 2, 1, 3},
        {{0xFF, 0xFB, 0x90, 0x64}, 0x2909BFFF, 1, 0, 1},
        {{0xFF, 0xE3, 0x18, 0x01}, 0x4021A7FF, 1, 2, 0},
        {{0x00, 0x00, 0x00, 0x00}, 0x00000000, 0, 0, 0},
    };
    for (const Case& rCase : cases) {
        SCOPED_TRACE(rCase.uWord);
        const MpegAudioHeader header = DecodeMpegAudioHeader(rCase.bytes);
        EXPECT_EQ(header.uWord, rCase.uWord);
        EXPECT_EQ(header.layer(), rCase.uLayer);
        EXPECT_EQ(header.sampling_frequency(), rCase.uSampling);
        EXPECT_EQ(header.mode(), rCase.uMode);
    }
    // Field by field on the first vector, from the header bits by hand.
    const uint8_t bytes[4] = {0xFF, 0xFD, 0x94, 0xC4};
    const MpegAudioHeader header = DecodeMpegAudioHeader(bytes);
    EXPECT_EQ(header.syncword(), 0x7FFu);
    EXPECT_EQ(header.version(), 3u);
    EXPECT_EQ(header.protection_bit(), 1u);
    EXPECT_EQ(header.bitrate_index(), 9u);
    EXPECT_EQ(header.padding_bit(), 0u);
    EXPECT_EQ(header.private_bit(), 0u);
    EXPECT_EQ(header.mode_extension(), 0u);
    EXPECT_EQ(header.copyright(), 0u);
    EXPECT_EQ(header.original_copy(), 1u);
    EXPECT_EQ(header.emphasis(), 0u);
}

}  // namespace
}  // namespace kovex
