// Program tables: the rows the parser keeps from the program association and
// program map sections. Rows are packed 32-bit words, fields from the least
// significant bit upward in stream order.
#pragma once

#include <cstdint>

namespace kovex {

// program_number 16 | program_map_PID 13 | spare 3
struct ProgramEntry {
    uint32_t uWord;
    uint32_t program_number() const { return uWord & 0xFFFF; }
    uint32_t program_map_PID() const { return (uWord >> 16) & 0x1FFF; }
};

// word 1: stream_type 8 | elementary_PID 13 | spare 11
// word 2: ES_info_length 12 | spare 20
// word 3: the last four bytes of the row's descriptor loop, big-endian
struct StreamEntry {
    uint32_t uWord1;
    uint32_t uWord2;
    uint32_t uDescriptorTail;
    uint32_t stream_type() const { return uWord1 & 0xFF; }
    uint32_t elementary_PID() const { return (uWord1 >> 8) & 0x1FFF; }
    uint32_t ES_info_length() const { return uWord2 & 0xFFF; }
};

}  // namespace kovex
