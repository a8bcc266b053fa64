// The whole library driven through its five functions, shared by the two
// whole-parser fuzz targets: the first input bytes choose the input capacity,
// the chunk sizes and what the callback does with each frame; the rest is the
// stream. Every callback is checked against what kovex.h promises.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzCheck.h"
#include "kovex.h"

namespace kovex_fuzz {

using Bytes = std::vector<uint8_t>;

constexpr size_t kControlSize = 9;
constexpr size_t kPacketSize = 188;
constexpr uint64_t kMaxTimestampMs = 95443717;  // PTS 2^33 - 1
constexpr int kClassCount = 3;

// Control bytes, in input order:
//   0      capacity mode (bits 0-2)
//   1      capacity fine value
//   2-5    four chunk sizes, cycled: below 0xC0 it is 1 + the byte, else a multiple of 256
//   6-7    what the callback does with nLength, two bits per frame, cycled every 8 frames:
//          0 leave it, 1 lower it (to 1 .. nLength - 1), 2 set 0, 3 set it above the frame
//   8      bit 0: each callback also feeds its own parser (must be refused);
//          bit 1: each callback overwrites the record's other fields (must have no effect);
//          0xF0 and above: the callback of frame (byte & 0x0F) destroys its parser
struct Control {
    uint32_t nCapacity = UINT32_MAX;
    uint32_t chunkSizes[4] = {1, 1, 1, 1};
    uint16_t uReleasePattern = 0;
    bool bReenter = false;
    bool bScribble = false;
    int32_t nDestroyAtFrame = -1;
};

inline Control DecodeControl(const uint8_t* pData, size_t nSize) {
    uint8_t c[kControlSize] = {};
    std::memcpy(c, pData, nSize < kControlSize ? nSize : kControlSize);
    Control control;
    switch (c[0] & 7) {
        case 4: control.nCapacity = c[1]; break;  // around one packet: most chunks refused
        case 5: control.nCapacity = 188 + 4u * c[1]; break;
        case 6: control.nCapacity = 0; break;
        case 7: control.nCapacity = 376 + 64u * c[1]; break;
        default: control.nCapacity = UINT32_MAX; break;
    }
    for (int i = 0; i < 4; ++i) {
        const uint8_t b = c[2 + i];
        control.chunkSizes[i] = b < 0xC0 ? 1u + b : (b - 0xBFu) * 256u;
    }
    control.uReleasePattern = static_cast<uint16_t>(c[6] | (c[7] << 8));
    control.bReenter = (c[8] & 1) != 0;
    control.bScribble = (c[8] & 2) != 0;
    control.nDestroyAtFrame = c[8] >= 0xF0 ? (c[8] & 0x0F) : -1;
    return control;
}

// One parser's life, reached from its callback through dwUser.
struct Run {
    Control control;
    KOVEX_HANDLE hParser = nullptr;
    uint32_t nFrames = 0;
    bool bDestroyed = false;
    // Per class: the bytes the last callback left at the front of the class's
    // storage, which must open the class's next frame.
    Bytes carried[kClassCount];
};

template <size_t N>
bool AllZero(const uint8_t (&rBytes)[N]) {
    for (uint8_t b : rBytes) {
        if (b != 0) return false;
    }
    return true;
}

inline void CheckVideoRecord(const KOVEX_VIDEO_FRAME& rRecord) {
    KOVEX_FUZZ_CHECK(rRecord.nCodec == KOVEX_CODEC_H264 || rRecord.nCodec == KOVEX_CODEC_MPEG4);
    KOVEX_FUZZ_CHECK(rRecord.nFrameRate >= 1 && rRecord.nFrameRate <= 100);
    KOVEX_FUZZ_CHECK(rRecord.nSizeUnknown == ((rRecord.nWidth == 0 || rRecord.nHeight == 0) ? 1 : 0));
    KOVEX_FUZZ_CHECK(rRecord.nReserved1 == 0);
    KOVEX_FUZZ_CHECK(AllZero(rRecord.nReserved2));
}

// The audio fields come from the frame's first four bytes, an MPEG audio
// header: layer in bits 2-1 of byte 1, sampling_frequency in bits 3-2 of
// byte 2, mode in bits 7-6 of byte 3. A shorter frame's fields are only range-checked.
inline void CheckAudioRecord(const KOVEX_AUDIO_FRAME& rRecord) {
    KOVEX_FUZZ_CHECK(rRecord.nBitsPerSample == 16);
    KOVEX_FUZZ_CHECK(rRecord.nLayerFlag == 0 || rRecord.nLayerFlag == 1);
    KOVEX_FUZZ_CHECK(rRecord.nChannels == 1 || rRecord.nChannels == 2);
    KOVEX_FUZZ_CHECK(rRecord.nSampleRate == 44100 || rRecord.nSampleRate == 48000 ||
                     rRecord.nSampleRate == 32000);
    KOVEX_FUZZ_CHECK(AllZero(rRecord.nReserved2));
    if (rRecord.nLength >= 4) {
        const uint8_t* p = rRecord.pData;
        const int32_t kRates[4] = {44100, 48000, 32000, 32000};
        KOVEX_FUZZ_CHECK(rRecord.nLayerFlag == (((p[1] >> 1) & 3) == 2 ? 1 : 0));
        KOVEX_FUZZ_CHECK(rRecord.nSampleRate == kRates[(p[2] >> 2) & 3]);
        KOVEX_FUZZ_CHECK(rRecord.nChannels == ((p[3] >> 6) == 3 ? 1 : 2));
    }
}

inline uint32_t ChooseRelease(const Run& rRun, uint32_t nLength) {
    const uint32_t nAction = (rRun.control.uReleasePattern >> (2 * (rRun.nFrames % 8))) & 3;
    switch (nAction) {
        case 1: return nLength > 1 ? 1 + rRun.nFrames % (nLength - 1) : nLength;
        case 2: return 0;
        case 3: return (rRun.nFrames & 1) != 0 ? UINT32_MAX : nLength + 1;
        default: return nLength;
    }
}

inline void KOVEX_CALLBACK OnFrame(KOVEX_HANDLE hParser, int32_t nStreamClass, void* pFrameInfo,
                                   uintptr_t dwUser, int32_t nReserved) {
    Run& rRun = *reinterpret_cast<Run*>(dwUser);
    KOVEX_FUZZ_CHECK(!rRun.bDestroyed);
    KOVEX_FUZZ_CHECK(hParser == rRun.hParser);
    KOVEX_FUZZ_CHECK(nReserved == 0);
    KOVEX_FUZZ_CHECK(nStreamClass >= 0 && nStreamClass < kClassCount);
    KOVEX_FUZZ_CHECK(pFrameInfo != nullptr);

    const uint8_t* pData = nullptr;
    uint32_t* pLength = nullptr;
    uint64_t llTimestamp = 0;
    if (nStreamClass == KOVEX_STREAM_VIDEO) {
        KOVEX_VIDEO_FRAME& rRecord = *static_cast<KOVEX_VIDEO_FRAME*>(pFrameInfo);
        pData = rRecord.pData;
        pLength = &rRecord.nLength;
        llTimestamp = rRecord.llTimestamp;
    } else if (nStreamClass == KOVEX_STREAM_AUDIO) {
        KOVEX_AUDIO_FRAME& rRecord = *static_cast<KOVEX_AUDIO_FRAME*>(pFrameInfo);
        pData = rRecord.pData;
        pLength = &rRecord.nLength;
        llTimestamp = rRecord.llTimestamp;
    } else {
        KOVEX_DATA_FRAME& rRecord = *static_cast<KOVEX_DATA_FRAME*>(pFrameInfo);
        pData = rRecord.pData;
        pLength = &rRecord.nLength;
        llTimestamp = rRecord.llTimestamp;
    }
    const uint32_t nLength = *pLength;
    KOVEX_FUZZ_CHECK(nLength >= 1 && pData != nullptr);
    KOVEX_FUZZ_CHECK(llTimestamp <= kMaxTimestampMs);
    if (nStreamClass == KOVEX_STREAM_VIDEO) CheckVideoRecord(*static_cast<KOVEX_VIDEO_FRAME*>(pFrameInfo));
    if (nStreamClass == KOVEX_STREAM_AUDIO) CheckAudioRecord(*static_cast<KOVEX_AUDIO_FRAME*>(pFrameInfo));

    // The copy reads every byte, so a frame that overstates its length, or
    // points at freed storage, is caught by AddressSanitizer here.
    const Bytes frame(pData, pData + nLength);
    Bytes& rCarried = rRun.carried[nStreamClass];
    KOVEX_FUZZ_CHECK(frame.size() >= rCarried.size());
    KOVEX_FUZZ_CHECK(std::equal(rCarried.begin(), rCarried.end(), frame.begin()));

    const uint32_t nRelease = ChooseRelease(rRun, nLength);
    if (nRelease == 0 || nRelease > nLength) {
        rCarried = frame;
    } else {
        rCarried.assign(frame.begin() + nRelease, frame.end());
    }

    if (rRun.control.bReenter) {
        KOVEX_FUZZ_CHECK(KOVEX_InputStreamData(hParser, pData, 1) == KOVEX_ERR_INVALID_ARG);
    }
    if (rRun.control.bScribble) {
        // Only nLength is read back; every other field is the application's to spoil.
        const size_t nRecordSize = nStreamClass == KOVEX_STREAM_VIDEO   ? sizeof(KOVEX_VIDEO_FRAME)
                                   : nStreamClass == KOVEX_STREAM_AUDIO ? sizeof(KOVEX_AUDIO_FRAME)
                                                                        : sizeof(KOVEX_DATA_FRAME);
        std::memset(pFrameInfo, 0xA5, nRecordSize);
    }
    *pLength = nRelease;
    if (static_cast<int64_t>(rRun.nFrames) == rRun.control.nDestroyAtFrame) {
        KOVEX_FUZZ_CHECK(KOVEX_DestoryParser(hParser) == KOVEX_DESTROYED);
        rRun.bDestroyed = true;
    }
    ++rRun.nFrames;
}

// Feeds the stream to a new parser in the chunks the control chose, and
// destroys the parser (unless its callback did).
inline void RunParser(const Control& rControl, const uint8_t* pStream, size_t nSize) {
    Run run;
    run.control = rControl;
    KOVEX_CREATE_PARAM param{};
    param.nInputCapacity = rControl.nCapacity;
    param.pfnCallback = &OnFrame;
    param.dwUser = reinterpret_cast<uintptr_t>(&run);
    run.hParser = KOVEX_CreateParser(&param);
    KOVEX_FUZZ_CHECK(run.hParser != nullptr);

    size_t nOff = 0;
    for (size_t i = 0; nOff < nSize; ++i) {
        size_t nChunk = rControl.chunkSizes[i % 4];
        if (nChunk > nSize - nOff) nChunk = nSize - nOff;
        // Each chunk in an exact-size block of its own, freed once the call
        // returns: a read past the chunk, or a pointer into it kept for later,
        // is caught.
        std::unique_ptr<uint8_t[]> chunk(new uint8_t[nChunk]);
        std::memcpy(chunk.get(), pStream + nOff, nChunk);
        const int32_t nResult =
            KOVEX_InputStreamData(run.hParser, chunk.get(), static_cast<uint32_t>(nChunk));
        if (run.bDestroyed) return;
        KOVEX_FUZZ_CHECK(nResult == KOVEX_OK || nResult == KOVEX_ERR_CAPACITY);
        // Under 188 bytes stay buffered between calls.
        if (nChunk > rControl.nCapacity) KOVEX_FUZZ_CHECK(nResult == KOVEX_ERR_CAPACITY);
        if (uint64_t{nChunk} + kPacketSize - 1 <= rControl.nCapacity) KOVEX_FUZZ_CHECK(nResult == KOVEX_OK);
        nOff += nChunk;
    }
    KOVEX_FUZZ_CHECK(KOVEX_DestoryParser(run.hParser) == KOVEX_DESTROYED);
}

// ---- A known stream, written here byte by byte, with its known frames. ----

constexpr uint16_t kPmtPid = 0x1000;
constexpr uint16_t kVideoPid = 0x100;
constexpr uint16_t kAudioPid = 0x101;
constexpr uint16_t kDataPid = 0x102;

inline uint32_t Crc32Mpeg(const Bytes& rBytes) {
    uint32_t uCrc = 0xFFFFFFFF;
    for (uint8_t b : rBytes) {
        uCrc ^= uint32_t{b} << 24;
        for (int i = 0; i < 8; ++i) uCrc = (uCrc & 0x80000000u) != 0 ? (uCrc << 1) ^ 0x04C11DB7u : uCrc << 1;
    }
    return uCrc;
}

// A section packet: pointer_field 0, the section with its CRC_32, 0xFF fill.
inline Bytes SectionPacket(uint16_t uPid, Bytes section) {
    const uint32_t uCrc = Crc32Mpeg(section);
    for (int i = 3; i >= 0; --i) section.push_back(static_cast<uint8_t>(uCrc >> (8 * i)));
    Bytes packet = {0x47, static_cast<uint8_t>(0x40 | (uPid >> 8)), static_cast<uint8_t>(uPid), 0x10, 0x00};
    packet.insert(packet.end(), section.begin(), section.end());
    packet.resize(kPacketSize, 0xFF);
    return packet;
}

// One packet starting a PES with the given PTS and payload (at most 170
// bytes), the room before it filled by adaptation-field stuffing.
inline Bytes PesPacket(uint16_t uPid, uint8_t uStreamId, uint64_t llPts, const Bytes& rPayload) {
    const Bytes pes = {0x00, 0x00, 0x01, uStreamId, 0x00, 0x00, 0x80, 0x80, 0x05,
                       static_cast<uint8_t>(0x21 | ((llPts >> 29) & 0x0E)),
                       static_cast<uint8_t>(llPts >> 22),
                       static_cast<uint8_t>(0x01 | ((llPts >> 14) & 0xFE)),
                       static_cast<uint8_t>(llPts >> 7),
                       static_cast<uint8_t>(0x01 | ((llPts << 1) & 0xFE))};
    const size_t nStuffing = kPacketSize - 4 - 1 - pes.size() - rPayload.size();
    Bytes packet = {0x47, static_cast<uint8_t>(0x40 | (uPid >> 8)), static_cast<uint8_t>(uPid), 0x30,
                    static_cast<uint8_t>(nStuffing)};
    if (nStuffing > 0) {
        packet.push_back(0x00);  // adaptation field flags
        packet.insert(packet.end(), nStuffing - 1, 0xFF);
    }
    packet.insert(packet.end(), pes.begin(), pes.end());
    packet.insert(packet.end(), rPayload.begin(), rPayload.end());
    return packet;
}

struct KnownFrame {
    int32_t nStreamClass;
    Bytes bytes;
    uint64_t llTimestamp;
};

inline const Bytes& KnownVideoPayload() {
    // An access unit delimiter and slice-like bytes: no sequence header.
    static const Bytes payload = {0x00, 0x00, 0x00, 0x01, 0x09, 0xF0, 0x88, 0x84, 0x21, 0xA0};
    return payload;
}
inline const Bytes& KnownAudioPayload() {
    // Layer II, 48 kHz, single channel.
    static const Bytes payload = {0xFF, 0xFD, 0x94, 0xC4, 0x11, 0x22, 0x33, 0x44};
    return payload;
}
inline const Bytes& KnownDataPayload() {
    static const Bytes payload = {0x0B, 0x77, 0x01, 0x02, 0x03};
    return payload;
}

// PAT, PMT (H.264, MPEG-1 audio, private data), then two PES packets per
// class: the second of each delivers the first.
inline const Bytes& KnownStream() {
    static const Bytes stream = [] {
        Bytes out;
        const Bytes pat = SectionPacket(0, {0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00,
                                            0x00, 0x01, static_cast<uint8_t>(0xE0 | (kPmtPid >> 8)),
                                            static_cast<uint8_t>(kPmtPid)});
        const Bytes pmt = SectionPacket(kPmtPid, {0x02, 0xB0, 0x1C, 0x00, 0x01, 0xC1, 0x00, 0x00,
                                                  0xE1, 0x00, 0xF0, 0x00,
                                                  0x1B, 0xE1, 0x00, 0xF0, 0x00,
                                                  0x03, 0xE1, 0x01, 0xF0, 0x00,
                                                  0x81, 0xE1, 0x02, 0xF0, 0x00});
        out.insert(out.end(), pat.begin(), pat.end());
        out.insert(out.end(), pmt.begin(), pmt.end());
        const Bytes packets[] = {
            PesPacket(kVideoPid, 0xE0, 90000, KnownVideoPayload()),
            PesPacket(kAudioPid, 0xC0, uint64_t{1} << 32, KnownAudioPayload()),
            PesPacket(kDataPid, 0xBD, (uint64_t{1} << 33) - 1, KnownDataPayload()),
            PesPacket(kVideoPid, 0xE0, 93600, {0x00, 0x00, 0x01, 0x09}),
            PesPacket(kAudioPid, 0xC0, 0, {0xFF}),
            PesPacket(kDataPid, 0xBD, 0, {0x0B}),
        };
        for (const Bytes& rPacket : packets) out.insert(out.end(), rPacket.begin(), rPacket.end());
        return out;
    }();
    return stream;
}

struct KnownRun {
    KOVEX_HANDLE hParser = nullptr;
    std::vector<KnownFrame> frames;
};

inline void KOVEX_CALLBACK OnKnownFrame(KOVEX_HANDLE hParser, int32_t nStreamClass, void* pFrameInfo,
                                        uintptr_t dwUser, int32_t nReserved) {
    KnownRun& rRun = *reinterpret_cast<KnownRun*>(dwUser);
    KOVEX_FUZZ_CHECK(hParser == rRun.hParser && nReserved == 0);
    KnownFrame frame{nStreamClass, {}, 0};
    if (nStreamClass == KOVEX_STREAM_VIDEO) {
        const KOVEX_VIDEO_FRAME& rRecord = *static_cast<const KOVEX_VIDEO_FRAME*>(pFrameInfo);
        KOVEX_FUZZ_CHECK(rRecord.nCodec == KOVEX_CODEC_H264 && rRecord.nSizeUnknown == 1 &&
                         rRecord.nWidth == 0 && rRecord.nHeight == 0 && rRecord.nFrameRate == 25);
        frame.bytes.assign(rRecord.pData, rRecord.pData + rRecord.nLength);
        frame.llTimestamp = rRecord.llTimestamp;
    } else if (nStreamClass == KOVEX_STREAM_AUDIO) {
        const KOVEX_AUDIO_FRAME& rRecord = *static_cast<const KOVEX_AUDIO_FRAME*>(pFrameInfo);
        KOVEX_FUZZ_CHECK(rRecord.nLayerFlag == 1 && rRecord.nSampleRate == 48000 &&
                         rRecord.nChannels == 1 && rRecord.nBitsPerSample == 16);
        frame.bytes.assign(rRecord.pData, rRecord.pData + rRecord.nLength);
        frame.llTimestamp = rRecord.llTimestamp;
    } else {
        const KOVEX_DATA_FRAME& rRecord = *static_cast<const KOVEX_DATA_FRAME*>(pFrameInfo);
        frame.bytes.assign(rRecord.pData, rRecord.pData + rRecord.nLength);
        frame.llTimestamp = rRecord.llTimestamp;
    }
    rRun.frames.push_back(frame);
}

// A fresh parser still delivers the known frames: whatever the last input
// did, nothing of it outlived its parser.
inline void CheckKnownStream() {
    KnownRun run;
    KOVEX_CREATE_PARAM param{};
    param.nInputCapacity = 4096;
    param.pfnCallback = &OnKnownFrame;
    param.dwUser = reinterpret_cast<uintptr_t>(&run);
    run.hParser = KOVEX_CreateParser(&param);
    KOVEX_FUZZ_CHECK(run.hParser != nullptr);
    const Bytes& rStream = KnownStream();
    KOVEX_FUZZ_CHECK(KOVEX_InputStreamData(run.hParser, rStream.data(),
                                           static_cast<uint32_t>(rStream.size())) == KOVEX_OK);
    KOVEX_FUZZ_CHECK(KOVEX_DestoryParser(run.hParser) == KOVEX_DESTROYED);
    // PTS 90000, 2^32 and 2^33 - 1 in milliseconds.
    KOVEX_FUZZ_CHECK(run.frames.size() == 3);
    KOVEX_FUZZ_CHECK(run.frames[0].nStreamClass == KOVEX_STREAM_VIDEO &&
                     run.frames[0].bytes == KnownVideoPayload() && run.frames[0].llTimestamp == 1000);
    KOVEX_FUZZ_CHECK(run.frames[1].nStreamClass == KOVEX_STREAM_AUDIO &&
                     run.frames[1].bytes == KnownAudioPayload() && run.frames[1].llTimestamp == 47721858);
    KOVEX_FUZZ_CHECK(run.frames[2].nStreamClass == KOVEX_STREAM_DATA &&
                     run.frames[2].bytes == KnownDataPayload() && run.frames[2].llTimestamp == 95443717);
}

}  // namespace kovex_fuzz
