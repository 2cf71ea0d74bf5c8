#pragma once

// Shared pieces of the library tests: a private content root per test, a store that records what the
// library asks, and generated audio files.

#include "content/LibraryManager.h"
#include "support/TestEnvironment.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace parvane::test
{
// Records the store requests instead of sending them.
struct RecordingStore : LibraryManager::StoreRequests
{
    juce::StringArray* log;
    explicit RecordingStore (juce::StringArray& target)
        : log (&target)
    {
    }

    void getAudioInfo (int clipId) override { log->add ("audioInfo " + juce::String (clipId)); }
    void getPackInfo (int packId) override { log->add ("packInfo " + juce::String (packId)); }
    void getPackInfoByName (const juce::String& name) override { log->add ("packInfoByName " + name); }
    void getPack (int packId) override { log->add ("pack " + juce::String (packId)); }
    void getPackByName (const juce::String& product, const juce::String& name) override
    {
        log->add ("packByName " + product + "/" + name);
    }
};

// A fresh user and factory content root below the test run's temporary HOME.
class LibraryFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = parvane::test::scratchDirectory().getNonexistentChildFile ("library-test", "");
        ASSERT_TRUE (root.createDirectory().wasOk());
        locations = { root.getChildFile ("user"), root.getChildFile ("factory") };
    }

    void TearDown() override { root.deleteRecursively (false); }

    std::unique_ptr<LibraryManager> makeManager()
    {
        auto manager = std::make_unique<LibraryManager> (locations, std::make_unique<RecordingStore> (requests));
        EXPECT_TRUE (manager->waitUntilLoaded (10000));
        EXPECT_TRUE (manager->waitForScanToFinish (10000));
        return manager;
    }

    juce::File libraryFile (const juce::String& name) const { return locations.libraryFolder().getChildFile (name); }

    juce::File root;
    LibraryManager::Locations locations;
    juce::StringArray requests;
};

// A silent 8-bit mono WAV. A low rate keeps a minute-long file small.
inline void writeWav (const juce::File& file, int numSamples, double sampleRate = 100.0)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 1, 8, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    juce::AudioBuffer<float> silence (1, juce::jmax (1, numSamples));
    silence.clear();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (silence, 0, numSamples));
}

inline juce::StringArray childValues (const juce::ValueTree& tree, const juce::Identifier& property)
{
    juce::StringArray values;
    for (const auto& child : tree)
        values.add (child[property].toString());
    return values;
}
} // namespace parvane::test
