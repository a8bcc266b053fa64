#include "demux/PesAccumulator.h"

#include <cstring>

#include "demux/MpegAudioHeader.h"
#include "demux/TsConstants.h"
#include "video/VideoParameterProbe.h"

namespace kovex {
namespace {

constexpr uint32_t kStreamTypeH264 = 0x1B;
constexpr uint32_t kStreamTypeMpeg4Visual = 0x10;
constexpr int32_t kMaxFrameRate = 100;
constexpr int32_t kDefaultFrameRate = 25;
constexpr int32_t kMaxProbeLength = INT32_MAX;

uint64_t PtsToMilliseconds(uint64_t llPts) { return llPts * 1000 / 90000; }

void FillVideoRecord(KOVEX_VIDEO_FRAME& rRecord, uint32_t stream_type) {
    int32_t nWidth = 0, nHeight = 0, nFrameRate = 0;
    const int32_t nProbeLength = rRecord.nLength > static_cast<uint32_t>(kMaxProbeLength)
                                     ? kMaxProbeLength
                                     : static_cast<int32_t>(rRecord.nLength);
    ProbeVideoParameters(rRecord.pData, nProbeLength, &nWidth, &nHeight, &nFrameRate);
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

void FillRecord(KOVEX_VIDEO_FRAME& rRecord, uint32_t stream_type) { FillVideoRecord(rRecord, stream_type); }
void FillRecord(KOVEX_AUDIO_FRAME& rRecord, uint32_t) { FillAudioRecord(rRecord); }
void FillRecord(KOVEX_DATA_FRAME&, uint32_t) {}

// Hands the gathered bytes to the callback in a cleared record of the class,
// then returns the record's nLength as the callback left it.
template <typename Record>
uint32_t CallWithRecord(const CABuffer& rBuffer, uint64_t llTimestamp, int32_t nStreamClass,
                        uint32_t stream_type, const FrameTarget& rTarget) {
    Record record;
    std::memset(&record, 0, sizeof record);
    record.pData = rBuffer.m_pData;
    record.nLength = rBuffer.m_nLength;
    record.llTimestamp = llTimestamp;
    FillRecord(record, stream_type);
    rTarget.pfnCallback(rTarget.hParser, nStreamClass, &record, rTarget.dwUser, 0);
    return record.nLength;
}

}  // namespace

void DeliverFrame(PesAccumulator& rAccumulator, int32_t nStreamClass, uint32_t stream_type,
                  const FrameTarget& rTarget) {
    CABuffer& rBuffer = rAccumulator.m_Buffer;
    if (rTarget.pfnCallback == nullptr) {
        rBuffer.Consume(rBuffer.m_nLength);
        return;
    }
    const uint64_t llTimestamp = PtsToMilliseconds(rAccumulator.m_llPts);
    uint32_t nRelease = 0;
    switch (nStreamClass) {
        case KOVEX_STREAM_VIDEO:
            nRelease = CallWithRecord<KOVEX_VIDEO_FRAME>(rBuffer, llTimestamp, nStreamClass,
                                                         stream_type, rTarget);
            break;
        case KOVEX_STREAM_AUDIO:
            nRelease = CallWithRecord<KOVEX_AUDIO_FRAME>(rBuffer, llTimestamp, nStreamClass,
                                                         stream_type, rTarget);
            break;
        default:
            nRelease = CallWithRecord<KOVEX_DATA_FRAME>(rBuffer, llTimestamp, nStreamClass,
                                                        stream_type, rTarget);
            break;
    }
    // 0 or more than the frame removes nothing: the frame comes again.
    rBuffer.Consume(nRelease);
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
