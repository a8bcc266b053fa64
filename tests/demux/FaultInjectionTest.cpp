// Heap failure at every allocation in turn, at both seams: the plain heap of
// the byte buffers and the object allocator (this binary's operator new).
// The real stream is fed with the Nth allocation failing; the parser must
// answer 0 or 3, leak nothing, and deliver the frames that the failure did
// not touch exactly as a run without failures does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "api/KovexImp.h"
#include "kovex.h"
#include "support/TestData.h"
#include "support/TestHeap.h"

namespace kovex {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kClassCount = 3;
// Far more than the stream's 294 frames: the callback must never allocate,
// since it runs while the object allocator is failing.
constexpr size_t kFrameRoom = 4096;

// One callback, with the chunk during which it came.
struct Frame {
    int32_t nStreamClass;
    uint32_t nLength;
    uint64_t llHash;  // FNV-1a of the bytes
    uint64_t llTimestamp;
    size_t nChunk;
    bool operator==(const Frame& r) const {
        return nStreamClass == r.nStreamClass && nLength == r.nLength && llHash == r.llHash &&
               llTimestamp == r.llTimestamp;
    }
};

struct Sink {
    std::vector<Frame> frames;
    size_t nChunk = 0;
    bool bOverflow = false;
};

uint64_t Fnv1a(const uint8_t* pData, uint32_t nLength) {
    uint64_t llHash = 0xcbf29ce484222325ull;
    for (uint32_t i = 0; i < nLength; ++i) llHash = (llHash ^ pData[i]) * 0x100000001b3ull;
    return llHash;
}

void KOVEX_CALLBACK OnFrame(KOVEX_HANDLE, int32_t nStreamClass, void* pFrameInfo, uintptr_t dwUser,
                            int32_t) {
    Sink& rSink = *reinterpret_cast<Sink*>(dwUser);
    const uint8_t* pData = nullptr;
    uint32_t nLength = 0;
    uint64_t llTimestamp = 0;
    if (nStreamClass == KOVEX_STREAM_VIDEO) {
        const auto& rRecord = *static_cast<const KOVEX_VIDEO_FRAME*>(pFrameInfo);
        pData = rRecord.pData, nLength = rRecord.nLength, llTimestamp = rRecord.llTimestamp;
    } else if (nStreamClass == KOVEX_STREAM_AUDIO) {
        const auto& rRecord = *static_cast<const KOVEX_AUDIO_FRAME*>(pFrameInfo);
        pData = rRecord.pData, nLength = rRecord.nLength, llTimestamp = rRecord.llTimestamp;
    } else {
        const auto& rRecord = *static_cast<const KOVEX_DATA_FRAME*>(pFrameInfo);
        pData = rRecord.pData, nLength = rRecord.nLength, llTimestamp = rRecord.llTimestamp;
    }
    if (rSink.frames.size() == rSink.frames.capacity()) {
        rSink.bOverflow = true;
        return;
    }
    rSink.frames.push_back({nStreamClass, nLength, Fnv1a(pData, nLength), llTimestamp, rSink.nChunk});
}

enum class Seam { kHeap, kObjectAllocator };

void FailAfter(Seam eSeam, int64_t n) {
    if (eSeam == Seam::kHeap) {
        testing::FailHeapAfter(n);
    } else {
        testing::FailObjectAllocationsAfter(n);
    }
}
void StopFailing(Seam eSeam) {
    if (eSeam == Seam::kHeap) {
        testing::ResetHeapFailures();
    } else {
        testing::ResetObjectAllocatorFailures();
    }
}
int64_t Calls(Seam eSeam) {
    return eSeam == Seam::kHeap ? testing::HeapAllocationCalls() : testing::ObjectAllocationCalls();
}

// What one run saw. Filled without allocating while allocations may fail.
struct FeedResult {
    bool bCreated = false;
    std::vector<Frame> frames;
    bool bOverflow = false;
    // Results other than 0 and 3, and chunks that a second offer after 3 did not take.
    size_t nBadResults = 0;
    size_t nRefusedAgain = 0;
    // The chunk during which the failing allocation came, or SIZE_MAX for none;
    // and the first chunk after which the parser knew its streams.
    size_t nFailedChunk = SIZE_MAX;
    size_t nTablesChunk = SIZE_MAX;
    int64_t nAllocations = 0;  // at the seam, creation to destruction
};

// Creates a parser, feeds it rStream in chunks of nChunkSize bytes and
// destroys it; from the (nFailAt + 1)th allocation at the seam on, every
// allocation fails until the end of the chunk during which that happened
// (nFailAt < 0: none fails). A chunk refused for lack of memory is offered
// again, as the header allows.
FeedResult Feed(const Bytes& rStream, size_t nChunkSize, Seam eSeam, int64_t nFailAt) {
    FeedResult run;
    Sink sink;
    sink.frames.reserve(kFrameRoom);
    KOVEX_CREATE_PARAM param{};
    param.nInputCapacity = static_cast<uint32_t>(nChunkSize + 187);
    param.pfnCallback = &OnFrame;
    param.dwUser = reinterpret_cast<uintptr_t>(&sink);

    const int64_t nStart = Calls(eSeam);
    bool bFailing = nFailAt >= 0;
    if (bFailing) FailAfter(eSeam, nFailAt);
    KOVEX_HANDLE hParser = KOVEX_CreateParser(&param);
    if (bFailing && Calls(eSeam) - nStart > nFailAt) {
        StopFailing(eSeam);
        bFailing = false;
        run.nFailedChunk = 0;
    }
    run.bCreated = hParser != nullptr;
    if (hParser != nullptr) {
        const CKovexImp& rParser = *static_cast<const CKovexImp*>(hParser);
        for (size_t nOff = 0, i = 0; nOff < rStream.size(); nOff += nChunkSize, ++i) {
            const uint32_t nSize = static_cast<uint32_t>(std::min(nChunkSize, rStream.size() - nOff));
            sink.nChunk = i;
            int32_t nResult = KOVEX_InputStreamData(hParser, rStream.data() + nOff, nSize);
            if (bFailing && Calls(eSeam) - nStart > nFailAt) {
                StopFailing(eSeam);
                bFailing = false;
                run.nFailedChunk = i;
            }
            if (nResult != KOVEX_OK && nResult != KOVEX_ERR_NO_MEMORY) ++run.nBadResults;
            if (nResult == KOVEX_ERR_NO_MEMORY) {
                nResult = KOVEX_InputStreamData(hParser, rStream.data() + nOff, nSize);
                if (nResult != KOVEX_OK) ++run.nRefusedAgain;
            }
            if (run.nTablesChunk == SIZE_MAX && !rParser.m_Streams.empty()) run.nTablesChunk = i;
        }
        KOVEX_DestoryParser(hParser);
    }
    StopFailing(eSeam);
    run.nAllocations = Calls(eSeam) - nStart;
    run.frames = sink.frames;
    run.bOverflow = sink.bOverflow;
    return run;
}

// Empty when rGot holds, for each class, every reference frame delivered
// before the failing chunk as its first frames and every reference frame
// begun after nRecovered as its last frames, and no more frames than the
// reference; otherwise the first difference.
std::string CompareAroundFailure(const std::vector<Frame>& rGot, const std::vector<Frame>& rWant,
                                 size_t nFailed, size_t nRecovered) {
    for (int32_t nClass = 0; nClass < kClassCount; ++nClass) {
        std::vector<Frame> got, want;
        for (const Frame& r : rGot) if (r.nStreamClass == nClass) got.push_back(r);
        for (const Frame& r : rWant) if (r.nStreamClass == nClass) want.push_back(r);
        const std::string sClass = "class " + std::to_string(nClass) + ": ";
        if (got.size() > want.size()) return sClass + "more frames than without failure";
        // A frame begins in the chunk that delivered its predecessor.
        size_t nPrefix = 0, nSuffix = 0;
        for (size_t i = 0; i < want.size(); ++i) {
            const size_t nBegin = i == 0 ? 0 : want[i - 1].nChunk;
            if (want[i].nChunk < nFailed) ++nPrefix;
            if (nBegin > nRecovered) ++nSuffix;
        }
        if (nPrefix + nSuffix > got.size()) {
            return sClass + std::to_string(got.size()) + " frames, at least " +
                   std::to_string(nPrefix + nSuffix) + " expected";
        }
        for (size_t i = 0; i < nPrefix; ++i) {
            if (!(got[i] == want[i])) return sClass + "frame " + std::to_string(i) + " before the failure differs";
        }
        for (size_t i = 1; i <= nSuffix; ++i) {
            if (!(got[got.size() - i] == want[want.size() - i])) {
                return sClass + "frame " + std::to_string(want.size() - i) + " after the failure differs";
            }
        }
    }
    return "";
}

// The bytes a packet adds to its class's frame, from its header: 184 less the
// adaptation field and, on a PES start, the PES header.
uint32_t PayloadBytes(const uint8_t* pPacket) {
    uint32_t nOff = 4;
    if ((pPacket[3] & 0x20) != 0) nOff += 1 + pPacket[4];
    const uint8_t* pPes = pPacket + nOff;
    if ((pPacket[1] & 0x40) != 0 && pPes[0] == 0 && pPes[1] == 0 && pPes[2] == 1) nOff += 9 + pPes[8];
    return 188 - nOff;
}

// With one packet per chunk, one allocation fails: either the chunk is
// refused (and taken when offered again), or that packet's payload is lost.
// Empty when every frame is as without failure, except at most one frame that
// lacks exactly the lost payload.
std::string CompareSingleLoss(const std::vector<Frame>& rGot, const std::vector<Frame>& rWant,
                              uint32_t nLostBytes) {
    if (rGot.size() != rWant.size()) {
        return std::to_string(rGot.size()) + " frames, expected " + std::to_string(rWant.size());
    }
    size_t nDiffering = 0;
    for (size_t i = 0; i < rGot.size(); ++i) {
        if (rGot[i] == rWant[i]) continue;
        const std::string sFrame = "frame " + std::to_string(i) + ": ";
        if (++nDiffering > 1) return sFrame + "a second frame differs";
        if (rGot[i].nStreamClass != rWant[i].nStreamClass || rGot[i].llTimestamp != rWant[i].llTimestamp) {
            return sFrame + "other class or timestamp";
        }
        if (uint64_t{rGot[i].nLength} + nLostBytes != rWant[i].nLength) {
            return sFrame + std::to_string(rGot[i].nLength) + " bytes, expected " +
                   std::to_string(rWant[i].nLength) + " less the lost " + std::to_string(nLostBytes);
        }
    }
    return "";
}

class FaultInjectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_stream = testing::ReadTestFile("av_h264_mp2_ac3.ts");
        ASSERT_FALSE(m_stream.empty()) << testing::TestDataPath("av_h264_mp2_ac3.ts");
    }

    // Every N from 0 to the allocations a run without failure makes.
    void FailEachAllocationInTurn(Seam eSeam) {
        // Whole packets, and chunks that cut packets (and tables, and PES headers) anywhere.
        for (const size_t nChunkSize : {size_t{188}, size_t{1031}}) {
            SCOPED_TRACE("chunks of " + std::to_string(nChunkSize));
            const int64_t nLiveBefore = testing::LiveHeapBlocks();
            const FeedResult reference = Feed(m_stream, nChunkSize, eSeam, -1);
            ASSERT_TRUE(reference.bCreated);
            ASSERT_FALSE(reference.bOverflow);
            ASSERT_EQ(reference.nBadResults, 0u);
            ASSERT_GT(reference.frames.size(), 200u);
            ASSERT_GT(reference.nAllocations, 0);
            for (int64_t nFailAt = 0; nFailAt < reference.nAllocations; ++nFailAt) {
                SCOPED_TRACE("allocation " + std::to_string(nFailAt) + " of " +
                             std::to_string(reference.nAllocations) + " fails");
                const FeedResult run = Feed(m_stream, nChunkSize, eSeam, nFailAt);
                EXPECT_EQ(testing::LiveHeapBlocks(), nLiveBefore);
                ASSERT_NE(run.nFailedChunk, SIZE_MAX) << "the allocation was never made";
                EXPECT_EQ(run.nBadResults, 0u);
                EXPECT_EQ(run.nRefusedAgain, 0u);
                ASSERT_FALSE(run.bOverflow);
                if (!run.bCreated) {
                    // Only the parser object itself may fail to come.
                    EXPECT_EQ(eSeam, Seam::kObjectAllocator);
                    EXPECT_EQ(nFailAt, 0);
                    continue;
                }
                ASSERT_NE(run.nTablesChunk, SIZE_MAX) << "the tables were never learnt";
                if (eSeam == Seam::kHeap && nChunkSize == 188) {
                    const uint32_t nLost = PayloadBytes(m_stream.data() + 188 * run.nFailedChunk);
                    EXPECT_EQ(CompareSingleLoss(run.frames, reference.frames, nLost), "");
                } else {
                    const size_t nRecovered = std::max(run.nFailedChunk, run.nTablesChunk);
                    EXPECT_EQ(CompareAroundFailure(run.frames, reference.frames, run.nFailedChunk, nRecovered), "");
                }
            }
        }
    }

    Bytes m_stream;
};

TEST_F(FaultInjectionTest, EveryByteBufferAllocationMayFail) { FailEachAllocationInTurn(Seam::kHeap); }

// Leaks of objects are found by LeakSanitizer in the sanitizer build.
TEST_F(FaultInjectionTest, EveryObjectAllocationMayFail) { FailEachAllocationInTurn(Seam::kObjectAllocator); }

}  // namespace
}  // namespace kovex
