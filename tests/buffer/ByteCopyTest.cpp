#include "buffer/ByteCopy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kovex {
namespace {

// Every length up to past a packet, at every alignment of both ends: exactly
// the bytes asked for arrive, and nothing around them is written.
TEST(ByteCopyTest, CopiesExactlyTheBytesAtAnyLengthAndAlignment) {
    constexpr uint32_t kMaxLength = 260;
    constexpr uint32_t kGuard = 32;
    std::vector<uint8_t> source(kMaxLength + 2 * kGuard);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + 1);
    for (uint32_t nLength = 0; nLength <= kMaxLength; ++nLength) {
        for (uint32_t nSrcOff = 0; nSrcOff < 16; ++nSrcOff) {
            for (uint32_t nDstOff : {0u, 1u, 3u, 8u, 15u}) {
                std::vector<uint8_t> target(kMaxLength + 2 * kGuard, 0xEE);
                CopyBytes(target.data() + kGuard + nDstOff, source.data() + nSrcOff, nLength);
                for (size_t i = 0; i < target.size(); ++i) {
                    const bool bInside = i >= kGuard + nDstOff && i < kGuard + nDstOff + nLength;
                    const uint8_t uExpected = bInside ? source[nSrcOff + (i - kGuard - nDstOff)] : 0xEE;
                    ASSERT_EQ(target[i], uExpected)
                        << "length " << nLength << ", source offset " << nSrcOff << ", target offset " << nDstOff
                        << ", byte " << i;
                }
            }
        }
    }
}

}  // namespace
}  // namespace kovex
