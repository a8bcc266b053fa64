#include "support/TestHeap.h"

#include <atomic>
#include <cstdlib>

#include "buffer/Heap.h"

namespace kovex {
namespace {

std::atomic<int64_t> g_nRemaining{-1};  // -1: never fail
std::atomic<int64_t> g_nCalls{0};
std::atomic<int64_t> g_nLive{0};

bool NextAllocationFails() {
    ++g_nCalls;
    int64_t nRemaining = g_nRemaining.load();
    while (nRemaining >= 0) {
        if (nRemaining == 0) return true;
        if (g_nRemaining.compare_exchange_weak(nRemaining, nRemaining - 1)) return false;
    }
    return false;
}

}  // namespace

void* HeapAllocate(std::size_t nBytes) {
    if (NextAllocationFails()) return nullptr;
    void* pBlock = std::malloc(nBytes);
    if (pBlock != nullptr) ++g_nLive;
    return pBlock;
}

void* HeapReallocate(void* pBlock, std::size_t nBytes) {
    if (NextAllocationFails()) return nullptr;
    void* pNew = std::realloc(pBlock, nBytes);
    if (pNew != nullptr && pBlock == nullptr) ++g_nLive;
    return pNew;
}

void HeapFree(void* pBlock) {
    if (pBlock != nullptr) --g_nLive;
    std::free(pBlock);
}

namespace testing {

void FailHeapAfter(int64_t nSuccesses) { g_nRemaining = nSuccesses < 0 ? 0 : nSuccesses; }
void ResetHeapFailures() { g_nRemaining = -1; }
int64_t HeapAllocationCalls() { return g_nCalls; }
int64_t LiveHeapBlocks() { return g_nLive; }

}  // namespace testing
}  // namespace kovex
