#pragma once

#include "base/SharedFolders.h"
#include "engine/ParvaneProcessor.h"
#include "engine/SamplePlayer.h"
#include "support/MessageLoop.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>

namespace parvane::test
{
// A take of that many samples (a sine of 100 samples a period, 0.5 on both channels), as a
// recording leaves it.
inline juce::AudioBuffer<float> takeOfLength (int length)
{
    juce::AudioBuffer<float> audio (2, length);
    constexpr int period = 100;
    float cycle[period];
    for (int i = 0; i < period; ++i)
        cycle[i] = 0.5f * std::sin (juce::MathConstants<float>::twoPi * (float) i / (float) period);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; i += period)
            audio.copyFrom (c, i, cycle, juce::jmin (period, length - i));
    return audio;
}

// Decks 0 and 2 of the top processor get takes of those lengths, which no file holds yet (as
// recordings leave them); true once their overviews are there and their loaders idle.
inline bool giveTwoDecksTakes (ParvaneProcessor& p, const std::array<int, 2>& lengths)
{
    for (int k = 0; k < 2; ++k)
        p.players[k * 2]->clip.replaceAudio (takeOfLength (lengths[(size_t) k]), AudioClip::OverviewBy::loader);
    return runUntil (
        [&]
        {
            for (int k = 0; k < 2; ++k)
                if (!p.players[k * 2]->clip.hasOverview() || p.players[k * 2]->clip.isLoaderBusy())
                    return false;
            return true;
        },
        30000);
}

// Whether the file holds a take of that length (takeOfLength) whole, sample for sample.
inline bool holdsWholeTake (const juce::File& file, int length)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->lengthInSamples != length || reader->numChannels != 2)
        return false;
    juce::AudioBuffer<float> read (2, length);
    reader->read (&read, 0, length, 0, true, true);
    const auto expected = takeOfLength (length);
    for (int c = 0; c < 2; ++c)
        if (std::memcmp (read.getReadPointer (c), expected.getReadPointer (c), sizeof (float) * (size_t) length) != 0)
            return false;
    return true;
}

// What the top processor's preset of that name, saved in the user's pack, names for decks 0 and 2,
// and whether each of those files holds its deck's take (of that length) whole, sample for sample.
struct SavedSession
{
    bool exists = false;
    std::array<juce::File, 2> takes;
    std::array<bool, 2> whole{};
};

inline SavedSession readSavedSession (const juce::String& name, const std::array<int, 2>& lengths)
{
    SavedSession saved;
    const auto file = userPresetsFolder().getChildFile ("Parvane").getChildFile ("User").getChildFile (name + ".fx");
    const auto xml = juce::parseXML (file);
    saved.exists = xml != nullptr;
    if (!saved.exists)
        return saved;
    const auto preset = juce::ValueTree::fromXml (*xml);
    for (int k = 0; k < 2; ++k)
    {
        const auto deckState = preset.getChildWithName ("Parvane").getChildWithName ("Parvane").getChildWithName (
            "playerMidi" + juce::String (k * 2));
        const auto path = deckState.getChildWithName ("samplePlayer")["path"].toString();
        if (!juce::File::isAbsolutePath (path))
            continue;
        saved.takes[(size_t) k] = juce::File (path);
        saved.whole[(size_t) k] = holdsWholeTake (saved.takes[(size_t) k], lengths[(size_t) k]);
    }
    return saved;
}
} // namespace parvane::test
