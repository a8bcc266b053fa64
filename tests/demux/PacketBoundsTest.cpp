// Every length field that the stream controls, at every value, on packets fed
// one at a time from exact-size heap blocks: under AddressSanitizer any read
// past a packet's 188 bytes fails the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "support/FrameRecorder.h"
#include "support/TsWriter.h"

namespace kovex {
namespace {

using testing::Bytes;
using testing::Concat;
using testing::MakeRawPacket;

constexpr uint16_t kPmtPid = 0x100;

void FeedAlone(KOVEX_HANDLE hParser, const Bytes& rPacket) {
    std::unique_ptr<uint8_t[]> pExact(new uint8_t[rPacket.size()]);
    std::copy(rPacket.begin(), rPacket.end(), pExact.get());
    ASSERT_EQ(KOVEX_InputStreamData(hParser, pExact.get(), static_cast<uint32_t>(rPacket.size())),
              KOVEX_OK);
}

struct Parser {
    testing::FrameRecorder recorder;
    KOVEX_HANDLE hParser;
    Parser() {
        const KOVEX_CREATE_PARAM param = recorder.Param(188);
        hParser = KOVEX_CreateParser(&param);
    }
    ~Parser() { KOVEX_DestoryParser(hParser); }
};

TEST(PacketBounds, TableLengthsAtEveryValue) {
    for (uint32_t uValue = 0; uValue < 256; ++uValue) {
        SCOPED_TRACE(uValue);
        for (uint8_t uAfc = 0; uAfc < 4; ++uAfc) {
            for (bool bPusi : {false, true}) {
                Parser parser;
                // pointer_field or adaptation_field_length = uValue, then a
                // section of 0xFF bytes: section_length 0xFFF, rows to the end.
                Bytes after(184, 0xFF);
                after[0] = static_cast<uint8_t>(uValue);
                FeedAlone(parser.hParser, MakeRawPacket(0, bPusi, uAfc, after));
                // A program table, then the same on its PMT PID.
                FeedAlone(parser.hParser, testing::SectionPacket(0, testing::PatSection({{1, kPmtPid}})));
                FeedAlone(parser.hParser, MakeRawPacket(kPmtPid, bPusi, uAfc, after));
            }
        }
    }
}

TEST(PacketBounds, SectionLengthAtEveryValue) {
    for (uint32_t uLength = 0; uLength < 4096; uLength += 1) {
        Parser parser;
        Bytes pat = testing::PatSection({{1, kPmtPid}});
        pat[1] = static_cast<uint8_t>(0xB0 | (uLength >> 8));
        pat[2] = static_cast<uint8_t>(uLength);
        Bytes patPayload = Concat({{0}, pat});
        patPayload.resize(184, 0x11);  // rows of program 0x1111 all the way
        FeedAlone(parser.hParser, MakeRawPacket(0, true, 1, patPayload));
        FeedAlone(parser.hParser, testing::SectionPacket(0, testing::PatSection({{1, kPmtPid}})));
        Bytes pmt = testing::PmtSection(1, 0x1FFF, {{0x81, 0x200, {}}});
        pmt[1] = static_cast<uint8_t>(0xB0 | (uLength >> 8));
        pmt[2] = static_cast<uint8_t>(uLength);
        Bytes pmtPayload = Concat({{0}, pmt});
        pmtPayload.resize(184, 0x00);  // empty rows all the way
        FeedAlone(parser.hParser, MakeRawPacket(kPmtPid, true, 1, pmtPayload));
        FeedAlone(parser.hParser, MakeRawPacket(0x1111, true, 1, pmtPayload));
    }
}

TEST(PacketBounds, StreamLengthsAtEveryValue) {
    const Bytes tables = Concat({testing::SectionPacket(0, testing::PatSection({{1, kPmtPid}})),
                                 testing::SectionPacket(kPmtPid, testing::PmtSection(
                                     1, 0x1FFF, {{0x1B, 0x200, {}}, {0x03, 0x201, {}}, {0x81, 0x202, {}}}))});
    for (uint16_t uPid : {0x200, 0x201, 0x202}) {
        Parser parser;
        for (size_t nOff = 0; nOff < tables.size(); nOff += 188) {
            FeedAlone(parser.hParser, Bytes(tables.begin() + static_cast<long>(nOff),
                                            tables.begin() + static_cast<long>(nOff + 188)));
        }
        for (uint32_t uAfl = 0; uAfl < 256; ++uAfl) {
            for (uint8_t uAfc = 0; uAfc < 4; ++uAfc) {
                // The PES header right behind the adaptation field (when it
                // fits), with PES_header_data_length and the PTS flags swept.
                for (uint32_t uHeaderLength : {0u, 1u, 4u, 5u, 10u, 160u, 170u, 175u, 176u, 255u}) {
                    Bytes after(184, 0x00);
                    after[0] = static_cast<uint8_t>(uAfl);
                    const size_t nPes = (uAfc == 2 || uAfc == 3) ? uAfl + 1 : 0;
                    const Bytes pes = {0, 0, 1, 0xE0, 0, 0, 0x80, 0xC0,
                                       static_cast<uint8_t>(uHeaderLength), 0x21, 0, 5, 0xBF, 0x21};
                    for (size_t i = 0; i < pes.size() && nPes + i < 184; ++i) after[nPes + i] = pes[i];
                    FeedAlone(parser.hParser, MakeRawPacket(uPid, true, uAfc, after));
                }
            }
        }
        for (const testing::RecordedFrame& rFrame : parser.recorder.frames) {
            ASSERT_GE(rFrame.bytes.size(), 1u);
            ASSERT_LE(rFrame.bytes.size(), 184u);  // one packet at most per frame here
        }
    }
}

}  // namespace
}  // namespace kovex
