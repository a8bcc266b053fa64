// Reads H.264 Exp-Golomb codes (ue, se) and fixed-width fields from a byte string, most
// significant bit first; used by the SPS inspection. Never touches a byte at or past pEnd:
// such bytes read as zero bits. Knows nothing of NAL units or emulation prevention.
#pragma once

#include <cstdint>

namespace kovex {

// The creator sets all three fields and may move nBitPos itself; the bytes stay the caller's.
struct ExpGolombReader {
    const uint8_t* pBits;  // bit position 0 is the most significant bit of pBits[0]
    const uint8_t* pEnd;   // one past the last byte handed over
    int32_t nBitPos;       // bits consumed so far, never negative
};

// The codeNum of the ue(v) code at nBitPos; advances past it. A window of 16 or more
// leading zeros gives 0xFFFFFFFF. Codes longer than the 32-bit window (over 25 bits at
// worst) lose their trailing bits.
uint32_t ReadUe(ExpGolombReader& rReader);
// The se(v) value of the code at nBitPos; advances past it. 0 for 16 or more leading zeros.
int32_t ReadSe(ExpGolombReader& rReader);

// The next nBits (1 to 32) as an unsigned number; advances past them.
uint32_t ReadBits(ExpGolombReader& rReader, int32_t nBits);
// Advances nBits (0 or more) without reading.
void SkipBits(ExpGolombReader& rReader, int32_t nBits);
// True once nBitPos has reached or passed the last bit handed over.
bool IsExhausted(const ExpGolombReader& rReader);

}  // namespace kovex
