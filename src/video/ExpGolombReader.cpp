#include "video/ExpGolombReader.h"

#include <array>
#include <cstddef>

namespace kovex {
namespace {

constexpr int32_t kWindowBits = 32;
// Codes of up to 9 bits (a 1 among the window's top five bits) are decoded by table.
constexpr uint32_t kShortCodeLimit = 0x8000000;

constexpr int32_t BitLength(uint32_t uValue) {
    int32_t nBits = 0;
    while (uValue != 0) {
        ++nBits;
        uValue >>= 1;
    }
    return nBits;
}

// Indexed by the window's top five bits: the length of the code beginning with them.
constexpr std::array<uint8_t, 32> MakeExpGolombLengthTable() {
    std::array<uint8_t, 32> table{};
    for (uint32_t t = 1; t < 32; ++t) table[t] = static_cast<uint8_t>(2 * (5 - BitLength(t)) + 1);
    return table;
}

constexpr std::array<uint8_t, 128> MakeBitLengthTable() {
    std::array<uint8_t, 128> table{};
    for (uint32_t i = 0; i < 128; ++i) table[i] = static_cast<uint8_t>(BitLength(i));
    return table;
}

// Indexed by the window's top nine bits when the top one is 0: the codeNum of the code of
// length 2M + 1 that begins there, M being the leading zeros. Entries 0-15 are never used.
constexpr std::array<uint8_t, 256> MakeUeValueTable() {
    std::array<uint8_t, 256> table{};
    for (uint32_t j = 16; j < 256; ++j) {
        const int32_t nLeadingZeros = 9 - BitLength(j);
        table[j] = static_cast<uint8_t>((j >> (8 - 2 * nLeadingZeros)) - 1);
    }
    return table;
}

constexpr std::array<int8_t, 256> MakeSeValueTable() {
    constexpr std::array<uint8_t, 256> ue = MakeUeValueTable();
    std::array<int8_t, 256> table{};
    for (uint32_t j = 16; j < 256; ++j) {
        const int32_t k = ue[j];
        table[j] = static_cast<int8_t>((k & 1) != 0 ? (k + 1) / 2 : -k / 2);
    }
    return table;
}

constexpr std::array<uint8_t, 32> ExpGolombLengthTable = MakeExpGolombLengthTable();
constexpr std::array<uint8_t, 128> BitLengthTable = MakeBitLengthTable();
constexpr std::array<uint8_t, 256> UeValueTable = MakeUeValueTable();
constexpr std::array<int8_t, 256> SeValueTable = MakeSeValueTable();

// Bytes at or past the end read as 0, so an exhausted string decodes as zero bits.
uint8_t FetchByte(const ExpGolombReader& rReader, int64_t nOffset) {
    const ptrdiff_t nAvailable = rReader.pEnd - rReader.pBits;
    return nOffset < nAvailable ? rReader.pBits[nOffset] : 0;
}

// The 32 bits from nBitPos on, the byte that holds it first; its bottom nBitPos mod 8 bits
// are 0.
uint32_t Window(const ExpGolombReader& rReader) {
    const int64_t nByte = rReader.nBitPos >> 3;
    const uint32_t uWord = (static_cast<uint32_t>(FetchByte(rReader, nByte)) << 24) |
                           (static_cast<uint32_t>(FetchByte(rReader, nByte + 1)) << 16) |
                           (static_cast<uint32_t>(FetchByte(rReader, nByte + 2)) << 8) |
                           FetchByte(rReader, nByte + 3);
    return uWord << (rReader.nBitPos & 7);
}

// Saturates rather than overflow: a damaged string can ask for more bits than exist.
void Advance(ExpGolombReader& rReader, int32_t nBits) {
    rReader.nBitPos = rReader.nBitPos > INT32_MAX - nBits ? INT32_MAX : rReader.nBitPos + nBits;
}

struct LongCode {
    uint32_t uShifted;  // codeNum + 1 (0 for 16 or more leading zeros)
    int32_t nLength;    // 2M + 1 for M leading zeros, 63 for an all-zero window
};

// The window has five or more leading zeros: find its highest 1 bit n and cut the
// 2 * (31 - n) + 1 bit code from it. The shift 2n - 31 is taken modulo 32, so 16 or more
// leading zeros shift everything out.
LongCode DecodeLongCode(uint32_t uWindow) {
    int32_t nShift;
    uint32_t uTop;
    if ((uWindow & 0xFFFF0000u) != 0) {
        if ((uWindow & 0xFF000000u) != 0) {
            nShift = 24;
            uTop = uWindow >> 24;
        } else {
            nShift = 16;
            uTop = uWindow >> 16;
        }
    } else if ((uWindow & 0x0000FF00u) != 0) {
        nShift = 8;
        uTop = uWindow >> 8;
    } else {
        nShift = 0;
        uTop = uWindow;
    }
    const int32_t nHighBit = nShift + BitLengthTable[uTop >> 1];
    const uint32_t uCut = static_cast<uint32_t>(2 * nHighBit - 31) & 31u;
    return {uWindow >> uCut, 63 - 2 * nHighBit};
}

}  // namespace

uint32_t ReadUe(ExpGolombReader& rReader) {
    const uint32_t uWindow = Window(rReader);
    if (uWindow >= kShortCodeLimit) {
        Advance(rReader, ExpGolombLengthTable[uWindow >> 27]);
        const uint32_t uTop9 = uWindow >> 23;
        return uTop9 >= 256 ? 0 : UeValueTable[uTop9];
    }
    const LongCode code = DecodeLongCode(uWindow);
    Advance(rReader, code.nLength);
    return code.uShifted - 1;
}

int32_t ReadSe(ExpGolombReader& rReader) {
    const uint32_t uWindow = Window(rReader);
    if (uWindow >= kShortCodeLimit) {
        Advance(rReader, ExpGolombLengthTable[uWindow >> 27]);
        const uint32_t uTop9 = uWindow >> 23;
        return uTop9 >= 256 ? 0 : SeValueTable[uTop9];
    }
    const LongCode code = DecodeLongCode(uWindow);
    Advance(rReader, code.nLength);
    const int32_t nHalf = static_cast<int32_t>(code.uShifted >> 1);
    return (code.uShifted & 1) != 0 ? -nHalf : nHalf;
}

uint32_t ReadBits(ExpGolombReader& rReader, int32_t nBits) {
    // The window holds at least 25 stream bits at any position; wider fields come in two parts.
    constexpr int32_t kExactBits = 25;
    if (nBits > kExactBits) {
        const uint32_t uHigh = ReadBits(rReader, nBits - 16);
        return (uHigh << 16) | ReadBits(rReader, 16);
    }
    const uint32_t uValue = Window(rReader) >> (kWindowBits - nBits);
    Advance(rReader, nBits);
    return uValue;
}

void SkipBits(ExpGolombReader& rReader, int32_t nBits) { Advance(rReader, nBits); }

bool IsExhausted(const ExpGolombReader& rReader) {
    return static_cast<int64_t>(rReader.nBitPos) >= 8 * static_cast<int64_t>(rReader.pEnd - rReader.pBits);
}

}  // namespace kovex
