// A deck asks the store for a preset that is not on disk, and it arrives a while later. By then the
// host may have handed over the project or the user picked a session preset (either restores every
// deck), or the user may have picked another preset for the deck, or put audio on it: what the deck
// holds then stays, and nothing is left waiting. The same holds for the top processor's first-run
// "Default", which would replace every deck. A deck that still waits loads it (moved controls and a
// host's automation do not end a wait, nor does a pick of the preset the top processor holds
// already), and a preset fetched for the deck without its asking (a store link dropped on its
// waveform or its pad) loads when it arrives.

#include "engine/SamplePlayer.h"

#include "base/SharedFolders.h"
#include "base/ToastMessage.h"
#include "content/DownloadLocations.h"
#include "content/LoopbackContentService.h"
#include "editor/SamplerPad.h"
#include "editor/WaveformViewer.h"
#include "engine/ParvaneProcessor.h"
#include "support/FinishedDownload.h"
#include "support/ScopedSharedRate.h"
#include "support/StateTestProcessor.h"
#include "support/TestEnvironment.h"
#include "support/TopProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

constexpr float storeVolume = 0.12f;
constexpr float projectVolume = 0.73f;
constexpr float pickedVolume = 0.41f;
constexpr float volumeTolerance = 1.0e-4f;
// The crossfader of the store's session presets, and where the user or the host moves it meanwhile.
constexpr float storeCrossfade = 0.9f;
constexpr float movedCrossfade = 0.2f;

const juce::String deckProduct ("Sample Player");

// Every test names its presets apart: the deck's presets folder is one for the whole run.
juce::String uniquePresetName (const juce::String& stem)
{
    static int counter = 0;
    return stem + " " + juce::String (++counter);
}

// A preset as its processor writes one.
juce::String presetText (InternalPlugin& author, const juce::String& name, const juce::String& pack)
{
    juce::ValueTree preset ("Preset");
    preset.setProperty ("product_name", author.getName(), nullptr)
        .setProperty ("name", name, nullptr)
        .setProperty ("preset_name", name, nullptr)
        .setProperty ("pack", pack, nullptr)
        .setProperty ("product_version", "9.16", nullptr);
    author.fillStateTree (preset);
    return preset.createXml()->toString();
}

// A deck's preset: its session with the strip's volume moved.
juce::String deckPresetText (const juce::String& name, float volume, const juce::String& pack)
{
    SamplePlayer author;
    author.prepareToPlay (rate, blockSize);
    author.outNode.volume->setNormalisedValue (volume, false, 0.0);
    return presetText (author, name, pack);
}

// When the store's preset arrives, against the moment something else takes its place.
enum class Arrival
{
    atOnce,     // finished before the change, handled right after it
    afterADelay // finishes once the change has been applied
};

// What takes the place of the preset asked for.
enum class TakenBy
{
    hostState,     // the host hands the top processor the project, which restores every deck
    sessionPreset, // the user picks a preset of the whole session (the project's), which does too
    pickedPreset   // the user picks a preset on disk for the deck
};

struct DeckChange
{
    const char* name;
    TakenBy takenBy;
    Arrival arrival;
};

void PrintTo (const DeckChange& c, std::ostream* os)
{
    *os << c.name;
}

class DeckPendingPreset : public LoopbackContentService
{
protected:
    void SetUp() override
    {
        LoopbackContentService::SetUp();
        InternalPlugin::clearLastRequestedPreset();
        serveStorePreset ("Core");
        top = parvane::test::makeTopProcessor (rate, blockSize);
        deck = top->players[0];
    }

    void TearDown() override
    {
        for (const auto& file :
             { filed(), picked(), dropped(), session(), filedForTop ("Default"), filedForTop (storeSessionName) })
            file.deleteFile();
        clipFolder.deleteRecursively();
        top.reset();
        LoopbackContentService::TearDown();
    }

    // The store's preset, naming the pack given (none when empty).
    void serveStorePreset (const juce::String& pack)
    {
        const auto text = deckPresetText (storeName, storeVolume, pack);
        serveFile ("presets/download_preset/", juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        downloadBytes = (int) text.getNumBytesAsUTF8();
    }

    // A session preset of the top processor's from the store ("Default" among them): the crossfader
    // and the first deck's volume moved.
    void serveStoreSession (const juce::String& name)
    {
        auto author = parvane::test::makeTopProcessor (rate, blockSize);
        author->getParam (ParvaneProcessor::crossfadeIndex)->setNormalisedValue (storeCrossfade, false, 0.0);
        author->players[0]->outNode.volume->setNormalisedValue (storeVolume, false, 0.0);
        const auto text = presetText (*author, name, "Core");
        serveFile ("presets/download_preset/", juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        downloadBytes = (int) text.getNumBytesAsUTF8();
    }

    // The download takes about that many seconds from now on.
    void paceDownloads (int seconds = 2) { setHostileMode ("download_rate", juce::String (downloadBytes / seconds)); }

    // Where the store's preset is filed (the pack it names), where the picked one lies, and where a
    // store link to the preset dropped on the deck lands.
    juce::File filed() const { return presetsFolder().getChildFile ("Core").getChildFile (storeName + ".fx"); }
    juce::File picked() const { return presetsFolder().getChildFile ("User").getChildFile (pickedName + ".fx"); }
    juce::File dropped() const { return presetsFolder().getChildFile (storeName + ".fx"); }
    static juce::File presetsFolder() { return userPresetsFolder().getChildFile (deckProduct); }
    // Where a session preset of the top processor's from the store is filed.
    juce::File filedForTop (const juce::String& name) const
    {
        return userPresetsFolder().getChildFile (top->getName()).getChildFile ("Core").getChildFile (name + ".fx");
    }
    // Where the session preset lies.
    juce::File session() const
    {
        return userPresetsFolder()
            .getChildFile (top->getName())
            .getChildFile ("User")
            .getChildFile (sessionName + ".fx");
    }

    void poll()
    {
        top->dispatchAudioRequests();
        deck->dispatchAudioRequests();
        deck->dispatchPendingWork();
    }

    // Blocks of the top processor whose host input carries a 1 kHz tone at 0.25 on its first two
    // channels (what a take records and a layer stacks), each followed by a poll.
    void play (int blocks)
    {
        juce::AudioBuffer<float> block (4, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            block.clear();
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (c, i,
                                     0.25f * std::sin (juce::MathConstants<float>::twoPi * 1000.0f *
                                                       (float) (playedSamples + i) / (float) rate));
            playedSamples += blockSize;
            top->processBlock (block, midi);
            poll();
        }
    }

    // A second of audio in a WAV file of its own.
    juce::File writeClip()
    {
        const auto file = clipFolder.getNonexistentChildFile ("clip", ".wav", false);
        file.getParentDirectory().createDirectory();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (file), rate, 2, 16, {}, 0));
        if (writer != nullptr)
        {
            juce::AudioBuffer<float> audio (2, (int) rate);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < audio.getNumSamples(); ++i)
                    audio.setSample (c, i, 0.25f * (float) std::sin (0.05 * i));
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }
        return file;
    }

    // The deck loads a clip as a drop or the load menu does, and holds it.
    bool loadClip()
    {
        const auto file = writeClip();
        deck->loadMediaFile (file);
        return runUntil (
            [&]
            {
                play (1);
                return deck->clip.getFile() == file && deck->clip.getNumSamples() > 0 && !deck->isBusy() &&
                       !deck->clip.isLoaderBusy();
            },
            10000);
    }

    // The deck records a take of about 1.2 s as the pad's record presses do, and holds it.
    bool recordTake()
    {
        deck->startRecording();
        play ((int) (1.2 * rate / blockSize));
        deck->stopRecording();
        return runUntil (
            [&]
            {
                play (1);
                return deck->clip.getNumSamples() > 0 && !deck->isFinishingRecording() && !deck->isBusy();
            },
            10000);
    }

    // Stack pressed on and off as a user does: half a second of the tone layered onto the deck's clip.
    void stackLayer()
    {
        deck->param (SamplePlayer::stackDecayIndex)->setPlainValue (1.0f);
        deck->setStacking (true, false);
        play ((int) (0.5 * rate / blockSize));
        deck->setStacking (false, false);
        play (8);
    }

    // The download lies where it ends up (filed into its pack unless told) and has been handled, and
    // both processors have been idle for a while since: each idle poll is where a late load would
    // start.
    void settle (const juce::File& arrived = {})
    {
        const auto where = arrived == juce::File() ? filed() : arrived;
        int idlePolls = 0;
        ASSERT_TRUE (runUntil (
            [&]
            {
                poll();
                if (!where.existsAsFile() || parvane::test::hasFinishedDownload (*deck) || deck->isBusy() ||
                    top->isBusy())
                    return false;
                return ++idlePolls >= 10;
            },
            15000));
    }

    bool holds (float volume)
    {
        return runUntil (
            [&]
            {
                poll();
                return std::abs (deck->outNode.volume->getValue() - volume) < volumeTolerance && !deck->isBusy() &&
                       !top->isBusy();
            },
            10000);
    }

    parvane::test::ScopedSharedRate sharedRate{ rate, blockSize };
    const juce::File clipFolder = parvane::test::scratchDirectory().getNonexistentChildFile ("deck-pending", "", false);
    juce::int64 playedSamples = 0;
    const juce::String storeName = uniquePresetName ("Store Groove");
    const juce::String pickedName = uniquePresetName ("Warm Keys");
    const juce::String sessionName = uniquePresetName ("Friday Set");
    const juce::String storeSessionName = uniquePresetName ("Store Set");
    int downloadBytes = 0;
    std::unique_ptr<ParvaneProcessor> top;
    SamplePlayer* deck = nullptr;
};

class ChangesBeforeADecksPresetArrives : public DeckPendingPreset, public ::testing::WithParamInterface<DeckChange>
{
};

TEST_P (ChangesBeforeADecksPresetArrives, AreKeptAndNothingIsPendingAfterwards)
{
    const auto& c = GetParam();
    // The project, as the host's state and as a session preset: the first deck's volume moved.
    juce::MemoryBlock state;
    {
        auto author = parvane::test::makeTopProcessor (rate, blockSize);
        author->players[0]->outNode.volume->setNormalisedValue (projectVolume, false, 0.0);
        state = parvane::test::stateOf (*author);
        ASSERT_TRUE (session().getParentDirectory().createDirectory());
        ASSERT_TRUE (session().replaceWithText (presetText (*author, sessionName, "User")));
    }
    ASSERT_TRUE (picked().getParentDirectory().createDirectory());
    ASSERT_TRUE (picked().replaceWithText (deckPresetText (pickedName, pickedVolume, "User")));
    if (c.arrival == Arrival::afterADelay)
        paceDownloads();

    deck->loadPresetByName (storeName, false);
    ASSERT_EQ (deck->pendingPresetName.get(), storeName);
    ASSERT_EQ (InternalPlugin::getLastRequestedPreset(), storeName);
    if (c.arrival == Arrival::atOnce)
        ASSERT_TRUE (parvane::test::downloadFinishes (*deck));

    float expectedVolume = projectVolume;
    juce::String expectedName;
    switch (c.takenBy)
    {
        case TakenBy::hostState:
            top->setStateInformation (state.getData(), (int) state.getSize());
            break;
        case TakenBy::sessionPreset:
            top->loadPresetByName (sessionName, false);
            break;
        case TakenBy::pickedPreset:
            deck->loadPresetByName (pickedName, false);
            expectedVolume = pickedVolume;
            expectedName = pickedName;
            break;
    }

    if (c.arrival == Arrival::afterADelay)
    {
        // The change has been applied, and the download is still on its way.
        ASSERT_TRUE (holds (expectedVolume));
        ASSERT_FALSE (parvane::test::hasFinishedDownload (*deck));
        ASSERT_TRUE (deck->apiAdaptor->isDownloading ({}));
    }

    ASSERT_NO_FATAL_FAILURE (settle());

    EXPECT_NEAR (deck->outNode.volume->getValue(), expectedVolume, volumeTolerance);
    EXPECT_EQ (deck->getPresetName(), expectedName);
    EXPECT_EQ (deck->pendingPresetName.get(), juce::String());
    EXPECT_EQ (requestsTo ("presets/download_preset/").size(), 1);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, ChangesBeforeADecksPresetArrives,
    ::testing::Values (DeckChange{ "HostStateAtOnce", TakenBy::hostState, Arrival::atOnce },
                       DeckChange{ "HostStateAfterADelay", TakenBy::hostState, Arrival::afterADelay },
                       DeckChange{ "SessionPresetAtOnce", TakenBy::sessionPreset, Arrival::atOnce },
                       DeckChange{ "SessionPresetAfterADelay", TakenBy::sessionPreset, Arrival::afterADelay },
                       DeckChange{ "PickedPresetAtOnce", TakenBy::pickedPreset, Arrival::atOnce },
                       DeckChange{ "PickedPresetAfterADelay", TakenBy::pickedPreset, Arrival::afterADelay }),
    [] (const auto& info) { return std::string (info.param.name); });

// A deck that still waits for the preset loads it when it arrives, once.
TEST_F (DeckPendingPreset, ADeckThatStillWaitsLoadsThePresetWhenItArrives)
{
    deck->loadPresetByName (storeName, false);

    EXPECT_TRUE (holds (storeVolume));
    ASSERT_NO_FATAL_FAILURE (settle());
    EXPECT_EQ (deck->getPresetName(), storeName);
    EXPECT_NEAR (deck->outNode.volume->getValue(), storeVolume, volumeTolerance);
    EXPECT_EQ (deck->pendingPresetName.get(), juce::String());
    EXPECT_EQ (requestsTo ("presets/download_preset/").size(), 1);
}

// Where a store link to a preset is dropped on the deck, and the pack its file names.
enum class DropTarget
{
    waveform,
    pad
};

struct LinkDrop
{
    const char* name;
    DropTarget target;
    const char* pack; // empty: the preset names none and stays where it was fetched
};

void PrintTo (const LinkDrop& d, std::ostream* os)
{
    *os << d.name;
}

class PresetLinksDroppedOnADeck : public DeckPendingPreset, public ::testing::WithParamInterface<LinkDrop>
{
};

// The deck's client fetches the link into its mirror without the deck waiting for a preset: the
// preset loads when it arrives, from wherever the arrival filed it, and is asked for once.
TEST_P (PresetLinksDroppedOnADeck, LoadWhenTheyArrive)
{
    const auto& d = GetParam();
    const juce::String pack (d.pack);
    serveStorePreset (pack);
    const auto link = juce::URL (baseAddress() + "presets/download_preset/")
                          .withParameter ("product_name", deckProduct)
                          .withParameter ("preset_name", storeName);
    ASSERT_EQ (urlToLocalFile (link), dropped().getFullPathName());

    const juce::DragAndDropTarget::SourceDetails details (juce::var (link.toString (true)), nullptr, {});
    if (d.target == DropTarget::waveform)
    {
        WaveformViewer viewer (deck);
        viewer.itemDropped (details);
    }
    else
    {
        SamplerPad pad (deck);
        pad.itemDropped (details);
    }
    ASSERT_TRUE (deck->apiAdaptor->isDownloading ({}) || parvane::test::hasFinishedDownload (*deck));

    EXPECT_TRUE (holds (storeVolume));
    ASSERT_NO_FATAL_FAILURE (settle (pack.isEmpty() ? dropped() : filed()));
    EXPECT_EQ (deck->getPresetName(), storeName);
    EXPECT_NEAR (deck->outNode.volume->getValue(), storeVolume, volumeTolerance);
    EXPECT_EQ (deck->pendingPresetName.get(), juce::String());
    EXPECT_EQ (requestsTo ("presets/download_preset/").size(), 1);
}

INSTANTIATE_TEST_SUITE_P (Drops, PresetLinksDroppedOnADeck,
                          ::testing::Values (LinkDrop{ "OnTheWaveform", DropTarget::waveform, "Core" },
                                             LinkDrop{ "OnThePad", DropTarget::pad, "Core" },
                                             LinkDrop{ "OnTheWaveformNamingNoPack", DropTarget::waveform, "" }),
                          [] (const auto& info) { return std::string (info.param.name); });

// Whose wait the user acts during: the top processor's for the store's "Default" of a first run (a
// fresh instance, its editor open, playing) or for a session preset the user picked from the store,
// or the first deck's for a preset it asked the store for.
enum class Waiting
{
    topsDefault,
    topsPreset,
    decksPreset
};

// What happens to the first deck (or the top processor) while the preset is on its way.
enum class Meanwhile
{
    nothing,
    hostAutomation,     // the host moves the crossfader, as its automation does, before a block
    controlMovedByHand, // a control moved with the mouse: a gesture around the move
    clipLoaded,         // a WAV loaded as a drop or the load menu does
    takeRecorded,       // a take recorded as the pad's record presses do
    layerStacked        // a layer stacked onto the clip the deck held when it asked
};

struct WorkCase
{
    const char* name;
    Waiting waiting;
    Meanwhile meanwhile;
    // The preset loads when it arrives; else what the user did stays.
    bool loads;
};

void PrintTo (const WorkCase& c, std::ostream* os)
{
    *os << c.name;
}

class WhileAPresetIsOnItsWay : public DeckPendingPreset, public ::testing::WithParamInterface<WorkCase>
{
};

// Audio the user puts on a deck while a preset that would replace it comes from the store ends the
// wait: the deck keeps it, and a preset the user asked for says why it did not load. Controls moved
// meanwhile, by the user's hand or the host's automation, end no wait: the preset sets them when it
// arrives, as it would have at once.
TEST_P (WhileAPresetIsOnItsWay, LoadsUnlessTheUserPutAudioOnTheDeck)
{
    const auto& c = GetParam();
    const bool isDefault = c.waiting == Waiting::topsDefault;
    const bool isTops = c.waiting != Waiting::decksPreset;
    const auto waitedFor = isDefault ? juce::String ("Default") : isTops ? storeSessionName : storeName;
    auto& waiting = isTops ? static_cast<InternalPlugin&> (*top) : static_cast<InternalPlugin&> (*deck);
    ToastMessage::clearRecentTexts();
    std::unique_ptr<juce::AudioProcessorEditor> editor (top->createEditor());
    ASSERT_NE (editor, nullptr);
    // An instance waiting for a preset the user picked was handed its project: no first-run
    // "Default" of its own.
    if (!isDefault)
        top->presetRequested = true;

    if (c.meanwhile == Meanwhile::layerStacked)
        ASSERT_TRUE (loadClip());
    if (isTops)
        serveStoreSession (waitedFor);
    paceDownloads (3);
    if (isDefault)
    {
        // The first block's poll asks the store for "Default".
        ASSERT_TRUE (runUntil (
            [&]
            {
                play (1);
                return top->presetRequested.load();
            }));
    }
    else
    {
        waiting.loadPresetByName (waitedFor, false);
    }
    ASSERT_EQ (waiting.pendingPresetName.get(), waitedFor);

    auto* crossfade = top->getParam (ParvaneProcessor::crossfadeIndex);
    switch (c.meanwhile)
    {
        case Meanwhile::nothing:
            play (20);
            break;
        case Meanwhile::hostAutomation:
            // As JUCE's VST3 wrapper applies a host's automation before a block.
            top->getParameters()[ParvaneProcessor::crossfadeIndex]->setValue (movedCrossfade);
            top->getParameters()[ParvaneProcessor::crossfadeIndex]->sendValueChangedMessageToListeners (movedCrossfade);
            play (20);
            break;
        case Meanwhile::controlMovedByHand:
        {
            auto* moved = isTops ? crossfade : deck->outNode.volume.get();
            moved->beginGesture();
            moved->setNormalisedValue (movedCrossfade, true, 0.0);
            moved->endGesture();
            play (20);
            break;
        }
        case Meanwhile::clipLoaded:
            ASSERT_TRUE (loadClip());
            break;
        case Meanwhile::takeRecorded:
            ASSERT_TRUE (recordTake());
            break;
        case Meanwhile::layerStacked:
            stackLayer();
            break;
    }
    // All of it while the preset was still on its way.
    ASSERT_FALSE (parvane::test::hasFinishedDownload (*deck) || parvane::test::hasFinishedDownload (*top));
    const int heldSamples = deck->clip.getNumSamples();

    const auto arrived = isTops ? filedForTop (waitedFor) : filed();
    int idlePolls = 0;
    ASSERT_TRUE (runUntil (
        [&]
        {
            play (1);
            if (!arrived.existsAsFile() || parvane::test::hasFinishedDownload (*deck) ||
                parvane::test::hasFinishedDownload (*top) || deck->isBusy() || top->isBusy())
                return false;
            return ++idlePolls >= 10;
        },
        15000));

    EXPECT_EQ (waiting.pendingPresetName.get(), juce::String());
    EXPECT_EQ (requestsTo ("presets/download_preset/").size(), 1);
    if (c.loads)
    {
        EXPECT_EQ (waiting.getPresetName(), waitedFor);
        EXPECT_NEAR (deck->outNode.volume->getValue(), storeVolume, volumeTolerance);
        if (isTops)
            EXPECT_NEAR (crossfade->getNormalisedValue(), storeCrossfade, volumeTolerance);
    }
    else
    {
        EXPECT_NE (waiting.getPresetName(), waitedFor);
        EXPECT_GT (heldSamples, 0);
        EXPECT_EQ (deck->clip.getNumSamples(), heldSamples);
        EXPECT_NE (deck->outNode.volume->getValue(), storeVolume);
        if (isTops)
            EXPECT_NE (crossfade->getNormalisedValue(), storeCrossfade);
    }
    // A preset the user asked for and did not get is told of; the first run's "Default" is not.
    const bool isToldOf = ToastMessage::getRecentTexts().joinIntoString ("\n").contains (waitedFor);
    EXPECT_EQ (isToldOf, !c.loads && !isDefault);

    editor.reset();
}

INSTANTIATE_TEST_SUITE_P (
    Cases, WhileAPresetIsOnItsWay,
    ::testing::Values (
        WorkCase{ "TheDefaultOfAnUntouchedInstance", Waiting::topsDefault, Meanwhile::nothing, true },
        WorkCase{ "TheDefaultWithTheHostsAutomation", Waiting::topsDefault, Meanwhile::hostAutomation, true },
        WorkCase{ "TheDefaultWithAControlMovedByHand", Waiting::topsDefault, Meanwhile::controlMovedByHand, true },
        WorkCase{ "TheDefaultWithAClipLoadedOnADeck", Waiting::topsDefault, Meanwhile::clipLoaded, false },
        WorkCase{ "TheDefaultWithATakeRecordedOnADeck", Waiting::topsDefault, Meanwhile::takeRecorded, false },
        WorkCase{ "ASessionPresetWithAControlMovedByHand", Waiting::topsPreset, Meanwhile::controlMovedByHand, true },
        WorkCase{ "ASessionPresetWithAClipLoadedOnADeck", Waiting::topsPreset, Meanwhile::clipLoaded, false },
        WorkCase{ "ADecksPresetWithAControlMovedByHand", Waiting::decksPreset, Meanwhile::controlMovedByHand, true },
        WorkCase{ "ADecksPresetWithAClipLoaded", Waiting::decksPreset, Meanwhile::clipLoaded, false },
        WorkCase{ "ADecksPresetWithATakeRecorded", Waiting::decksPreset, Meanwhile::takeRecorded, false },
        WorkCase{ "ADecksPresetWithALayerStacked", Waiting::decksPreset, Meanwhile::layerStacked, false }),
    [] (const auto& info) { return std::string (info.param.name); });

// How the top processor is asked again for the session preset it holds: by name (a quick-launch
// slot, the browser), or by its place in the list (the header's preset box).
enum class Repick
{
    byName,
    byIndex
};

struct RepickCase
{
    const char* name;
    Repick how;
};

void PrintTo (const RepickCase& c, std::ostream* os)
{
    *os << c.name;
}

class RepicksOfTheHeldSessionPreset : public DeckPendingPreset, public ::testing::WithParamInterface<RepickCase>
{
};

// A load that changes nothing ends no wait: the deck's preset loads when it arrives.
TEST_P (RepicksOfTheHeldSessionPreset, LeaveADecksWaitAlone)
{
    {
        auto author = parvane::test::makeTopProcessor (rate, blockSize);
        author->players[0]->outNode.volume->setNormalisedValue (projectVolume, false, 0.0);
        ASSERT_TRUE (session().getParentDirectory().createDirectory());
        ASSERT_TRUE (session().replaceWithText (presetText (*author, sessionName, "User")));
    }
    top->loadPresetByName (sessionName, false);
    ASSERT_TRUE (holds (projectVolume));
    ASSERT_EQ (top->getPresetName(), sessionName);

    paceDownloads();
    deck->loadPresetByName (storeName, false);
    ASSERT_EQ (deck->pendingPresetName.get(), storeName);
    if (GetParam().how == Repick::byName)
    {
        top->loadPresetByName (sessionName, false);
    }
    else
    {
        top->addPresetFromFile (session());
        const int index = top->getPresetNames().indexOf (sessionName);
        ASSERT_GE (index, 0);
        top->loadPresetAtIndex (index);
    }
    ASSERT_FALSE (parvane::test::hasFinishedDownload (*deck));

    EXPECT_TRUE (holds (storeVolume));
    ASSERT_NO_FATAL_FAILURE (settle());
    EXPECT_EQ (deck->getPresetName(), storeName);
    EXPECT_NEAR (deck->outNode.volume->getValue(), storeVolume, volumeTolerance);
    EXPECT_EQ (top->getPresetName(), sessionName);
    EXPECT_EQ (deck->pendingPresetName.get(), juce::String());
    EXPECT_EQ (requestsTo ("presets/download_preset/").size(), 1);
}

INSTANTIATE_TEST_SUITE_P (Cases, RepicksOfTheHeldSessionPreset,
                          ::testing::Values (RepickCase{ "ByName", Repick::byName },
                                             RepickCase{ "ByIndex", Repick::byIndex }),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
