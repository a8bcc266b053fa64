// A heap for the unit tests behind CABuffer's seam: plain malloc, except that
// it can be told to fail, and it counts what it hands out.
#pragma once

#include <cstdint>

namespace kovex::testing {

// The next nSuccesses allocations succeed and every later one fails, until
// ResetHeapFailures. Reallocations count as allocations.
void FailHeapAfter(int64_t nSuccesses);
void ResetHeapFailures();
// Allocation calls made so far (successful or not).
int64_t HeapAllocationCalls();
// Blocks handed out and not yet freed.
int64_t LiveHeapBlocks();

// Scoped form: heap failures from construction on, reset when it goes.
class ScopedHeapFailure {
public:
    explicit ScopedHeapFailure(int64_t nSuccesses) { FailHeapAfter(nSuccesses); }
    ~ScopedHeapFailure() { ResetHeapFailures(); }
    ScopedHeapFailure(const ScopedHeapFailure&) = delete;
    ScopedHeapFailure& operator=(const ScopedHeapFailure&) = delete;
};

}  // namespace kovex::testing

namespace kovex::testing {

// The object allocator (operator new) of the unit-test binary: the next
// nSuccesses allocations succeed and every later one throws std::bad_alloc,
// until ResetObjectAllocatorFailures.
void FailObjectAllocationsAfter(int64_t nSuccesses);
void ResetObjectAllocatorFailures();
int64_t ObjectAllocationCalls();

}  // namespace kovex::testing
