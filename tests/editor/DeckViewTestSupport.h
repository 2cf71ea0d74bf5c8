#pragma once

#include "engine/ParvaneProcessor.h"
#include "engine/SamplePlayer.h"
#include "support/MessageLoop.h"
#include "support/ScopedSharedRate.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <vector>

namespace parvane::test
{
// A mouse event on c at (x, y) in c's coordinates, pressed at downAt, with the given buttons.
inline juce::MouseEvent mouseOn (juce::Component& c, float x, float y,
                                 juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                 juce::Point<float> downAt = { -1.0f, -1.0f })
{
    const juce::Point<float> where (x, y);
    const auto down = downAt.x < 0.0f ? where : downAt;
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, &c, &c, juce::Time::getCurrentTime(), down, juce::Time::getCurrentTime(), 1,
                             down != where);
}

// A sine clip (both channels) of the given length.
inline juce::AudioBuffer<float> sineClip (int length, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> audio (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            audio.setSample (c, i, amplitude * std::sin (0.05f * (float) i));
    return audio;
}

// One block of the top processor; returns the output's peak.
inline float processBlock (ParvaneProcessor& p, int n = 512)
{
    juce::AudioBuffer<float> buffer (4, n);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    return juce::jmax (buffer.getMagnitude (0, 0, n), buffer.getMagnitude (1, 0, n));
}

// A ramp clip (both channels): sample i holds 0.5 i / length, so a heard value tells the clip sample
// that played.
inline juce::AudioBuffer<float> rampClip (int length)
{
    juce::AudioBuffer<float> audio (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            audio.setSample (c, i, 0.5f * (float) i / (float) length);
    return audio;
}

// n samples of the top processor's channel 0 on silent input, in blocks of 512.
inline std::vector<float> renderOutput (ParvaneProcessor& p, int n)
{
    std::vector<float> out;
    while ((int) out.size() < n)
    {
        juce::AudioBuffer<float> buffer (4, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
    }
    out.resize ((size_t) n);
    return out;
}

// The top processor with its four players, for views that show them.
struct DeckFixture
{
    DeckFixture() { processor = std::make_unique<ParvaneProcessor>(); }
    ~DeckFixture()
    {
        processor.reset();
        // Change messages of the players go with them.
        runUntil ([] { return true; }, 50);
    }

    SamplePlayer& player (int i) { return *processor->players[i]; }

    // Gives player i a clip and starts it playing (one block processed).
    void startPlaying (int i, int length)
    {
        player (i).clip.replaceAudio (sineClip (length));
        player (i).triggerAt (0, 1.0f, false);
        processBlock (*processor);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    ScopedSharedRate sharedRate{ 44100.0, 512 };
    std::unique_ptr<ParvaneProcessor> processor;
};
} // namespace parvane::test
