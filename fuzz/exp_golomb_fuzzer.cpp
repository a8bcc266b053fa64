// The Exp-Golomb reader alone, from a random bit position, against a model
// that reads one bit at a time. Input: a count n and n operation bytes, two
// bytes of start position, then the bits, read from an exact-size heap copy so
// that a fetch one byte past the end is caught.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "FuzzCheck.h"
#include "video/ExpGolombReader.h"

namespace {

// The bits as the standard reads them; bits at or past the end are 0.
struct ModelReader {
    const uint8_t* pBytes;
    size_t nCount;
    int64_t nPos;

    uint32_t Bit(int64_t nAt) const {
        if (nAt < 0 || nAt >= static_cast<int64_t>(nCount) * 8) return 0;
        return (pBytes[nAt >> 3] >> (7 - (nAt & 7))) & 1;
    }
    uint32_t Peek(int64_t nAt, int32_t nBits) const {
        uint32_t uValue = 0;
        for (int32_t i = 0; i < nBits; ++i) uValue = (uValue << 1) | Bit(nAt + i);
        return uValue;
    }
    int32_t LeadingZeros(int32_t nLimit) const {
        int32_t n = 0;
        while (n < nLimit && Bit(nPos + n) == 0) ++n;
        return n;
    }
    // The reader's position saturates at INT32_MAX.
    void Advance(int64_t nBits) { nPos = nPos + nBits > INT32_MAX ? INT32_MAX : nPos + nBits; }
};

// Codes of up to 25 bits are exact whatever the position.
constexpr int32_t kExactLeadingZeros = 12;
constexpr int32_t kWindowLeadingZeros = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize < 1) return 0;
    const size_t nOps = pData[0] & 0x7F;
    if (nSize < 1 + nOps + 2) return 0;
    const uint8_t* pOps = pData + 1;
    const uint32_t uStart = pData[1 + nOps] | (uint32_t{pData[2 + nOps]} << 8);
    // The top bit of the count puts the start next to the position's ceiling.
    const int32_t nStart = (pData[0] & 0x80) != 0 ? INT32_MAX - static_cast<int32_t>(uStart)
                                                  : static_cast<int32_t>(uStart);
    const size_t nCount = nSize - 3 - nOps;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[nCount]);
    if (nCount > 0) std::memcpy(bytes.get(), pData + 3 + nOps, nCount);

    kovex::ExpGolombReader reader = {bytes.get(), bytes.get() + nCount, nStart};
    ModelReader model = {bytes.get(), nCount, nStart};
    for (size_t i = 0; i < nOps; ++i) {
        const uint8_t uOp = pOps[i];
        const int32_t nArg = uOp >> 2;
        switch (uOp & 3) {
            case 0:
            case 1: {
                const int32_t nZeros = model.LeadingZeros(kWindowLeadingZeros);
                const bool bSigned = (uOp & 3) == 1;
                const uint32_t uUe = bSigned ? 0 : kovex::ReadUe(reader);
                const int32_t nSe = bSigned ? kovex::ReadSe(reader) : 0;
                if (nZeros >= kWindowLeadingZeros) {
                    KOVEX_FUZZ_CHECK(bSigned ? nSe == 0 : uUe == 0xFFFFFFFFu);
                    // How far such a code advances is not promised: follow the reader.
                    KOVEX_FUZZ_CHECK(reader.nBitPos >= model.nPos);
                    model.nPos = reader.nBitPos;
                    break;
                }
                if (nZeros <= kExactLeadingZeros) {
                    const uint32_t uCodeNum = (1u << nZeros) - 1 + model.Peek(model.nPos + nZeros + 1, nZeros);
                    if (bSigned) {
                        const int32_t nWant = (uCodeNum & 1) != 0 ? static_cast<int32_t>((uCodeNum + 1) / 2)
                                                                  : -static_cast<int32_t>(uCodeNum / 2);
                        KOVEX_FUZZ_CHECK(nSe == nWant);
                    } else {
                        KOVEX_FUZZ_CHECK(uUe == uCodeNum);
                    }
                }
                model.Advance(2 * nZeros + 1);
                break;
            }
            case 2: {
                const int32_t nBits = 1 + (nArg & 31);
                KOVEX_FUZZ_CHECK(kovex::ReadBits(reader, nBits) == model.Peek(model.nPos, nBits));
                model.Advance(nBits);
                break;
            }
            default: {
                const int32_t nBits = nArg == 63 ? INT32_MAX : nArg;
                kovex::SkipBits(reader, nBits);
                model.Advance(nBits);
                break;
            }
        }
        KOVEX_FUZZ_CHECK(reader.nBitPos == model.nPos);
        KOVEX_FUZZ_CHECK(kovex::IsExhausted(reader) == (model.nPos >= static_cast<int64_t>(nCount) * 8));
    }
    return 0;
}
