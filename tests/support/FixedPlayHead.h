#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace parvane::test
{
// A play head that reports only a time in samples, set by the test.
struct FixedPlayHead : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setTimeInSamples (time);
        return info;
    }

    juce::int64 time = 0;
};
} // namespace parvane::test
