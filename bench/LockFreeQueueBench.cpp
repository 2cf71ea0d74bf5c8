// Display queue: one push and one read of a block, next to two plain copies of the same block
// (the least any hand-over through a buffer can cost).

#include "base/LockFreeQueue.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace
{
void LockFreeQueue_PushRead (benchmark::State& state)
{
    const int blockSize = static_cast<int> (state.range (0));
    LockFreeQueue queue (10000);
    std::vector<float> in (static_cast<size_t> (blockSize), 0.5f), out (static_cast<size_t> (blockSize));

    for (auto _ : state)
    {
        queue.push (in.data(), blockSize);
        benchmark::DoNotOptimize (queue.read (out.data(), blockSize));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}

void PlainCopy_InOut (benchmark::State& state)
{
    const int blockSize = static_cast<int> (state.range (0));
    std::vector<float> in (static_cast<size_t> (blockSize), 0.5f), middle (10000),
        out (static_cast<size_t> (blockSize));
    size_t offset = 0;

    for (auto _ : state)
    {
        // Walk through the middle buffer as the queue does, so both touch the same amount of memory.
        if (offset + static_cast<size_t> (blockSize) > middle.size())
            offset = 0;
        std::copy (in.begin(), in.end(), middle.begin() + static_cast<std::ptrdiff_t> (offset));
        std::copy (middle.begin() + static_cast<std::ptrdiff_t> (offset),
                   middle.begin() + static_cast<std::ptrdiff_t> (offset) + blockSize, out.begin());
        offset += static_cast<size_t> (blockSize);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
} // namespace

BENCHMARK (LockFreeQueue_PushRead)->Arg (32)->Arg (256)->Arg (512)->Arg (1024);
BENCHMARK (PlainCopy_InOut)->Arg (32)->Arg (256)->Arg (512)->Arg (1024);
