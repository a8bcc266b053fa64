// The plain heap routines behind CABuffer's blocks: a link-time seam, so that a
// test binary can link its own definitions and make any allocation fail.
// Like malloc and realloc, they report exhaustion with a null result.
#pragma once

#include <cstddef>

namespace kovex {

void* HeapAllocate(std::size_t nBytes);
// As realloc: on failure the old block is left as it was.
void* HeapReallocate(void* pBlock, std::size_t nBytes);
void HeapFree(void* pBlock);

}  // namespace kovex
