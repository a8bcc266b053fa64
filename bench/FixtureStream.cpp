#include "FixtureStream.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "TsBytes.h"

namespace kovex::bench {
namespace {

constexpr uint32_t kPesFixedHeader = 9;
constexpr uint8_t kPcrFlag = 0x10;

// Offset of the payload in a packet, or kPacketSize when it has none or the
// adaptation field claims the whole packet.
size_t PayloadOffset(const uint8_t* pPacket) {
    const uint32_t uAfc = PacketAdaptationFieldControl(pPacket);
    if (uAfc == 0 || uAfc == 2) return kPacketSize;
    if (uAfc == 1) return 4;
    return std::min<size_t>(kPacketSize, 5 + size_t{pPacket[4]});
}

// Offset of the PES header that opens a unit-start packet's payload, room
// for a PTS and a DTS included; 0 when there is none.
size_t PesHeaderOffset(const uint8_t* pPacket) {
    if (!PacketStartsUnit(pPacket)) return 0;
    const size_t nOff = PayloadOffset(pPacket);
    if (kPacketSize - nOff < kPesFixedHeader + 10) return 0;
    const uint8_t* pPes = pPacket + nOff;
    if (pPes[0] != 0 || pPes[1] != 0 || pPes[2] != 1) return 0;
    return nOff;
}

bool IsVideoStreamId(uint8_t uId) { return uId >= 0xE0 && uId <= 0xEF; }
bool IsAudioStreamId(uint8_t uId) { return uId >= 0xC0 && uId <= 0xDF; }

void ShiftTimes(uint8_t* pPacket, uint64_t llShift) {
    const uint32_t uAfc = PacketAdaptationFieldControl(pPacket);
    if ((uAfc == 2 || uAfc == 3) && pPacket[4] >= 7 && (pPacket[5] & kPcrFlag) != 0) {
        WritePcrBase(pPacket + 6, ReadPcrBase(pPacket + 6) + llShift);
    }
    const size_t nPes = PesHeaderOffset(pPacket);
    if (nPes == 0) return;
    uint8_t* pPes = pPacket + nPes;
    const uint32_t uFlags = pPes[7] >> 6;
    if (uFlags == 2 || uFlags == 3) WriteTimeStamp(pPes + 9, ReadTimeStamp(pPes + 9) + llShift);
    if (uFlags == 3) WriteTimeStamp(pPes + 14, ReadTimeStamp(pPes + 14) + llShift);
}

}  // namespace

// The payload of every packet on a PID whose PES carry video or audio, as a
// demultiplexer appends it.
void CollectPayloadPieces(const std::vector<uint8_t>& rBytes, std::vector<PayloadPiece>& rPieces,
                          uint32_t (&rLargestFrame)[2]) {
    std::map<uint32_t, uint8_t> classOfPid;
    uint32_t nFrame[2] = {0, 0};
    for (size_t nOff = 0; nOff < rBytes.size(); nOff += kPacketSize) {
        const uint8_t* pPacket = rBytes.data() + nOff;
        const uint32_t uPid = PacketPid(pPacket);
        const size_t nPes = PesHeaderOffset(pPacket);
        if (nPes != 0 && classOfPid.count(uPid) == 0) {
            if (IsVideoStreamId(pPacket[nPes + 3])) classOfPid[uPid] = 0;
            if (IsAudioStreamId(pPacket[nPes + 3])) classOfPid[uPid] = 1;
        }
        const auto it = classOfPid.find(uPid);
        if (it == classOfPid.end()) continue;
        size_t nStart = PayloadOffset(pPacket);
        const bool bStarts = PacketStartsUnit(pPacket);
        if (nPes != 0) nStart = std::min(kPacketSize, nPes + kPesFixedHeader + pPacket[nPes + 8]);
        const uint8_t nClass = it->second;
        if (bStarts) {
            rLargestFrame[nClass] = std::max(rLargestFrame[nClass], nFrame[nClass]);
            nFrame[nClass] = 0;
        }
        const uint16_t nLength = static_cast<uint16_t>(kPacketSize - nStart);
        nFrame[nClass] += nLength;
        rPieces.push_back(PayloadPiece{static_cast<uint32_t>(nOff + nStart), nLength, nClass,
                                       static_cast<uint8_t>(bStarts ? 1 : 0)});
    }
    for (int c = 0; c < 2; ++c) rLargestFrame[c] = std::max(rLargestFrame[c], nFrame[c]);
}

bool LoadFixtureStream(const std::string& sPath, uint64_t nMinBytes, FixtureStream& rStream,
                       std::string& rError) {
    std::ifstream file(sPath, std::ios::binary);
    if (!file) {
        rError = "cannot open " + sPath;
        return false;
    }
    const std::vector<uint8_t> original{std::istreambuf_iterator<char>(file),
                                        std::istreambuf_iterator<char>()};
    if (original.empty() || original.size() % kPacketSize != 0) {
        rError = sPath + " is not a whole number of 188-byte packets";
        return false;
    }

    // One pass over the original: payload packets per PID (for the
    // continuity counters), PES starts, and the video's PTS span.
    std::map<uint32_t, uint32_t> payloadPackets;
    uint64_t nVideoPes = 0, nAudioPes = 0, llMinPts = UINT64_MAX, llMaxPts = 0;
    for (size_t nOff = 0; nOff < original.size(); nOff += kPacketSize) {
        const uint8_t* pPacket = original.data() + nOff;
        if (pPacket[0] != kSyncByte) {
            rError = sPath + ": lost sync at byte " + std::to_string(nOff);
            return false;
        }
        if ((PacketAdaptationFieldControl(pPacket) & 1) != 0) ++payloadPackets[PacketPid(pPacket)];
        const size_t nPes = PesHeaderOffset(pPacket);
        if (nPes == 0) continue;
        const uint8_t* pPes = pPacket + nPes;
        if (IsAudioStreamId(pPes[3])) ++nAudioPes;
        if (!IsVideoStreamId(pPes[3])) continue;
        ++nVideoPes;
        if ((pPes[7] >> 6) >= 2) {
            const uint64_t llPts = ReadTimeStamp(pPes + 9);
            llMinPts = std::min(llMinPts, llPts);
            llMaxPts = std::max(llMaxPts, llPts);
        }
    }
    if (nVideoPes < 2 || llMaxPts <= llMinPts) {
        rError = sPath + " holds no video with timestamps";
        return false;
    }

    // Evenly spaced frames: n frames span n-1 intervals, a copy lasts n.
    const uint64_t llPeriod = (llMaxPts - llMinPts) * nVideoPes / (nVideoPes - 1);
    const uint64_t nCopies = (nMinBytes + original.size() - 1) / original.size();
    rStream.bytes.resize(original.size() * nCopies);
    for (uint64_t k = 0; k < nCopies; ++k) {
        uint8_t* pCopy = rStream.bytes.data() + k * original.size();
        std::memcpy(pCopy, original.data(), original.size());
        if (k == 0) continue;
        for (size_t nOff = 0; nOff < original.size(); nOff += kPacketSize) {
            uint8_t* pPacket = pCopy + nOff;
            ShiftTimes(pPacket, llPeriod * k);
            if ((PacketAdaptationFieldControl(pPacket) & 1) == 0) continue;
            const uint64_t uCounter = (pPacket[3] & 0xF) + k * payloadPackets[PacketPid(pPacket)];
            pPacket[3] = static_cast<uint8_t>((pPacket[3] & 0xF0) | (uCounter & 0xF));
        }
    }
    rStream.nCopies = static_cast<uint32_t>(nCopies);
    rStream.nFileBytes = original.size();
    rStream.nVideoPes = nVideoPes * nCopies;
    rStream.nAudioPes = nAudioPes * nCopies;
    rStream.llPeriod = llPeriod;
    CollectPayloadPieces(rStream.bytes, rStream.pieces, rStream.nLargestFrame);
    return true;
}

}  // namespace kovex::bench
