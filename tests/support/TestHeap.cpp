#include "support/TestHeap.h"

#include <atomic>
#include <cstdlib>
#include <new>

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

// A replaceable operator new for the test binary, failing on request.
namespace {

std::atomic<int64_t> g_nObjectRemaining{-1};
std::atomic<int64_t> g_nObjectCalls{0};

bool NextObjectAllocationFails() {
    ++g_nObjectCalls;
    int64_t nRemaining = g_nObjectRemaining.load();
    while (nRemaining >= 0) {
        if (nRemaining == 0) return true;
        if (g_nObjectRemaining.compare_exchange_weak(nRemaining, nRemaining - 1)) return false;
    }
    return false;
}

void* AllocateObject(std::size_t nBytes) {
    if (NextObjectAllocationFails()) return nullptr;
    return std::malloc(nBytes == 0 ? 1 : nBytes);
}

}  // namespace

void* operator new(std::size_t nBytes) {
    void* pBlock = AllocateObject(nBytes);
    if (pBlock == nullptr) throw std::bad_alloc();
    return pBlock;
}
void* operator new[](std::size_t nBytes) { return operator new(nBytes); }
void* operator new(std::size_t nBytes, const std::nothrow_t&) noexcept { return AllocateObject(nBytes); }
void* operator new[](std::size_t nBytes, const std::nothrow_t&) noexcept { return AllocateObject(nBytes); }
void operator delete(void* pBlock) noexcept { std::free(pBlock); }
void operator delete[](void* pBlock) noexcept { std::free(pBlock); }
void operator delete(void* pBlock, std::size_t) noexcept { std::free(pBlock); }
void operator delete[](void* pBlock, std::size_t) noexcept { std::free(pBlock); }
void operator delete(void* pBlock, const std::nothrow_t&) noexcept { std::free(pBlock); }
void operator delete[](void* pBlock, const std::nothrow_t&) noexcept { std::free(pBlock); }

namespace kovex::testing {

void FailObjectAllocationsAfter(int64_t nSuccesses) { g_nObjectRemaining = nSuccesses < 0 ? 0 : nSuccesses; }
void ResetObjectAllocatorFailures() { g_nObjectRemaining = -1; }
int64_t ObjectAllocationCalls() { return g_nObjectCalls; }

}  // namespace kovex::testing
