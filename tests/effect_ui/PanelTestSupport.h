#pragma once

#include "context/MySharedData.h"
#include "frame/InternalPlugin.h"
#include "hosting/InternalEffectFactory.h"
#include "support/HostTransport.h"
#include "support/MessageLoop.h"
#include "support/ScopedSharedRate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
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

// Paints the component whole into a throw-away image, as a repaint would.
inline void paintInto (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
}

// An effect prepared at 44.1 kHz and 512 samples (the shared rate set to match for the test) with
// the panel it creates for itself, the look and feel installed.
template <typename Effect, typename Panel>
struct EffectWithPanel : ::testing::Test
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const ScopedSharedRate rate{ 44100.0, 512 };
    Effect processor;
    std::unique_ptr<Panel> ui;

    void SetUp() override
    {
        MySharedData::getInstance()->installStyleSheet();
        processor.prepareToPlay (44100.0, 512);
        ui.reset (dynamic_cast<Panel*> (processor.createInternalUI()));
        ASSERT_NE (ui, nullptr);
    }

    // Fills the effect's capture ring, as far as it is in use, with a constant and measures it, as
    // the audio thread would have.
    void fillRing (float value)
    {
        const int length = processor.ringLength.load();
        ASSERT_GT (length, 0);
        for (int c = 0; c < processor.captureRing.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (processor.captureRing.getWritePointer (c), value, length);
        processor.ringLevels.measure (processor.captureRing, length, 0, length);
    }

    // Sixty random tempo changes while the effect runs on an audio thread of its own; after each
    // change has reached a processed block, draw runs on the message thread.
    void changeTempoWhileRunning (int seed, const std::function<void()>& draw)
    {
        HostTransport transport;
        LiveAudio audio (processor);
        ASSERT_TRUE (runUntil ([&] { return audio.blocks.load() > 4; }));
        juce::Random random (seed);
        for (int i = 0; i < 60; ++i)
        {
            transport.bpm = 20.0 + 300.0 * random.nextDouble();
            transport.ppq += 0.3;
            transport.sync();
            const int seen = audio.blocks.load();
            ASSERT_TRUE (runUntil ([&] { return audio.blocks.load() > seen; }));
            draw();
        }
    }
};

// Makes an effect through the factory, with the look and feel installed.
inline std::unique_ptr<InternalPlugin> makeEffect (int typeId)
{
    auto effect = createInternalEffect (typeId);
    MySharedData::getInstance()->installStyleSheet();
    return effect;
}
} // namespace parvane::test
