/*
 * Checks AllocationGuard against known allocations: operator new, malloc, JUCE's audio buffers,
 * and none at all with guards nested.
 */
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
using parvane::test::AllocationGuard;

TEST (AllocationGuard, CountsADeliberateAllocation)
{
    AllocationGuard guard;
    auto p = std::make_unique<std::vector<float>> (64);
    EXPECT_GE (guard.allocations(), 2u); // the vector object and its storage
    p.reset();
    EXPECT_GE (guard.deallocations(), 2u);
}

TEST (AllocationGuard, SeesMalloc)
{
    AllocationGuard guard;
    // The volatile pointer keeps the compiler from removing the unused malloc and free as a pair,
    // which would leave both counts at 0.
    void* volatile p = std::malloc (32);
    std::free (p);
    EXPECT_EQ (guard.allocations(), 1u);
    EXPECT_EQ (guard.deallocations(), 1u);
}

TEST (AllocationGuard, SeesJuceHeapBlocks)
{
    // The first buffer of the process may set up JUCE's debug bookkeeping as well.
    juce::AudioBuffer<float> warmUp (2, 512);

    AllocationGuard guard;
    {
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
    }
    // One allocation, not two: the buffer keeps its channel pointers and the samples of both
    // channels in a single block.
    EXPECT_EQ (guard.allocations(), 1u);
    EXPECT_EQ (guard.deallocations(), 1u);
}

TEST (AllocationGuard, CountsNothingWithoutAllocationAndNestsCleanly)
{
    AllocationGuard outer;
    {
        AllocationGuard inner;
        std::array<float, 16> onStack{};
        onStack[3] = 1.0f;
        EXPECT_FLOAT_EQ (onStack[3], 1.0f);
        EXPECT_EQ (inner.allocations(), 0u);
    }
    auto keep = std::make_unique<int> (3);
    // The count of 1 shows that the inner guard's end made the outer one active again.
    EXPECT_EQ (outer.allocations(), 1u);
}
} // namespace
