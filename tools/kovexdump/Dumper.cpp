#include "Dumper.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "Crc32.h"
#include "EndOfStream.h"
#include "JsonReport.h"
#include "OutputCheck.h"
#include "Platform.h"
#include "Progress.h"
#include "TextReport.h"
#include "kovex.h"

namespace kovexdump {
namespace {

void KOVEX_CALLBACK OnFrameCallback(KOVEX_HANDLE, int32_t nStreamClass, void* pFrameInfo, uintptr_t dwUser,
                                    int32_t) {
    reinterpret_cast<CDumper*>(dwUser)->OnFrame(nStreamClass, pFrameInfo);
}

// Owns the parser handle for the length of a run.
class CParser {
public:
    explicit CParser(const KOVEX_CREATE_PARAM& rParam) : m_hParser(KOVEX_CreateParser(&rParam)) {}
    ~CParser() { KOVEX_DestoryParser(m_hParser); }
    CParser(const CParser&) = delete;
    CParser& operator=(const CParser&) = delete;
    KOVEX_HANDLE Handle() const { return m_hParser; }

private:
    KOVEX_HANDLE m_hParser;
};

}  // namespace

CDumper::CDumper(const Options& rOptions) : m_Options(rOptions) {
    m_Totals.sInputName = rOptions.sInput == "-" ? "standard input" : rOptions.sInput;
}

int CDumper::Fail(const std::string& sMessage, int nStatus) {
    for (COutputFile& rFile : m_Extract) rFile.Discard();
    std::fprintf(stderr, "kovexdump: %s\n", sMessage.c_str());
    return nStatus;
}

bool CDumper::StdoutFailed() {
    if (std::ferror(stdout) == 0) return false;
    // The first look after the failed write still sees its errno.
    if (m_nStdoutErrno == 0) m_nStdoutErrno = errno != 0 ? errno : EIO;
    return true;
}

int CDumper::FailStdout() {
    return Fail(std::string("cannot write standard output: ") + std::strerror(m_nStdoutErrno), kExitIoError);
}

void CDumper::OnFrame(int32_t nStreamClass, const void* pFrameInfo) noexcept {
    if (m_bStop || pFrameInfo == nullptr || nStreamClass < 0 || nStreamClass > 2) return;
    try {
        FrameInfo frame;
        frame.nIndex = m_Totals.Frames();
        frame.nClass = nStreamClass;
        frame.bFlush = m_bFlushing;
        const uint8_t* pData = nullptr;
        if (nStreamClass == KOVEX_STREAM_VIDEO) {
            const auto* pVideo = static_cast<const KOVEX_VIDEO_FRAME*>(pFrameInfo);
            pData = pVideo->pData;
            frame.nLength = pVideo->nLength;
            frame.llTimestamp = pVideo->llTimestamp;
            frame.nSizeUnknown = pVideo->nSizeUnknown;
            frame.nCodec = pVideo->nCodec;
            frame.nWidth = pVideo->nWidth;
            frame.nHeight = pVideo->nHeight;
            frame.nFrameRate = pVideo->nFrameRate;
        } else if (nStreamClass == KOVEX_STREAM_AUDIO) {
            const auto* pAudio = static_cast<const KOVEX_AUDIO_FRAME*>(pFrameInfo);
            pData = pAudio->pData;
            frame.nLength = pAudio->nLength;
            frame.llTimestamp = pAudio->llTimestamp;
            frame.nLayerFlag = pAudio->nLayerFlag;
            frame.nChannels = pAudio->nChannels;
            frame.nBitsPerSample = pAudio->nBitsPerSample;
            frame.nSampleRate = pAudio->nSampleRate;
        } else {
            const auto* pPrivate = static_cast<const KOVEX_DATA_FRAME*>(pFrameInfo);
            pData = pPrivate->pData;
            frame.nLength = pPrivate->nLength;
            frame.llTimestamp = pPrivate->llTimestamp;
        }

        const bool bListFrames = !m_Options.bSummaryOnly;
        if (bListFrames && m_Options.eMode == OutputMode::Json) {
            frame.nCrc = Crc32(pData, frame.nLength);
            frame.bHasCrc = true;
        }
        COutputFile& rExtract = m_Extract[nStreamClass];
        if (rExtract.IsOpen() && !rExtract.Write(pData, frame.nLength)) {
            m_sFrameError = rExtract.Error();
            m_bStop = true;
            return;
        }
        m_Totals.Add(frame);
        if (bListFrames) {
            if (m_Options.eMode == OutputMode::Json) {
                WriteJsonFrame(stdout, frame);
            } else {
                if (frame.nIndex == 0) WriteListingHeader(stdout);
                WriteListingRow(stdout, frame);
            }
        }
        if (m_Options.nFrameLimit != 0 && m_Totals.Frames() >= m_Options.nFrameLimit) {
            m_Totals.bStoppedAtLimit = true;
            m_bStop = true;
        }
    } catch (const std::bad_alloc&) {
        m_sFrameError = "out of memory";
        m_bStop = true;
    } catch (...) {
        m_sFrameError = "unexpected failure while handling a frame";
        m_bStop = true;
    }
}

bool CDumper::Feed(void* hParser, const uint8_t* pBytes, size_t nCount) {
    if (nCount == 0) return true;
    const int32_t nResult = KOVEX_InputStreamData(hParser, pBytes, static_cast<uint32_t>(nCount));
    if (nResult == KOVEX_OK) return true;
    m_sFrameError = nResult == KOVEX_ERR_NO_MEMORY ? "out of memory"
                                                   : "the library refused a chunk (result " + std::to_string(nResult) + ")";
    return false;
}

int CDumper::Run() {
    const std::string& sName = m_Options.sInput;
    CFile input;
    OsError error;
    if (sName == "-") {
        input = CFile::StandardInput();
    } else if (!input.OpenRead(sName, error)) {
        return Fail("cannot open " + sName + ": " + ErrorText(error), kExitIoError);
    }
    // Before anything is written: an output must not replace the input.
    const std::string sClash = FindOutputClash(input, m_Options);
    if (!sClash.empty()) return Fail(sClash, kExitUsage);

    uint64_t nInputSize = 0;
    const bool bRegular = input.IsRegular(nInputSize);

    for (int nClass = 0; nClass < 3; ++nClass) {
        const std::string& sPath = m_Options.sExtract[nClass];
        if (!sPath.empty() && !m_Extract[nClass].Open(sPath)) return Fail(m_Extract[nClass].Error(), kExitIoError);
    }

    // The input buffer never holds more than a chunk, a held-back incomplete
    // packet and fewer than 188 stray bytes left from the previous call.
    const uint32_t nChunk = m_Options.nChunkBytes;
    KOVEX_CREATE_PARAM param{nChunk + 2 * static_cast<uint32_t>(kPacketSize), &OnFrameCallback,
                             reinterpret_cast<uintptr_t>(this)};
    CParser parser(param);
    if (parser.Handle() == nullptr) return Fail("cannot create a parser: out of memory", kExitIoError);

    CProgress progress(bRegular && !m_Options.bQuiet && StandardErrorIsTerminal(), bRegular ? nInputSize : 0);
    const auto start = std::chrono::steady_clock::now();
    std::vector<uint8_t> buffer(nChunk + kPacketSize);
    size_t nHeld = 0;  // an incomplete packet from the previous read, at the front
    bool bFailed = false;
    while (!m_bStop) {
        const int64_t nRead = input.Read(buffer.data() + nHeld, nChunk, error);
        if (nRead < 0) {
            progress.Finish();
            return Fail("cannot read " + sName + ": " + ErrorText(error), kExitIoError);
        }
        if (nRead == 0) break;
        const size_t nNew = static_cast<size_t>(nRead);
        m_Totals.nInputBytes += nNew;
        const size_t nTotal = nHeld + nNew;
        const size_t nWhole = m_Scan.Scan(buffer.data(), nTotal);
        // With the flush, an incomplete packet is held back until its end
        // arrives: fed to the library it would swallow the first end-of-stream
        // packet. Without it, the library gets the bytes exactly as read.
        const bool bFed = m_Options.bFlush ? Feed(parser.Handle(), buffer.data(), nWhole)
                                           : Feed(parser.Handle(), buffer.data() + nHeld, nNew);
        if (!bFed) {
            bFailed = true;
            break;
        }
        std::memmove(buffer.data(), buffer.data() + nWhole, nTotal - nWhole);
        nHeld = nTotal - nWhole;
        progress.Update(m_Totals.nInputBytes);
        if (StdoutFailed()) break;
    }
    progress.Finish();

    // Held bytes are an incomplete last packet only when the input ended.
    m_Totals.nTrailingBytes = m_bStop ? 0 : nHeld;
    if (!bFailed && !m_bStop && m_Options.bFlush && !StdoutFailed()) {
        m_bFlushing = true;
        uint8_t packet[kPacketSize];
        for (const uint16_t uPid : m_Scan.FlushOrder()) {
            MakeEndOfStreamPacket(uPid, packet);
            if (!Feed(parser.Handle(), packet, sizeof packet)) {
                bFailed = true;
                break;
            }
            if (m_bStop) break;
        }
        m_Totals.bFlushed = true;
    }
    m_Totals.dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m_Totals.nPackets = m_Scan.Packets();
    m_Totals.nPids = m_Scan.PidsSeen();
    m_Totals.nBytesOutsidePackets = m_Scan.BytesOutsidePackets();

    if (!m_sFrameError.empty()) return Fail(m_sFrameError, kExitIoError);
    // The run stopped early, so the extracted streams are incomplete.
    if (StdoutFailed()) return FailStdout();

    // A stream is recognised by packets that follow one another; a file that
    // is nothing but whole packets counts even when it holds only one.
    const bool bTransportStream =
        m_Scan.PacketsInStep() > 0 ||
        (m_Scan.Packets() > 0 && m_Scan.BytesOutsidePackets() == 0 && m_Totals.nTrailingBytes == 0);
    if (m_Totals.Frames() == 0 && !bTransportStream) {
        return Fail("no MPEG transport stream packets found in " + m_Totals.sInputName, kExitNoPackets);
    }

    // The extracted streams first: a failure there then leaves no summary
    // that reads like success.
    for (COutputFile& rFile : m_Extract) {
        if (rFile.IsOpen() && !rFile.Commit()) return Fail(rFile.Error(), kExitIoError);
    }
    if (m_Totals.Frames() == 0 && !m_Options.bSummaryOnly && m_Options.eMode == OutputMode::Listing) {
        WriteListingHeader(stdout);
    }
    if (m_Options.bSummaryOnly || m_Options.eMode == OutputMode::Json) {
        if (m_Options.eMode == OutputMode::Json) {
            WriteJsonSummary(stdout, m_Totals, m_Options.bFlush);
        } else {
            WriteTextSummary(stdout, m_Totals, m_Options.bFlush);
        }
    }
    if (std::fflush(stdout) != 0 || StdoutFailed()) {
        StdoutFailed();
        return FailStdout();
    }
    if (m_Totals.Frames() == 0 && !m_Options.bQuiet) {
        std::fprintf(stderr, "kovexdump: no frame delivered from %s (no supported elementary stream found)\n",
                     m_Totals.sInputName.c_str());
    }
    return kExitOk;
}

}  // namespace kovexdump
