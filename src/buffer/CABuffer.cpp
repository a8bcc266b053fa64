#include "buffer/CABuffer.h"

#include <cstring>

#include "buffer/Heap.h"

namespace kovex {

CABuffer::~CABuffer() {
    if (m_pData != nullptr) {
        HeapFree(m_pData);
        m_pData = nullptr;
    }
}

int32_t CABuffer::AppendGrowing(const uint8_t* pSrc, uint32_t nCount) {
    if (nCount == 0) return 0;
    const uint64_t nNeed = uint64_t{m_nLength} + nCount;
    if (Grow(nNeed, nNeed) == kBufferFailed) return kBufferFailed;
    // The stale bytes between the old length and the old capacity are all
    // overwritten by the new ones.
    std::memcpy(m_pData + m_nLength, pSrc, nCount);
    m_nLength = static_cast<uint32_t>(nNeed);
    return static_cast<int32_t>(nCount);
}

int32_t CABuffer::Reserve(uint32_t nCount) {
    if (nCount <= m_nCapacity) return 0;
    return Grow(nCount, m_nLength) == kBufferFailed ? kBufferFailed : 0;
}

int32_t CABuffer::Grow(uint64_t nNeed, uint64_t nZeroFrom) {
    // The reported capacity is the smallest multiple of the step strictly
    // above the need (a need of 64 gets 96).
    const uint64_t nNewCapacity = uint64_t{m_nGrowStep} * (nNeed / m_nGrowStep + 1);
    if (nNewCapacity > UINT32_MAX) return kBufferFailed;
    if (nNewCapacity > m_nReserved) {
        uint64_t nReserve = uint64_t{m_nReserved} * 2;
        if (nReserve < nNewCapacity) nReserve = nNewCapacity;
        if (nReserve > UINT32_MAX) nReserve = nNewCapacity;
        void* pBlock = HeapReallocate(m_pData, static_cast<std::size_t>(nReserve));
        if (pBlock == nullptr) return kBufferFailed;
        m_pData = static_cast<uint8_t*>(pBlock);
        m_nReserved = static_cast<uint32_t>(nReserve);
    }
    // The bytes past the old capacity were never written since the block was
    // reserved, but may hold anything the heap gave.
    std::memset(m_pData + nZeroFrom, 0, static_cast<std::size_t>(nNewCapacity - nZeroFrom));
    m_nCapacity = static_cast<uint32_t>(nNewCapacity);
    return 0;
}

int32_t CABuffer::Consume(uint32_t nCount) {
    if (nCount == 0) return 0;
    if (nCount > m_nLength) return kBufferFailed;
    m_nLength -= nCount;
    if (m_nLength > 0) std::memmove(m_pData, m_pData + nCount, m_nLength);
    return 0;
}

}  // namespace kovex
