// Transport-stream constants shared by the intake and the demultiplexer.
#pragma once

#include <cstdint>

namespace kovex {

constexpr uint32_t kTsPacketSize = 188;
constexpr uint32_t kTsHeaderSize = 4;
constexpr uint32_t kTsPayloadSize = kTsPacketSize - kTsHeaderSize;
constexpr uint8_t kTsSyncByte = 0x47;

}  // namespace kovex
