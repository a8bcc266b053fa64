#include "video/StartCodeScan.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kovex {
namespace {

// One position at a time from nFrom, skipping runs without 0x00 with memchr.
int32_t FindBytewise(const uint8_t* pData, int32_t nFrom, int32_t nEnd) {
    int32_t i = nFrom;
    while (i < nEnd) {
        if (pData[i] != 0) {
            const void* pZero = std::memchr(pData + i, 0, static_cast<size_t>(nEnd - i));
            if (pZero == nullptr) return nEnd;
            i = static_cast<int32_t>(static_cast<const uint8_t*>(pZero) - pData);
        }
        // Skip the positions these bytes rule out.
        if (pData[i + 1] != 0) {
            i += 2;
        } else if (pData[i + 2] != 1) {
            i += pData[i + 2] == 0 ? 1 : 3;
        } else {
            return i;
        }
    }
    return nEnd;
}

}  // namespace

int32_t FindStartCodePrefix(const uint8_t* pData, int32_t nFrom, int32_t nEnd) {
    int32_t i = nFrom;
#if defined(__SSE2__)
    // Coded video holds a 0x00 about every hundred bytes but a whole prefix
    // rarely, so 32 positions are tested at once for their second and third
    // bytes (00 01), and only those that pass have their first byte looked
    // at. The loads reach pData[i + 33], readable while i + 32 <= nEnd.
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    while (nEnd - i >= 32) {
        const uint8_t* p = pData + i;
        const __m128i lo = _mm_and_si128(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), zero),
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2)), one));
        const __m128i hi = _mm_and_si128(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 17)), zero),
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 18)), one));
        uint32_t uMask = static_cast<uint32_t>(_mm_movemask_epi8(lo)) |
                         (static_cast<uint32_t>(_mm_movemask_epi8(hi)) << 16);
        for (int32_t k = 0; uMask != 0; ++k, uMask >>= 1) {
            if ((uMask & 1) != 0 && p[k] == 0) return i + k;
        }
        i += 32;
    }
#endif
    return FindBytewise(pData, i, nEnd);
}

}  // namespace kovex
