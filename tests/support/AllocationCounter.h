#pragma once

namespace corvane::testing
{
/** Counts the heap allocations that the current thread makes while the counter exists. The test
    binary that uses it replaces the global allocation functions with counting ones. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

    int count() const noexcept { return allocations; }

private:
    int allocations = 0;
    int* previous = nullptr;
};
} // namespace corvane::testing
