// Program tables: the program association and program map section parsers and
// the rows the parser keeps from them. A section is read from the one packet in
// which it starts, and never beyond that packet's end.
#pragma once

#include <cstdint>
#include <vector>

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

// The fields of one parsed section. Decoded for completeness; nothing in the
// parser looks at them after the rows are stored.
struct PatSection {
    uint32_t table_id = 0;
    uint32_t section_syntax_indicator = 0;
    uint32_t section_length = 0;
    uint32_t transport_stream_id = 0;
    uint32_t version_number = 0;
    uint32_t current_next_indicator = 0;
    uint32_t section_number = 0;
    uint32_t last_section_number = 0;
    std::vector<ProgramEntry> programs;
    uint32_t network_PID = 0;
    uint32_t CRC_32 = 0;
};

struct PmtSection {
    uint32_t table_id = 0;
    uint32_t section_syntax_indicator = 0;
    uint32_t section_length = 0;
    uint32_t program_number = 0;
    uint32_t version_number = 0;
    uint32_t current_next_indicator = 0;
    uint32_t section_number = 0;
    uint32_t last_section_number = 0;
    uint32_t PCR_PID = 0;
    uint32_t program_info_length = 0;
    std::vector<StreamEntry> streams;
    uint32_t CRC_32 = 0;
};

// pSection is the table_id byte; nAvailable the bytes from there to the end of
// the packet. Rows lying wholly within those bytes are appended to the table,
// all of them or, when memory runs out, none. Nothing is validated.
void ParsePat(const uint8_t* pSection, uint32_t nAvailable, PatSection& rSection,
              std::vector<ProgramEntry>& rPrograms);
void ParsePmt(const uint8_t* pSection, uint32_t nAvailable, PmtSection& rSection,
              std::vector<StreamEntry>& rStreams);

}  // namespace kovex
