// Test-side bit writer: builds bit strings most significant bit first (fixed-width fields,
// ue(v), se(v)) and turns an RBSP into a NAL unit payload with emulation-prevention bytes as
// an encoder does. Header-only; an oracle for the readers, sharing no code with them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kovex::testing {

class BitWriter {
public:
    // The low nBits of uValue (0 to 32), most significant first.
    BitWriter& Bits(uint64_t uValue, int nBits) {
        for (int i = nBits - 1; i >= 0; --i) Bit(static_cast<int>((uValue >> i) & 1));
        return *this;
    }
    BitWriter& Bit(int nBit) {
        if (m_nBitCount % 8 == 0) m_bytes.push_back(0);
        if (nBit != 0) m_bytes.back() |= static_cast<uint8_t>(0x80 >> (m_nBitCount % 8));
        ++m_nBitCount;
        return *this;
    }
    // A string of '0' and '1'; other characters (spaces) are ignored.
    BitWriter& Text(const std::string& rBits) {
        for (char c : rBits) {
            if (c == '0' || c == '1') Bit(c - '0');
        }
        return *this;
    }
    // Exp-Golomb: M zeros, a 1, then the low M bits of codeNum + 1.
    BitWriter& Ue(uint32_t uCodeNum) {
        const uint64_t uPlusOne = static_cast<uint64_t>(uCodeNum) + 1;
        int nLeadingZeros = 0;
        while ((uPlusOne >> (nLeadingZeros + 1)) != 0) ++nLeadingZeros;
        Bits(0, nLeadingZeros);
        return Bits(uPlusOne, nLeadingZeros + 1);
    }
    BitWriter& Se(int32_t nValue) {
        const int64_t n = nValue;
        return Ue(static_cast<uint32_t>(n > 0 ? 2 * n - 1 : -2 * n));
    }
    // rbsp_trailing_bits(): a stop bit, then zeros to the byte boundary.
    BitWriter& Trailing() {
        Bit(1);
        while (m_nBitCount % 8 != 0) Bit(0);
        return *this;
    }
    // Zeros to the byte boundary.
    BitWriter& Align() {
        while (m_nBitCount % 8 != 0) Bit(0);
        return *this;
    }
    BitWriter& Byte(uint8_t uValue) { return Bits(uValue, 8); }
    BitWriter& Raw(const std::vector<uint8_t>& rBytes) {
        for (uint8_t u : rBytes) Byte(u);
        return *this;
    }

    int BitCount() const { return m_nBitCount; }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    int m_nBitCount = 0;
};

// Inserts 0x03 after every two zero bytes that a byte of 0 to 3 would follow, and after a
// final pair of zeros, as ITU-T H.264 clause 7.4.1 has an encoder do.
inline std::vector<uint8_t> RbspToNalPayload(const std::vector<uint8_t>& rRbsp) {
    std::vector<uint8_t> out;
    int nZeros = 0;
    for (uint8_t u : rRbsp) {
        if (nZeros == 2 && u <= 3) {
            out.push_back(3);
            nZeros = 0;
        }
        out.push_back(u);
        nZeros = u == 0 ? nZeros + 1 : 0;
    }
    if (nZeros == 2) out.push_back(3);
    return out;
}

// 00 00 01, the NAL header byte, then the RBSP with emulation prevention.
inline std::vector<uint8_t> NalUnit(uint8_t uHeader, const std::vector<uint8_t>& rRbsp) {
    std::vector<uint8_t> out = {0, 0, 1, uHeader};
    const std::vector<uint8_t> payload = RbspToNalPayload(rRbsp);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

}  // namespace kovex::testing
