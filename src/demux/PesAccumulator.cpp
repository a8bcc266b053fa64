#include "demux/PesAccumulator.h"

#include <cstring>

#include "demux/MpegAudioHeader.h"
#include "demux/TsConstants.h"
#include "video/StartCodeScan.h"
#include "video/VideoParameterProbe.h"

namespace kovex {
namespace {

constexpr int32_t kMaxFrameRate = 100;
constexpr int32_t kDefaultFrameRate = 25;
constexpr int32_t kMaxProbeLength = INT32_MAX;

uint64_t PtsToMilliseconds(uint64_t llPts) { return llPts * 1000 / 90000; }

void FillVideoRecord(KOVEX_VIDEO_FRAME& rRecord, uint32_t stream_type, uint32_t nProbeFrom) {
    int32_t nWidth = 0, nHeight = 0, nFrameRate = 0;
    const int32_t nProbeLength = rRecord.nLength > static_cast<uint32_t>(kMaxProbeLength)
                                     ? kMaxProbeLength
                                     : static_cast<int32_t>(rRecord.nLength);
    ProbeVideoParametersFrom(rRecord.pData, nProbeLength, nProbeFrom, &nWidth, &nHeight, &nFrameRate);
    if (nFrameRate <= 0 || nFrameRate > kMaxFrameRate) nFrameRate = kDefaultFrameRate;
    rRecord.nWidth = nWidth;
    rRecord.nHeight = nHeight;
    rRecord.nFrameRate = nFrameRate;
    rRecord.nSizeUnknown = (nWidth == 0 || nHeight == 0) ? 1 : 0;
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

void FillRecord(KOVEX_VIDEO_FRAME& rRecord, uint32_t stream_type, uint32_t nProbeFrom) {
    FillVideoRecord(rRecord, stream_type, nProbeFrom);
}
void FillRecord(KOVEX_AUDIO_FRAME& rRecord, uint32_t, uint32_t) { FillAudioRecord(rRecord); }
void FillRecord(KOVEX_DATA_FRAME&, uint32_t, uint32_t) {}

// Hands the gathered bytes to the callback in a cleared record of the class,
// then returns the record's nLength as the callback left it.
template <typename Record>
uint32_t CallWithRecord(const PesAccumulator& rAccumulator, uint64_t llTimestamp, int32_t nStreamClass,
                        uint32_t stream_type, const FrameTarget& rTarget) {
    const CABuffer& rBuffer = rAccumulator.m_Buffer;
    Record record;
    std::memset(&record, 0, sizeof record);
    record.pData = rBuffer.m_pData;
    record.nLength = rBuffer.m_nLength;
    record.llTimestamp = llTimestamp;
    FillRecord(record, stream_type, rAccumulator.m_nProbeFrom);
    rTarget.pfnCallback(rTarget.hParser, nStreamClass, &record, rTarget.dwUser, 0);
    return record.nLength;
}

// The first inspected start code that begins at a position in [nFrom, nOld),
// the bytes held before an append of the bytes up to nNew, or nNew - 3 when
// none does. Those wholly in the held bytes are unsearched only after a
// partial release; those that run into the new bytes need a 0 in one of the
// last two held bytes.
uint32_t FindFromHeldBytes(const uint8_t* pData, uint32_t nFrom, uint32_t nOld, uint32_t nNew) {
    const uint32_t nEnd = nNew - (kStartCodeSize - 1);
    const uint32_t nSeam = nOld > kStartCodeSize - 1 ? nOld - (kStartCodeSize - 1) : 0;
    if (nFrom < nSeam) {
        const uint32_t nAt = FindInspectedStartCode(pData, nFrom, nSeam);
        if (nAt < nSeam) return nAt;
        nFrom = nSeam;
    }
    const uint32_t nSeamEnd = nOld < nEnd ? nOld : nEnd;
    if (nFrom >= nSeamEnd) return nEnd;
    if (pData[nOld - 1] != 0 && (nOld < 2 || pData[nOld - 2] != 0)) return nEnd;
    // pData[0 .. nSeamEnd + 3) lie within the nNew bytes held.
    const uint32_t nAt = FindInspectedStartCode(pData, nFrom, nSeamEnd);
    return nAt < nSeamEnd ? nAt : nEnd;
}

// Removes nCount bytes from the front, as the callback's nLength asks: 0 or
// more than the frame removes nothing, and the frame comes again. What the
// video probe knew of the removed bytes goes with them; of the rest, it still
// holds, moved to the front.
void ReleaseFront(PesAccumulator& rAccumulator, uint32_t nCount) {
    CABuffer& rBuffer = rAccumulator.m_Buffer;
    if (rBuffer.Consume(nCount) != 0 || nCount == 0) return;
    if (rAccumulator.m_nProbeFrom >= nCount) {
        rAccumulator.m_nProbeFrom -= nCount;
    } else {
        // The start code found lay in the removed bytes: the rest is searched again.
        rAccumulator.m_nProbeFrom = 0;
        rAccumulator.m_bProbeFound = false;
    }
}

}  // namespace

void DeliverFrame(PesAccumulator& rAccumulator, int32_t nStreamClass, uint32_t stream_type,
                  const FrameTarget& rTarget) {
    CABuffer& rBuffer = rAccumulator.m_Buffer;
    if (rTarget.pfnCallback == nullptr) {
        ReleaseFront(rAccumulator, rBuffer.m_nLength);
        return;
    }
    const uint64_t llTimestamp = PtsToMilliseconds(rAccumulator.m_llPts);
    uint32_t nRelease = 0;
    switch (nStreamClass) {
        case KOVEX_STREAM_VIDEO:
            nRelease = CallWithRecord<KOVEX_VIDEO_FRAME>(rAccumulator, llTimestamp, nStreamClass,
                                                         stream_type, rTarget);
            break;
        case KOVEX_STREAM_AUDIO:
            nRelease = CallWithRecord<KOVEX_AUDIO_FRAME>(rAccumulator, llTimestamp, nStreamClass,
                                                         stream_type, rTarget);
            break;
        default:
            nRelease = CallWithRecord<KOVEX_DATA_FRAME>(rAccumulator, llTimestamp, nStreamClass,
                                                        stream_type, rTarget);
            break;
    }
    ReleaseFront(rAccumulator, nRelease);
}

void NoteStartCodes(PesAccumulator& rAccumulator, const uint8_t* pSrc, uint32_t nCount, bool bMayHold) {
    const CABuffer& rBuffer = rAccumulator.m_Buffer;
    const uint32_t nNew = rBuffer.m_nLength;
    const uint32_t nOld = nNew - nCount;
    // A start code is looked at once its four bytes are held; the last three
    // positions wait for the next append.
    if (nNew < kStartCodeSize) return;
    const uint32_t nEnd = nNew - (kStartCodeSize - 1);
    const uint32_t nFrom = rAccumulator.m_nProbeFrom;
    uint32_t nFound = nEnd;
    if (nFrom < nOld) nFound = FindFromHeldBytes(rBuffer.m_pData, nFrom, nOld, nNew);
    // Those wholly in the new bytes, read from the source, which was just
    // read and is not being written.
    if (nFound == nEnd && bMayHold && nCount >= kStartCodeSize) {
        const uint32_t nSrcFrom = nFrom > nOld ? nFrom - nOld : 0;
        const uint32_t nAt = FindInspectedStartCode(pSrc, nSrcFrom, nCount - (kStartCodeSize - 1));
        if (nAt < nCount - (kStartCodeSize - 1)) nFound = nOld + nAt;
    }
    rAccumulator.m_bProbeFound = nFound < nEnd;
    rAccumulator.m_nProbeFrom = nFound;
}

// PTS bits 32-30 in b0 bits 3-1, 29-15 in b1 and b2 bits 7-1, 14-0 in b3 and
// b4 bits 7-1; prefix and marker bits are not tested.
uint64_t ReadPts(const uint8_t* pBytes) {
    uint64_t llPts = (uint64_t{pBytes[0]} >> 1) & 0x7;
    llPts = (llPts << 8) | pBytes[1];
    llPts = (llPts << 7) | (uint64_t{pBytes[2]} >> 1);
    llPts = (llPts << 8) | pBytes[3];
    llPts = (llPts << 7) | (uint64_t{pBytes[4]} >> 1);
    return llPts;
}

}  // namespace kovex
