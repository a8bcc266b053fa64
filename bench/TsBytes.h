// Transport-stream byte helpers for building and rewriting benchmark inputs:
// packet fields, PTS/PCR fields and section CRCs. Bench-side only; they are
// an independent writer, not the library's reader.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kovex::bench {

constexpr size_t kPacketSize = 188;
constexpr uint8_t kSyncByte = 0x47;
constexpr uint64_t kPtsModulus = uint64_t{1} << 33;

inline uint32_t PacketPid(const uint8_t* pPacket) {
    return (uint32_t{pPacket[1]} & 0x1F) << 8 | pPacket[2];
}
inline bool PacketStartsUnit(const uint8_t* pPacket) { return (pPacket[1] & 0x40) != 0; }
inline uint32_t PacketAdaptationFieldControl(const uint8_t* pPacket) {
    return (pPacket[3] >> 4) & 0x3;
}

// The 33-bit time stamp of a PTS or DTS field (5 bytes), and its rewrite
// keeping the 4 prefix bits and setting the marker bits.
uint64_t ReadTimeStamp(const uint8_t* pField);
void WriteTimeStamp(uint8_t* pField, uint64_t llValue);

// The 33-bit base of a PCR field (6 bytes), and its rewrite keeping the
// 9-bit extension.
uint64_t ReadPcrBase(const uint8_t* pField);
void WritePcrBase(uint8_t* pField, uint64_t llBase);

uint32_t Crc32Mpeg(const uint8_t* pBytes, size_t nCount);

}  // namespace kovex::bench
