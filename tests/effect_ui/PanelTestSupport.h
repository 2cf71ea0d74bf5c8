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

// A left-button mouse event at (x, y) of c, for calling its handlers directly.
inline juce::MouseEvent mouseAt (juce::Component& c, float x, float y)
{
    const juce::Point<float> where (x, y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where,
                             juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), where, juce::Time::getCurrentTime(), 1, false);
}

// Handles every message waiting on the message queue.
inline void flushMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

// The first item of a combo box whose text its label cannot show whole at the look and feel's font
// (empty when every item fits).
inline juce::String firstClippedItem (juce::ComboBox& box)
{
    for (auto* child : box.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
        {
            const float room = (float) label->getBorderSize().subtractedFrom (label->getLocalBounds()).getWidth();
            const auto font = box.getLookAndFeel().getComboBoxFont (box);
            for (int i = 0; i < box.getNumItems(); ++i)
                if (font.getStringWidthFloat (box.getItemText (i)) > room)
                    return box.getItemText (i);
            return {};
        }
    return "(no label)";
}

// Makes an effect through the factory, with the look and feel installed.
inline std::unique_ptr<InternalPlugin> makeEffect (int typeId)
{
    auto effect = createInternalEffect (typeId);
    MySharedData::getInstance()->installStyleSheet();
    return effect;
}
} // namespace parvane::test
