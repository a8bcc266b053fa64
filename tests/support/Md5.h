// MD5 (RFC 1321), so that tests can compare frames with ffprobe's data hashes.
// Test-side only: the library never hashes anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kovex::testing {

// The digest of nLength bytes at pData (null allowed when nLength is 0), as
// 32 lower-case hex digits, the form ffprobe prints.
std::string Md5Hex(const uint8_t* pData, size_t nLength);

}  // namespace kovex::testing
