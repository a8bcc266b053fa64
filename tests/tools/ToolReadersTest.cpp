// kovexdump's readers of untrusted input, alone: section gathering across
// packets, the table readers' checks, and packet-size detection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "PacketSize.h"
#include "ProgramTables.h"
#include "support/TsWriter.h"

namespace kovexdump {
namespace {

using Bytes = std::vector<uint8_t>;

// A packet of PID 0x20: header, then the payload, then stuffing.
Bytes Packet(bool bUnitStart, int nCounter, const Bytes& rPayload, bool bError = false) {
    Bytes packet(188, 0xFF);
    packet[0] = 0x47;
    packet[1] = static_cast<uint8_t>((bError ? 0x80 : 0) | (bUnitStart ? 0x40 : 0));
    packet[2] = 0x20;
    packet[3] = static_cast<uint8_t>(0x10 | nCounter);
    for (size_t i = 0; i < rPayload.size() && 4 + i < packet.size(); ++i) packet[4 + i] = rPayload[i];
    return packet;
}

// A section of nLength bytes: table_id, section_length, then bytes counting up.
Bytes Section(uint8_t table_id, size_t nLength) {
    Bytes section = {table_id, static_cast<uint8_t>(0xB0 | ((nLength - 3) >> 8)), static_cast<uint8_t>(nLength - 3)};
    for (size_t i = 3; i < nLength; ++i) section.push_back(static_cast<uint8_t>(i));
    return section;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes& rPart : parts) {
        for (const uint8_t b : rPart) joined.push_back(b);
    }
    return joined;
}

Bytes Slice(const Bytes& rBytes, size_t nFrom, size_t nTo) {
    return Bytes(rBytes.begin() + static_cast<std::ptrdiff_t>(nFrom), rBytes.begin() + static_cast<std::ptrdiff_t>(nTo));
}

TEST(SectionAssembler, GathersSectionsAsTheyAreLaidOut) {
    const Bytes a = Section(0x02, 250);  // over two packets
    const Bytes b = Section(0x02, 40);
    const Bytes c = Section(0x02, 30);
    const Bytes big = Section(0x02, 500);  // over three packets
    struct Row {
        const char* pName;
        std::vector<Bytes> packets;
        std::vector<Bytes> sections;
    };
    const Row rows[] = {
        {"one section", {Packet(true, 0, Join({{0}, b}))}, {b}},
        {"two sections, then stuffing", {Packet(true, 0, Join({{0}, b, c}))}, {b, c}},
        {"a section over three packets",
         {Packet(true, 0, Join({{0}, Slice(big, 0, 183)})), Packet(false, 1, Slice(big, 183, 367)),
          Packet(false, 2, Slice(big, 367, 500))},
         {big}},
        {"the pointer_field's bytes end a section, another follows",
         {Packet(true, 0, Join({{0}, Slice(a, 0, 183)})), Packet(true, 1, Join({{67}, Slice(a, 183, 250), b}))},
         {a, b}},
        {"a pointer_field that points past the packet", {Packet(true, 0, Join({{184}, b}))}, {}},
        {"a gap in the continuity_counter loses the section in hand",
         {Packet(true, 0, Join({{0}, Slice(a, 0, 183)})), Packet(false, 2, Slice(a, 183, 250))}, {}},
        {"a repeated packet is taken once",
         {Packet(true, 0, Join({{0}, Slice(a, 0, 183)})), Packet(true, 0, Join({{0}, Slice(a, 0, 183)})),
          Packet(false, 1, Slice(a, 183, 250))},
         {a}},
        {"transport_error_indicator loses the section in hand",
         {Packet(true, 0, Join({{0}, Slice(a, 0, 183)})), Packet(false, 1, Slice(a, 183, 250), true)}, {}},
        {"a continuation without a section in hand", {Packet(false, 0, b)}, {}},
        {"a section cut by the next unit start",
         {Packet(true, 0, Join({{0}, Slice(a, 0, 183)})), Packet(true, 1, Join({{0}, b}))}, {b}},
        {"section_length past the largest", {Packet(true, 0, {0, 0x02, 0xBF, 0xFF, 1, 2, 3})}, {}},
        {"a header split over two packets",
         {Packet(true, 0, Join({{181}, Bytes(181, 0xAA), Slice(b, 0, 2)})), Packet(false, 1, Slice(b, 2, 40))},
         {b}},
    };
    for (const Row& rRow : rows) {
        CSectionAssembler assembler;
        std::vector<Bytes> sections;
        for (const Bytes& rPacket : rRow.packets) assembler.Packet(rPacket.data(), sections);
        EXPECT_EQ(sections, rRow.sections) << rRow.pName;
    }
}

// A long-form section with its CRC_32 (spoilt when asked).
Bytes Psi(uint8_t table_id, uint16_t extension, const Bytes& rBody, uint8_t byte5 = 0xC1, bool bBadCrc = false) {
    const size_t nLength = 5 + rBody.size() + 4;
    Bytes section(8, 0);
    section[0] = table_id;
    section[1] = static_cast<uint8_t>(0xB0 | (nLength >> 8));
    section[2] = static_cast<uint8_t>(nLength);
    section[3] = static_cast<uint8_t>(extension >> 8);
    section[4] = static_cast<uint8_t>(extension);
    section[5] = byte5;
    for (const uint8_t b : rBody) section.push_back(b);
    const uint32_t uCrc = kovex::testing::Crc32Mpeg(section.data(), section.size()) ^ (bBadCrc ? 1u : 0u);
    for (int i = 3; i >= 0; --i) section.push_back(static_cast<uint8_t>(uCrc >> (8 * i)));
    return section;
}

TEST(ProgramTables, ReadsOnlySoundSectionsInForce) {
    // program 1 on map PID 0x20, the network PID (program 0) skipped.
    const Bytes pat = Psi(0x00, 1, {0x00, 0x00, 0xE0, 0x10, 0x00, 0x01, 0xE0, 0x20});
    const Bytes pmt = Psi(0x02, 1, {0xE1, 0x00, 0xF0, 0x00, 0x24, 0xE1, 0x00, 0xF0, 0x00});
    struct Row {
        const char* pName;
        std::vector<std::pair<uint16_t, Bytes>> sections;
        size_t nPrograms;
        size_t nStreams;
        uint64_t nCrcErrors;
    };
    const Row rows[] = {
        {"PAT and PMT", {{0, pat}, {0x20, pmt}}, 1, 1, 0},
        {"a PMT before its PAT is not known", {{0x20, pmt}, {0, pat}}, 1, 0, 0},
        {"a wrong CRC_32", {{0, Psi(0x00, 1, {0x00, 0x01, 0xE0, 0x20}, 0xC1, true)}}, 0, 0, 1},
        {"current_next_indicator 0", {{0, Psi(0x00, 1, {0x00, 0x01, 0xE0, 0x20}, 0xC0)}}, 0, 0, 0},
        {"a PAT on another PID", {{0x20, pat}}, 0, 0, 0},
        {"a PMT of another program on the map PID",
         {{0, pat}, {0x20, Psi(0x02, 2, {0xE1, 0x00, 0xF0, 0x00, 0x24, 0xE1, 0x00, 0xF0, 0x00})}}, 1, 0, 0},
        {"an ES_info_length into the CRC_32",
         {{0, pat}, {0x20, Psi(0x02, 1, {0xE1, 0x00, 0xF0, 0x00, 0x24, 0xE1, 0x00, 0xF0, 0x05})}}, 1, 0, 0},
        {"a short section", {{0, Bytes{0x00, 0xB0, 0x01, 0x00}}}, 0, 0, 0},
    };
    for (const Row& rRow : rows) {
        CProgramTables tables;
        for (const auto& rSection : rRow.sections) tables.Section(rSection.first, rSection.second.data(), rSection.second.size());
        EXPECT_EQ(tables.Programs().size(), rRow.nPrograms) << rRow.pName;
        EXPECT_EQ(tables.CrcErrors(), rRow.nCrcErrors) << rRow.pName;
        size_t nStreams = 0;
        for (const ProgramInfo& rProgram : tables.Programs()) nStreams += rProgram.streams.size();
        EXPECT_EQ(nStreams, rRow.nStreams) << rRow.pName;
    }
}

// nCount packets of nSize bytes, sync byte where that size puts it.
Bytes Packets(uint32_t nSize, size_t nCount) {
    Bytes bytes;
    for (size_t n = 0; n < nCount; ++n) {
        for (size_t i = 0; i < nSize; ++i) bytes.push_back(i == SyncOffset(nSize) ? 0x47 : 0x00);
    }
    return bytes;
}

TEST(PacketSize, FindsTheFirstRunAndShortStreams) {
    struct Row {
        const char* pName;
        Bytes input;
        uint32_t nRunSize;
        size_t nRunStart;
        uint32_t nWholeSize;
    };
    const Row rows[] = {
        {"188-byte packets", Packets(188, 6), 188, 0, 188},
        {"192-byte packets", Packets(192, 6), 192, 0, 192},
        {"204-byte packets", Packets(204, 6), 204, 0, 204},
        {"a run after stray bytes", Join({Bytes(10, 0x11), Packets(188, 5)}), 188, 10, 0},
        {"four packets: no run, but nothing else", Packets(188, 4), 0, 0, 188},
        {"one packet", Packets(188, 1), 0, 0, 188},
        {"one M2TS packet", Packets(192, 1), 0, 0, 192},
        {"two packets and a cut one", Join({Packets(188, 2), {0x47, 0x00}}), 0, 0, 188},
        {"a packet and stray bytes", Join({Packets(188, 1), {0x11}}), 0, 0, 0},
        {"sync bytes 189 apart", Join({Bytes(1, 0), Packets(189, 6)}), 0, 0, 0},
        {"less than a packet", {0x47, 0x00, 0x00}, 0, 0, 0},
    };
    for (const Row& rRow : rows) {
        const RunSearch search = FindRun(rRow.input.data(), rRow.input.size(), true);
        EXPECT_EQ(search.nSize, rRow.nRunSize) << rRow.pName;
        if (search.nSize != 0) {
            EXPECT_EQ(search.nStart, rRow.nRunStart) << rRow.pName;
        }
        EXPECT_EQ(WholeInputPacketSize(rRow.input.data(), rRow.input.size()), rRow.nWholeSize) << rRow.pName;
    }
}

TEST(PacketSize, UnwrapsTo188BytePackets) {
    Bytes m2ts;
    Bytes plain;
    for (int n = 0; n < 4; ++n) {
        Bytes packet(188, static_cast<uint8_t>(n));
        packet[0] = 0x47;
        // Time codes count up; some hold a sync byte. Behind the stray bytes
        // the first 0x47 is such a one, which a packet later is not repeated.
        const uint8_t uLast = (n % 2) ? 0x47 : 0x11;
        const Bytes timeCode = {0x00, 0x12, static_cast<uint8_t>(0x40 + n), uLast};
        plain = Join({plain, packet});
        m2ts = Join({m2ts, timeCode, packet});
        if (n == 0) m2ts = Join({m2ts, Bytes{0x12, 0x34, 0x56}});  // stray bytes
    }
    for (size_t nPiece : {size_t{1}, size_t{191}, m2ts.size()}) {
        CPacketUnwrap unwrap(192);
        Bytes out;
        for (size_t nOff = 0; nOff < m2ts.size(); nOff += nPiece) {
            unwrap.Push(m2ts.data() + nOff, std::min(nPiece, m2ts.size() - nOff), out);
        }
        unwrap.Finish(out);
        EXPECT_EQ(out, plain) << "pieces of " << nPiece;
        EXPECT_EQ(unwrap.BytesSkipped(), 3u) << "pieces of " << nPiece;
    }
}

}  // namespace
}  // namespace kovexdump
