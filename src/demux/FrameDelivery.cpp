// Frame delivery for both kinds of parser: the classic records of the three
// classes, the extended record with its flags and carried parameters, the
// release of what the callback let go, and the flush of a stream.
#include <cstring>

#include "api/KovexImp.h"
#include "audio/AudioFrameInfo.h"
#include "demux/MpegAudioHeader.h"
#include "video/VideoFrameInfo.h"
#include "video/VideoParameterProbe.h"

namespace kovex {
namespace {

constexpr int32_t kMaxFrameRate = 100;
constexpr int32_t kDefaultFrameRate = 25;
constexpr int32_t kMaxProbeLength = INT32_MAX;

uint64_t PtsToMilliseconds(uint64_t llPts) { return llPts * 1000 / 90000; }

// rRecord cleared; the probe writes into it (its lines are the ones in cache).
void FillVideoRecord(KOVEX_VIDEO_FRAME& rRecord, uint32_t stream_type, uint32_t nProbeFrom) {
    const int32_t nProbeLength = rRecord.nLength > static_cast<uint32_t>(kMaxProbeLength)
                                     ? kMaxProbeLength
                                     : static_cast<int32_t>(rRecord.nLength);
    ProbeVideoParametersFrom(rRecord.pData, nProbeLength, nProbeFrom, &rRecord.nWidth, &rRecord.nHeight,
                             &rRecord.nFrameRate);
    if (rRecord.nFrameRate <= 0 || rRecord.nFrameRate > kMaxFrameRate) rRecord.nFrameRate = kDefaultFrameRate;
    rRecord.nSizeUnknown = (rRecord.nWidth == 0 || rRecord.nHeight == 0) ? 1 : 0;
    if (stream_type == kStreamTypeH264) {
        rRecord.nCodec = KOVEX_CODEC_H264;
    } else if (stream_type == kStreamTypeMpeg4Visual) {
        rRecord.nCodec = KOVEX_CODEC_MPEG4;
    }
}

void FillAudioRecord(KOVEX_AUDIO_FRAME& rRecord) {
    // A frame shorter than the header reads as zero bytes beyond its end.
    uint8_t header[4] = {0, 0, 0, 0};
    std::memcpy(header, rRecord.pData, rRecord.nLength < 4 ? rRecord.nLength : 4);
    const MpegAudioHeader audio = DecodeMpegAudioHeader(header);
    rRecord.nLayerFlag = audio.layer() == 2 ? 1 : 0;
    static constexpr int32_t kSampleRates[4] = {44100, 48000, 32000, 32000};
    rRecord.nSampleRate = kSampleRates[audio.sampling_frequency()];
    rRecord.nChannels = audio.mode() == 3 ? 1 : 2;
    rRecord.nBitsPerSample = 16;
}

// The classic record of one class, cleared, its common fields set.
union ClassicRecords {
    KOVEX_VIDEO_FRAME video;
    KOVEX_AUDIO_FRAME audio;
    KOVEX_DATA_FRAME data;
};

// Fills the record of nClass and returns it, with the address of its nLength.
void* FillClassicRecord(ClassicRecords& rRecords, int32_t nClass, const PesAccumulator& rAcc,
                        uint32_t uClassicType, uint32_t*& rpLength) {
    const CABuffer& rBuffer = rAcc.m_Buffer;
    const uint64_t llTimestamp = PtsToMilliseconds(rAcc.m_llPts);
    switch (nClass) {
        case KOVEX_STREAM_VIDEO: {
            KOVEX_VIDEO_FRAME& rRecord = rRecords.video;
            std::memset(&rRecord, 0, sizeof rRecord);
            rRecord.pData = rBuffer.m_pData;
            rRecord.nLength = rBuffer.m_nLength;
            rRecord.llTimestamp = llTimestamp;
            FillVideoRecord(rRecord, uClassicType, rAcc.m_nProbeFrom);
            rpLength = &rRecord.nLength;
            return &rRecord;
        }
        case KOVEX_STREAM_AUDIO: {
            KOVEX_AUDIO_FRAME& rRecord = rRecords.audio;
            std::memset(&rRecord, 0, sizeof rRecord);
            rRecord.pData = rBuffer.m_pData;
            rRecord.nLength = rBuffer.m_nLength;
            rRecord.llTimestamp = llTimestamp;
            FillAudioRecord(rRecord);
            rpLength = &rRecord.nLength;
            return &rRecord;
        }
        default: {
            KOVEX_DATA_FRAME& rRecord = rRecords.data;
            std::memset(&rRecord, 0, sizeof rRecord);
            rRecord.pData = rBuffer.m_pData;
            rRecord.nLength = rBuffer.m_nLength;
            rRecord.llTimestamp = llTimestamp;
            rpLength = &rRecord.nLength;
            return &rRecord;
        }
    }
}

using VideoInspection = void (*)(const uint8_t*, uint32_t, VideoFrameInfo&);
using AudioInspection = void (*)(const uint8_t*, uint32_t, AudioFrameInfo&);

VideoInspection VideoInspectionOf(FrameInspector eInspector) {
    switch (eInspector) {
        case FrameInspector::kH264: return &InspectH264Frame;
        case FrameInspector::kMpeg4Visual: return &InspectMpeg4VisualFrame;
        case FrameInspector::kMpeg2Video: return &InspectMpeg2VideoFrame;
        case FrameInspector::kHevc: return &InspectHevcFrame;
        default: return nullptr;
    }
}

AudioInspection AudioInspectionOf(FrameInspector eInspector) {
    switch (eInspector) {
        case FrameInspector::kMpegAudio: return &InspectMpegAudioFrame;
        case FrameInspector::kAdts: return &InspectAdtsFrame;
        case FrameInspector::kLatm: return &InspectLatmFrame;
        case FrameInspector::kAc3: return &InspectAc3Frame;
        case FrameInspector::kEac3: return &InspectEac3Frame;
        default: return nullptr;
    }
}

// What the frame's own headers say: its key flag, and parameters carried
// into the stream's from then on. Returns the frame's KOVEX_FRAME_KEY and
// KOVEX_FRAME_PARAMS bits.
uint32_t InspectFrame(FrameStream& rStream, const uint8_t* pData, uint32_t nLength) {
    CarriedParameters& rCarried = rStream.m_Carried;
    if (rStream.m_nClass == KOVEX_STREAM_VIDEO) {
        const VideoInspection pfnInspect = VideoInspectionOf(rStream.m_Kind.eInspector);
        if (pfnInspect == nullptr) return 0;
        VideoFrameInfo info;
        pfnInspect(pData, nLength, info);
        uint32_t uFlags = info.bKey ? KOVEX_FRAME_KEY : 0;
        if (info.bParams) {
            uFlags |= KOVEX_FRAME_PARAMS;
            rCarried.nWidth = info.nWidth;
            rCarried.nHeight = info.nHeight;
            // A header without timing leaves the rate as it was known.
            if (info.nFrameRateNum != 0) {
                rCarried.nFrameRateNum = info.nFrameRateNum;
                rCarried.nFrameRateDen = info.nFrameRateDen;
            }
        }
        return uFlags;
    }
    uint32_t uFlags = KOVEX_FRAME_KEY;
    const AudioInspection pfnInspect =
        rStream.m_nClass == KOVEX_STREAM_AUDIO ? AudioInspectionOf(rStream.m_Kind.eInspector) : nullptr;
    if (pfnInspect != nullptr) {
        AudioFrameInfo info;
        pfnInspect(pData, nLength, info);
        if (info.bParams) {
            uFlags |= KOVEX_FRAME_PARAMS;
            rCarried.nSampleRate = info.nSampleRate;
            rCarried.nChannels = info.nChannels;
            rCarried.nLayer = info.nLayer;
        }
    }
    return uFlags;
}

}  // namespace

void CKovexImp::DeliverFrame(FrameStream& rStream, uint32_t uClassicType, uint32_t uExtraFlags,
                             const PidState* pParsing) {
    CABuffer& rBuffer = rStream.m_Acc.m_Buffer;
    const bool bFlushed = (uExtraFlags & KOVEX_FRAME_FLUSHED) != 0;
    if (m_Config.pfnCallback == nullptr && m_Config.pfnCallbackEx == nullptr) {
        ReleaseFront(rStream, rBuffer.m_nLength);
        return;
    }
    ClassicRecords records;
    uint32_t* pClassicLength = nullptr;
    void* pClassic = FillClassicRecord(records, rStream.m_nClass, rStream.m_Acc, uClassicType, pClassicLength);
    uint32_t nRelease = 0;
    if (!m_Config.bExtended) {
        m_Config.pfnCallback(this, rStream.m_nClass, pClassic, m_Config.dwUser, bFlushed ? KOVEX_FLUSHED : 0);
        nRelease = *pClassicLength;
    } else {
        KOVEX_FRAME_EX frame;
        std::memset(&frame, 0, sizeof frame);
        frame.nSize = sizeof frame;
        frame.nStreamClass = rStream.m_nClass;
        frame.pData = rBuffer.m_pData;
        frame.nLength = rBuffer.m_nLength;
        // A later piece of a cut PES holds no headers of its own.
        uint32_t uFlags = rStream.m_uFlags | uExtraFlags;
        if (!rStream.m_bNextIsCut) {
            uFlags |= InspectFrame(rStream, rBuffer.m_pData, rBuffer.m_nLength);
        } else if (rStream.m_nClass != KOVEX_STREAM_VIDEO) {
            uFlags |= KOVEX_FRAME_KEY;
        }
        if (rStream.m_bNextIsCut) {
            uFlags |= KOVEX_FRAME_CUT;
        } else if (!rStream.m_bPesSeen) {
            uFlags |= KOVEX_FRAME_NO_START;
        }
        frame.nFlags = uFlags;
        frame.nPid = rStream.m_uPid;
        frame.nProgramNumber = rStream.m_uProgram;
        frame.nStreamType = rStream.m_uStreamType;
        frame.nCodec = rStream.m_Kind.nCodec;
        const bool bHasPts = rStream.m_bPesSeen && rStream.m_llPts != kNoTime;
        frame.llPts = bHasPts ? rStream.m_llPts : KOVEX_NO_TIME;
        frame.llDts = bHasPts ? rStream.m_llDts : KOVEX_NO_TIME;
        frame.llTimestamp = PtsToMilliseconds(rStream.m_Acc.m_llPts);
        frame.llContinuousPts = rStream.m_llContinuousPts == kNoTime ? KOVEX_NO_TIME : rStream.m_llContinuousPts;
        const CarriedParameters& rCarried = rStream.m_Carried;
        frame.nWidth = rCarried.nWidth;
        frame.nHeight = rCarried.nHeight;
        frame.nFrameRateNum = rCarried.nFrameRateNum;
        frame.nFrameRateDen = rCarried.nFrameRateDen;
        frame.nSampleRate = rCarried.nSampleRate;
        frame.nChannels = rCarried.nChannels;
        frame.nLayer = rCarried.nLayer;
        std::memcpy(frame.szLanguage, rStream.m_szLanguage, sizeof frame.szLanguage);
        frame.pClassicInfo = pClassic;
        m_Config.pfnCallbackEx(this, &frame, m_Config.dwUser);
        nRelease = frame.nLength;
    }
    // A flushed frame goes whole: nothing follows it.
    if (bFlushed) nRelease = rBuffer.m_nLength;
    ReleaseFront(rStream, nRelease, pParsing);
}

// Removes nCount bytes from the front, as the callback's nLength asks: 0 or
// more than the frame removes nothing, and the frame comes again. What the
// video probe knew of the removed bytes goes with them; of the rest, it still
// holds, moved to the front. A PID whose last payload goes keeps a copy, to
// tell a repeat of it, unless that payload is pParsing's, about to be
// replaced (the copy, of bytes just written, is dear: once per frame).
void CKovexImp::ReleaseFront(FrameStream& rStream, uint32_t nCount, const PidState* pParsing) {
    PesAccumulator& rAcc = rStream.m_Acc;
    CABuffer& rBuffer = rAcc.m_Buffer;
    if (nCount == 0 || nCount > rBuffer.m_nLength) return;
    // Nearly always the stream's one PID parses the packet: nothing to keep.
    // (A PID with the stream as its own is listed by it.)
    const bool bOnlyParsing = pParsing != nullptr && pParsing->m_pStream == &rStream && rStream.m_Pids.size() == 1;
    if (!bOnlyParsing) {
        for (uint32_t uPid : rStream.m_Pids) {
            PidState& rPid = *m_apPids[uPid];
            if (&rPid == pParsing) continue;
            if (rPid.m_pStream == &rStream) {
                ResolveFastPayload(rPid);
                // Noted with the length the stream has once the bytes are gone.
                rPid.m_nFastFromLength = rBuffer.m_nLength - nCount;
            }
            const uint32_t nEnd = LastEnd(rPid), nLength = LastLength(rPid);
            if (rPid.m_pStream != &rStream || nEnd == kSavedPayload || rPid.m_bLastPartial) continue;
            if (!LastPayloadWithin(rPid, rBuffer)) {
                rPid.m_bLastKnown = false;
                StopFastPath(rPid);
            } else if (nEnd - (nLength - rPid.m_nLastHead) < nCount) {
                SaveLastPayloadTail(rPid, rBuffer, nEnd, nLength);
            } else {
                rPid.m_llLastPayload = PackLastPayload(nEnd - nCount, nLength);
            }
        }
    }
    rBuffer.Consume(nCount);
    if (rAcc.m_nProbeFrom >= nCount) {
        rAcc.m_nProbeFrom -= nCount;
    } else {
        // The start code found lay in the removed bytes: the rest is searched again.
        rAcc.m_nProbeFrom = 0;
        rAcc.m_bProbeFound = false;
    }
}

void CKovexImp::FlushStream(FrameStream& rStream) {
    if (rStream.m_Acc.m_Buffer.m_nLength > 0) DeliverFrame(rStream, rStream.m_uStreamType, KOVEX_FRAME_FLUSHED);
    rStream.m_uFlags = 0;
    rStream.m_bNextIsCut = false;
}

void CKovexImp::Flush(uint32_t* pnDropped) {
    if (pnDropped != nullptr) *pnDropped = m_InputBuffer.m_nLength;
    WriteBackFastPids();
    m_bFeeding = true;
    // In the stream order of the frames' first packets.
    for (;;) {
        FrameStream* pNext = nullptr;
        ForEachStream([&pNext](FrameStream& rStream) {
            if (rStream.m_Acc.m_Buffer.m_nLength == 0) return;
            if (pNext == nullptr || rStream.m_llFirstPacket < pNext->m_llFirstPacket) pNext = &rStream;
        });
        if (pNext == nullptr || m_bDestroyPending) break;
        FlushStream(*pNext);
        // A callback that kept bytes back cannot hold the flush up: they go.
        if (pNext->m_Acc.m_Buffer.m_nLength > 0) ReleaseFront(*pNext, pNext->m_Acc.m_Buffer.m_nLength);
    }
    m_bFeeding = false;
    if (!m_bDestroyPending) ResetState();
}

}  // namespace kovex
