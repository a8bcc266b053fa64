// Access to the files under tests/data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kovex::testing {

// The directory of the test data (from KOVEX_TEST_DATA, set by ctest).
std::string TestDataPath(const std::string& rName);
// The whole file; empty when it cannot be read.
std::vector<uint8_t> ReadTestFile(const std::string& rName);

}  // namespace kovex::testing
