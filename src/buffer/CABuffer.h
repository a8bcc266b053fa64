// CABuffer: the library's one container of raw bytes, a contiguous heap block
// that grows at its end, loses bytes at its front and never shrinks. Used by
// the intake and by the stream accumulators; knows nothing of packets.
// Never throws: exhaustion of the heap is reported as kBufferFailed.
#pragma once

#include <cstdint>
#include <cstring>

#include "buffer/ByteCopy.h"

namespace kovex {

constexpr int32_t kBufferFailed = -1;
constexpr int32_t kBufferOverLimit = -2;
constexpr uint32_t kBufferGrowStep = 32;

class CABuffer {
public:
    CABuffer() = default;
    virtual ~CABuffer();
    CABuffer(const CABuffer&) = delete;
    CABuffer& operator=(const CABuffer&) = delete;

    // Appends nCount bytes from pSrc (not null when nCount > 0). Returns
    // nCount, 0 for nCount 0, or kBufferFailed with the buffer unchanged; with
    // nLimit, kBufferOverLimit as AppendWith says.
    int32_t Append(const uint8_t* pSrc, uint32_t nCount, uint32_t nLimit = UINT32_MAX) {
        return AppendWith(
            pSrc, nCount, [](uint8_t* pDst, const uint8_t* pFrom, uint32_t n) { CopyBytes(pDst, pFrom, n); }, nLimit);
    }
    // The same, with the copy made by copy(pDst, pSrc, nCount), which must
    // copy exactly those bytes; it is called only when the block has room.
    // Inline: it runs for every packet, and growth within the block already
    // reserved needs no call either.
    // With nLimit, an append that would hold more than nLimit bytes is refused
    // (kBufferOverLimit) and changes nothing: the test costs nothing more on
    // the way that grows the block, which an append of a payload nearly always takes.
    template <typename Copy>
    int32_t AppendWith(const uint8_t* pSrc, uint32_t nCount, Copy&& copy, uint32_t nLimit = UINT32_MAX) {
        if (nCount == 0) return 0;
        if (nCount > m_nCapacity - m_nLength) {
            const uint64_t nNeed = uint64_t{m_nLength} + nCount;
            if (nNeed > nLimit) return kBufferOverLimit;
            // The smallest multiple of the step strictly above the need.
            const uint64_t nNewCapacity = (nNeed / kBufferGrowStep + 1) * kBufferGrowStep;
            if (nNewCapacity + kBufferGrowStep > m_nReserved && !EnsureBlock(nNewCapacity)) return kBufferFailed;
            // The bytes from the old length to the need are all overwritten by
            // the copy; the spare bytes behind it, at most one step, are cleared
            // (those past the old capacity may hold anything the heap gave).
            std::memset(m_pData + nNeed, 0, kBufferGrowStep);
            m_nCapacity = static_cast<uint32_t>(nNewCapacity);
        }
        copy(m_pData + m_nLength, pSrc, nCount);
        m_nLength += nCount;
        return static_cast<int32_t>(nCount);
    }
    // Removes nCount bytes from the front. Returns 0, or kBufferFailed with the
    // buffer unchanged when nCount exceeds m_nLength.
    int32_t Consume(uint32_t nCount);
    // Grows the block, as an append up to nCount held bytes would, so that
    // later appends up to that many bytes need no memory. Returns 0, or
    // kBufferFailed with the buffer unchanged.
    // Inline: the intake calls it once per chunk, and nearly always has room.
    int32_t Reserve(uint32_t nCount) { return nCount <= m_nCapacity ? 0 : ReserveGrowing(nCount); }

    // Read directly by the owners; changed only by Append, Consume and the
    // destructor. The block holds m_nLength meaningful bytes, then spare bytes
    // up to m_nCapacity: zero right after a growth, stale after a Consume.
    uint8_t* m_pData = nullptr;
    uint32_t m_nLength = 0;
    uint32_t m_nCapacity = 0;
    uint32_t m_nGrowStep = kBufferGrowStep;

private:
    int32_t ReserveGrowing(uint32_t nCount);
    // Makes the block hold at least nCapacity bytes plus one step, so that a
    // growth can clear a whole step behind the need without a bounds test.
    bool EnsureBlock(uint64_t nCapacity);

    // Bytes actually allocated behind m_nCapacity. The block is reserved
    // geometrically, so that a frame gathered 184 bytes at a time costs a
    // logarithmic number of reallocations instead of one full copy per step.
    uint64_t m_nReserved = 0;
};

}  // namespace kovex
