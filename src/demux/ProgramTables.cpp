#include "demux/ProgramTables.h"

#include <new>

namespace kovex {
namespace {

// A section's header fields may lie beyond the packet (a corrupt pointer_field,
// or a section starting in the packet's last bytes): those read as 0.
uint32_t ByteAt(const uint8_t* pSection, uint32_t nAvailable, uint32_t nOff) {
    return nOff < nAvailable ? pSection[nOff] : 0;
}

uint32_t Word16At(const uint8_t* pSection, uint32_t nAvailable, uint32_t nOff) {
    return (ByteAt(pSection, nAvailable, nOff) << 8) | ByteAt(pSection, nAvailable, nOff + 1);
}

// Fields common to both sections, bytes 0 to 7, and the CRC_32 behind the
// section's last byte.
template <typename Section>
uint32_t DecodeCommonHeader(const uint8_t* pSection, uint32_t nAvailable, Section& rSection,
                            uint32_t& rBytes3To4) {
    rSection.table_id = ByteAt(pSection, nAvailable, 0);
    rSection.section_syntax_indicator = ByteAt(pSection, nAvailable, 1) >> 7;
    rSection.section_length = Word16At(pSection, nAvailable, 1) & 0xFFF;
    rBytes3To4 = Word16At(pSection, nAvailable, 3);
    const uint32_t uByte5 = ByteAt(pSection, nAvailable, 5);
    rSection.version_number = (uByte5 >> 1) & 0x1F;
    rSection.current_next_indicator = uByte5 & 0x1;
    rSection.section_number = ByteAt(pSection, nAvailable, 6);
    rSection.last_section_number = ByteAt(pSection, nAvailable, 7);
    // section_length is at most 4095, so the CRC offsets cannot wrap; a
    // section_length below 1 puts the CRC's first byte before the section:
    // read nothing for it then.
    const uint32_t nLength = rSection.section_length;
    uint32_t uCrc = 0;
    if (nLength >= 1) {
        for (uint32_t i = 0; i < 4; ++i) uCrc = (uCrc << 8) | ByteAt(pSection, nAvailable, nLength - 1 + i);
    }
    rSection.CRC_32 = uCrc;
    return nLength;
}

// Stores the section's rows all or nothing: when memory runs out the table
// stays as before the section, so a later section on that PID is parsed again.
template <typename Row>
void StoreRows(const std::vector<Row>& rRows, std::vector<Row>& rTable) {
    try {
        rTable.reserve(rTable.size() + rRows.size());
    } catch (const std::bad_alloc&) {
        return;
    }
    rTable.insert(rTable.end(), rRows.begin(), rRows.end());
}

}  // namespace

void ParsePat(const uint8_t* pSection, uint32_t nAvailable, PatSection& rSection,
              std::vector<ProgramEntry>& rPrograms) {
    const uint32_t nLength =
        DecodeCommonHeader(pSection, nAvailable, rSection, rSection.transport_stream_id);
    // Rows of four bytes from offset 8, while the whole row lies before the
    // CRC_32 and within the packet.
    try {
        for (uint32_t nOff = 8; nOff + 4 + 1 <= nLength && nOff + 4 <= nAvailable; nOff += 4) {
            const uint32_t program_number = Word16At(pSection, nAvailable, nOff);
            const uint32_t uPid = Word16At(pSection, nAvailable, nOff + 2) & 0x1FFF;
            if (program_number == 0) {
                rSection.network_PID = uPid;
            } else {
                rSection.programs.push_back(ProgramEntry{program_number | (uPid << 16)});
            }
        }
    } catch (const std::bad_alloc&) {
        return;
    }
    StoreRows(rSection.programs, rPrograms);
}

void ParsePmt(const uint8_t* pSection, uint32_t nAvailable, PmtSection& rSection,
              std::vector<StreamEntry>& rStreams) {
    const uint32_t nLength = DecodeCommonHeader(pSection, nAvailable, rSection, rSection.program_number);
    rSection.PCR_PID = Word16At(pSection, nAvailable, 8) & 0x1FFF;
    rSection.program_info_length = Word16At(pSection, nAvailable, 10) & 0xFFF;
    // A row is read while it begins before the CRC_32 (one that runs into the
    // CRC is read all the same) and lies wholly within the packet, its
    // descriptor loop included.
    try {
        uint32_t nOff = 12 + rSection.program_info_length;
        while (nOff + 2 <= nLength && nOff + 5 <= nAvailable) {
            const uint32_t stream_type = pSection[nOff];
            const uint32_t elementary_PID = Word16At(pSection, nAvailable, nOff + 1) & 0x1FFF;
            const uint32_t ES_info_length = Word16At(pSection, nAvailable, nOff + 3) & 0xFFF;
            if (nOff + 5 + ES_info_length > nAvailable) break;
            uint32_t uTail = 0;
            for (uint32_t i = 0; i < ES_info_length; ++i) uTail = (uTail << 8) | pSection[nOff + 5 + i];
            rSection.streams.push_back(
                StreamEntry{stream_type | (elementary_PID << 8), ES_info_length, uTail});
            nOff += 5 + ES_info_length;
        }
    } catch (const std::bad_alloc&) {
        return;
    }
    StoreRows(rSection.streams, rStreams);
}

}  // namespace kovex
