#pragma once

#include "context/MySharedData.h"
#include "frame/InternalPlugin.h"
#include "hosting/InternalEffectFactory.h"
#include "support/MessageLoop.h"

#include <atomic>
#include <cmath>
#include <memory>

namespace parvane::test
{
// Runs a processor's processBlock on a thread of its own with a sine (plus a little noise) at the
// given level, as a host's audio thread would, until destroyed.
class LiveAudio : public juce::Thread
{
public:
    LiveAudio (InternalPlugin& p, float level = 0.5f)
        : juce::Thread ("live audio")
        , processor (p)
        , amplitude (level)
    {
        processor.prepareToPlay (44100.0, 512);
        startThread();
    }

    ~LiveAudio() override { stopThread (5000); }

    void run() override
    {
        juce::AudioBuffer<float> buffer (juce::jmax (2, processor.getTotalNumInputChannels()), 512);
        juce::MidiBuffer midi;
        juce::Random random (1);
        double phase = 0.0;
        while (!threadShouldExit())
        {
            for (int i = 0; i < 512; ++i)
            {
                const float v = amplitude * (float) std::sin (phase) + 0.02f * (random.nextFloat() - 0.5f);
                phase += 2.0 * juce::MathConstants<double>::pi * 440.0 / 44100.0;
                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    buffer.setSample (c, i, v);
            }
            processor.processBlock (buffer, midi);
            blocks.fetch_add (1);
            wait (5);
        }
    }

    std::atomic<int> blocks{ 0 };

private:
    InternalPlugin& processor;
    float amplitude;
};

// Makes an effect through the factory, with the look and feel installed.
inline std::unique_ptr<InternalPlugin> makeEffect (int typeId)
{
    auto effect = createInternalEffect (typeId);
    MySharedData::getInstance()->installStyleSheet();
    return effect;
}
} // namespace parvane::test
