#pragma once

#include "context/MySharedData.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace parvane::test
{
// A host transport whose position the test sets; the shared transport copies it at each sync, and
// goes back to 120 bpm 4/4 at position 0, playing, when the test ends.
struct HostTransport : public juce::AudioPlayHead
{
    explicit HostTransport (double sampleRate = 44100.0)
        : rate (sampleRate)
    {
        sync();
    }

    ~HostTransport() override
    {
        ppq = 0.0;
        bpm = 120.0;
        numerator = 4;
        denominator = 4;
        isPlaying = true;
        sync();
    }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setPpqPosition (ppq);
        info.setBpm (bpm);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature{ numerator, denominator });
        info.setIsPlaying (isPlaying);
        return info;
    }

    void sync() { MySharedData::getInstance()->playHead.syncFromHost (this); }

    // Moves on by n samples at the tempo, from a whole sample count so that step boundaries land
    // exactly.
    void advance (int n)
    {
        samples += n;
        ppq = (double) samples * bpm / (60.0 * rate);
        sync();
    }

    double rate;
    juce::int64 samples = 0;
    double ppq = 0.0, bpm = 120.0;
    int numerator = 4, denominator = 4;
    bool isPlaying = true;
};
} // namespace parvane::test
