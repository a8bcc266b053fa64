// Per-stream and per-PID state of the engine: one record per frame stream
// (its accumulator, the PES being gathered, times, carried parameters) and one
// per PID (its route, continuity, the previous payload for duplicates, its
// sections and health counts), so that routing, flush, table changes and
// delivery each walk one list.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "demux/ContinuousTime.h"
#include "demux/PesAccumulator.h"
#include "demux/TsConstants.h"
#include "psi/SectionGatherer.h"
#include "psi/StreamTypes.h"

namespace kovex {

constexpr uint64_t kNoTime = UINT64_MAX;

// The last known parameters of a stream, carried to each of its frames.
struct CarriedParameters {
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    uint32_t nFrameRateNum = 0;
    uint32_t nFrameRateDen = 0;
    int32_t nSampleRate = 0;
    int32_t nChannels = 0;
    int32_t nLayer = 0;
};

// Ordered so that a classic parser's PES start and delivery touch little
// more than the accumulator, which the fast path keeps in cache.
struct FrameStream {
    PesAccumulator m_Acc;  // the bytes, the classic PTS slot, the classic probe's notes
    int32_t m_nClass = 0;
    uint32_t m_uStreamType = 0;   // of the PID whose packet began the frame
    uint32_t m_uFlags = 0;        // KOVEX_FRAME_* gathered for the frame so far
    bool m_bPesSeen = false;      // a PES start was seen (else the frame joined mid-PES)
    bool m_bNextIsCut = false;    // the frame being gathered continues a cut PES
    uint64_t m_llFirstPacket = 0; // stream position of the frame's first packet (flush order)
    // The PIDs that feed it (more than one only for a class shared by PIDs).
    std::vector<uint32_t> m_Pids;
    // What an extended record says of the frame being gathered: set from the
    // PID whose packet began it.
    uint32_t m_uPid = 0;
    uint32_t m_uProgram = 0;
    StreamKind m_Kind;
    char m_szLanguage[4] = {0, 0, 0, 0};
    uint64_t m_llPts = kNoTime;
    uint64_t m_llDts = kNoTime;
    CarriedParameters m_Carried;
    ContinuousClock m_Clock;
    uint64_t m_llContinuousPts = kNoTime;  // of the frame being gathered, carried when its PES has no PTS
};

constexpr uint32_t kSavedPayload = UINT32_MAX;
constexpr uint8_t kFastByte3None = 0xFF;

inline uint64_t PackLastPayload(uint32_t nEnd, uint32_t nLength) { return uint64_t{nLength} << 32 | nEnd; }

// What a PID's packets do.
enum PacketPath : uint8_t {
    kPathDrop = 0,
    kPathPat,
    kPathPmt,
    kPathVideo,
    kPathAudio,
    kPathData,
    kPathSections,
};

// Counts of KOVEX_PID_HEALTH, kept only with KOVEX_OPT_HEALTH (the packets too).
struct PidHealthCounts {
    uint64_t llPackets = 0;
    uint64_t llContinuityErrors = 0;
    uint64_t llTransportErrors = 0;
    uint64_t llDuplicates = 0;
    uint64_t llPcrCount = 0;
    uint64_t llPcrMaxInterval = 0;
    uint64_t llPcrRepetitionErrors = 0;
    uint64_t llPcrDiscontinuities = 0;
    uint64_t llMaxUnitStartInterval = 0;
};

struct PidState {
    uint32_t m_uPid = 0;
    uint8_t m_uPath = kPathDrop;
    // Byte 3 of the next packet that may take the fast path: no adaptation
    // field, payload, not scrambled, the expected continuity_counter. 0xFF
    // (never matched by the low six bits) while the next packet must take the
    // full path.
    uint8_t m_uFastByte3 = kFastByte3None;
    uint8_t m_uFastFrom = kFastByte3None;  // m_uFastByte3 when the last payload was noted
    bool m_bHaveCc = false;
    uint8_t m_uLastCc = 0;  // of the last packet with payload
    uint32_t m_uStreamType = 0;
    uint32_t m_uProgram = 0;
    StreamKind m_Kind;
    char m_szLanguage[4] = {0, 0, 0, 0};
    FrameStream* m_pStream = nullptr;
    // Its stream's length when the last payload was noted: the fast byte
    // comes round after 16 packets, the length does not.
    uint32_t m_nFastFromLength = 0;
    // The payload (after the adaptation field) of the last packet with one,
    // for duplicates: its length and where it ends in the stream's
    // accumulator, or kSavedPayload for a copy in m_LastPayload (one word, so
    // that the fast path stores it at once).
    uint64_t m_llLastPayload = 0;
    // Of a payload in the accumulator, its first bytes that are not (a PES
    // header), copied to m_LastPayload: the rest ends where m_llLastPayload says.
    uint16_t m_nLastHead = 0;
    bool m_bLastKnown = false;  // false: no payload to compare with
    // Of a PID that is not delivered only the first and last bytes are kept:
    // enough to tell a repeat for the health counts, without a copy per packet.
    bool m_bLastPartial = false;
    uint8_t m_LastPayload[kTsPayloadSize] = {};
    std::unique_ptr<CSectionGatherer> m_pSections;
    // Health.
    PidHealthCounts m_Health;
    bool m_bListed = false;  // a followed PMT lists it
    bool m_bHavePcr = false;
    uint64_t m_llLastPcr = 0;
    bool m_bHaveUnitStart = false;
    uint64_t m_llLastUnitStart = 0;
};

// The PID's last payload noted now, with its fast byte (a stream PID's).
inline void NoteFastFrom(PidState& rPid) {
    rPid.m_uFastFrom = rPid.m_uFastByte3;
    rPid.m_nFastFromLength = rPid.m_pStream->m_Acc.m_Buffer.m_nLength;
}

// After fast-path packets (the fast byte or the stream's length moved on),
// the last payload is the last 184 bytes of the PID's stream, which no other
// PID feeds.
inline void ResolveFastPayload(PidState& rPid) {
    // No fast packet follows a payload that is not known: the full path arms
    // a PID only with one.
    if (rPid.m_uFastByte3 == kFastByte3None || !rPid.m_bLastKnown) return;
    const uint32_t nLength = rPid.m_pStream->m_Acc.m_Buffer.m_nLength;
    if (rPid.m_uFastByte3 == rPid.m_uFastFrom && nLength == rPid.m_nFastFromLength) return;
    NoteFastFrom(rPid);
    rPid.m_llLastPayload = PackLastPayload(nLength, kTsPayloadSize);
    rPid.m_nLastHead = 0;
    rPid.m_bLastKnown = true;
    rPid.m_bLastPartial = false;
}

// Sends the PID's next packets down the full path, its last payload as it
// is noted now.
inline void LeaveFastPath(PidState& rPid) {
    rPid.m_uFastByte3 = kFastByte3None;
    rPid.m_uFastFrom = kFastByte3None;
}

// The same, the last payload first worked out from the fast packets taken.
inline void StopFastPath(PidState& rPid) {
    if (rPid.m_pStream != nullptr) ResolveFastPayload(rPid);
    LeaveFastPath(rPid);
}

// The four header bytes as one word, byte 0 lowest (built from the bytes, so
// whatever the host's byte order; one load where it is little-endian), kept
// to the fields the fast path tests: transport_error_indicator,
// payload_unit_start_indicator, PID, adaptation_field_control and
// continuity_counter (not the sync byte, transport_priority nor
// transport_scrambling_control). A packet of the hot PID takes the fast path
// when this equals the parser's hot key.
constexpr uint32_t kFastHeaderMask = 0x3FFFDF00;
constexpr uint32_t kFieldBit = 0x20u << 24;  // adaptation_field_control's field bit in the word
constexpr uint32_t kUnitStartBit = 0x40u << 8;  // payload_unit_start_indicator in the word
constexpr uint32_t kNoHotKey = UINT32_MAX;  // outside the mask: never matched; its top byte is kFastByte3None

inline uint32_t FastHeaderWord(const uint8_t* pPacket) {
    return (uint32_t{pPacket[0]} | uint32_t{pPacket[1]} << 8 | uint32_t{pPacket[2]} << 16 |
            uint32_t{pPacket[3]} << 24) &
           kFastHeaderMask;
}

// The word of a PID's next fast packet, from its fast byte.
inline uint32_t HotKey(uint32_t uPid, uint8_t uFastByte3) {
    return (uPid >> 8) << 8 | (uPid & 0xFF) << 16 | uint32_t{uFastByte3} << 24;
}

// The key of the packet after the one with key uKey: continuity_counter + 1,
// modulo 16, adaptation_field_control still 01.
inline uint32_t NextHotKey(uint32_t uKey) { return ((uKey + (1u << 24)) & ~(0x20u << 24)) | 0x10u << 24; }

// A PID whose next plain continuation the intake's loop tests with one
// compare: while its packets take that path its fast byte lives in uKey
// (FastHeaderWord of the packet), and goes back to the PID's state before
// anything else reads it (WriteBack). pAcc: its stream's accumulator.
struct FastSlot {
    PidState* pPid;
    PesAccumulator* pAcc = nullptr;
    uint32_t uKey = kNoHotKey;
};

// Without a key the PID's fast byte is kFastByte3None already.
inline void WriteBack(const FastSlot& rSlot) { rSlot.pPid->m_uFastByte3 = static_cast<uint8_t>(rSlot.uKey >> 24); }

// The key made again from the PID's state.
inline void Arm(FastSlot& rSlot) {
    const PidState& rPid = *rSlot.pPid;
    if (rPid.m_uFastByte3 == kFastByte3None) {
        rSlot.uKey = kNoHotKey;
        return;
    }
    rSlot.uKey = HotKey(rPid.m_uPid, rPid.m_uFastByte3);
    rSlot.pAcc = &rPid.m_pStream->m_Acc;
}

inline uint32_t LastEnd(const PidState& rPid) { return static_cast<uint32_t>(rPid.m_llLastPayload); }
inline uint32_t LastLength(const PidState& rPid) { return static_cast<uint32_t>(rPid.m_llLastPayload >> 32); }

// Whether a last payload noted in the stream's bytes (not kSavedPayload)
// lies within rBuffer: its part behind the head ends at LastEnd.
inline bool LastPayloadWithin(const PidState& rPid, const CABuffer& rBuffer) {
    const uint32_t nEnd = LastEnd(rPid), nLength = LastLength(rPid);
    return nEnd <= rBuffer.m_nLength && nLength <= kTsPayloadSize && rPid.m_nLastHead <= nLength &&
           nEnd >= nLength - rPid.m_nLastHead;
}

// A last payload that lies in the stream's bytes, about to leave them: the
// part there is copied behind the head already saved.
inline void SaveLastPayloadTail(PidState& rPid, const CABuffer& rBuffer, uint32_t nEnd, uint32_t nLength) {
    const uint32_t nTail = nLength - rPid.m_nLastHead;
    if (nTail > 0) std::memcpy(rPid.m_LastPayload + rPid.m_nLastHead, rBuffer.m_pData + nEnd - nTail, nTail);
    rPid.m_llLastPayload = PackLastPayload(kSavedPayload, nLength);
    rPid.m_nLastHead = 0;
}

// For a PID about to let go of its stream: a last payload that lies in the
// stream's bytes (which may stay there, in a frame another PID began) is
// copied out, to tell a repeat of it.
inline void KeepLastPayload(PidState& rPid) {
    ResolveFastPayload(rPid);
    const uint32_t nEnd = LastEnd(rPid), nLength = LastLength(rPid);
    if (!rPid.m_bLastKnown || rPid.m_bLastPartial || nEnd == kSavedPayload) return;
    const CABuffer& rBuffer = rPid.m_pStream->m_Acc.m_Buffer;
    if (!LastPayloadWithin(rPid, rBuffer)) {
        rPid.m_bLastKnown = false;
        return;
    }
    SaveLastPayloadTail(rPid, rBuffer, nEnd, nLength);
}

}  // namespace kovex
