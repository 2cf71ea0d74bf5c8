// Saving the audio a deck holds in memory only: a recording's take, written away from the message
// thread while the deck plays on, a host's state taken meanwhile, and a layer stacked onto a clip
// loaded from a file.

#include "engine/SamplePlayer.h"

#include "base/SharedFolders.h"
#include "base/ToastMessage.h"
#include "engine/ParvaneProcessor.h"
#include "parameters/SessionEdits.h"
#include "presets/PresetSaveJob.h"
#include "support/FolderMeeting.h"
#include "support/MessageLoop.h"
#include "support/ScopedSharedRate.h"
#include "support/SineFit.h"
#include "support/StateTestProcessor.h"
#include "support/TestEnvironment.h"
#include "support/TopProcessor.h"
#include "widgets/PresetsComboBox.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 500;
constexpr const char* takeTitle = "Take Save";

// A take of that many seconds: a 300 Hz sine (160 samples a period), 0.5 on the left and 0.25 on
// the right, starting on zero and ending on 10 ms of silence, so that a clip loaded from its file
// is neither faded nor (longer than a minute) normalised: the same samples come back.
juce::AudioBuffer<float> makeTake (double seconds)
{
    const int length = (int) (rate * seconds);
    constexpr int period = 160;
    float cycle[period];
    for (int i = 0; i < period; ++i)
        cycle[i] = std::sin (juce::MathConstants<float>::twoPi * (float) i / (float) period);
    juce::AudioBuffer<float> audio (2, length);
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < length; i += period)
            audio.copyFrom (c, i, cycle, juce::jmin (period, length - i), c == 0 ? 0.5f : 0.25f);
        audio.clear (c, length - (int) (rate * 0.01), (int) (rate * 0.01));
    }
    return audio;
}

// Runs the messages and the player's own work until done() holds or about ten seconds pass.
bool settle (SamplePlayer& player, const std::function<bool()>& done)
{
    return parvane::test::runUntil (
        [&]
        {
            player.dispatchPendingWork();
            return done();
        },
        10000);
}

// The largest difference between two buffers' first two channels over [start, end).
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int start, int end)
{
    float largest = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = start; i < end; ++i)
            largest = juce::jmax (largest, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return largest;
}

juce::AudioBuffer<float> copyOfClip (SamplePlayer& player)
{
    const AudioClip::AudioReadScope scope (player.clip);
    return scope.getAudio() != nullptr ? juce::AudioBuffer<float> (*scope.getAudio()) : juce::AudioBuffer<float>();
}

// The audio deck i of a new top processor holds once that state is loaded into it, or nothing when
// its clip does not come.
juce::AudioBuffer<float> clipRestoredFrom (const juce::MemoryBlock& state, int deck)
{
    auto restored = parvane::test::makeTopProcessor (rate, blockSize);
    restored->setStateInformation (state.getData(), (int) state.getSize());
    auto& restoredDeck = *restored->players[(size_t) deck];
    if (!parvane::test::pumpUntil (*restored,
                                   [&]
                                   {
                                       return !restored->isSessionLoadOutstanding() &&
                                              !restoredDeck.clip.isLoaderBusy() &&
                                              restoredDeck.clip.getNumSamples() > 0;
                                   }))
        return {};
    return copyOfClip (restoredDeck);
}

// The clip path a top processor's state names for deck i ("" when it names none).
juce::String clipPathIn (const juce::MemoryBlock& state, int deck)
{
    const auto tree = parvane::test::treeOf (state);
    for (const auto& session : tree)
        if (const auto player =
                session.getChildWithName ("Parvane").getChildWithName ("playerMidi" + juce::String (deck));
            player.isValid())
            return player.getChildWithName ("samplePlayer")["path"].toString();
    return {};
}

juce::int64 lengthOfFile (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    return reader != nullptr ? reader->lengthInSamples : -1;
}

void giveTitle (SamplePlayer& player, const juce::String& title)
{
    const juce::ScopedLock tl (player.treeLock);
    player.metaTree.setProperty ("title", title, nullptr);
}

class DeckTakeSave : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Recordings are saved below the store media folder, in the user's own folder.
        userMediaFolder().getChildFile (juce::String (shared->getUserId())).deleteRecursively();
        userPresetsFolder().getChildFile ("Parvane").deleteRecursively();
        userPresetsFolder().getChildFile ("Sample Player").deleteRecursively();
        folder.deleteRecursively();
    }

    parvane::test::ScopedSharedRate sharedRate{ rate, blockSize };
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    juce::File folder = parvane::test::scratchDirectory().getNonexistentChildFile ("take-save", "", false);
};

// Two lone decks as a host's audio thread plays them: one whose take is being written, and one
// holding the same take that nobody saves.
class DeckTakeWrite : public DeckTakeSave
{
protected:
    void SetUp() override
    {
        juce::AudioBuffer<float> block (2, blockSize);
        for (auto& p : players)
        {
            p = std::make_unique<SamplePlayer>();
            p->prepareToPlay (rate, blockSize);
            giveTitle (*p, takeTitle);
            // The strips' gain ramps settle.
            for (int i = 0; i < 20; ++i)
                process (*p, block);
        }
    }

    void TearDown() override
    {
        for (auto& p : players)
            p.reset();
        DeckTakeSave::TearDown();
    }

    void process (SamplePlayer& player, juce::AudioBuffer<float>& buffer)
    {
        buffer.clear();
        juce::MidiBuffer midi;
        player.processBlock (buffer, midi);
    }

    std::array<std::unique_ptr<SamplePlayer>, 2> players;
};
} // namespace

// A deck playing a take of a minute and a half while its own save writes the take on the clip's
// loader: the host's audio thread hears the deck exactly as it hears a deck that nobody saves
// (within -120 dB), and no block is silent.
TEST_F (DeckTakeWrite, TheDeckPlaysOnUnchangedWhileItsTakeIsWritten)
{
    auto& saved = *players[0];
    auto& unsaved = *players[1];
    auto take = makeTake (90.0);
    saved.clip.replaceAudio (juce::AudioBuffer<float> (take));
    unsaved.clip.replaceAudio (std::move (take));
    // A clip longer than a minute puts both decks into Drum mode once they have taken it.
    ASSERT_TRUE (
        settle (saved, [&]
                { return saved.getPlayMode() == SamplePlayer::Drum && unsaved.getPlayMode() == SamplePlayer::Drum; }));
    for (auto& p : players)
        p->triggerAt (0, 1.0f, false);

    std::atomic<bool> running{ true }, isWriteAsked{ false };
    std::atomic<int> blocks{ 0 }, blocksWhileWriting{ 0 }, silentBlocks{ 0 };
    std::atomic<float> difference{ 0.0f };
    std::thread audioThread (
        [&]
        {
            juce::AudioBuffer<float> heard (2, blockSize), reference (2, blockSize);
            while (running.load())
            {
                const bool isWriting = isWriteAsked.load() && saved.clip.isLoaderBusy();
                process (saved, heard);
                process (unsaved, reference);
                difference.store (juce::jmax (difference.load(), largestDifference (heard, reference, 0, blockSize)));
                if (isWriteAsked.load() && heard.getMagnitude (0, 0, blockSize) < 1.0e-4f)
                    silentBlocks.fetch_add (1);
                if (isWriting && saved.clip.isLoaderBusy())
                    blocksWhileWriting.fetch_add (1);
                blocks.fetch_add (1);
                // About twice a real device's pace: the take lasts through the whole test.
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        });

    ASSERT_TRUE (parvane::test::runUntil ([&] { return blocks.load() >= 10; }));
    const bool isWriting = saved.startWritingMedia();
    isWriteAsked.store (true);
    const bool isWritten =
        settle (saved, [&] { return !saved.clip.isLoaderBusy() && saved.clip.getFile().existsAsFile(); });
    const int after = blocks.load();
    parvane::test::runUntil ([&] { return blocks.load() >= after + 10; });
    running.store (false);
    audioThread.join();

    ASSERT_TRUE (isWriting);
    ASSERT_TRUE (isWritten) << saved.clip.getLastError();
    EXPECT_GE (blocksWhileWriting.load(), 3);
    EXPECT_EQ (silentBlocks.load(), 0);
    EXPECT_LE (difference.load(), 1.0e-6f);
    EXPECT_EQ (lengthOfFile (saved.clip.getFile()), saved.clip.getNumSamples());
}

// While the take is written, the deck is what it was: playing, holding audio, not busy (so its
// pads, its views and its save button treat it as a deck at work, not as one loading), launching
// where a pad asks, and its overview readable.
TEST_F (DeckTakeWrite, WhileItsTakeIsWrittenTheDeckPlaysLaunchesAndShowsItsAudio)
{
    auto& player = *players[0];
    player.clip.replaceAudio (makeTake (90.0));
    ASSERT_TRUE (settle (player, [&] { return player.clip.hasOverview(); }));
    const int length = player.clip.getNumSamples();
    juce::AudioBuffer<float> block (2, blockSize);
    player.triggerAt (0, 1.0f, false);
    process (player, block);
    ASSERT_TRUE (player.isPlaying());

    ASSERT_TRUE (player.startWritingMedia());
    ASSERT_TRUE (player.clip.isLoaderBusy());
    EXPECT_TRUE (player.isPlaying());
    EXPECT_TRUE (player.hasAudio());
    EXPECT_FALSE (player.isLoading());
    EXPECT_FALSE (player.isBusy());
    EXPECT_NE (player.getStateIcon(), SamplePlayer::StateIcon::load);
    EXPECT_GT (player.getAudioInfoForClip (length / 2, 4096, -1), 0.1f);
    // A pad's launch at the middle of the take.
    player.triggerAt (length / 2, 1.0f, false);
    process (player, block);
    process (player, block);
    EXPECT_NEAR (player.getPosition(), length / 2 + 2 * blockSize, 2 * blockSize);
    EXPECT_GT (block.getMagnitude (0, 0, blockSize), 0.1f);
    // The checks ran while the take was being written.
    EXPECT_TRUE (player.clip.isLoaderBusy());
    ASSERT_TRUE (settle (player, [&] { return !player.clip.isLoaderBusy(); }));
}

// A file loaded while the take is written takes the deck over once it has loaded (the deck is silent
// meanwhile, as for any load), and the take is not lost: its file is written whole.
TEST_F (DeckTakeWrite, AFileLoadedWhileTheTakeIsWrittenTakesTheDeckAndTheTakeIsKept)
{
    auto& player = *players[0];
    player.clip.replaceAudio (makeTake (90.0));
    const int takeLength = player.clip.getNumSamples();
    const auto takeFile = player.getRecordingFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto other = folder.getChildFile ("other.wav");
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (other), rate, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        const auto audio = makeTake (1.0);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
    }

    juce::AudioBuffer<float> block (2, blockSize);
    player.triggerAt (0, 1.0f, false);
    process (player, block);

    ASSERT_TRUE (player.startWritingMedia());
    ASSERT_TRUE (player.clip.isLoaderBusy());
    player.loadMediaFile (other);
    EXPECT_TRUE (player.isLoading());
    process (player, block);
    EXPECT_EQ (block.getMagnitude (0, 0, blockSize), 0.0f);

    ASSERT_TRUE (settle (
        player, [&] { return !player.clip.isLoaderBusy() && player.clip.getFile() == other && !player.isLoading(); }));
    EXPECT_EQ (player.clip.getNumSamples(), (int) rate);
    EXPECT_EQ (lengthOfFile (takeFile), takeLength);
}

// A host saving from its own thread while its audio thread runs a deck whose Stack is on with a
// silent input (layers added on top, "Stack Decay" on): the first save writes the take, and every
// later state names that file; no other file is written.
TEST_F (DeckTakeWrite, HostSavesWhileStackOnLayersSilenceWriteTheTakeOnce)
{
    auto& deck = *players[0];
    deck.clip.replaceAudio (makeTake (5.0));
    ASSERT_TRUE (settle (deck, [&] { return deck.clip.hasOverview(); }));
    deck.param (SamplePlayer::stackDecayIndex)->setPlainValue (1.0f);
    deck.setStacking (true, false);

    std::atomic<bool> running{ true };
    std::atomic<int> blocks{ 0 };
    std::thread audioThread (
        [&]
        {
            juce::AudioBuffer<float> silence (2, blockSize);
            while (running.load())
            {
                process (deck, silence);
                blocks.fetch_add (1);
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });

    juce::StringArray named;
    for (int save = 0; save < 5; ++save)
    {
        const int after = blocks.load();
        parvane::test::runUntil ([&] { return blocks.load() >= after + 5; });
        juce::MemoryBlock state;
        deck.getStateInformation (state);
        const auto tree = juce::ValueTree::readFromData (state.getData(), state.getSize());
        named.add (tree.getChildWithName (deck.getSessionType()).getChildWithName ("samplePlayer")["path"].toString());
    }
    running.store (false);
    audioThread.join();

    ASSERT_TRUE (juce::File (named[0]).existsAsFile()) << named[0];
    for (const auto& path : named)
        EXPECT_EQ (path, named[0]);
    EXPECT_EQ (userMediaFolder()
                   .getChildFile (juce::String (shared->getUserId()))
                   .findChildFiles (juce::File::findFiles, true, "*.wav")
                   .size(),
               1);
}

namespace
{
// A host saving the project while a deck's take is written (its save panel says "writing
// audio..."), before or after the panel's save began.
class HostSaveDuringWrite : public DeckTakeSave, public ::testing::WithParamInterface<bool>
{
};
} // namespace

// The state names the take's file, whole as the state is handed over, and a new instance loaded
// from it has the take sample for sample.
TEST_P (HostSaveDuringWrite, TheStateCarriesTheTake)
{
    const bool isPanelFirst = GetParam();
    auto top = parvane::test::makeTopProcessor (rate, blockSize);
    auto& deck = *top->players[1];
    giveTitle (deck, takeTitle);
    auto take = makeTake (90.0);
    const auto expected = take;
    deck.clip.replaceAudio (std::move (take));
    ASSERT_TRUE (settle (deck, [&] { return deck.clip.hasOverview(); }));

    juce::MemoryBlock state;
    if (isPanelFirst)
    {
        ASSERT_TRUE (deck.startWritingMedia());
        ASSERT_TRUE (deck.clip.isLoaderBusy());
        top->getStateInformation (state);
    }
    else
    {
        top->getStateInformation (state);
        deck.startWritingMedia();
    }
    const juce::File named (clipPathIn (state, 1));
    ASSERT_TRUE (juce::File::isAbsolutePath (named.getFullPathName())) << named.getFullPathName();
    EXPECT_EQ (lengthOfFile (named), expected.getNumSamples());
    ASSERT_TRUE (settle (deck, [&] { return !deck.clip.isLoaderBusy(); }));

    const auto audio = clipRestoredFrom (state, 1);
    ASSERT_EQ (audio.getNumSamples(), expected.getNumSamples());
    EXPECT_EQ (largestDifference (audio, expected, 0, expected.getNumSamples()), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Orders, HostSaveDuringWrite, ::testing::Values (true, false),
                          [] (const auto& info) { return info.param ? "ThePanelsWriteFirst" : "TheHostsSaveFirst"; });

// The top processor's unsaved mark while the header's save writes a deck's take: the session is
// not saved until its preset is written, so the mark stands while the take is written (the deck
// counts as settled meanwhile, not as loading), and goes once the preset names the take's file.
TEST_F (DeckTakeSave, TheSessionStaysMarkedWhileItsTakeIsWrittenAndIsSavedAfter)
{
    auto top = parvane::test::makeTopProcessor (rate, blockSize);
    const auto restored = parvane::test::stateOf (*top);
    top->setStateInformation (restored.getData(), (int) restored.getSize());
    ASSERT_TRUE (parvane::test::finishLoading (*top));
    ASSERT_TRUE (parvane::test::pumpUntil (*top, [&] { return !top->hasUnsavedChanges(); }));

    auto& deck = *top->players[1];
    giveTitle (deck, takeTitle);
    deck.clip.replaceAudio (makeTake (90.0));
    auto& decay = *deck.param (SamplePlayer::stackDecayIndex);
    decay.beginGesture();
    decay.setNormalisedValue (1.0f, true, 0.0);
    decay.endGesture();
    ASSERT_TRUE (parvane::test::pumpUntil (*top, [&] { return top->hasUnsavedChanges(); }));

    auto meta = top->getPresetMeta().createCopy();
    meta.setProperty ("name", "Marked Take", nullptr);
    meta.setProperty ("preset_name", "Marked Take", nullptr);
    meta.setProperty ("pack", "User", nullptr);
    top->adoptPresetMeta (meta);
    ASSERT_EQ (PresetSaveJob::start (*top, "Marked Take"), PresetSaveJob::Outcome::goesOn);
    ASSERT_TRUE (deck.clip.isLoaderBusy());
    EXPECT_TRUE (top->isSessionSettled());
    EXPECT_TRUE (top->hasUnsavedChanges());
    EXPECT_TRUE (deck.clip.isLoaderBusy());

    ASSERT_TRUE (parvane::test::pumpUntil (*top, [&] { return PresetSaveJob::findFor (*top) == nullptr; }));
    EXPECT_TRUE (parvane::test::pumpUntil (*top, [&] { return !top->hasUnsavedChanges(); }));
    const auto preset = juce::parseXML (
        userPresetsFolder().getChildFile ("Parvane").getChildFile ("User").getChildFile ("Marked Take.fx"));
    ASSERT_NE (preset, nullptr);
    const auto path = juce::ValueTree::fromXml (*preset)
                          .getChildWithName ("Parvane")
                          .getChildWithName ("Parvane")
                          .getChildWithName ("playerMidi1")
                          .getChildWithName ("samplePlayer")["path"]
                          .toString();
    EXPECT_EQ (path, deck.clip.getFile().getFullPathName());
    EXPECT_TRUE (deck.clip.getFile().existsAsFile());
    userPresetsFolder().getChildFile ("Parvane").deleteRecursively();
}

namespace
{
// A layer stacked onto a clip loaded from the user's file, saved by the host's state alone or by
// the deck's own save first.
class StackedLayerSave : public DeckTakeSave, public ::testing::WithParamInterface<bool>
{
};

// A 2 s 440 Hz file (16 bits), starting on zero.
void writeLoop (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    juce::AudioBuffer<float> audio (2, (int) (2.0 * rate));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i,
                             0.4f * std::sin (juce::MathConstants<float>::twoPi * 440.0f * (float) i / (float) rate));
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

// The deck loads the file through the top processor, as a drop or the load dialog does, and has
// taken it over (its meta names it).
bool loadInto (ParvaneProcessor& top, SamplePlayer& deck, const juce::File& file)
{
    deck.loadMediaFile (file);
    return parvane::test::pumpUntil (top,
                                     [&]
                                     {
                                         return deck.clip.getFile() == file && !deck.isLoading() &&
                                                deck.clip.getNumSamples() > 0 && !deck.clip.isLoaderBusy() &&
                                                deck.getPresetMeta()["path"].toString() == file.getFullPathName();
                                     });
}

// Blocks of the top processor whose host input carries a 1 kHz tone at 0.25 (or silence) on its
// first two channels.
void processBlocks (ParvaneProcessor& top, int blocks, bool withTone)
{
    juce::AudioBuffer<float> block (4, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        block.clear();
        for (int c = 0; c < 2 && withTone; ++c)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (c, i,
                                 0.25f * std::sin (juce::MathConstants<float>::twoPi * 1000.0f *
                                                   (float) (b * blockSize + i) / (float) rate));
        top.processBlock (block, midi);
    }
}

// 427 ms of the 1 kHz tone layered into the deck's clip from its start, Stack pressed on and off as
// a user does; the layer has faded out when it returns.
void stackLayer (ParvaneProcessor& top, SamplePlayer& deck)
{
    deck.setStacking (true, false);
    processBlocks (top, 41, true);
    deck.setStacking (false, false);
    processBlocks (top, 8, false);
}

// The share of the power of the first two channels over [start, end) that a tone of that frequency
// holds (1 for the tone alone), averaged over the two.
float toneShare (const juce::AudioBuffer<float>& audio, double frequency, double sampleRate, int start, int end)
{
    double share = 0.0;
    for (int c = 0; c < 2; ++c)
        share += parvane::test::toneShare (audio.getReadPointer (c, start), end - start, frequency / sampleRate);
    return (float) (share * 0.5);
}

// The audio files below the user's own store media folder (where decks write their audio).
int mediaFileCount (const MySharedData& shared)
{
    return userMediaFolder()
        .getChildFile (juce::String (shared.getUserId()))
        .findChildFiles (juce::File::findFiles, true, "*.wav")
        .size();
}
} // namespace

// The saved state names a new file below the store media folder holding the stacked audio; a new
// instance loaded from it plays the layer; the user's file is untouched.
TEST_P (StackedLayerSave, TheLayerComesBackFromANewFileAndTheOriginalStays)
{
    const bool isDeckSavedFirst = GetParam();
    const auto original = folder.getChildFile ("loop.wav");
    writeLoop (original);
    juce::MemoryBlock originalBytes;
    ASSERT_TRUE (original.loadFileAsData (originalBytes));

    auto top = parvane::test::makeTopProcessor (rate, blockSize);
    auto& deck = *top->players[0];
    ASSERT_TRUE (loadInto (*top, deck, original));
    const auto before = copyOfClip (deck);

    stackLayer (*top, deck);
    ASSERT_EQ (deck.getStackLevel(), 0.0f);
    const auto stacked = copyOfClip (deck);
    ASSERT_EQ (stacked.getNumSamples(), before.getNumSamples());
    ASSERT_GT (largestDifference (stacked, before, 0, 20000), 0.05f);

    if (isDeckSavedFirst)
    {
        ASSERT_TRUE (deck.startWritingMedia());
        ASSERT_TRUE (parvane::test::pumpUntil (*top, [&] { return !deck.clip.isLoaderBusy(); }));
    }
    const auto state = parvane::test::stateOf (*top);
    const juce::File named (clipPathIn (state, 0));
    EXPECT_NE (named, original);
    EXPECT_TRUE (named.isAChildOf (userMediaFolder())) << named.getFullPathName();
    juce::MemoryBlock bytesAfter;
    ASSERT_TRUE (original.loadFileAsData (bytesAfter));
    EXPECT_TRUE (bytesAfter == originalBytes);

    // A clip shorter than a minute is normalised when it loads, and its last 10 ms are faded out
    // again: the layer comes back as the stacked audio at one gain.
    const auto audio = clipRestoredFrom (state, 0);
    ASSERT_EQ (audio.getNumSamples(), stacked.getNumSamples());
    const int end = audio.getNumSamples() - (int) (0.01 * rate);
    const float gain = audio.getMagnitude (0, 0, end) / stacked.getMagnitude (0, 0, end);
    auto scaled = stacked;
    scaled.applyGain (gain);
    EXPECT_LT (largestDifference (audio, scaled, 0, end), 1.0e-4f);
}

INSTANTIATE_TEST_SUITE_P (Saves, StackedLayerSave, ::testing::Values (false, true),
                          [] (const auto& info) { return info.param ? "ByTheDecksSaveThenTheHost" : "ByTheHost"; });

// ---- A deck's audio across rate changes, host saves and the unsaved mark --------------------------

namespace
{
// The Save panel's job for the processor's preset under that name in the user's pack (the header's
// for the top processor, a deck's own for a deck), started.
PresetSaveJob::Outcome startSave (InternalPlugin& processor, const juce::String& name)
{
    auto meta = processor.getPresetMeta().createCopy();
    meta.setProperty ("name", name, nullptr);
    meta.setProperty ("preset_name", name, nullptr);
    meta.setProperty ("pack", "User", nullptr);
    processor.adoptPresetMeta (meta);
    return PresetSaveJob::start (processor, name);
}

// The header's save of the top processor's session under that name, carried to its end.
bool saveHeader (ParvaneProcessor& top, const juce::String& name)
{
    if (startSave (top, name) == PresetSaveJob::Outcome::failed)
        return false;
    return parvane::test::pumpUntil (top, [&] { return PresetSaveJob::findFor (top) == nullptr; });
}

// What the header's box (or a deck's) and hasUnsavedChanges showed over a while: marked at every
// look, and at any.
struct MarkSeen
{
    bool always = true;
    bool ever = false;
};

// Runs the processor's messages and poller for that long, looking at its mark each time; halfway a
// press somewhere in a window, which may have edited anything, has the mark compare every part again.
MarkSeen watchMark (InternalPlugin& processor, const PresetsComboBox& box, int milliseconds)
{
    MarkSeen seen;
    bool hasPressed = false;
    const auto start = juce::Time::getMillisecondCounter();
    parvane::test::pumpUntil (processor,
                              [&]
                              {
                                  const auto now = juce::Time::getMillisecondCounter() - start;
                                  if (!hasPressed && now > (juce::uint32) milliseconds / 2)
                                  {
                                      SessionEdits::noteUnknown();
                                      hasPressed = true;
                                  }
                                  const bool isMarked = box.isModifiedText() && processor.hasUnsavedChanges();
                                  seen.always = seen.always && isMarked;
                                  seen.ever = seen.ever || box.isModifiedText() || processor.hasUnsavedChanges();
                                  return now > (juce::uint32) milliseconds;
                              });
    return seen;
}

bool staysMarked (InternalPlugin& processor, const PresetsComboBox& box, int milliseconds)
{
    return watchMark (processor, box, milliseconds).always;
}

// The clip path the top processor's preset of that name names for deck i.
juce::String presetClipPath (const juce::String& name, int deck)
{
    const auto preset =
        juce::parseXML (userPresetsFolder().getChildFile ("Parvane").getChildFile ("User").getChildFile (name + ".fx"));
    if (preset == nullptr)
        return "(no preset)";
    return juce::ValueTree::fromXml (*preset)
        .getChildWithName ("Parvane")
        .getChildWithName ("Parvane")
        .getChildWithName ("playerMidi" + juce::String (deck))
        .getChildWithName ("samplePlayer")["path"]
        .toString();
}
} // namespace

// A host (or the audio settings) preparing the processor at a new rate while a deck holds a layer
// stacked onto its file: the layer stays, converted to the new rate (the file is not read again over
// it), and still counts as unwritten; the host's next save writes it to a file of its own, which
// brings the layer back; the user's file is untouched throughout.
TEST_F (DeckTakeSave, ARateChangeKeepsALayerStackedOntoAFileAndItStaysUnwritten)
{
    const auto original = folder.getChildFile ("loop.wav");
    writeLoop (original);
    juce::MemoryBlock originalBytes;
    ASSERT_TRUE (original.loadFileAsData (originalBytes));

    auto top = parvane::test::makeTopProcessor (rate, blockSize);
    auto& deck = *top->players[0];
    ASSERT_TRUE (loadInto (*top, deck, original));
    stackLayer (*top, deck);
    const auto stacked = copyOfClip (deck);
    const float share = toneShare (stacked, 1000.0, rate, 0, (int) (0.4 * rate));
    ASSERT_GT (share, 0.05f);

    constexpr double newRate = 44100.0;
    top->releaseResources();
    top->prepareToPlay (newRate, blockSize);
    const int convertedLength = (int) std::ceil (newRate * stacked.getNumSamples() / rate);
    ASSERT_TRUE (parvane::test::pumpUntil (
        *top,
        [&] { return !deck.isLoading() && !deck.clip.isLoaderBusy() && deck.clip.getNumSamples() == convertedLength; }))
        << deck.clip.getNumSamples();
    const auto converted = copyOfClip (deck);
    EXPECT_NEAR (toneShare (converted, 1000.0, newRate, 0, (int) (0.4 * newRate)), share, 0.02f);
    EXPECT_TRUE (deck.hasUnwrittenRecording());
    // The navigator draws the deck's own overview of it (not the file's), and nothing was written.
    EXPECT_TRUE (deck.clip.isChangedSinceFile());
    EXPECT_TRUE (deck.clip.hasOverview());
    EXPECT_EQ (mediaFileCount (*shared), 0);
    const auto isOriginalUntouched = [&]
    {
        juce::MemoryBlock bytes;
        return original.loadFileAsData (bytes) && bytes == originalBytes;
    };
    EXPECT_TRUE (isOriginalUntouched());

    const auto state = parvane::test::stateOf (*top);
    const juce::File named (clipPathIn (state, 0));
    EXPECT_NE (named, original);
    EXPECT_TRUE (named.isAChildOf (userMediaFolder())) << named.getFullPathName();
    EXPECT_FALSE (deck.hasUnwrittenRecording());
    EXPECT_TRUE (isOriginalUntouched());
    EXPECT_EQ (mediaFileCount (*shared), 1);
    const auto restored = clipRestoredFrom (state, 0);
    ASSERT_GT (restored.getNumSamples(), 0);
    EXPECT_NEAR (toneShare (restored, 1000.0, rate, 0, (int) (0.4 * rate)), share, 0.02f);
}

// Host saves in a row while Stack is on and nothing new reaches the deck (its layers go on top,
// "Stack Decay" on, and its input is silent): the first save writes the take, the next writes no
// file and names the same one; a layer stacked then is written by the next save, once, to a new
// file; the files earlier states name stay.
TEST_F (DeckTakeSave, HostSavesWithStackOnWriteTheTakeOnlyWhenItChanged)
{
    auto top = parvane::test::makeTopProcessor (rate, blockSize);
    auto& deck = *top->players[0];
    giveTitle (deck, takeTitle);
    deck.clip.replaceAudio (makeTake (5.0));
    ASSERT_TRUE (settle (deck, [&] { return deck.clip.hasOverview(); }));
    deck.param (SamplePlayer::stackDecayIndex)->setPlainValue (1.0f);
    deck.setStacking (true, false);

    processBlocks (*top, 20, false);
    const juce::File first (clipPathIn (parvane::test::stateOf (*top), 0));
    ASSERT_TRUE (first.existsAsFile()) << first.getFullPathName();
    EXPECT_EQ (mediaFileCount (*shared), 1);

    processBlocks (*top, 20, false);
    const juce::File second (clipPathIn (parvane::test::stateOf (*top), 0));
    EXPECT_EQ (second, first);
    EXPECT_EQ (mediaFileCount (*shared), 1);

    processBlocks (*top, 41, true);
    processBlocks (*top, 4, false);
    const juce::File third (clipPathIn (parvane::test::stateOf (*top), 0));
    EXPECT_NE (third, first);
    EXPECT_TRUE (third.existsAsFile()) << third.getFullPathName();
    EXPECT_TRUE (first.existsAsFile());
    EXPECT_EQ (mediaFileCount (*shared), 2);

    processBlocks (*top, 20, false);
    EXPECT_EQ (juce::File (clipPathIn (parvane::test::stateOf (*top), 0)), third);
    EXPECT_EQ (mediaFileCount (*shared), 2);
}

namespace
{
// Records a take of 1 s on the deck, as the pad's record presses do, with a host's save while the take
// is recorded.
void recordTake (ParvaneProcessor& top, SamplePlayer& deck)
{
    deck.startRecording();
    processBlocks (top, 96, true);
    parvane::test::stateOf (top);
    deck.stopRecording();
    processBlocks (top, 1, false);
    ASSERT_TRUE (settle (deck, [&] { return deck.clip.getNumSamples() > 0 && !deck.isFinishingRecording(); }));
}

// A change of what a deck plays, made as the user makes it, and what the deck held before the
// session was saved; keepsAudio: the deck holds audio after the change.
struct DeckAudioEdit
{
    const char* name;
    std::function<void (ParvaneProcessor&, SamplePlayer&, const juce::File&)> before;
    bool keepsAudio;
    std::function<void (ParvaneProcessor&, SamplePlayer&)> make;
};

void PrintTo (const DeckAudioEdit& edit, std::ostream* os)
{
    *os << edit.name;
}

void loadLoop (ParvaneProcessor& top, SamplePlayer& deck, const juce::File& file)
{
    writeLoop (file);
    ASSERT_TRUE (loadInto (top, deck, file));
}

std::vector<DeckAudioEdit> deckAudioEdits()
{
    return {
        { "ALayerStackedOntoALoadedFile", loadLoop, true,
          [] (ParvaneProcessor& top, SamplePlayer& deck) { stackLayer (top, deck); } },
        // The deck held a take once (its settings for audio moved then), which a host's save wrote
        // before it was cleared.
        { "ATakeOnAnEmptyDeckWithAHostSaveWhileItIsRecorded",
          [] (ParvaneProcessor& top, SamplePlayer& deck, const juce::File&)
          {
              recordTake (top, deck);
              parvane::test::stateOf (top);
              deck.clearSample();
              const auto until = juce::Time::getMillisecondCounter() + 200;
              parvane::test::pumpUntil (top, [&] { return juce::Time::getMillisecondCounter() > until; });
          },
          true, recordTake },
        { "ClearingTheDeck", loadLoop, false, [] (ParvaneProcessor&, SamplePlayer& deck) { deck.clearSample(); } },
    };
}

class DeckAudioMark : public DeckTakeSave, public ::testing::WithParamInterface<DeckAudioEdit>
{
};
} // namespace

// The header's box after the session was saved as "Base": a change of what a deck plays marks it,
// a save the disk refuses leaves the mark, and the next save that writes that audio and names it
// (or names none for a cleared deck) clears it.
TEST_P (DeckAudioMark, MarksTheSessionUntilASaveNamesTheAudio)
{
    const auto& edit = GetParam();
    auto top = parvane::test::makeTopProcessor (rate, blockSize);
    auto& deck = *top->players[1];
    giveTitle (deck, takeTitle);
    edit.before (*top, deck, folder.getChildFile ("loop.wav"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE (saveHeader (*top, "Base"));
    PresetsComboBox box (top.get());
    ASSERT_TRUE (parvane::test::pumpUntil (*top, [&] { return !box.isModifiedText(); })) << box.getText();

    edit.make (*top, deck);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE (parvane::test::pumpUntil (*top, [&] { return box.isModifiedText(); })) << "no mark after the change";
    EXPECT_TRUE (top->hasUnsavedChanges());

    // A save the disk refuses (a regular file where the presets folder should be) names nothing:
    // the change is still unsaved, even once the mark has looked again.
    const auto presets = userPresetsFolder().getChildFile ("Parvane").getChildFile ("User");
    ASSERT_TRUE (presets.deleteRecursively());
    ASSERT_TRUE (presets.replaceWithText ("not a folder"));
    saveHeader (*top, "Base");
    const auto until = juce::Time::getMillisecondCounter() + 300;
    parvane::test::pumpUntil (*top, [&] { return juce::Time::getMillisecondCounter() > until; });
    EXPECT_TRUE (box.isModifiedText()) << "a refused save cleared the mark";
    EXPECT_TRUE (top->hasUnsavedChanges());
    ASSERT_TRUE (presets.deleteFile());

    ASSERT_TRUE (saveHeader (*top, "Base"));
    EXPECT_TRUE (parvane::test::pumpUntil (*top, [&] { return !box.isModifiedText(); }))
        << "the mark stayed after the save";
    const juce::File named (presetClipPath ("Base", 1));
    if (edit.keepsAudio)
    {
        EXPECT_TRUE (named.isAChildOf (userMediaFolder())) << named.getFullPathName();
        EXPECT_EQ (named, deck.clip.getFile());
    }
    else
    {
        EXPECT_EQ (presetClipPath ("Base", 1), "");
    }
}

INSTANTIATE_TEST_SUITE_P (Edits, DeckAudioMark, ::testing::ValuesIn (deckAudioEdits()),
                          [] (const auto& info) { return std::string (info.param.name); });

// A new processing rate reloads a deck's file and converts another deck's take, each the same audio
// as before: the session saved before stays unmarked.
TEST_F (DeckTakeSave, ARateChangeAloneLeavesTheSessionUnmarked)
{
    const auto original = folder.getChildFile ("loop.wav");
    writeLoop (original);
    auto top = parvane::test::makeTopProcessor (rate, blockSize);
    auto& loaded = *top->players[1];
    auto& recorded = *top->players[2];
    ASSERT_TRUE (loadInto (*top, loaded, original));
    giveTitle (recorded, takeTitle);
    recorded.clip.replaceAudio (makeTake (2.0));
    ASSERT_TRUE (settle (recorded, [&] { return recorded.clip.hasOverview(); }));
    ASSERT_TRUE (saveHeader (*top, "Base"));
    ASSERT_TRUE (recorded.clip.getFile().existsAsFile());
    const auto takeFile = recorded.clip.getFile();
    PresetsComboBox box (top.get());
    ASSERT_TRUE (parvane::test::pumpUntil (*top, [&] { return !box.isModifiedText(); })) << box.getText();

    top->releaseResources();
    top->prepareToPlay (44100.0, blockSize);
    ASSERT_TRUE (parvane::test::pumpUntil (*top,
                                           [&]
                                           {
                                               return !loaded.clip.isLoaderBusy() && !recorded.clip.isLoaderBusy() &&
                                                      loaded.clip.getNumSamples() == 88200 &&
                                                      recorded.clip.getNumSamples() == 88200;
                                           }));
    EXPECT_FALSE (watchMark (*top, box, 300).ever);
    EXPECT_EQ (recorded.clip.getFile(), takeFile);
}

// ---- Saves that leave a deck's audio out ----------------------------------------------------------

namespace
{
// Records a take on the deck for that many blocks of the 1 kHz tone, as the pad's record presses do,
// and waits until the deck holds it.
void recordFor (ParvaneProcessor& top, SamplePlayer& deck, int blocks)
{
    deck.startRecording();
    processBlocks (top, blocks, true);
    deck.stopRecording();
    processBlocks (top, 1, false);
    ASSERT_TRUE (settle (deck, [&] { return deck.clip.getNumSamples() > 0 && !deck.isFinishingRecording(); }));
}
} // namespace

// A take recorded on an instance that has neither loaded nor saved a session, before anything looked
// at the unsaved mark (no window was open): the first look finds the session marked.
TEST_F (DeckTakeSave, ATakeRecordedBeforeTheMarkFirstLooksMarksTheSession)
{
    auto top = parvane::test::makeTopProcessor (rate, blockSize);
    auto& deck = *top->players[2];
    recordFor (*top, deck, 96);
    if (HasFatalFailure())
        return;
    PresetsComboBox box (top.get());
    EXPECT_TRUE (staysMarked (*top, box, 500)) << box.getText();
}

// The header's save of a session that was never saved, pressed while deck 1 holds a take no file
// holds yet and deck 2 records: deck 2's take ends while deck 1's is being written (its folder's
// creation held open). The preset names deck 1's take, whole, and no file for deck 2; deck 2's take
// is a change that no save has named: the session stays marked (a press elsewhere changes nothing),
// until the next save names it.
TEST_F (DeckTakeSave, ATakeEndingWhileTheHeadersSaveWritesAnotherStaysMarkedUntilASaveNamesIt)
{
    auto top = parvane::test::makeTopProcessor (rate, blockSize);
    auto& first = *top->players[0];
    auto& second = *top->players[1];
    giveTitle (first, "First Take");
    giveTitle (second, "Second Take");
    first.clip.replaceAudio (makeTake (2.0));
    ASSERT_TRUE (settle (first, [&] { return first.clip.hasOverview() && !first.clip.isLoaderBusy(); }));
    const int firstLength = first.clip.getNumSamples();
    PresetsComboBox box (top.get());

    second.startRecording();
    processBlocks (*top, 96, true);
    ASSERT_TRUE (second.isRecording());
    {
        parvane::test::ScopedFolderMeeting writesHeld (userMediaFolder(), std::numeric_limits<int>::max(), 20000);
        ASSERT_EQ (startSave (*top, "Base"), PresetSaveJob::Outcome::goesOn);
        ASSERT_TRUE (first.clip.isLoaderBusy());

        second.stopRecording();
        processBlocks (*top, 1, false);
        ASSERT_TRUE (
            settle (second, [&] { return second.clip.getNumSamples() > 0 && !second.isFinishingRecording(); }));
        EXPECT_TRUE (first.clip.isLoaderBusy());
        writesHeld.release();
        ASSERT_TRUE (parvane::test::pumpUntil (*top, [&] { return PresetSaveJob::findFor (*top) == nullptr; }));
    }

    const juce::File firstNamed (presetClipPath ("Base", 0));
    EXPECT_TRUE (firstNamed.isAChildOf (userMediaFolder())) << firstNamed.getFullPathName();
    EXPECT_EQ (lengthOfFile (firstNamed), firstLength);
    EXPECT_EQ (presetClipPath ("Base", 1), "");
    EXPECT_TRUE (second.hasUnwrittenRecording());
    EXPECT_TRUE (staysMarked (*top, box, 1000)) << box.getText();

    ASSERT_TRUE (saveHeader (*top, "Base"));
    const juce::File secondNamed (presetClipPath ("Base", 1));
    EXPECT_TRUE (secondNamed.isAChildOf (userMediaFolder())) << secondNamed.getFullPathName();
    EXPECT_EQ (lengthOfFile (secondNamed), second.clip.getNumSamples());
    EXPECT_TRUE (parvane::test::pumpUntil (*top, [&] { return !box.isModifiedText() && !top->hasUnsavedChanges(); }))
        << box.getText();
}

// A host's save of a session never saved, taken while a deck converts its two-minute take for the
// processing rate the host has just set: the state names no file for the deck (nothing is written
// while the take is converted), so the session stays marked, while the take is converted and after;
// once the take is at the new rate, the next host save names it, whole, and the mark clears.
TEST_F (DeckTakeSave, AHostSaveWhileATakeIsConvertedForANewRateLeavesItMarkedUntilASaveNamesIt)
{
    auto top = parvane::test::makeTopProcessor (rate, blockSize);
    auto& deck = *top->players[0];
    giveTitle (deck, takeTitle);
    PresetsComboBox box (top.get());
    deck.clip.replaceAudio (makeTake (120.0));
    ASSERT_TRUE (parvane::test::pumpUntil (*top, [&] { return box.isModifiedText() && !deck.clip.isLoaderBusy(); }))
        << box.getText();

    constexpr double newRate = 44100.0;
    top->releaseResources();
    top->prepareToPlay (newRate, blockSize);
    ASSERT_TRUE (deck.clip.isLoading());
    const auto during = parvane::test::stateOf (*top);
    EXPECT_EQ (clipPathIn (during, 0), "");
    EXPECT_EQ (mediaFileCount (*shared), 0);
    EXPECT_TRUE (staysMarked (*top, box, 500)) << box.getText();
    ASSERT_TRUE (parvane::test::pumpUntil (*top, [&] { return !deck.isLoading() && !deck.clip.isLoaderBusy(); }));
    EXPECT_TRUE (staysMarked (*top, box, 1000)) << box.getText();

    const auto after = parvane::test::stateOf (*top);
    const juce::File named (clipPathIn (after, 0));
    EXPECT_TRUE (named.isAChildOf (userMediaFolder())) << named.getFullPathName();
    EXPECT_EQ (lengthOfFile (named), deck.clip.getNumSamples());
    EXPECT_TRUE (parvane::test::pumpUntil (*top, [&] { return !box.isModifiedText() && !top->hasUnsavedChanges(); }))
        << box.getText();
}

namespace
{
// A host's save of the top processor's state, taken on the message thread or on a thread of the
// host's own (the message loop runs meanwhile, as a host's does).
class HostSaveOfATakeItCannotWrite : public DeckTakeSave, public ::testing::WithParamInterface<bool>
{
protected:
    juce::MemoryBlock hostSave (ParvaneProcessor& top)
    {
        if (!GetParam())
            return parvane::test::stateOf (top);
        juce::MemoryBlock state;
        std::atomic<bool> done{ false };
        std::thread host (
            [&]
            {
                top.getStateInformation (state);
                done.store (true);
            });
        parvane::test::pumpUntil (top, [&] { return done.load(); });
        host.join();
        return state;
    }
};

bool hasNotice (const juce::String& part)
{
    return ToastMessage::getRecentTexts().joinIntoString ("|").contains (part);
}
} // namespace

// A session never saved whose deck 1 holds a 1.5 s take, saved by the host while a regular file
// stands where the take's folder must go (as a full or read-only disk refuses it): the host gets the
// state naming no file for the deck; a notice names the deck and why its take is not in the save;
// the session stays marked. Once the folder can be made, the next host save names the take, whole,
// the mark clears, and the project reopened from that state plays the take, unmarked.
TEST_P (HostSaveOfATakeItCannotWrite, SaysSoKeepsTheMarkAndTheNextSaveNamesTheTake)
{
    auto top = parvane::test::makeTopProcessor (rate, blockSize);
    auto& deck = *top->players[0];
    PresetsComboBox box (top.get());
    recordFor (*top, deck, 144);
    if (HasFatalFailure())
        return;
    const int length = deck.clip.getNumSamples();
    ASSERT_TRUE (parvane::test::pumpUntil (*top, [&] { return box.isModifiedText(); })) << box.getText();

    const auto blocked = userMediaFolder().getChildFile (juce::String (shared->getUserId())).getChildFile ("User");
    ASSERT_TRUE (blocked.getParentDirectory().createDirectory());
    ASSERT_TRUE (blocked.replaceWithText ("not a folder"));
    ToastMessage::clearRecentTexts();

    const auto refused = hostSave (*top);
    EXPECT_EQ (clipPathIn (refused, 0), "");
    EXPECT_TRUE (parvane::test::pumpUntil (*top, [] { return hasNotice ("Sampler 1"); }))
        << ToastMessage::getRecentTexts().joinIntoString ("|");
    EXPECT_TRUE (hasNotice ("Cannot create the folder")) << ToastMessage::getRecentTexts().joinIntoString ("|");
    EXPECT_TRUE (staysMarked (*top, box, 1000)) << box.getText();

    ASSERT_TRUE (blocked.deleteFile());
    const auto saved = hostSave (*top);
    const juce::File named (clipPathIn (saved, 0));
    EXPECT_TRUE (named.isAChildOf (userMediaFolder())) << named.getFullPathName();
    EXPECT_EQ (lengthOfFile (named), length);
    EXPECT_TRUE (parvane::test::pumpUntil (*top, [&] { return !box.isModifiedText() && !top->hasUnsavedChanges(); }))
        << box.getText();

    // The project reopened: a new instance given that state plays the whole take, unmarked.
    auto reopened = parvane::test::makeTopProcessor (rate, blockSize);
    reopened->setStateInformation (saved.getData(), (int) saved.getSize());
    auto& reopenedDeck = *reopened->players[0];
    PresetsComboBox reopenedBox (reopened.get());
    EXPECT_TRUE (parvane::test::pumpUntil (*reopened,
                                           [&]
                                           {
                                               return !reopened->isSessionLoadOutstanding() &&
                                                      !reopenedDeck.clip.isLoaderBusy() &&
                                                      reopenedDeck.clip.getNumSamples() == length;
                                           }))
        << reopenedDeck.clip.getNumSamples();
    EXPECT_FALSE (watchMark (*reopened, reopenedBox, 300).ever) << reopenedBox.getText();
}

INSTANTIATE_TEST_SUITE_P (Threads, HostSaveOfATakeItCannotWrite, ::testing::Values (false, true),
                          [] (const auto& info) { return info.param ? "OnAHostThread" : "OnTheMessageThread"; });

namespace
{
// The clip path a deck's own preset of that name, saved in the user's pack, names ("(no preset)"
// when there is none).
juce::String deckPresetClipPath (const juce::String& name)
{
    const auto preset = juce::parseXML (
        userPresetsFolder().getChildFile ("Sample Player").getChildFile ("User").getChildFile (name + ".fx"));
    if (preset == nullptr)
        return "(no preset)";
    return juce::ValueTree::fromXml (*preset)
        .getChildWithName ("SamplePlayer")
        .getChildWithName ("samplePlayer")["path"]
        .toString();
}
} // namespace

// A deck's own save (its Save panel) of a take no file holds, with a layer stacked while the take is
// written (its folder's creation held open): the deck's preset names the take as it was when the
// write began; the layer is in no file, so the deck's own box stays marked until its next save names
// it.
TEST_F (DeckTakeSave, ALayerStackedWhileADecksOwnSaveWritesItsTakeStaysMarkedUntilTheNextSave)
{
    auto top = parvane::test::makeTopProcessor (rate, blockSize);
    auto& deck = *top->players[1];
    giveTitle (deck, takeTitle);
    deck.clip.replaceAudio (makeTake (2.0));
    ASSERT_TRUE (settle (deck, [&] { return deck.clip.hasOverview() && !deck.clip.isLoaderBusy(); }));
    PresetsComboBox box (&deck);
    {
        parvane::test::ScopedFolderMeeting writesHeld (userMediaFolder(), std::numeric_limits<int>::max(), 20000);
        ASSERT_EQ (startSave (deck, "Deck Take"), PresetSaveJob::Outcome::goesOn);
        ASSERT_TRUE (deck.clip.isLoaderBusy());
        stackLayer (*top, deck);
        EXPECT_TRUE (deck.clip.isLoaderBusy());
        writesHeld.release();
        ASSERT_TRUE (parvane::test::pumpUntil (*top, [&] { return PresetSaveJob::findFor (deck) == nullptr; }));
    }

    const juce::File first (deckPresetClipPath ("Deck Take"));
    EXPECT_TRUE (first.isAChildOf (userMediaFolder())) << first.getFullPathName();
    EXPECT_TRUE (deck.clip.isChangedSinceFile());
    EXPECT_TRUE (staysMarked (deck, box, 1000)) << box.getText();

    ASSERT_EQ (startSave (deck, "Deck Take"), PresetSaveJob::Outcome::goesOn);
    ASSERT_TRUE (parvane::test::pumpUntil (*top, [&] { return PresetSaveJob::findFor (deck) == nullptr; }));
    const juce::File second (deckPresetClipPath ("Deck Take"));
    EXPECT_NE (second, first);
    EXPECT_TRUE (second.isAChildOf (userMediaFolder())) << second.getFullPathName();
    EXPECT_TRUE (parvane::test::pumpUntil (*top, [&] { return !box.isModifiedText() && !deck.hasUnsavedChanges(); }))
        << box.getText();
}
