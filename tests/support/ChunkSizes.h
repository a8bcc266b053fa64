// Random chunk sizes, for feeding a stream in pieces of every kind of length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace kovex::testing {

// Sizes from 1 to 4000 bytes, summing to nTotal or more. mt19937's output is
// fixed by the standard (the distributions are not), so the sizes are the same
// everywhere.
inline std::vector<size_t> RandomSizes(uint32_t nSeed, size_t nTotal) {
    std::mt19937 generator(nSeed);
    std::vector<size_t> sizes;
    for (size_t nSum = 0; nSum < nTotal;) {
        sizes.push_back(1 + generator() % 4000);
        nSum += sizes.back();
    }
    return sizes;
}

}  // namespace kovex::testing
