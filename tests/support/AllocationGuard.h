#pragma once

#include <cstddef>

namespace parvane::test
{
// Counts heap allocations made by the current thread while it is alive: malloc and its family as
// well as operator new (JUCE's HeapBlock, and so AudioBuffer, allocates with malloc). Sanitiser
// builds count through the sanitiser's allocator hooks, plain builds by interposing the allocator.
// Nests: an inner guard counts into its own total only.
//
// Typical use, after one warm-up block:
//     AllocationGuard guard;
//     processor.processBlock (buffer, midi);
//     EXPECT_EQ (guard.allocations(), 0u);
class AllocationGuard
{
public:
    AllocationGuard() noexcept;
    ~AllocationGuard();

    AllocationGuard (const AllocationGuard&) = delete;
    AllocationGuard& operator= (const AllocationGuard&) = delete;

    // Allocations (new, new[], malloc, calloc, realloc, aligned forms) since construction.
    std::size_t allocations() const noexcept;
    // Frees (delete, delete[], free) since construction.
    std::size_t deallocations() const noexcept;

private:
    AllocationGuard* previous;
    std::size_t allocationCount = 0;
    std::size_t deallocationCount = 0;

    friend struct AllocationCounter;
};
} // namespace parvane::test
