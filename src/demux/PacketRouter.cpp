// Packet routing: decodes each packet's header and sends the packet, by PID,
// to the table paths or to its frame stream, keeping each PID's continuity,
// its duplicates and its health. Anything else is dropped. The parser's
// intake member is defined here too, so that the routing is inlined into its
// loop.
#include <cstring>

#include "api/KovexImp.h"
#include "demux/Intake.h"
#include "demux/PidRouteTable.h"
#include "demux/TsConstants.h"
#include "demux/TsPacketHeader.h"

namespace kovex {
namespace {

// Forces a function into its one caller where the compiler would not.
#if defined(__GNUC__)
#define KOVEX_INLINE_HERE __attribute__((always_inline)) inline
#else
#define KOVEX_INLINE_HERE inline
#endif

constexpr uint32_t kPatPid = 0;
constexpr uint32_t kNullPid = 0x1FFF;
constexpr uint8_t kPayloadOnly = 0x10;  // adaptation_field_control 01 in byte 3

// The offset of a table section's first byte (its table_id) in the packet, or
// 0 when the packet holds no section: adaptation_field_control 2 (no payload),
// or an adaptation_field_length or pointer_field that points past the packet.
uint32_t FindSectionStart(const uint8_t* pPacket, TsPacketHeader header) {
    uint32_t nOff = kTsHeaderSize;
    const uint32_t adaptation_field_control = header.adaptation_field_control();
    if (adaptation_field_control == 2) return 0;
    if (adaptation_field_control == 3) {
        nOff += uint32_t{pPacket[nOff]} + 1;
        if (nOff >= kTsPacketSize) return 0;
    }
    if (header.payload_unit_start_indicator() != 0) {
        nOff += uint32_t{pPacket[nOff]} + 1;  // pointer_field
        if (nOff >= kTsPacketSize) return 0;
    }
    return nOff;
}

// adaptation_field_length 8 | discontinuity_indicator 1 | random_access_indicator 1 |
// elementary_stream_priority_indicator 1 | PCR_flag 1 | ... then the 6-byte PCR:
// program_clock_reference_base 33 | reserved 6 | program_clock_reference_extension 9
struct AdaptationField {
    bool bValid = true;     // its length lies within the packet
    uint32_t nSize = 0;     // bytes it takes, its length byte included
    bool bDiscontinuity = false;
    bool bHasPcr = false;
    uint64_t llPcr = 0;     // 27 MHz
};

AdaptationField ReadAdaptationField(const uint8_t* pPacket, uint32_t adaptation_field_control) {
    AdaptationField field;
    if ((adaptation_field_control & 0x2) == 0) return field;
    const uint32_t adaptation_field_length = pPacket[kTsHeaderSize];
    field.nSize = adaptation_field_length + 1;
    if (field.nSize > kTsPayloadSize) {
        field.bValid = false;
        return field;
    }
    if (adaptation_field_length == 0) return field;
    const uint8_t uFlags = pPacket[kTsHeaderSize + 1];
    field.bDiscontinuity = (uFlags & 0x80) != 0;
    if ((uFlags & 0x10) != 0 && adaptation_field_length >= 7) {
        const uint8_t* p = pPacket + kTsHeaderSize + 2;
        const uint64_t llBase = uint64_t{p[0]} << 25 | uint64_t{p[1]} << 17 | uint64_t{p[2]} << 9 |
                                uint64_t{p[3]} << 1 | (uint64_t{p[4]} >> 7);
        const uint64_t llExtension = (uint64_t{p[4]} & 0x1) << 8 | p[5];
        field.bHasPcr = true;
        field.llPcr = llBase * 300 + llExtension;
    }
    return field;
}

constexpr uint32_t kPayloadEndBytes = 16;

// Whether the payload equals the last payload of the PID.
bool SameAsLastPayload(const PidState& rPid, const uint8_t* pPayload, uint32_t nCount) {
    if (!rPid.m_bLastKnown || nCount != LastLength(rPid)) return false;
    if (rPid.m_bLastPartial) {
        const uint32_t nEnd = nCount < kPayloadEndBytes ? nCount : kPayloadEndBytes;
        return std::memcmp(pPayload, rPid.m_LastPayload, nEnd) == 0 &&
               std::memcmp(pPayload + nCount - nEnd, rPid.m_LastPayload + kPayloadEndBytes, nEnd) == 0;
    }
    const uint32_t nLastEnd = LastEnd(rPid);
    if (nLastEnd == kSavedPayload) return std::memcmp(pPayload, rPid.m_LastPayload, nCount) == 0;
    // An empty payload may lie in a stream that has no block yet, or in one
    // that left the tables holding nothing (the PID has no stream then):
    // there is nothing to compare. A payload with bytes is copied out when
    // its stream lets them go.
    if (nCount == 0) return true;
    const CABuffer& rBuffer = rPid.m_pStream->m_Acc.m_Buffer;
    if (!LastPayloadWithin(rPid, rBuffer)) return false;
    const uint32_t nHead = rPid.m_nLastHead;
    const uint32_t nTail = nCount - nHead;
    return std::memcmp(pPayload, rPid.m_LastPayload, nHead) == 0 &&
           std::memcmp(pPayload + nHead, rBuffer.m_pData + nLastEnd - nTail, nTail) == 0;
}

void SavePayload(PidState& rPid, const uint8_t* pPayload, uint32_t nCount) {
    if (nCount > 0) std::memcpy(rPid.m_LastPayload, pPayload, nCount);
    rPid.m_llLastPayload = PackLastPayload(kSavedPayload, nCount);
    rPid.m_nLastHead = 0;
    rPid.m_bLastKnown = true;
    rPid.m_bLastPartial = false;
}

void SavePayloadEnds(PidState& rPid, const uint8_t* pPayload, uint32_t nCount) {
    const uint32_t nEnd = nCount < kPayloadEndBytes ? nCount : kPayloadEndBytes;
    if (nEnd > 0) {
        std::memcpy(rPid.m_LastPayload, pPayload, nEnd);
        std::memcpy(rPid.m_LastPayload + kPayloadEndBytes, pPayload + nCount - nEnd, nEnd);
    }
    rPid.m_llLastPayload = PackLastPayload(kSavedPayload, nCount);
    rPid.m_nLastHead = 0;
    rPid.m_bLastKnown = true;
    rPid.m_bLastPartial = true;
}

// A packet that continues a PES without adaptation field, on a PID that
// feeds its frame stream alone: its 184 bytes after the header are the
// payload, appended while the frame stays within its bound. Returns false,
// with nothing appended, when the bound refuses them.
bool AppendContinuation(PidState& rPid, const uint8_t* pPacket, uint32_t nMaxFrameBytes) {
    PesAccumulator& rAcc = rPid.m_pStream->m_Acc;
    if (rPid.m_uPath == kPathVideo) {
        return AppendVideo(rAcc, pPacket + kTsHeaderSize, kTsPayloadSize, nMaxFrameBytes) >= 0;
    }
    return rAcc.m_Buffer.Append(pPacket + kTsHeaderSize, kTsPayloadSize, nMaxFrameBytes) >= 0;
}

}  // namespace

// Defined beside the intake's loop, which hands it every packet: inlined there.
inline void CKovexImp::ParseTsPacket(const uint8_t* pPacket) {
    // Nearly every packet continues a PES of the hot video PID: no unit
    // start, no transport error, no adaptation field, the expected
    // continuity_counter, all tested at once against the hot key. Its payload,
    // for a repeat, is the accumulator's last 184 bytes: the full path works
    // that out when it next needs it.
    const uint32_t uHeader = FastHeaderWord(pPacket);
    if (uHeader == m_Hot.uKey &&
        AppendVideo(*m_Hot.pAcc, pPacket + kTsHeaderSize, kTsPayloadSize, m_Config.nMaxFrameBytes) >= 0) {
        m_Hot.uKey = NextHotKey(uHeader);
        if (m_Config.bHealth) CountFastPacket(*m_Hot.pPid);
        return;
    }
    // Of the other packets, most continue an audio PES.
    if (uHeader == m_Warm.uKey &&
        m_Warm.pAcc->m_Buffer.Append(pPacket + kTsHeaderSize, kTsPayloadSize, m_Config.nMaxFrameBytes) >= 0) {
        m_Warm.uKey = NextHotKey(uHeader);
        if (m_Config.bHealth) CountFastPacket(*m_Warm.pPid);
        return;
    }
    ParseOther(pPacket);
}

// A fast PID's next packet with an adaptation field and no unit start (a
// PCR, or the stuffing of a PES's last packet) continues the frame as well:
// its payload is the bytes behind the field, and it is the PID's last
// payload, in the accumulator. A frame that is empty has its first packet
// noted by the full path, as does one the bound would cut. Inlined into its
// one caller: out of line it cost streams of audio alone 7 to 9 %.
KOVEX_INLINE_HERE bool CKovexImp::TakeFieldContinuation(FastSlot& rSlot, const uint8_t* pPacket, bool bVideo) {
    const uint32_t nFieldSize = uint32_t{pPacket[kTsHeaderSize]} + 1;  // adaptation_field_length + 1
    PesAccumulator& rAcc = *rSlot.pAcc;
    if (nFieldSize > kTsPayloadSize || rAcc.m_Buffer.m_nLength == 0) return false;
    const uint32_t nCount = kTsPayloadSize - nFieldSize;
    const uint8_t* pPayload = pPacket + kTsHeaderSize + nFieldSize;
    const int32_t nAppended = bVideo ? AppendVideo(rAcc, pPayload, nCount, m_Config.nMaxFrameBytes)
                                     : rAcc.m_Buffer.Append(pPayload, nCount, m_Config.nMaxFrameBytes);
    if (nAppended < 0) return false;
    rSlot.uKey = NextHotKey(rSlot.uKey);
    PidState& rPid = *rSlot.pPid;
    rPid.m_uFastFrom = static_cast<uint8_t>(rSlot.uKey >> 24);
    rPid.m_nFastFromLength = rAcc.m_Buffer.m_nLength;
    rPid.m_llLastPayload = PackLastPayload(rAcc.m_Buffer.m_nLength, nCount);
    rPid.m_nLastHead = 0;
    rPid.m_bLastKnown = true;
    return true;
}

void CKovexImp::ParseOther(const uint8_t* pPacket) {
    // With KOVEX_OPT_HEALTH the field's PCR and the unit start's time are
    // counted by the full path.
    if (m_Config.bHealth) {
        ParseOtherPacket<true>(pPacket);
        return;
    }
    // A fast PID's next packet with an adaptation field, or with the start
    // of its next PES: the expected counter, no transport error.
    const uint32_t uHeader = FastHeaderWord(pPacket);
    const uint32_t uBase = uHeader & ~(kFieldBit | kUnitStartBit);
    FastSlot* pSlot = uBase == m_Hot.uKey ? &m_Hot : uBase == m_Warm.uKey ? &m_Warm : nullptr;
    if (pSlot != nullptr) {
        if ((uHeader & kUnitStartBit) != 0) {
            TakePesStart(*pSlot, pPacket);
            return;
        }
        if ((uHeader & kFieldBit) != 0 && TakeFieldContinuation(*pSlot, pPacket, pSlot == &m_Hot)) return;
    }
    ParseOtherPacket<false>(pPacket);
}

// A fast PID's next packet that starts a PES: the stream path alone, as the
// full path would take it. Its counter is the one expected, so it is neither
// a repeat nor a gap; the PES start replaces the PID's last payload, and the
// delivery it may cause touches no other PID (the PID feeds its stream alone).
void CKovexImp::TakePesStart(FastSlot& rSlot, const uint8_t* pPacket) {
    PidState& rPid = *rSlot.pPid;
    ++m_llPacketIndex;
    const uint32_t uCc = pPacket[3] & 0xFu;
    rPid.m_uLastCc = static_cast<uint8_t>(uCc);
    // Off the fast path while its stream takes the packet.
    LeaveFastPath(rPid);
    rSlot.uKey = kNoHotKey;
    StreamPacket(rPid, pPacket, true, false, false);
    if (m_bDestroyPending || !rPid.m_bLastKnown || rPid.m_bLastPartial) return;
    rPid.m_uFastByte3 = static_cast<uint8_t>(kPayloadOnly | ((uCc + 1u) & 0xF));
    NoteFastFrom(rPid);
    Arm(rSlot);
}

// bHealth: KOVEX_OPT_HEALTH, whose exact packet counts the fast path keeps.
template <bool bHealth>
inline void CKovexImp::ParseOtherPacket(const uint8_t* pPacket) {
    // The same test for any other PID with a fast byte (a fast byte is set
    // only on a stream PID that feeds its frame stream alone). A fast PID's
    // own fast byte is stale while it is in its slot, and is not looked at.
    const uint32_t uPid = (uint32_t{pPacket[1]} & 0x1F) << 8 | pPacket[2];
    PidState& rPid = *m_apPids[uPid];
    if ((pPacket[1] & 0xC0) == 0 && (pPacket[3] & 0x3F) == rPid.m_uFastByte3 && &rPid != m_Hot.pPid &&
        &rPid != m_Warm.pPid && AppendContinuation(rPid, pPacket, m_Config.nMaxFrameBytes)) {
        rPid.m_uFastByte3 = static_cast<uint8_t>(kPayloadOnly | ((rPid.m_uFastByte3 + 1) & 0xF));
        if (bHealth) CountFastPacket(rPid);
        return;
    }
    // Without counts, a PID that nothing reads (no state, or one the classic
    // tables dropped: never routed again) needs no more than the full path's
    // first step.
    if (!bHealth && (&rPid == &m_DropPid || (rPid.m_uPath == kPathDrop && m_Config.bClassicTables))) {
        ++m_llPacketIndex;
        return;
    }
    ProcessPacket(rPid, pPacket);
}

void CKovexImp::ProcessPacket(PidState& rPid, const uint8_t* pPacket) {
    WriteBackFastPids();
    RoutePacket(rPid, pPacket);
    Arm(m_Hot);
    Arm(m_Warm);
}

void CKovexImp::RoutePacket(PidState& rPidIn, const uint8_t* pPacket) {
    ++m_llPacketIndex;
    const uint32_t uPid = (uint32_t{pPacket[1]} & 0x1F) << 8 | pPacket[2];
    // A PID without state comes here only with KOVEX_OPT_HEALTH (which counts
    // it), and one the classic tables dropped only without (its caller leaves
    // both out).
    PidState* pPid = &rPidIn;
    if (pPid == &m_DropPid) {
        pPid = &StateOf(uPid);
        if (pPid == &m_DropPid) return;
    }
    PidState& rPid = *pPid;
    // The fast path keeps only the next expected counter.
    if (rPid.m_uFastByte3 != kFastByte3None) rPid.m_uLastCc = static_cast<uint8_t>((rPid.m_uFastByte3 - 1u) & 0xF);
    ResolveFastPayload(rPid);
    const TsPacketHeader header = DecodePacketHeader(pPacket);
    const bool bError = header.transport_error_indicator() != 0;
    const bool bUnitStart = header.payload_unit_start_indicator() != 0;
    const uint32_t adaptation_field_control = header.adaptation_field_control();
    const AdaptationField field = ReadAdaptationField(pPacket, adaptation_field_control);
    if (m_Config.bHealth) {
        ++rPid.m_Health.llPackets;
        if (bError) ++rPid.m_Health.llTransportErrors;
        if (field.bHasPcr) NotePcr(rPid, field.llPcr, field.bDiscontinuity);
        if (bUnitStart) {
            const uint64_t llNow = PacketTime();
            if (m_bHaveClock) {
                if (rPid.m_bHaveUnitStart) {
                    const uint64_t llInterval = llNow - rPid.m_llLastUnitStart;
                    if (llInterval > rPid.m_Health.llMaxUnitStartInterval && llInterval < (uint64_t{1} << 62)) {
                        rPid.m_Health.llMaxUnitStartInterval = llInterval;
                    }
                }
                rPid.m_bHaveUnitStart = true;
                rPid.m_llLastUnitStart = llNow;
            }
        }
    }

    // adaptation_field_control 0 is reserved; the stream paths take it as payload only.
    const bool bPayload = adaptation_field_control != 2;
    const uint32_t nPayloadOff = kTsHeaderSize + (field.bValid ? field.nSize : 0);
    const uint32_t nPayloadCount = field.bValid ? kTsPacketSize - nPayloadOff : 0;
    const uint8_t* pPayload = pPacket + nPayloadOff;

    // Continuity: a packet that repeats the last one of its PID (same counter,
    // same payload) is dropped; any other break of the count is a gap, unless
    // the adaptation field announces it.
    bool bGap = false;
    if (bPayload && uPid != kNullPid) {
        const uint32_t uCc = header.continuity_counter();
        if (rPid.m_bHaveCc) {
            if (uCc == rPid.m_uLastCc) {
                if (SameAsLastPayload(rPid, pPayload, nPayloadCount)) {
                    if (m_Config.bHealth) ++rPid.m_Health.llDuplicates;
                    return;
                }
                bGap = !field.bDiscontinuity;
            } else if (uCc != ((rPid.m_uLastCc + 1u) & 0xF)) {
                bGap = !field.bDiscontinuity;
            }
        }
        if (bGap && m_Config.bHealth) ++rPid.m_Health.llContinuityErrors;
        rPid.m_bHaveCc = true;
        rPid.m_uLastCc = static_cast<uint8_t>(uCc);
    }

    switch (rPid.m_uPath) {
        case kPathVideo:
        case kPathAudio:
        case kPathData:
            StreamPacket(rPid, pPacket, bUnitStart, bGap, bError);
            break;
        case kPathPat:
        case kPathPmt:
            if (m_Config.bClassicTables) {
                ParseTables(pPacket, uPid);
            } else if (bPayload) {
                SectionPacket(rPid, pPayload, nPayloadCount, bUnitStart, bGap);
            }
            break;
        case kPathSections:
            if (bPayload) SectionPacket(rPid, pPayload, nPayloadCount, bUnitStart, bGap);
            break;
        default:
            break;
    }
    if (m_bDestroyPending) return;
    // The routing may have changed this PID's state (tables), but not freed it.
    if (bPayload && uPid != kNullPid) {
        if (rPid.m_uPath == kPathDrop) {
            SavePayloadEnds(rPid, pPayload, nPayloadCount);
        } else if (rPid.m_uPath != kPathVideo && rPid.m_uPath != kPathAudio && rPid.m_uPath != kPathData) {
            SavePayload(rPid, pPayload, nPayloadCount);
        }
    }
    const bool bStreamPath = rPid.m_uPath == kPathVideo || rPid.m_uPath == kPathAudio || rPid.m_uPath == kPathData;
    if (bStreamPath && rPid.m_bHaveCc && rPid.m_bLastKnown && !rPid.m_bLastPartial &&
        rPid.m_pStream->m_Pids.size() == 1) {
        rPid.m_uFastByte3 = static_cast<uint8_t>(kPayloadOnly | ((rPid.m_uLastCc + 1u) & 0xF));
        NoteFastFrom(rPid);
        // A PID leaves the slot of its kind when the tables make it another.
        FastSlot& rSlot = rPid.m_uPath == kPathVideo ? m_Hot : m_Warm;
        FastSlot& rOther = rPid.m_uPath == kPathVideo ? m_Warm : m_Hot;
        rSlot.pPid = &rPid;
        if (rOther.pPid == &rPid) rOther.pPid = &m_DropPid;
    } else if (bStreamPath) {
        // The stream path noted this packet's payload, whatever a delivery took from the stream.
        LeaveFastPath(rPid);
    } else {
        StopFastPath(rPid);
    }
}

namespace {

// What an extended record says of the frame's source: the PID it began on.
void NameFrameSource(FrameStream& rStream, const PidState& rPid) {
    rStream.m_uPid = rPid.m_uPid;
    rStream.m_uProgram = rPid.m_uProgram;
    rStream.m_Kind = rPid.m_Kind;
    std::memcpy(rStream.m_szLanguage, rPid.m_szLanguage, sizeof rStream.m_szLanguage);
}

}  // namespace

void CKovexImp::StreamPacket(PidState& rPid, const uint8_t* pPacket, bool bPesStart, bool bGap, bool bError) {
    FrameStream& rStream = *rPid.m_pStream;
    CABuffer& rBuffer = rStream.m_Acc.m_Buffer;
    // A gap breaks the frame in progress: the one this packet ends, if it
    // starts a PES, else the one it continues.
    if (bGap && (!bPesStart || rBuffer.m_nLength > 0)) rStream.m_uFlags |= KOVEX_FRAME_DISCONTINUITY;
    // Deliver the old frame before this packet's PES header replaces the PTS.
    // Every way out below gives rPid a new last payload, or none.
    if (bPesStart && rBuffer.m_nLength > 0) {
        DeliverFrame(rStream, rPid.m_uStreamType, 0, &rPid);
        if (m_bDestroyPending) return;
    }
    // The extended record's fields are kept for extended parsers only; a
    // classic flush needs the stream_type.
    const bool bExtended = m_Config.bExtended;
    if (bPesStart) {
        rStream.m_bPesSeen = true;
        rStream.m_bNextIsCut = false;
        rStream.m_uFlags = 0;
        rStream.m_uStreamType = rPid.m_uStreamType;
        if (bExtended) {
            NameFrameSource(rStream, rPid);
            rStream.m_llPts = kNoTime;
            rStream.m_llDts = kNoTime;
        }
    } else if (rBuffer.m_nLength == 0 && !rStream.m_bNextIsCut) {
        // A frame that does not begin at a PES start names the PID it began on.
        rStream.m_uStreamType = rPid.m_uStreamType;
        if (bExtended) NameFrameSource(rStream, rPid);
    }
    if (bError) rStream.m_uFlags |= KOVEX_FRAME_DISCONTINUITY;

    uint32_t nOff = kTsHeaderSize;
    uint32_t nRemaining = kTsPayloadSize;
    const uint32_t adaptation_field_control = (uint32_t{pPacket[3]} >> 4) & 0x3;
    if (adaptation_field_control == 2 || adaptation_field_control == 3) {
        const uint32_t nFieldSize = uint32_t{pPacket[nOff]} + 1;
        if (nFieldSize > nRemaining) {
            rPid.m_bLastKnown = false;
            return;  // the field claims more than the packet holds
        }
        nOff += nFieldSize;
        nRemaining -= nFieldSize;
    }
    const uint8_t* pPayload = pPacket + nOff;
    const uint32_t nPayloadCount = nRemaining;

    const uint8_t* pPes = pPacket + nOff;
    if (bPesStart && nRemaining >= 3 && pPes[0] == 0x00 && pPes[1] == 0x00 && pPes[2] == 0x01) {
        // A PES header cut off by the packet's end contributes no payload.
        if (nRemaining < kPesFixedHeaderSize) {
            SavePayload(rPid, pPayload, nPayloadCount);
            return;
        }
        const uint32_t PTS_DTS_flags = pPes[7] >> 6;
        if ((PTS_DTS_flags == 2 || PTS_DTS_flags == 3) && nRemaining >= kPtsOffset + kPtsSize) {
            const uint64_t llPts = ReadPts(pPes + kPtsOffset);
            rStream.m_Acc.m_llPts = llPts;
            if (bExtended) {
                rStream.m_llPts = llPts;
                rStream.m_llDts = llPts;
                if (PTS_DTS_flags == 3 && nRemaining >= kPtsOffset + 2 * kPtsSize) {
                    rStream.m_llDts = ReadPts(pPes + kPtsOffset + kPtsSize);
                }
                rStream.m_llContinuousPts = NextContinuousPts(rStream.m_Clock, rStream.m_llPts, rStream.m_llDts);
            }
        }
        const uint32_t nHeaderSize = kPesFixedHeaderSize + pPes[8];
        if (nHeaderSize > nRemaining) {
            SavePayload(rPid, pPayload, nPayloadCount);
            return;
        }
        nOff += nHeaderSize;
        nRemaining -= nHeaderSize;
    }
    // A PES longer than the bound goes out in pieces, each with its timestamp.
    if (uint64_t{rBuffer.m_nLength} + nRemaining > m_Config.nMaxFrameBytes && rBuffer.m_nLength > 0) {
        DeliverFrame(rStream, rPid.m_uStreamType, 0, &rPid);
        if (m_bDestroyPending) return;
        rStream.m_bNextIsCut = true;
        rStream.m_uFlags = 0;
    }
    if (rBuffer.m_nLength == 0) rStream.m_llFirstPacket = m_llPacketIndex - 1;
    // On lack of memory this packet's payload is lost; the frame keeps what it had.
    int32_t nAppended = 0;
    if (rStream.m_nClass == KOVEX_STREAM_VIDEO) {
        const uint32_t nBefore = rBuffer.m_nLength;
        AppendVideo(rStream.m_Acc, pPacket + nOff, nRemaining);
        nAppended = static_cast<int32_t>(rBuffer.m_nLength - nBefore);
    } else {
        nAppended = rBuffer.Append(pPacket + nOff, nRemaining);
    }
    // The payload for a duplicate: in the accumulator when all of it behind
    // the PES header went there, the header (a few bytes) copied aside.
    const uint32_t nHead = nOff - (kTsPacketSize - nPayloadCount);
    if (nRemaining > 0 && nAppended == static_cast<int32_t>(nRemaining)) {
        if (nHead > 0) std::memcpy(rPid.m_LastPayload, pPayload, nHead);
        rPid.m_llLastPayload = PackLastPayload(rBuffer.m_nLength, nPayloadCount);
        rPid.m_nLastHead = static_cast<uint16_t>(nHead);
        rPid.m_bLastKnown = true;
        rPid.m_bLastPartial = false;
    } else {
        SavePayload(rPid, pPayload, nPayloadCount);
    }
}

void CKovexImp::SectionPacket(PidState& rPid, const uint8_t* pPayload, uint32_t nCount, bool bUnitStart,
                              bool bLost) {
    if (!rPid.m_pSections) {
        try {
            rPid.m_pSections = std::make_unique<CSectionGatherer>();
        } catch (const std::bad_alloc&) {
            return;
        }
    }
    struct Context {
        CKovexImp* pParser;
        PidState* pPid;
    } context{this, &rPid};
    rPid.m_pSections->Payload(
        pPayload, nCount, bUnitStart, bLost,
        [](void* pContext, const uint8_t* pSection, uint32_t nSectionCount) {
            Context& rContext = *static_cast<Context*>(pContext);
            if (rContext.pParser->m_bDestroyPending) return;
            if (rContext.pPid->m_uPath == kPathSections) {
                rContext.pParser->OnStreamSection(*rContext.pPid, pSection, nSectionCount);
            } else {
                rContext.pParser->OnTableSection(rContext.pPid->m_uPid, pSection, nSectionCount);
            }
        },
        &context);
}

void CKovexImp::OnBytesSkipped(uint32_t nCount) {
    if (nCount == 0) return;
    m_llBytesSkipped += nCount;
    ++m_llSyncLosses;
    // Whatever was lost may have belonged to any frame in progress.
    ForEachStream([](FrameStream& rStream) {
        if (rStream.m_Acc.m_Buffer.m_nLength > 0) rStream.m_uFlags |= KOVEX_FRAME_DISCONTINUITY;
    });
}

// The intake, here so that the routing of each packet is inlined into its loop.
int32_t CKovexImp::InputStreamData(const uint8_t* pData, uint32_t nLength) {
    m_bFeeding = true;
    // Packets stop being handed on once the callback has destroyed the parser.
    const IntakeResult eResult = FeedIntakeTo(
        m_InputBuffer, m_Config.nInputCapacity, pData, nLength,
        [this](const uint8_t* pPacket) {
            ParseTsPacket(pPacket);
            return !m_bDestroyPending;
        },
        [this](uint32_t nSkipped) { OnBytesSkipped(nSkipped); });
    m_bFeeding = false;
    switch (eResult) {
        case kIntakeOk: return KOVEX_OK;
        case kIntakeOverCapacity: return KOVEX_ERR_CAPACITY;
        case kIntakeNoMemory: return KOVEX_ERR_NO_MEMORY;
    }
    return KOVEX_OK;
}

// Each table is parsed only while it is empty: the first section that yields
// a row fixes it for the parser's life, and the routes with it.
void CKovexImp::ParseTables(const uint8_t* pPacket, uint32_t uPid) {
    const TsPacketHeader header = DecodePacketHeader(pPacket);
    if (uPid == kPatPid) {
        if (!m_Programs.empty()) return;
        const uint32_t nStart = FindSectionStart(pPacket, header);
        if (nStart == 0) return;
        PatSection section;
        ParsePat(pPacket + nStart, kTsPacketSize - nStart, section, m_Programs);
        if (!m_Programs.empty()) {
            m_Routes.SetPrograms(m_Programs);
            if (!SyncClassicRoutes()) {
                // Without memory for the PID states the table is not taken: the next PAT is read again.
                m_Programs.clear();
                m_Routes = PidRouteTable();
            }
        }
        return;
    }
    if (!m_Streams.empty()) return;
    // Every program row on this PID parses the section once, even after the
    // first has filled the stream table.
    uint32_t uProgram = 0;
    for (const ProgramEntry& rProgram : m_Programs) {
        if (rProgram.program_map_PID() != uPid) continue;
        const uint32_t nStart = FindSectionStart(pPacket, header);
        if (nStart == 0) break;
        PmtSection section;
        const bool bWasEmpty = m_Streams.empty();
        ParsePmt(pPacket + nStart, kTsPacketSize - nStart, section, m_Streams);
        if (bWasEmpty && !m_Streams.empty()) uProgram = rProgram.program_number();
    }
    if (!m_Streams.empty()) {
        m_Routes.SetStreams(m_Streams);
        m_uChosenProgram = uProgram;
        if (!SyncClassicRoutes()) {
            m_Streams.clear();
            m_uChosenProgram = 0;
            m_Routes = PidRouteTable();
            m_Routes.SetPrograms(m_Programs);
        }
    }
}

// The classic routes, applied to the PID states: each routed elementary PID
// feeds the frame stream of its class.
bool CKovexImp::SyncClassicRoutes() {
    // First the memory: a state for every routed PID, room in the class streams' lists.
    size_t nPerClass[3] = {0, 0, 0};
    for (uint32_t uPid = 1; uPid < kPidCount; ++uPid) {
        const uint8_t uRoute = m_Routes.m_routes[uPid];
        if (uRoute == kRouteDrop) continue;
        if (&StateOf(uPid) == &m_DropPid) return false;
        if (uRoute == kRouteH264 || uRoute == kRouteMpeg4Visual) ++nPerClass[KOVEX_STREAM_VIDEO];
        if (uRoute == kRouteAudio) ++nPerClass[KOVEX_STREAM_AUDIO];
        if (uRoute == kRouteData) ++nPerClass[KOVEX_STREAM_DATA];
    }
    try {
        for (int32_t nClass = 0; nClass < 3; ++nClass) m_ClassStreams[nClass].m_Pids.reserve(nPerClass[nClass]);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_PatPid.m_uPath = m_Routes.m_routes[kPatPid] == kRoutePat ? kPathPat : kPathDrop;
    for (FrameStream& rStream : m_ClassStreams) rStream.m_Pids.clear();
    for (uint32_t uPid = 1; uPid < kPidCount; ++uPid) {
        PidState* pPid = m_apPids[uPid];
        if (pPid == &m_DropPid) continue;
        uint8_t uNewRoute = kPathDrop;
        int32_t nClass = -1;
        switch (m_Routes.m_routes[uPid]) {
            case kRoutePmt: uNewRoute = kPathPmt; break;
            case kRouteH264:
            case kRouteMpeg4Visual: uNewRoute = kPathVideo; nClass = KOVEX_STREAM_VIDEO; break;
            case kRouteAudio: uNewRoute = kPathAudio; nClass = KOVEX_STREAM_AUDIO; break;
            case kRouteData: uNewRoute = kPathData; nClass = KOVEX_STREAM_DATA; break;
            default: break;
        }
        pPid->m_uPath = uNewRoute;
        StopFastPath(*pPid);
        if (nClass < 0) {
            pPid->m_pStream = nullptr;
            continue;
        }
        // The first stream row that names the PID gives its type.
        for (const StreamEntry& rEntry : m_Streams) {
            if (rEntry.elementary_PID() == uPid) {
                pPid->m_uStreamType = rEntry.stream_type();
                break;
            }
        }
        pPid->m_uProgram = m_uChosenProgram;
        pPid->m_Kind = ResolveStreamKind(pPid->m_uStreamType, 0, false);
        pPid->m_pStream = &m_ClassStreams[nClass];
        m_ClassStreams[nClass].m_Pids.push_back(uPid);  // within the reserved room
    }
    return true;
}

}  // namespace kovex
