// Reads MPEG-4 Visual header bits, most significant first, through a window of two big-endian
// words; used by the VOL inspection. Never touches a byte at or past pStart + nCount: such
// bytes read as zero bits.
#pragma once

#include <cstdint>

namespace kovex {

// A local value of one inspection; the bytes stay the caller's. The current word is kept as
// an offset from pStart, not a pointer, so that it may run past the end without leaving the
// buffer's address range.
struct WordBitReader {
    uint32_t uWord;        // the four bytes at nWordOffset, big-endian
    uint32_t uNextWord;    // the four bytes after them
    uint32_t nBitsUsed;    // bits of uWord consumed, 0 to 31 between operations
    uint64_t nWordOffset;  // offset of uWord's first byte from pStart, a multiple of 4
    const uint8_t* pStart;
    uint32_t nCount;       // bytes readable from pStart
};

void InitWordBitReader(WordBitReader& rReader, const uint8_t* pStart, uint32_t nCount);
// The next nBits (1 to 32) without consuming them.
uint32_t PeekBits(const WordBitReader& rReader, uint32_t nBits);
// Consumes nBits (any number), across as many words as it takes.
void SkipBits(WordBitReader& rReader, uint32_t nBits);
// The next nBits (1 to 32), consumed.
uint32_t ReadBits(WordBitReader& rReader, uint32_t nBits);
// Consumes the bits up to the next byte boundary, if any.
void AlignToByte(WordBitReader& rReader);
// Whole bytes consumed since pStart.
uint64_t BytesConsumed(const WordBitReader& rReader);

}  // namespace kovex
