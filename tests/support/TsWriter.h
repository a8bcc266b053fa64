// A test-side transport-stream writer, so that tests state streams instead of
// hex dumps: packets, PAT and PMT sections with a real CRC_32, PES headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kovex::testing {

using Bytes = std::vector<uint8_t>;

struct PacketFields {
    uint16_t uPid = 0;
    bool bPusi = false;
    uint8_t uContinuity = 0;
    // 1: payload only; 3: adaptation field and payload; 2: adaptation field only.
    // With 1 and a payload shorter than 184 bytes, the writer switches to 3 and
    // stuffs the adaptation field, as muxers do.
    uint8_t uAdaptationFieldControl = 1;
};

// One 188-byte packet. A payload longer than what fits is cut.
Bytes MakePacket(const PacketFields& rFields, const Bytes& rPayload);
// A packet whose bytes after the header are given raw (no stuffing logic).
Bytes MakeRawPacket(uint16_t uPid, bool bPusi, uint8_t uAdaptationFieldControl,
                    const Bytes& rAfterHeader);

struct ProgramRow {
    uint16_t program_number;
    uint16_t uPid;
};
struct StreamRow {
    uint8_t stream_type;
    uint16_t elementary_PID;
    Bytes descriptors;
};

uint32_t Crc32Mpeg(const uint8_t* pBytes, std::size_t nCount);
Bytes PatSection(const std::vector<ProgramRow>& rPrograms, uint16_t transport_stream_id = 1);
Bytes PmtSection(uint16_t program_number, uint16_t PCR_PID, const std::vector<StreamRow>& rStreams,
                 const Bytes& rProgramDescriptors = {});
// A packet that starts a section: pointer_field 0, the section, 0xFF fill.
Bytes SectionPacket(uint16_t uPid, const Bytes& rSection);

// A PES header (stream_id, PES_packet_length 0, flags) with an optional PTS
// (and DTS), and nExtraHeaderBytes stuffing bytes in the header.
Bytes PesHeader(bool bPts, uint64_t llPts, bool bDts = false, uint64_t llDts = 0,
                uint8_t uStreamId = 0xE0, uint8_t nExtraHeaderBytes = 0);
// The five PTS bytes with prefix 0010 (or 0011 when a DTS follows).
Bytes PtsBytes(uint64_t llPts, uint8_t uPrefix = 0x2);

// A whole PES (header + payload) cut into packets on uPid: the first with
// payload_unit_start_indicator, the last stuffed. rContinuity advances.
Bytes PesPackets(uint16_t uPid, const Bytes& rPes, uint8_t& rContinuity);

Bytes Concat(std::initializer_list<Bytes> parts);
// nCount bytes counting up from uFirst (wrapping), avoiding nothing.
Bytes Counting(std::size_t nCount, uint8_t uFirst = 0);

}  // namespace kovex::testing
