#pragma once

#include "context/MySharedData.h"
#include "effects/FFTProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace parvane::test
{
// A host transport at 120 bpm in 4/4 at 44.1 kHz, playing, whose beat position and sample count
// agree, copied into the shared transport at every sync as the top-level processor does. A bar is
// 88200 samples. It goes back to position 0 when the test ends.
struct BarTransport : public juce::AudioPlayHead
{
    BarTransport() { sync(); }
    ~BarTransport() override
    {
        samples = 0;
        sync();
    }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setTimeInSamples (samples);
        info.setPpqPosition ((double) samples * 2.0 / 44100.0);
        info.setBpm (120.0);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature{ 4, 4 });
        info.setIsPlaying (true);
        return info;
    }
    void sync() { MySharedData::getInstance()->playHead.syncFromHost (this); }

    // The frames of the history (128 to the bar) whose n-sample windows lie wholly before a write
    // head at sample head of the first bar: those the history can analyse, and no more.
    static int framesRecordedBefore (int head, int n)
    {
        int frames = 0;
        while (frames < 128 && (int) ((float) frames * 88200.0f / 128.0f) + n <= head)
            ++frames;
        return frames;
    }

    juce::int64 samples = 0;
};

// Plays a 1 kHz sine at half scale into an analyser from the transport's position up to sample to,
// in 512-sample blocks, moving the transport along as the top-level processor does. The blocks wait
// in the analyser's bar queue for the history's thread to take them.
inline void playSine (FFTProcessor& analyser, BarTransport& transport, int to)
{
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (2, 512);
    for (; transport.samples < to; transport.samples += 512)
    {
        transport.sync();
        for (int i = 0; i < 512; ++i)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, i,
                                 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 *
                                                          (double) (transport.samples + i) / 44100.0));
        analyser.processInternal (block, midi);
    }
    transport.sync();
}
} // namespace parvane::test
