// A real stream written by ffmpeg (tests/data/av_h264_mp2_ac3.ts), demultiplexed
// through the public API and compared frame by frame with ffprobe's view of it
// (the golden file next to it; tests/data/README.md tells how both were made).
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "kovex.h"
#include "support/ChunkSizes.h"
#include "support/Md5.h"
#include "support/TestData.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs one transport stream through the parser in different chunk sizes and checks what the
// callbacks deliver. ParseGolden turns the golden text into one GoldenStream per class. Callback
// reaches its Sink through dwUser and appends one Frame per call, keeping an MD5 in place of the
// payload. CompareWithGolden checks such a list against the golden frames and FirstDifference
// checks it against another run; both return text that is empty on a match. A Sink needs its nTag
// and hParser set before the first chunk is fed, because Callback compares against both.
constexpr const char* kStreamFile = "av_h264_mp2_ac3.ts";
constexpr const char* kGoldenFile = "av_h264_mp2_ac3.golden";
// The KOVEX_STREAM_* values index arrays of this size directly, so they must lie in 0 to 2.
constexpr int kClassCount = 3;
constexpr size_t kPacketSize = 188;
constexpr size_t kLargestChunk = 65536;

struct GoldenFrame {
    uint32_t nSize = 0;
    std::string sMd5;
    uint64_t llMilliseconds = 0;
};

// The defaults stand for lines or keys that were absent: nStreamType stays -1 without a "stream"
// line, which the checks in SetUp then reject.
struct GoldenStream {
    int nStreamType = -1;
    std::string sCodec;
    int nSampleRate = 0;
    int nChannels = 0;
    int nLayer = 0;
    std::vector<GoldenFrame> frames;
};

// "stream <class> <PID> <stream_type> <codec> key=value..." and
// "frame <class> <size> <md5> <PTS> <ms>" lines; '#' starts a comment line.
bool ParseGolden(const std::string& rText, GoldenStream (&rStreams)[kClassCount]) {
    std::istringstream lines(rText);
    std::string sLine;
    while (std::getline(lines, sLine)) {
        if (sLine.empty() || sLine[0] == '#') continue;
        std::istringstream words(sLine);
        std::string sKind;
        int nClass = -1;
        // A line that names a kind but no class leaves nClass at -1, so the range check below
        // rejects it before it can index rStreams.
        words >> sKind >> nClass;
        if (nClass < 0 || nClass >= kClassCount) return false;
        GoldenStream& rStream = rStreams[nClass];
        if (sKind == "stream") {
            std::string sPid, sType, sParam;
            words >> sPid >> sType >> rStream.sCodec;
            // Base 16 takes the type with or without a 0x prefix: "1b" and "0x1b" both give 27.
            rStream.nStreamType = std::stoi(sType, nullptr, 16);
            while (words >> sParam) {
                // For "layer=2" nEq is 5, the key is "layer" and the value 2. A word without '='
                // rejects the whole text, while an unknown key with a number is read and ignored.
                const size_t nEq = sParam.find('=');
                if (nEq == std::string::npos) return false;
                const std::string sKey = sParam.substr(0, nEq);
                const int nValue = std::stoi(sParam.substr(nEq + 1));
                if (sKey == "sample_rate") rStream.nSampleRate = nValue;
                if (sKey == "channels") rStream.nChannels = nValue;
                if (sKey == "layer") rStream.nLayer = nValue;
            }
        } else if (sKind == "frame") {
            GoldenFrame frame;
            uint64_t llPts = 0;
            words >> frame.nSize >> frame.sMd5 >> llPts >> frame.llMilliseconds;
            // One check covers all four fields, since a failed extraction makes the later ones
            // fail too. The PTS must be present but is not kept; only the milliseconds are
            // compared.
            if (!words) return false;
            // The order of the lines within a class is the order in which its frames are expected.
            rStream.frames.push_back(frame);
        } else {
            return false;
        }
    }
    // Text without any stream or frame line also gets here; SetUp catches that through the stream
    // types and frame counts.
    return true;
}

// One callback, as far as the tests compare it. The record's bytes are hashed
// inside the callback, while they are valid.
struct Frame {
    int32_t nClass = -1;
    bool bOwnParser = false;    // hParser is the handle of the parser that was fed
    bool bOwnCallback = false;  // the parser called the callback it was created with
    int32_t nReserved = -1;
    uint32_t nLength = 0;
    std::string sMd5;
    uint64_t llTimestamp = 0;
    // Stays false for a class that Callback does not know, as no record is read then.
    bool bReservedZero = false;
    int32_t nCodec = 0, nSizeUnknown = 0, nWidth = 0, nHeight = 0, nFrameRate = 0;
    int32_t nLayerFlag = 0, nChannels = 0, nBitsPerSample = 0, nSampleRate = 0;

    // Doubles as the key for operator==, so a field left out here is also left out of every
    // run-to-run comparison. The three flags and the record's reserved fields add text only when
    // they are wrong.
    std::string Describe() const {
        std::ostringstream out;
        out << "class " << nClass << " size " << nLength << " md5 " << sMd5 << " ms " << llTimestamp
            << " codec " << nCodec << " size-unknown " << nSizeUnknown << ' ' << nWidth << 'x'
            << nHeight << '@' << nFrameRate << " layer-flag " << nLayerFlag << " channels "
            << nChannels << " bits " << nBitsPerSample << " rate " << nSampleRate << " reserved "
            << nReserved << (bReservedZero ? "" : " record-reserved-nonzero")
            << (bOwnParser ? "" : " foreign-handle") << (bOwnCallback ? "" : " foreign-callback");
        return out.str();
    }
};

// Where one parser's callbacks go; its address is the parser's dwUser.
struct Sink {
    // Must equal the kTag of the Callback given to the parser, or each frame is marked as a
    // foreign callback.
    int nTag = 0;
    KOVEX_HANDLE hParser = nullptr;
    std::vector<Frame> frames;
};

// Taking the array by reference lets the compiler supply N, so the check covers the whole field
// and a bare pointer does not compile.
template <size_t N>
bool AllZero(const uint8_t (&rBytes)[N]) {
    for (uint8_t uByte : rBytes) {
        if (uByte != 0) return false;
    }
    return true;
}

// Two distinct callback functions, so that a test can tell which one a parser called.
template <int kTag>
void KOVEX_CALLBACK Callback(KOVEX_HANDLE hParser, int32_t nStreamClass, void* pFrameInfo,
                             uintptr_t dwUser, int32_t nReserved) {
    // dwUser holds the plain address of the Sink, so the Sink must stay in place for as long as
    // the parser can call back.
    Sink& rSink = *reinterpret_cast<Sink*>(dwUser);
    Frame frame;
    frame.nClass = nStreamClass;
    frame.bOwnParser = hParser == rSink.hParser;
    frame.bOwnCallback = kTag == rSink.nTag;
    frame.nReserved = nReserved;
    // The class alone tells which record pFrameInfo points to, so each cast must stay under its
    // own class. For other classes the pointer is not touched.
    if (nStreamClass == KOVEX_STREAM_VIDEO) {
        const KOVEX_VIDEO_FRAME& rRecord = *static_cast<const KOVEX_VIDEO_FRAME*>(pFrameInfo);
        frame.nLength = rRecord.nLength;
        frame.sMd5 = kovex::testing::Md5Hex(rRecord.pData, rRecord.nLength);
        frame.llTimestamp = rRecord.llTimestamp;
        frame.bReservedZero = rRecord.nReserved1 == 0 && AllZero(rRecord.nReserved2);
        frame.nCodec = rRecord.nCodec;
        frame.nSizeUnknown = rRecord.nSizeUnknown;
        frame.nWidth = rRecord.nWidth;
        frame.nHeight = rRecord.nHeight;
        frame.nFrameRate = rRecord.nFrameRate;
    } else if (nStreamClass == KOVEX_STREAM_AUDIO) {
        const KOVEX_AUDIO_FRAME& rRecord = *static_cast<const KOVEX_AUDIO_FRAME*>(pFrameInfo);
        frame.nLength = rRecord.nLength;
        frame.sMd5 = kovex::testing::Md5Hex(rRecord.pData, rRecord.nLength);
        frame.llTimestamp = rRecord.llTimestamp;
        frame.bReservedZero = AllZero(rRecord.nReserved2);
        frame.nLayerFlag = rRecord.nLayerFlag;
        frame.nChannels = rRecord.nChannels;
        frame.nBitsPerSample = rRecord.nBitsPerSample;
        frame.nSampleRate = rRecord.nSampleRate;
    } else if (nStreamClass == KOVEX_STREAM_DATA) {
        const KOVEX_DATA_FRAME& rRecord = *static_cast<const KOVEX_DATA_FRAME*>(pFrameInfo);
        frame.nLength = rRecord.nLength;
        frame.sMd5 = kovex::testing::Md5Hex(rRecord.pData, rRecord.nLength);
        frame.llTimestamp = rRecord.llTimestamp;
        frame.bReservedZero = true;  // the data record has no reserved field
    }
    // Frames of an unknown class are stored too, so that CompareWithGolden can report them.
    rSink.frames.push_back(frame);
}

bool operator==(const Frame& a, const Frame& b) { return a.Describe() == b.Describe(); }

// Feeds a stream in chunks of the given sizes, repeated as needed, the last
// cut to what remains.
class Feeder {
public:
    // The stream is held by reference and must outlive the Feeder. The chunk list must not be
    // empty, because FeedOne takes the index modulo its size.
    Feeder(const Bytes& rStream, std::vector<size_t> chunks)
        : m_rStream(rStream), m_chunks(std::move(chunks)) {}

    // Equality is enough, since FeedOne cuts the last chunk and the offset cannot pass the end.
    bool Done() const { return m_nOffset == m_rStream.size(); }

    // One chunk; true when the parser took it.
    bool FeedOne(KOVEX_HANDLE hParser) {
        size_t nSize = m_chunks[m_nIndex++ % m_chunks.size()];
        // With 1880 bytes and chunks of 1316, the first call feeds 1316 and the second is cut to
        // 564.
        if (nSize > m_rStream.size() - m_nOffset) nSize = m_rStream.size() - m_nOffset;
        const int32_t nResult = KOVEX_InputStreamData(hParser, m_rStream.data() + m_nOffset,
                                                      static_cast<uint32_t>(nSize));
        // Moves on even when the parser refused the chunk, so the feeding loops end in any case;
        // callers count the refusals instead of retrying.
        m_nOffset += nSize;
        return nResult == KOVEX_OK;
    }

private:
    const Bytes& m_rStream;
    std::vector<size_t> m_chunks;
    size_t m_nIndex = 0;
    size_t m_nOffset = 0;
};

KOVEX_CREATE_PARAM ParamFor(Sink& rSink, KOVEX_FRAME_CALLBACK pfnCallback) {
    KOVEX_CREATE_PARAM param{};
    // Room for the largest chunk plus an incomplete packet of up to 187 bytes: 65536 + 187 =
    // 65723.
    param.nInputCapacity = kLargestChunk + kPacketSize - 1;  // no chunk is ever refused
    param.pfnCallback = pfnCallback;
    param.dwUser = reinterpret_cast<uintptr_t>(&rSink);
    return param;
}

// Uses EXPECT and an early return because the ASSERT macros of GoogleTest work only in functions
// returning void. If creation fails, the caller gets an empty list and the failure is already
// recorded.
std::vector<Frame> Demux(const Bytes& rStream, const std::vector<size_t>& rChunks) {
    Sink sink;
    sink.nTag = 1;
    const KOVEX_CREATE_PARAM param = ParamFor(sink, &Callback<1>);
    sink.hParser = KOVEX_CreateParser(&param);
    EXPECT_NE(sink.hParser, nullptr);
    if (sink.hParser == nullptr) return {};
    Feeder feeder(rStream, rChunks);
    size_t nRefused = 0;
    while (!feeder.Done()) nRefused += feeder.FeedOne(sink.hParser) ? 0 : 1;
    EXPECT_EQ(nRefused, 0u);
    // Success here is KOVEX_DESTROYED, not KOVEX_OK. The frames are taken from the Sink only
    // afterwards, so a callback made during destruction would be in the list as well.
    EXPECT_EQ(KOVEX_DestoryParser(sink.hParser), KOVEX_DESTROYED);
    return sink.frames;
}

class GoldenStreamTest : public ::testing::Test {
protected:
    // Runs anew before each test; a failed ASSERT here keeps the test body from running.
    void SetUp() override {
        m_stream = kovex::testing::ReadTestFile(kStreamFile);
        ASSERT_FALSE(m_stream.empty()) << kovex::testing::TestDataPath(kStreamFile);
        ASSERT_EQ(m_stream.size() % kPacketSize, 0u);
        const Bytes golden = kovex::testing::ReadTestFile(kGoldenFile);
        ASSERT_TRUE(ParseGolden(std::string(golden.begin(), golden.end()), m_golden))
            << kovex::testing::TestDataPath(kGoldenFile);
        // The stream's three classes: H.264 video, MP2 audio, AC-3 as private data.
        ASSERT_EQ(m_golden[KOVEX_STREAM_VIDEO].nStreamType, 0x1B);
        ASSERT_EQ(m_golden[KOVEX_STREAM_AUDIO].nStreamType, 0x03);
        ASSERT_EQ(m_golden[KOVEX_STREAM_AUDIO].nLayer, 2);
        ASSERT_EQ(m_golden[KOVEX_STREAM_DATA].nStreamType, 0x81);
        // The last golden frame of a class is not expected, so two are needed to compare at least
        // one. This also keeps the size() - 1 in CompareWithGolden from wrapping on an empty list.
        for (const GoldenStream& rStream : m_golden) ASSERT_GE(rStream.frames.size(), 2u);
    }

    // Empty when the frames match the golden frames (all but the last of each
    // class, which the library never delivers) and the records carry the
    // stream's parameters; otherwise the first difference of each class.
    std::string CompareWithGolden(const std::vector<Frame>& rFrames) const {
        // Golden frames are numbered per class, so the callbacks are sorted by class first. The
        // order between classes is lost here; FirstDifference checks that. The pointers refer into
        // rFrames.
        std::vector<const Frame*> byClass[kClassCount];
        std::string sDiff;
        for (const Frame& rFrame : rFrames) {
            if (rFrame.nClass >= 0 && rFrame.nClass < kClassCount) {
                byClass[rFrame.nClass].push_back(&rFrame);
            } else {
                sDiff += "unknown class: " + rFrame.Describe() + "\n";
            }
        }
        for (int nClass = 0; nClass < kClassCount; ++nClass) {
            const GoldenStream& rGolden = m_golden[nClass];
            const size_t nExpected = rGolden.frames.size() - 1;
            const std::vector<const Frame*>& rGot = byClass[nClass];
            // A wrong count does not end the check: the frames both sides have are still compared,
            // which shows where the lists part.
            if (rGot.size() != nExpected) {
                sDiff += "class " + std::to_string(nClass) + ": " + std::to_string(rGot.size()) +
                         " frames, expected " + std::to_string(nExpected) + "\n";
            }
            for (size_t i = 0; i < rGot.size() && i < nExpected; ++i) {
                const Frame& rFrame = *rGot[i];
                const GoldenFrame& rWant = rGolden.frames[i];
                // These conditions hold for every class; the branches below add those for video
                // and audio. Width, height, frame rate and nSizeUnknown have no golden value and
                // are compared only between runs.
                bool bSame = rFrame.nLength == rWant.nSize && rFrame.sMd5 == rWant.sMd5 &&
                             rFrame.llTimestamp == rWant.llMilliseconds && rFrame.nReserved == 0 &&
                             rFrame.bReservedZero && rFrame.bOwnParser && rFrame.bOwnCallback;
                if (nClass == KOVEX_STREAM_VIDEO) {
                    bSame = bSame && rFrame.nCodec == KOVEX_CODEC_H264;
                } else if (nClass == KOVEX_STREAM_AUDIO) {
                    // The flag is expected to be 1 for layer 2 and 0 otherwise; SetUp requires
                    // layer 2, so this stream needs 1.
                    bSame = bSame && rFrame.nLayerFlag == (rGolden.nLayer == 2 ? 1 : 0) &&
                            rFrame.nChannels == rGolden.nChannels &&
                            rFrame.nSampleRate == rGolden.nSampleRate &&
                            rFrame.nBitsPerSample == 16;
                }
                if (!bSame) {
                    std::ostringstream out;
                    out << "class " << nClass << " frame " << i << ": got " << rFrame.Describe()
                        << "; expected size " << rWant.nSize << " md5 " << rWant.sMd5 << " ms "
                        << rWant.llMilliseconds << "\n";
                    sDiff += out.str();
                    // One missing frame shifts all that follow, so further differences in this
                    // class would only repeat the first.
                    break;
                }
            }
        }
        return sDiff;
    }

    Bytes m_stream;
    GoldenStream m_golden[kClassCount];
};

// Empty when both runs made the same callbacks in the same order.
std::string FirstDifference(const std::vector<Frame>& rGot, const std::vector<Frame>& rWant) {
    for (size_t i = 0; i < rGot.size() && i < rWant.size(); ++i) {
        if (!(rGot[i] == rWant[i])) {
            return "callback " + std::to_string(i) + ": got " + rGot[i].Describe() + "; expected " +
                   rWant[i].Describe();
        }
    }
    // Reached only when the shared part is equal, so here one list is the beginning of the other.
    if (rGot.size() != rWant.size()) {
        return std::to_string(rGot.size()) + " callbacks, expected " + std::to_string(rWant.size());
    }
    return "";
}

// Each run is checked twice: against the golden frames for content, and against the reference run
// for the order across classes and the fields that have no golden value.
TEST_F(GoldenStreamTest, EveryChunkingDeliversTheGoldenFrames) {
    struct Case {
        const char* pName;
        std::vector<size_t> chunks;
    };
    // The sizes put chunk borders in different places: 7 * 188 = 1316 ends on a packet border,
    // while 65536 is 348 packets and 112 bytes and so ends inside one.
    const Case cases[] = {
        {"whole packets", {kPacketSize}},
        {"one byte", {1}},
        {"seven packets", {7 * kPacketSize}},
        {"64 KiB", {kLargestChunk}},
        {"random sizes, seed 1", kovex::testing::RandomSizes(1, m_stream.size())},
        {"random sizes, seed 2024", kovex::testing::RandomSizes(2024, m_stream.size())},
    };
    // The first case is run again in the loop, so two runs with the same chunks are compared as
    // well.
    const std::vector<Frame> reference = Demux(m_stream, cases[0].chunks);
    for (const Case& rCase : cases) {
        SCOPED_TRACE(rCase.pName);
        const std::vector<Frame> frames = Demux(m_stream, rCase.chunks);
        EXPECT_EQ(CompareWithGolden(frames), "");
        EXPECT_EQ(FirstDifference(frames, reference), "");
    }
}

TEST_F(GoldenStreamTest, TwoParsersKeepTheirFramesApart) {
    Sink first, second;
    // Different tags let bOwnCallback show a parser that called the other one's function.
    first.nTag = 1;
    second.nTag = 2;
    const KOVEX_CREATE_PARAM firstParam = ParamFor(first, &Callback<1>);
    const KOVEX_CREATE_PARAM secondParam = ParamFor(second, &Callback<2>);
    first.hParser = KOVEX_CreateParser(&firstParam);
    second.hParser = KOVEX_CreateParser(&secondParam);
    ASSERT_NE(first.hParser, nullptr);
    ASSERT_NE(second.hParser, nullptr);

    // Different chunkings, fed in turns, so that the two parsers' deliveries interleave.
    Feeder firstFeeder(m_stream, {7 * kPacketSize});
    Feeder secondFeeder(m_stream, kovex::testing::RandomSizes(7, m_stream.size()));
    size_t nRefused = 0;
    // The feeders need different numbers of calls, so each is asked on its own and the longer one
    // goes on alone.
    while (!firstFeeder.Done() || !secondFeeder.Done()) {
        if (!firstFeeder.Done()) nRefused += firstFeeder.FeedOne(first.hParser) ? 0 : 1;
        if (!secondFeeder.Done()) nRefused += secondFeeder.FeedOne(second.hParser) ? 0 : 1;
    }
    EXPECT_EQ(nRefused, 0u);
    EXPECT_EQ(KOVEX_DestoryParser(first.hParser), KOVEX_DESTROYED);
    EXPECT_EQ(KOVEX_DestoryParser(second.hParser), KOVEX_DESTROYED);

    EXPECT_EQ(CompareWithGolden(first.frames), "");
    EXPECT_EQ(CompareWithGolden(second.frames), "");
    // A third parser, run after both are destroyed, gives the undisturbed result. Its tag differs
    // from that of the second Sink, which does not matter: Describe shows only whether tag and
    // callback matched.
    const std::vector<Frame> alone = Demux(m_stream, {kPacketSize});
    EXPECT_EQ(FirstDifference(first.frames, alone), "");
    EXPECT_EQ(FirstDifference(second.frames, alone), "");
}

}  // namespace
