#pragma once

#include "context/MySharedData.h"

namespace parvane::test
{
// Gives the shared data a test's rate and block size for the lifetime of this object and puts the
// previous ones back afterwards, so that one test's rate never leaks into the next.
class ScopedSharedRate
{
public:
    ScopedSharedRate (double rate, int blockSize)
        : shared (MySharedData::getInstance())
        , savedRate (shared->getSampleRate())
        , savedBlockSize (shared->getBlockSize())
    {
        shared->setSampleRateAndBlockSize (rate, blockSize);
    }

    ~ScopedSharedRate() { shared->setSampleRateAndBlockSize (savedRate, savedBlockSize); }

    ScopedSharedRate (const ScopedSharedRate&) = delete;
    ScopedSharedRate& operator= (const ScopedSharedRate&) = delete;

private:
    std::shared_ptr<MySharedData> shared;
    double savedRate;
    int savedBlockSize;
};
} // namespace parvane::test
