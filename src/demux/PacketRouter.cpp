// Packet routing: decodes each packet's header and sends the packet, by PID and
// by what the parser has learnt so far, to the PAT or PMT parser or to the
// stream path of its class. Anything else is dropped without trace. The
// parser's intake member is defined here too, so that the routing is inlined
// into its loop.
#include "api/KovexImp.h"
#include "demux/Intake.h"
#include "demux/PidRouteTable.h"
#include "demux/TsConstants.h"
#include "demux/TsPacketHeader.h"

namespace kovex {
namespace {

constexpr uint32_t kPatPid = 0;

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

}  // namespace

// Defined beside the intake's loop, which hands it every packet: inlined there.
inline void CKovexImp::ParseTsPacket(const uint8_t* pPacket) {
    // Only the PID is read here; the paths read the two flags they need.
    const uint32_t uPid = (uint32_t{pPacket[1]} & 0x1F) << 8 | pPacket[2];
    const FrameTarget target{m_pfnCallback, this, m_dwUser};
    const uint8_t uRoute = m_Routes.m_routes[uPid];
    // Nearly every packet continues a video PES and has no adaptation field
    // (payload_unit_start_indicator and bit 5 of byte 3 clear): its 184 bytes
    // after the header are the payload.
    if ((uRoute == kRouteH264 || uRoute == kRouteMpeg4Visual) && (pPacket[1] & 0x40) == 0 && (pPacket[3] & 0x20) == 0) {
        AppendVideo(m_Video, pPacket + kTsHeaderSize, kTsPayloadSize);
        return;
    }
    switch (uRoute) {
        case kRouteH264:
            ProcessStreamPacket(m_Video, KOVEX_STREAM_VIDEO, kStreamTypeH264, pPacket, target);
            return;
        case kRouteMpeg4Visual:
            ProcessStreamPacket(m_Video, KOVEX_STREAM_VIDEO, kStreamTypeMpeg4Visual, pPacket, target);
            return;
        case kRouteAudio:
            ProcessStreamPacket(m_Audio, KOVEX_STREAM_AUDIO, kStreamTypeMpeg1Audio, pPacket, target);
            return;
        case kRouteData:
            ProcessStreamPacket(m_PrivateData, KOVEX_STREAM_DATA, kStreamTypePrivate, pPacket, target);
            return;
        case kRoutePat:
        case kRoutePmt:
            ParseTables(pPacket, uPid);
            return;
        default:
            return;
    }
}

// The intake, here so that the routing of each packet is inlined into its loop.
int32_t CKovexImp::InputStreamData(const uint8_t* pData, uint32_t nLength) {
    m_bFeeding = true;
    // Packets stop being handed on once the callback has destroyed the parser.
    const IntakeResult eResult =
        FeedIntakeTo(m_InputBuffer, m_nInputCapacity, pData, nLength, [this](const uint8_t* pPacket) {
            ParseTsPacket(pPacket);
            return !m_bDestroyPending;
        });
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
        const uint32_t nStart = FindSectionStart(pPacket, header);
        if (nStart == 0) return;
        PatSection section;
        ParsePat(pPacket + nStart, kTsPacketSize - nStart, section, m_Programs);
        if (!m_Programs.empty()) m_Routes.SetPrograms(m_Programs);
        return;
    }
    // Every program row on this PID parses the section once, even after the
    // first has filled the stream table.
    for (const ProgramEntry& rProgram : m_Programs) {
        if (rProgram.program_map_PID() != uPid) continue;
        const uint32_t nStart = FindSectionStart(pPacket, header);
        if (nStart == 0) break;
        PmtSection section;
        ParsePmt(pPacket + nStart, kTsPacketSize - nStart, section, m_Streams);
    }
    if (!m_Streams.empty()) m_Routes.SetStreams(m_Streams);
}

}  // namespace kovex
