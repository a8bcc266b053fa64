// CRC-32 (the zlib / IEEE 802.3 one) of a frame's bytes, so that kovexdump's
// JSON can be matched with ffprobe -show_data_hash CRC32 and with files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kovexdump {

uint32_t Crc32(const uint8_t* pBytes, size_t nCount);

}  // namespace kovexdump
