#include "video/WordBitReader.h"

namespace kovex {
namespace {

constexpr uint32_t kWordBits = 32;
constexpr uint32_t kWordBytes = 4;

// Bytes at or past the end read as 0, so a header cut off by the end reads as zero bits.
uint32_t FetchByte(const WordBitReader& rReader, uint64_t nOffset) {
    return nOffset < rReader.nCount ? rReader.pStart[nOffset] : 0;
}

uint32_t LoadWord(const WordBitReader& rReader, uint64_t nOffset) {
    return (FetchByte(rReader, nOffset) << 24) | (FetchByte(rReader, nOffset + 1) << 16) |
           (FetchByte(rReader, nOffset + 2) << 8) | FetchByte(rReader, nOffset + 3);
}

void AdvanceWord(WordBitReader& rReader) {
    rReader.uWord = rReader.uNextWord;
    rReader.nWordOffset += kWordBytes;
    rReader.uNextWord = LoadWord(rReader, rReader.nWordOffset + kWordBytes);
}

}  // namespace

void InitWordBitReader(WordBitReader& rReader, const uint8_t* pStart, uint32_t nCount) {
    rReader.pStart = pStart;
    rReader.nCount = nCount;
    rReader.nWordOffset = 0;
    rReader.nBitsUsed = 0;
    rReader.uWord = LoadWord(rReader, 0);
    rReader.uNextWord = LoadWord(rReader, kWordBytes);
}

uint32_t PeekBits(const WordBitReader& rReader, uint32_t nBits) {
    const uint32_t nLeft = kWordBits - rReader.nBitsUsed;  // 1 to 32 bits left in uWord
    // A mask of all 32 bits is its own case: shifting a 32-bit value by 32 is undefined.
    const uint32_t uRest = nLeft == kWordBits ? rReader.uWord : rReader.uWord & ((1u << nLeft) - 1);
    if (nBits <= nLeft) return uRest >> (nLeft - nBits);
    const uint32_t nFromNext = nBits - nLeft;  // 1 to 31
    return (uRest << nFromNext) | (rReader.uNextWord >> (kWordBits - nFromNext));
}

void SkipBits(WordBitReader& rReader, uint32_t nBits) {
    // Whole words first, so that nBitsUsed cannot overflow however far the skip goes.
    while (nBits >= kWordBits) {
        AdvanceWord(rReader);
        nBits -= kWordBits;
    }
    rReader.nBitsUsed += nBits;
    if (rReader.nBitsUsed >= kWordBits) {
        AdvanceWord(rReader);
        rReader.nBitsUsed -= kWordBits;
    }
}

uint32_t ReadBits(WordBitReader& rReader, uint32_t nBits) {
    const uint32_t uValue = PeekBits(rReader, nBits);
    SkipBits(rReader, nBits);
    return uValue;
}

void AlignToByte(WordBitReader& rReader) {
    const uint32_t nPartial = rReader.nBitsUsed % 8;
    if (nPartial != 0) SkipBits(rReader, 8 - nPartial);
}

uint64_t BytesConsumed(const WordBitReader& rReader) {
    return (rReader.nBitsUsed + 8 * rReader.nWordOffset) / 8;
}

}  // namespace kovex
