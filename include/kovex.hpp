/*
 * kovex.hpp: a C++17 layer over kovex.h, header only. It adds no export: it
 * calls the five functions of kovex.h and nothing else.
 *
 * kovex::Demuxer owns one parser and does what every host of the C interface
 * would otherwise write by hand:
 * - feed() takes any number of bytes and cuts them into chunks the parser
 *   accepts, so the capacity result never reaches the caller;
 * - finish() ends the stream and delivers the frame each stream class still
 *   holds, so the frames delivered are exactly the PES packets of the stream;
 * - each Frame carries a timestamp unwrapped across the 33-bit PTS wrap and
 *   the last known video and audio parameters.
 *
 * Errors are exceptions here (std::bad_alloc, std::logic_error, and whatever
 * the host's callable throws); none ever unwinds through the library's C
 * frames.
 *
 * Threading: as for kovex.h. A Demuxer runs everything, its callable
 * included, on the thread that calls feed() or finish(). Different Demuxers
 * may be used from different threads at once; one Demuxer must not be used
 * by two threads at once.
 */
#ifndef KOVEX_HPP
#define KOVEX_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "kovex.h"

namespace kovex {

/* The stream class of a frame, with the values of KOVEX_STREAM_*. */
enum class StreamClass : std::int32_t {
    video = KOVEX_STREAM_VIDEO,
    audio = KOVEX_STREAM_AUDIO,
    data = KOVEX_STREAM_DATA,
};

/*
 * Video parameters carried from frame to frame: only the frames that hold a
 * sequence header carry a picture size in their record (nSizeUnknown 0).
 *   width, height, frame_rate  pixels and frames per second from the latest
 *                  frame of this stream that had a size; while none has had
 *                  one (known false), this frame's own record values
 *                  (0, 0 and the record's frame rate).
 *   codec          KOVEX_CODEC_H264 or KOVEX_CODEC_MPEG4, this frame's own.
 *   known          some frame of this stream, this one or an earlier one,
 *                  had a size.
 *   from_this_frame  this frame's own header supplied the values
 *                  (its record's nSizeUnknown is 0).
 */
struct VideoParameters {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t frame_rate = 0;
    std::int32_t codec = 0;
    bool known = false;
    bool from_this_frame = false;
};

/*
 * Audio parameters carried the same way. The record's values come from the
 * frame's first four bytes whatever they hold; they count as supplied by the
 * frame when those bytes are a valid MPEG audio frame header (sync word,
 * layer not reserved, bitrate index not 15, sampling frequency not reserved).
 *   layer_flag, channels, bits_per_sample, sample_rate  as in
 *                  KOVEX_AUDIO_FRAME, from the latest frame that began with a
 *                  valid header; while none has (known false), this frame's
 *                  own record values.
 *   known, from_this_frame  as for VideoParameters.
 */
struct AudioParameters {
    std::int32_t layer_flag = 0;
    std::int32_t channels = 0;
    std::int32_t bits_per_sample = 0;
    std::int32_t sample_rate = 0;
    bool known = false;
    bool from_this_frame = false;
};

namespace detail {
class Core;
}

/*
 * One delivered frame, handed to the Demuxer's callable. It and everything
 * it points at (bytes, records, parameters) are valid only during that call:
 * copy what is needed later. It cannot be copied.
 */
class Frame {
public:
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    StreamClass stream_class() const noexcept { return m_eClass; }
    /* The frame's bytes (a PES payload), in the parser's storage; at least 1. */
    const std::uint8_t* data() const noexcept { return m_pData; }
    std::size_t size() const noexcept { return m_nSize; }
    /* The record's llTimestamp: the PTS of the PES the frame began with, in
     * milliseconds (PTS * 1000 / 90000, truncated), from 0 to 95443717. */
    std::uint64_t timestamp_ms() const noexcept { return m_llTimestamp; }
    /*
     * The timestamp unwrapped across the 33-bit PTS wrap, per stream class:
     * the period 2^33 ticks is 95443717.69 ms, and each frame takes the wrap
     * count that puts it nearest to the previous frame of its class, so the
     * value keeps rising through a wrap (and a reordered frame just before a
     * wrap stays before it). Equal to timestamp_ms() until the first wrap;
     * after it within 1 ms of the true value, since the record holds
     * milliseconds, not ticks. Assumes less than half a period (13 h) between
     * consecutive frames of a class. Starts again at finish().
     */
    std::uint64_t continuous_timestamp_ms() const noexcept { return m_llContinuous; }
    /* True when finish() delivered the frame (the last of its class). */
    bool from_finish() const noexcept { return m_bFromFinish; }

    /* The C record of the frame's class, or null for the other classes. */
    const KOVEX_VIDEO_FRAME* video() const noexcept {
        return m_eClass == StreamClass::video ? static_cast<const KOVEX_VIDEO_FRAME*>(m_pRecord) : nullptr;
    }
    const KOVEX_AUDIO_FRAME* audio() const noexcept {
        return m_eClass == StreamClass::audio ? static_cast<const KOVEX_AUDIO_FRAME*>(m_pRecord) : nullptr;
    }
    const KOVEX_DATA_FRAME* private_data() const noexcept {
        return m_eClass == StreamClass::data ? static_cast<const KOVEX_DATA_FRAME*>(m_pRecord) : nullptr;
    }

    /* Carried parameters (see VideoParameters, AudioParameters); null for
     * frames of the other classes. */
    const VideoParameters* video_parameters() const noexcept { return m_pVideo; }
    const AudioParameters* audio_parameters() const noexcept { return m_pAudio; }

    /*
     * Keeps the last nBytes bytes of this frame in the parser: they become the
     * first bytes of the next frame of this class (the record's nLength
     * write-back of kovex.h). 0 keeps nothing (the default); nBytes of size()
     * or more keeps the whole frame, which then comes again, followed by the
     * next PES's bytes. The latest call counts. No effect on frames from
     * finish(): the stream ends there.
     */
    void keep_tail(std::size_t nBytes) const noexcept {
        *m_pLength = nBytes >= m_nSize ? 0u : static_cast<std::uint32_t>(m_nSize - nBytes);
    }

private:
    friend class detail::Core;
    Frame() = default;

    StreamClass m_eClass = StreamClass::video;
    const void* m_pRecord = nullptr;
    std::uint32_t* m_pLength = nullptr;  // the live record's nLength
    const std::uint8_t* m_pData = nullptr;
    std::size_t m_nSize = 0;
    std::uint64_t m_llTimestamp = 0;
    std::uint64_t m_llContinuous = 0;
    bool m_bFromFinish = false;
    const VideoParameters* m_pVideo = nullptr;
    const AudioParameters* m_pAudio = nullptr;
};

namespace detail {

constexpr std::size_t kPacketSize = 188;
constexpr std::uint8_t kSyncByte = 0x47;
constexpr std::size_t kPidCount = 0x2000;
constexpr std::uint16_t kPatPid = 0x0000;
constexpr std::uint16_t kNullPid = 0x1FFF;
constexpr int kClassCount = 3;

// The offset of the first sync byte at or after nOff, nCount if none. In a
// stream in step it stands right at nOff.
inline std::size_t FindSync(const std::uint8_t* pBytes, std::size_t nOff, std::size_t nCount) noexcept {
    if (pBytes[nOff] == kSyncByte) return nOff;
    const void* pSync = std::memchr(pBytes + nOff, kSyncByte, nCount - nOff);
    return pSync == nullptr ? nCount : static_cast<std::size_t>(static_cast<const std::uint8_t*>(pSync) - pBytes);
}

// The packet that ends a PID's stream: payload_unit_start_indicator set, an
// adaptation field of stuffing, then an empty PES header without PTS. On an
// elementary PID it delivers the frame its class holds and leaves nothing.
inline void MakeEndOfStreamPacket(std::uint16_t uPid, std::uint8_t (&rPacket)[kPacketSize]) noexcept {
    // packet_start_code_prefix, stream_id, PES_packet_length 0, flags '10'
    // with nothing set, PTS_DTS_flags 0, PES_header_data_length 0.
    constexpr std::uint8_t kEmptyPesHeader[] = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x00, 0x00};
    constexpr std::uint8_t kAdaptationFieldLength =
        static_cast<std::uint8_t>(kPacketSize - 4 - 1 - sizeof kEmptyPesHeader);
    // sync_byte; payload_unit_start_indicator 1 and PID bits 12-8; PID bits
    // 7-0; adaptation_field_control 3, continuity_counter 0.
    rPacket[0] = kSyncByte;
    rPacket[1] = static_cast<std::uint8_t>(0x40 | ((uPid >> 8) & 0x1F));
    rPacket[2] = static_cast<std::uint8_t>(uPid & 0xFF);
    rPacket[3] = 0x30;
    rPacket[4] = kAdaptationFieldLength;
    rPacket[5] = 0x00;  // adaptation field flags: none
    std::memset(rPacket + 6, 0xFF, kAdaptationFieldLength - 1u);
    std::memcpy(rPacket + kPacketSize - sizeof kEmptyPesHeader, kEmptyPesHeader, sizeof kEmptyPesHeader);
}

// A valid MPEG audio frame header at the frame's start: syncword 12,
// ID 1, layer 2, protection_bit 1, bitrate_index 4, sampling_frequency 2, ...
inline bool IsMpegAudioHeader(const std::uint8_t* p, std::size_t nCount) noexcept {
    return nCount >= 4 && p[0] == 0xFF && (p[1] & 0xF0) == 0xF0 && (p[1] & 0x06) != 0 &&
           (p[2] & 0xF0) != 0xF0 && (p[2] & 0x0C) != 0x0C;
}

// Unwraps one class's millisecond timestamps. The record's ms is the PTS / 90
// truncated, so the PTS lies in the 90 ticks from ms * 90; the middle of them
// is within 45 ticks of it. Each frame takes the wrap count (previous one, or
// one more or less) that puts its ticks nearest to the previous frame's.
class Unwrapper {
public:
    std::uint64_t Next(std::uint64_t llMs) noexcept {
        constexpr std::uint64_t kTicksPerMs = 90;
        constexpr std::uint64_t kPeriod = std::uint64_t{1} << 33;
        const std::uint64_t llTicks = llMs * kTicksPerMs + kTicksPerMs / 2;
        if (!m_bStarted) {
            m_bStarted = true;
            m_llWraps = 0;
        } else {
            std::uint64_t llBest = m_llWraps;
            std::uint64_t llBestDistance = Distance(llTicks + m_llWraps * kPeriod, m_llTicks);
            const std::uint64_t llFewer = m_llWraps > 0 ? m_llWraps - 1 : m_llWraps;
            for (const std::uint64_t llWraps : {llFewer, m_llWraps + 1}) {
                const std::uint64_t llDistance = Distance(llTicks + llWraps * kPeriod, m_llTicks);
                if (llDistance < llBestDistance) {
                    llBest = llWraps;
                    llBestDistance = llDistance;
                }
            }
            m_llWraps = llBest;
        }
        m_llTicks = llTicks + m_llWraps * kPeriod;
        return m_llTicks / kTicksPerMs;
    }

private:
    static std::uint64_t Distance(std::uint64_t a, std::uint64_t b) noexcept { return a > b ? a - b : b - a; }

    bool m_bStarted = false;
    std::uint64_t m_llWraps = 0;
    std::uint64_t m_llTicks = 0;  // the previous frame's, unwrapped
};

// Everything a Demuxer owns, on the heap so that its address, the parser's
// user value, stays the same when the Demuxer moves. The callable is added by
// Holder.
class Core {
public:
    explicit Core(std::size_t nChunkBytes)
        : m_nChunk(static_cast<std::uint32_t>(std::clamp<std::size_t>(nChunkBytes, kPacketSize, kMaxChunk))),
          m_hParser(CreateParser()) {}
    virtual ~Core() { KOVEX_DestoryParser(m_hParser); }
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    void Feed(const std::uint8_t* pBytes, std::size_t nCount);
    std::size_t Finish();

    // The bytes of an incomplete last packet that finish() would drop.
    std::size_t CutTail() const noexcept;

    std::size_t m_nTaken = 0;  // of the latest Feed call
    bool m_bInCall = false;    // inside a call into the parser

protected:
    virtual void Invoke(const Frame& rFrame) = 0;

private:
    static constexpr std::size_t kMaxChunk = std::size_t{1} << 30;
    // The stream's last bytes are held back, unfed: so many that a packet the
    // parser has begun can always be completed from them, and none that
    // could be a cut packet of its own has reached the parser.
    static constexpr std::size_t kHoldBack = kPacketSize - 1;
    static constexpr std::size_t kSmallFeed = 4096;

    KOVEX_HANDLE CreateParser() {
        // The parser keeps fewer than 188 bytes between calls, and is given
        // chunks of at most m_nChunk bytes: it never refuses one.
        const KOVEX_CREATE_PARAM param{m_nChunk + 2 * static_cast<std::uint32_t>(kPacketSize), &Core::OnFrame,
                                       reinterpret_cast<std::uintptr_t>(this)};
        const KOVEX_HANDLE hParser = KOVEX_CreateParser(&param);
        if (hParser == nullptr) throw std::bad_alloc();
        return hParser;
    }

    static void KOVEX_CALLBACK OnFrame(KOVEX_HANDLE, std::int32_t nStreamClass, void* pFrameInfo,
                                       std::uintptr_t dwUser, std::int32_t) noexcept {
        reinterpret_cast<Core*>(dwUser)->Deliver(nStreamClass, pFrameInfo);
    }

    void Deliver(std::int32_t nStreamClass, void* pFrameInfo) noexcept;
    // One call into the parser; nothing has changed when it throws.
    void Submit(const std::uint8_t* pBytes, std::size_t nCount);
    // How many of the bytes, which follow those fed so far, come before the
    // incomplete packet at their end, by the parser's own rule.
    std::size_t WholePart(const std::uint8_t* pBytes, std::size_t nCount) const noexcept;
    void FeedWholeOfHeld();
    // Submit, then the PIDs of the packets just fed, read while they are hot.
    void SubmitAndNote(const std::uint8_t* pBytes, std::size_t nCount);
    void NotePids(const std::uint8_t* pBytes, std::size_t nCount) noexcept;
    void NotePacket(const std::uint8_t* pPacket) noexcept;
    // Holds back the kHoldBack bytes behind the nFed bytes fed of the held
    // bytes followed by the caller's; the result is how many of the caller's
    // bytes are now taken.
    std::size_t HoldBackAfter(std::size_t nFed, const std::uint8_t* pBytes, std::size_t nCount) noexcept;
    void RethrowPending() {
        if (m_pError) std::rethrow_exception(std::exchange(m_pError, nullptr));
    }
    void ResetStream() noexcept;

    const std::uint32_t m_nChunk;
    KOVEX_HANDLE m_hParser;
    std::uint8_t m_Held[kHoldBack] = {};  // the stream's last bytes, not fed yet
    std::size_t m_nHeld = 0;
    // The start of a packet that the bytes fed so far end inside: the parser
    // keeps it too, and the next bytes fed complete it.
    std::uint8_t m_Partial[kPacketSize] = {};
    std::size_t m_nPartial = 0;
    std::exception_ptr m_pError;  // thrown by the callable, not yet rethrown
    bool m_bFinishing = false;
    // Per PID: 0 unseen, 1 seen without a PES start, else 1 + the number of
    // the latest PES start: the order in which finish() ends the PIDs.
    std::uint64_t m_PidMarks[kPidCount] = {};
    std::uint64_t m_llPesStarts = 0;
    std::uint16_t m_FlushOrder[kPidCount] = {};
    Unwrapper m_Unwrap[kClassCount];
    VideoParameters m_Video;
    AudioParameters m_Audio;
};

template <typename Callable>
class Holder final : public Core {
public:
    template <typename F>
    Holder(F&& rCallable, std::size_t nChunkBytes) : Core(nChunkBytes), m_Callable(std::forward<F>(rCallable)) {}

private:
    void Invoke(const Frame& rFrame) override { m_Callable(rFrame); }
    Callable m_Callable;
};

inline void Core::Deliver(std::int32_t nStreamClass, void* pFrameInfo) noexcept {
    if (pFrameInfo == nullptr || nStreamClass < 0 || nStreamClass >= kClassCount) return;
    Frame frame;
    frame.m_eClass = static_cast<StreamClass>(nStreamClass);
    frame.m_pRecord = pFrameInfo;
    frame.m_bFromFinish = m_bFinishing;
    if (nStreamClass == KOVEX_STREAM_VIDEO) {
        auto* pRecord = static_cast<KOVEX_VIDEO_FRAME*>(pFrameInfo);
        frame.m_pLength = &pRecord->nLength;
        frame.m_pData = pRecord->pData;
        frame.m_llTimestamp = pRecord->llTimestamp;
        m_Video.codec = pRecord->nCodec;
        m_Video.from_this_frame = pRecord->nSizeUnknown == 0;
        if (m_Video.from_this_frame || !m_Video.known) {
            m_Video.width = pRecord->nWidth;
            m_Video.height = pRecord->nHeight;
            m_Video.frame_rate = pRecord->nFrameRate;
            m_Video.known = m_Video.from_this_frame;
        }
        frame.m_pVideo = &m_Video;
    } else if (nStreamClass == KOVEX_STREAM_AUDIO) {
        auto* pRecord = static_cast<KOVEX_AUDIO_FRAME*>(pFrameInfo);
        frame.m_pLength = &pRecord->nLength;
        frame.m_pData = pRecord->pData;
        frame.m_llTimestamp = pRecord->llTimestamp;
        m_Audio.from_this_frame = IsMpegAudioHeader(pRecord->pData, pRecord->nLength);
        if (m_Audio.from_this_frame || !m_Audio.known) {
            m_Audio.layer_flag = pRecord->nLayerFlag;
            m_Audio.channels = pRecord->nChannels;
            m_Audio.bits_per_sample = pRecord->nBitsPerSample;
            m_Audio.sample_rate = pRecord->nSampleRate;
            m_Audio.known = m_Audio.from_this_frame;
        }
        frame.m_pAudio = &m_Audio;
    } else {
        auto* pRecord = static_cast<KOVEX_DATA_FRAME*>(pFrameInfo);
        frame.m_pLength = &pRecord->nLength;
        frame.m_pData = pRecord->pData;
        frame.m_llTimestamp = pRecord->llTimestamp;
    }
    const std::uint32_t nLength = *frame.m_pLength;
    frame.m_nSize = nLength;
    // Frames skipped after an exception still move the clocks on.
    frame.m_llContinuous = m_Unwrap[nStreamClass].Next(frame.m_llTimestamp);
    if (m_pError) return;  // delivery stopped until the call into the parser returns
    try {
        Invoke(frame);
    } catch (...) {
        m_pError = std::current_exception();
    }
    if (m_bFinishing) *frame.m_pLength = nLength;
}

inline void Core::Submit(const std::uint8_t* pBytes, std::size_t nCount) {
    m_bInCall = true;
    const std::int32_t nResult = KOVEX_InputStreamData(m_hParser, pBytes, static_cast<std::uint32_t>(nCount));
    m_bInCall = false;
    if (nResult == KOVEX_OK) return;
    if (nResult == KOVEX_ERR_NO_MEMORY) throw std::bad_alloc();
    // Chunks are sized to the capacity and the arguments are never null.
    throw std::logic_error("kovex: the parser refused a chunk");
}

inline void Core::NotePacket(const std::uint8_t* pPacket) noexcept {
    // sync_byte 8, transport_error_indicator 1, payload_unit_start_indicator 1,
    // transport_priority 1, PID 13, ...
    const std::size_t nPid = static_cast<std::size_t>((pPacket[1] & 0x1F) << 8 | pPacket[2]);
    if ((pPacket[1] & 0x40) != 0) {
        m_PidMarks[nPid] = ++m_llPesStarts + 1;
    } else if (m_PidMarks[nPid] == 0) {
        m_PidMarks[nPid] = 1;
    }
}

// Follows the parser's own rule over the bytes fed, call after call: a packet
// starts at the first 0x47 and the search goes on 188 bytes behind it.
inline void Core::NotePids(const std::uint8_t* pBytes, std::size_t nCount) noexcept {
    std::size_t nOff = 0;
    if (m_nPartial > 0) {
        const std::size_t nNeed = std::min(kPacketSize - m_nPartial, nCount);
        std::memcpy(m_Partial + m_nPartial, pBytes, nNeed);
        m_nPartial += nNeed;
        if (m_nPartial < kPacketSize) return;
        NotePacket(m_Partial);
        m_nPartial = 0;
        nOff = nNeed;
    }
    while (nOff < nCount) {
        const std::size_t nPos = FindSync(pBytes, nOff, nCount);
        if (nPos == nCount) return;
        if (nCount - nPos < kPacketSize) {
            std::memcpy(m_Partial, pBytes + nPos, nCount - nPos);
            m_nPartial = nCount - nPos;
            return;
        }
        NotePacket(pBytes + nPos);
        nOff = nPos + kPacketSize;
    }
}

inline void Core::SubmitAndNote(const std::uint8_t* pBytes, std::size_t nCount) {
    Submit(pBytes, nCount);
    NotePids(pBytes, nCount);
}

inline std::size_t Core::HoldBackAfter(std::size_t nFed, const std::uint8_t* pBytes, std::size_t nCount) noexcept {
    std::size_t nFromHeld = 0;
    if (nFed < m_nHeld) {
        nFromHeld = m_nHeld - nFed;
        std::memmove(m_Held, m_Held + nFed, nFromHeld);
    }
    const std::size_t nStart = nFed > m_nHeld ? nFed - m_nHeld : 0;  // in the caller's bytes
    const std::size_t nFromCaller = std::min(kHoldBack - nFromHeld, nCount - nStart);
    std::memcpy(m_Held + nFromHeld, pBytes + nStart, nFromCaller);
    m_nHeld = nFromHeld + nFromCaller;
    return nStart + nFromCaller;
}

inline std::size_t Core::WholePart(const std::uint8_t* pBytes, std::size_t nCount) const noexcept {
    std::size_t nOff = 0;
    if (m_nPartial > 0) {
        nOff = kPacketSize - m_nPartial;
        if (nOff > nCount) return 0;
    }
    while (nOff < nCount) {
        const std::size_t nPos = FindSync(pBytes, nOff, nCount);
        if (nPos == nCount) return nCount;
        if (nCount - nPos < kPacketSize) return nPos;
        nOff = nPos + kPacketSize;
    }
    return nCount;
}

inline void Core::FeedWholeOfHeld() {
    const std::size_t nWhole = WholePart(m_Held, m_nHeld);
    if (nWhole == 0) return;
    SubmitAndNote(m_Held, nWhole);
    HoldBackAfter(nWhole, m_Held, 0);
    RethrowPending();
}

inline void Core::Feed(const std::uint8_t* pBytes, std::size_t nCount) {
    m_nTaken = 0;
    if (m_nHeld + nCount <= std::min<std::size_t>(kSmallFeed, m_nChunk)) {
        // Few bytes, fresh in the cache: cut by the rule before they are fed,
        // behind the held ones.
        std::uint8_t bytes[kSmallFeed];
        const std::uint8_t* pAll = pBytes;
        if (m_nHeld > 0) {
            std::memcpy(bytes, m_Held, m_nHeld);
            std::memcpy(bytes + m_nHeld, pBytes, nCount);
            pAll = bytes;
        }
        const std::size_t nAll = m_nHeld + nCount;
        const std::size_t nWhole = WholePart(pAll, nAll);
        if (nWhole > 0) SubmitAndNote(pAll, nWhole);
        std::memcpy(m_Held, pAll + nWhole, nAll - nWhole);
        m_nHeld = nAll - nWhole;
        m_nTaken = nCount;
        RethrowPending();
        return;
    }
    // Many bytes: fed first, their PIDs read after, while the parser has them
    // in the cache. Up to the last kHoldBack bytes, then those up to the
    // incomplete packet at the end, once the rule has placed it.
    const std::size_t nToFeed = m_nHeld + nCount - kHoldBack;
    std::size_t nFed = 0;
    try {
        if (m_nHeld > 0) {
            const std::size_t nFromHeld = std::min(m_nHeld, nToFeed);
            SubmitAndNote(m_Held, nFromHeld);
            nFed = nFromHeld;
            RethrowPending();
        }
        while (nFed < nToFeed) {
            const std::size_t nPiece = std::min<std::size_t>(nToFeed - nFed, m_nChunk);
            SubmitAndNote(pBytes + (nFed - m_nHeld), nPiece);
            nFed += nPiece;
            RethrowPending();
        }
    } catch (...) {
        m_nTaken = HoldBackAfter(nFed, pBytes, nCount);
        throw;
    }
    m_nTaken = HoldBackAfter(nFed, pBytes, nCount);
    FeedWholeOfHeld();
}

inline std::size_t Core::CutTail() const noexcept {
    // The packet the parser has begun ends inside the held bytes.
    const std::size_t nOff = m_nPartial > 0 ? std::min(kPacketSize - m_nPartial, m_nHeld) : 0;
    const void* pSync = std::memchr(m_Held + nOff, kSyncByte, m_nHeld - nOff);
    return pSync == nullptr ? 0 : static_cast<std::size_t>(m_Held + m_nHeld - static_cast<const std::uint8_t*>(pSync));
}

inline std::size_t Core::Finish() {
    // The next stream's parser first: when there is none, nothing has changed.
    struct Parser {
        KOVEX_HANDLE h;
        ~Parser() { KOVEX_DestoryParser(h); }
    } next{CreateParser()};

    // Complete the packet the parser has begun; what follows it in the held
    // bytes is a cut packet or stray bytes, and is never fed.
    if (m_nPartial > 0) {
        // Held back for this: the held bytes cover it (unless bytes were fed
        // after a finish() that threw).
        const std::size_t nNeed = std::min(kPacketSize - m_nPartial, m_nHeld);
        Submit(m_Held, nNeed);
        NotePids(m_Held, nNeed);
        HoldBackAfter(nNeed, m_Held, 0);
        RethrowPending();
    }

    std::size_t nPids = 0;
    for (std::size_t nPid = 0; nPid < kPidCount; ++nPid) {
        if (m_PidMarks[nPid] != 0 && nPid != kPatPid && nPid != kNullPid) {
            m_FlushOrder[nPids++] = static_cast<std::uint16_t>(nPid);
        }
    }
    // Latest PES start first: the first end-of-stream packet of a class sets
    // its record's codec, so it goes to the PID the held frame began on.
    std::sort(m_FlushOrder, m_FlushOrder + nPids, [this](std::uint16_t a, std::uint16_t b) {
        return m_PidMarks[a] != m_PidMarks[b] ? m_PidMarks[a] > m_PidMarks[b] : a < b;
    });

    struct Finishing {
        bool& rFlag;
        ~Finishing() { rFlag = false; }
    } finishing{m_bFinishing};
    m_bFinishing = true;
    std::uint8_t packet[kPacketSize];
    for (std::size_t i = 0; i < nPids; ++i) {
        MakeEndOfStreamPacket(m_FlushOrder[i], packet);
        Submit(packet, sizeof packet);
        // A PID already ended delivers nothing again, so finish() may simply
        // be called again for the rest.
        RethrowPending();
    }

    const std::size_t nDropped = CutTail();
    std::swap(m_hParser, next.h);
    ResetStream();
    return nDropped;
}

inline void Core::ResetStream() noexcept {
    m_nHeld = 0;
    m_nPartial = 0;
    std::fill(std::begin(m_PidMarks), std::end(m_PidMarks), std::uint64_t{0});
    m_llPesStarts = 0;
    for (Unwrapper& rUnwrap : m_Unwrap) rUnwrap = Unwrapper();
    m_Video = VideoParameters();
    m_Audio = AudioParameters();
}

}  // namespace detail

/*
 * Owns one parser (RAII): created with the Demuxer, destroyed with it, frames
 * not yet delivered discarded then. Movable, not copyable; a moved-from
 * Demuxer is empty (valid() false) and may only be destroyed or assigned to.
 */
class Demuxer {
public:
    /* The parser's chunk size when none is given. */
    static constexpr std::size_t default_chunk_bytes = 65536;

    /*
     * onFrame: any callable taking const kovex::Frame& (its result is
     * ignored); it is moved or copied into the Demuxer and lives as long as
     * it. It is called on the thread that calls feed() or finish(), inside
     * that call, once per frame, in stream order.
     * chunk_bytes: the most bytes handed to the parser at once (188 to 2^30;
     * values outside are clamped); it bounds the parser's input buffer.
     * Throws std::bad_alloc when the parser cannot be created.
     */
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Demuxer> &&
                                                      std::is_invocable_v<std::decay_t<F>&, const Frame&>>>
    explicit Demuxer(F&& onFrame, std::size_t chunk_bytes = default_chunk_bytes)
        : m_pCore(std::make_unique<detail::Holder<std::decay_t<F>>>(std::forward<F>(onFrame), chunk_bytes)) {}

    Demuxer(Demuxer&&) noexcept = default;
    /* Destroys this Demuxer's parser first. */
    Demuxer& operator=(Demuxer&&) noexcept = default;
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;
    ~Demuxer() = default;

    /*
     * Feeds transport-stream bytes, cut anywhere; size may be 0, and data null
     * then. Every frame they complete is delivered before the call returns.
     * The bytes are copied where they must wait, so the memory may be reused
     * once it returns. An incomplete packet at the end (fewer than 188 bytes
     * from a sync byte) is held back until the next feed() completes it or
     * finish() drops it; the parser never sees it before.
     * Throws:
     * - std::bad_alloc: the parser ran out of memory. The bytes from
     *   data + taken() on were not taken: feed them again to lose nothing.
     * - whatever the callable threw: caught inside the callback, it stops
     *   delivery for the rest of that call into the parser (the frames that
     *   one chunk still completes are dropped, at most chunk_bytes' worth),
     *   and is rethrown once the call has returned. The Demuxer stays usable;
     *   the bytes from data + taken() on were not taken.
     * - std::logic_error: the Demuxer is empty, or feed() was called from its
     *   own callable (which then gets the exception; the outer call goes on).
     * - std::invalid_argument: data is null while size is not 0.
     * The callable must not destroy or assign to its own Demuxer.
     */
    void feed(const void* data, std::size_t size) {
        detail::Core& rCore = Live();
        rCore.m_nTaken = 0;
        if (size == 0) return;
        if (data == nullptr) throw std::invalid_argument("kovex::Demuxer::feed: null data");
        rCore.Feed(static_cast<const std::uint8_t*>(data), size);
    }

    /*
     * Ends the stream: delivers the frame each stream class still holds, then
     * starts over, so that the next feed() begins a new stream, with a fresh
     * parser (new program tables), no held bytes and fresh timestamps and
     * parameters; the callable stays. An incomplete last packet is dropped,
     * not fed: the result is its length in bytes (0 to 187).
     * With it the frames are exactly the stream's PES packets. It feeds, per
     * PID seen (0 and 0x1FFF excepted), latest PES start first, a packet that
     * starts an empty PES (see kovex.h); frames it delivers have
     * from_finish() true.
     * Throws std::bad_alloc (nothing changed then), whatever the callable
     * threw, and std::logic_error as feed() does. After a throw the stream
     * is not yet ended: call finish() again to deliver the frames still held
     * (the classes already ended deliver nothing again), or destroy.
     */
    std::size_t finish() { return Live().Finish(); }

    /* Bytes of the latest feed() call that were taken in: all of them unless
     * it threw. */
    std::size_t taken() const noexcept { return m_pCore ? m_pCore->m_nTaken : 0; }
    /* Bytes of an incomplete last packet held back (0 to 187). */
    std::size_t pending_bytes() const noexcept { return m_pCore ? m_pCore->CutTail() : 0; }
    /* False once moved from. */
    bool valid() const noexcept { return m_pCore != nullptr; }

private:
    detail::Core& Live() const {
        if (!m_pCore) throw std::logic_error("kovex::Demuxer: used after a move");
        if (m_pCore->m_bInCall) throw std::logic_error("kovex::Demuxer: called from its own callable");
        return *m_pCore;
    }

    std::unique_ptr<detail::Core> m_pCore;
};

}  // namespace kovex

#endif /* KOVEX_HPP */
