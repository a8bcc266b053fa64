#include "LargeFrameStream.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "TsBytes.h"

namespace kovex::bench {
namespace {

constexpr uint16_t kPmtPid = 0x1000;
constexpr uint16_t kVideoPid = 0x100;

// AUD, SPS and PPS written by libx264 (FFmpeg 5.1, preset veryfast) for one
// 3840x2160 frame of testsrc2.
constexpr uint8_t kParameterSets[] = {
    0x00, 0x00, 0x00, 0x01, 0x09, 0x10, 0x00, 0x00, 0x00, 0x01, 0x67, 0x64, 0x10, 0x33,
    0xAC, 0xB8, 0x07, 0x80, 0x08, 0x7D, 0x80, 0x88, 0x00, 0x00, 0x03, 0x00, 0x08, 0x00,
    0x00, 0x03, 0x01, 0x90, 0x20, 0x00, 0x00, 0x00, 0x01, 0x68, 0xEE, 0x0F, 0xCB};
constexpr uint8_t kIdrSliceStart[] = {0x00, 0x00, 0x01, 0x65};

class PacketWriter {
public:
    explicit PacketWriter(std::vector<uint8_t>& rOut) : m_rOut(rOut) {}

    // One packet on uPid with up to 184 bytes of payload; a shorter payload
    // is preceded by adaptation-field stuffing, as muxers do.
    void Write(uint16_t uPid, bool bUnitStart, const uint8_t* pPayload, size_t nPayload) {
        uint8_t packet[kPacketSize];
        std::memset(packet, 0xFF, sizeof packet);
        nPayload = std::min<size_t>(nPayload, kPacketSize - 4);
        const bool bStuffed = nPayload < kPacketSize - 4;
        packet[0] = kSyncByte;
        packet[1] = static_cast<uint8_t>((bUnitStart ? 0x40 : 0) | (uPid >> 8));
        packet[2] = static_cast<uint8_t>(uPid);
        packet[3] = static_cast<uint8_t>((bStuffed ? 0x30 : 0x10) | (m_counters[uPid]++ & 0xF));
        if (bStuffed) {
            const size_t nField = kPacketSize - 4 - nPayload;  // length byte included
            packet[4] = static_cast<uint8_t>(nField - 1);
            if (nField >= 2) packet[5] = 0;
        }
        std::memcpy(packet + kPacketSize - nPayload, pPayload, nPayload);
        m_rOut.insert(m_rOut.end(), packet, packet + kPacketSize);
    }

    // A section packet: pointer_field 0, the section with its CRC_32.
    void WriteSection(uint16_t uPid, std::vector<uint8_t> section) {
        const uint32_t uCrc = Crc32Mpeg(section.data(), section.size());
        for (int nShift = 24; nShift >= 0; nShift -= 8) {
            section.push_back(static_cast<uint8_t>(uCrc >> nShift));
        }
        section.insert(section.begin(), 0);
        section.resize(kPacketSize - 4, 0xFF);
        Write(uPid, true, section.data(), section.size());
    }

private:
    std::vector<uint8_t>& m_rOut;
    std::map<uint16_t, uint8_t> m_counters;  // continuity_counter per PID
};

}  // namespace

LargeFrameStream MakeLargeFrameStream(uint32_t nFrameBytes, bool bParameterSets) {
    LargeFrameStream stream;
    stream.nFrameBytes = nFrameBytes;

    std::vector<uint8_t> pes = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x80, 0x05};
    pes.resize(pes.size() + 5, 0x21);
    WriteTimeStamp(pes.data() + 9, 126000);
    const size_t nHeader = pes.size();
    pes.insert(pes.end(), std::begin(kParameterSets),
               bParameterSets ? std::end(kParameterSets) : std::begin(kParameterSets) + 6);
    pes.insert(pes.end(), std::begin(kIdrSliceStart), std::end(kIdrSliceStart));
    // xorshift bytes; after two zeros a byte below 4 becomes 3, the way
    // emulation prevention keeps start codes out of a slice.
    uint32_t uState = 2463534242u;
    while (pes.size() < nHeader + nFrameBytes) {
        uState ^= uState << 13;
        uState ^= uState >> 17;
        uState ^= uState << 5;
        uint8_t uByte = static_cast<uint8_t>(uState >> 24);
        const size_t n = pes.size();
        if (uByte < 4 && pes[n - 1] == 0 && pes[n - 2] == 0) uByte = 3;
        pes.push_back(uByte);
    }

    stream.bytes.reserve((pes.size() / 184 + 4) * kPacketSize);
    PacketWriter writer(stream.bytes);
    // PAT: program 1 on the PMT PID. PMT: PCR on the video PID, one H.264 stream.
    writer.WriteSection(0, {0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01,
                            static_cast<uint8_t>(0xE0 | kPmtPid >> 8),
                            static_cast<uint8_t>(kPmtPid & 0xFF)});
    writer.WriteSection(kPmtPid, {0x02, 0xB0, 0x12, 0x00, 0x01, 0xC1, 0x00, 0x00,
                                  static_cast<uint8_t>(0xE0 | kVideoPid >> 8),
                                  static_cast<uint8_t>(kVideoPid & 0xFF), 0xF0, 0x00, 0x1B,
                                  static_cast<uint8_t>(0xE0 | kVideoPid >> 8),
                                  static_cast<uint8_t>(kVideoPid & 0xFF), 0xF0, 0x00});
    for (size_t nOff = 0; nOff < pes.size(); nOff += kPacketSize - 4) {
        writer.Write(kVideoPid, nOff == 0, pes.data() + nOff,
                     std::min<size_t>(kPacketSize - 4, pes.size() - nOff));
    }
    // The start of an empty PES (no PTS, no payload) closes the frame.
    const uint8_t kEmptyPes[] = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x00, 0x00};
    writer.Write(kVideoPid, true, kEmptyPes, sizeof kEmptyPes);
    uint32_t nLargest[2] = {0, 0};
    CollectPayloadPieces(stream.bytes, stream.pieces, nLargest);
    return stream;
}

}  // namespace kovex::bench
