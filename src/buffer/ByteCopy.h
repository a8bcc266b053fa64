// CopyBytes: the copy of a packet's payload (at most 184 bytes, usually
// exactly that) into a buffer, inline on every platform. At such sizes the C
// runtime's memcpy spends more on the call than on the copy: msvcrt's in the
// DLL, and glibc's too on the machines measured last (docs/PERFORMANCE.md has
// the figures). Source and destination never overlap.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kovex {

inline void CopyBytes(uint8_t* pDst, const uint8_t* pSrc, uint32_t nCount) {
#if defined(__SSE2__)
    if (nCount >= 16) {
        // 16 bytes at a time, the last block ending at the last byte (it may
        // overlap the one before, which writes the same bytes).
        uint32_t i = 0;
        for (; nCount - i > 16; i += 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc + i)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst + nCount - 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc + nCount - 16)));
        return;
    }
#endif
    // Fixed-size memcpy calls compile to plain moves.
    uint32_t i = 0;
    for (; nCount - i >= 4; i += 4) std::memcpy(pDst + i, pSrc + i, 4);
    for (; i < nCount; ++i) pDst[i] = pSrc[i];
}

}  // namespace kovex
