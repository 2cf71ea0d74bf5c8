#pragma once

#include "dsp/RingLevels.h"

#include <gtest/gtest.h>

namespace parvane::test
{
// Whether every stretch of the ring's first length samples shows, in the levels, the RMS the ring
// holds there (to 1e-4 of full scale); names the first stretch that does not.
inline testing::AssertionResult levelsMatchRing (const RingLevels& levels, const juce::AudioBuffer<float>& ring,
                                                 int length)
{
    constexpr int k = RingLevels::chunkSamples;
    for (int c = 0; c < ring.getNumChannels(); ++c)
        for (int from = 0; from < length; from += k)
        {
            const int count = juce::jmin (k, length - from);
            const float expected = ring.getRMSLevel (c, from, count);
            const float shown = levels.getRmsLevel (c, from, count);
            if (std::abs (shown - expected) > 1.0e-4f)
                return testing::AssertionFailure()
                       << "channel " << c << " at " << from << ": shows " << shown << ", the ring holds " << expected;
        }
    return testing::AssertionSuccess();
}
} // namespace parvane::test
