#include "engine/SamplePlayer.h"

#include "content/LoopbackContentService.h"
#include "engine/ParvaneProcessor.h"
#include "engine/SamplePlayerEffectsHost.h"
#include "hosting/InternalEffectFactory.h"
#include "hosting/PluginEffect.h"
#include "hosting/PluginReferencer.h"
#include "base/SharedFolders.h"
#include "base/ToastMessage.h"

#include "modulation/WaveGenMod.h"
#include "support/AllocationGuard.h"
#include "support/FullSession.h"
#include "support/ScopedSharedRate.h"
#include "support/StateTestProcessor.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace
{
using parvane::test::pumpUntil;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// A 16-bit file of a quiet sine (so that loading has something to normalise).
void writeAudio (const juce::File& file, int numSamples, double fileRate, const juce::StringPairArray& metadata = {})
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    std::unique_ptr<juce::AudioFormat> format;
    if (file.hasFileExtension (".flac"))
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (new juce::FileOutputStream (file), fileRate, 2, 16, metadata, 0));
    ASSERT_NE (writer, nullptr) << file.getFullPathName();
    juce::AudioBuffer<float> audio (2, numSamples);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            audio.setSample (c, i, 0.25f * (float) std::sin (0.05 * i));
    writer->writeFromAudioSampleBuffer (audio, 0, numSamples);
}

juce::var metaValue (SamplePlayer& player, const juce::Identifier& key)
{
    return player.getPresetMeta().getProperty (key);
}

// Waits until the player has run its load steps for the file (they end with the meta's "path").
bool waitForClip (SamplePlayer& player, const juce::File& file)
{
    return pumpUntil (player,
                      [&]
                      {
                          return !player.clip.isLoaderBusy() && player.clip.getNumSamples() > 0 &&
                                 metaValue (player, "path").toString() == file.getFullPathName();
                      });
}

class SamplePlayerStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = parvane::test::scratchDirectory().getNonexistentChildFile ("player-state", "", false);
        ASSERT_TRUE (folder.createDirectory());
        player = std::make_unique<SamplePlayer>();
        player->prepareToPlay (rate, blockSize);
    }

    void TearDown() override
    {
        player.reset();
        folder.deleteRecursively();
    }

    juce::File audioFile (const juce::String& name, double seconds = 1.0)
    {
        const auto file = folder.getChildFile (name);
        writeAudio (file, (int) (seconds * rate), rate);
        return file;
    }

    parvane::test::ScopedSharedRate sharedRate{ rate, blockSize };
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    juce::File folder;
    std::unique_ptr<SamplePlayer> player;
};
} // namespace

// ---- Round trip through the top processor -------------------------------------------------------

TEST_F (SamplePlayerStateTest, TopProcessorStateRestoresAPlayerWithItsClipCuesLoopModeMappingsAndChain)
{
    const auto makeTop = []
    {
        auto top = std::make_unique<ParvaneProcessor>();
        top->setTopLevel (true);
        top->registerParametersAndUser();
        top->prepareToPlay (rate, blockSize);
        return top;
    };

    auto top = makeTop();
    // As at start-up, where the default session loads: the players' mappings are bound to it.
    juce::ValueTree startSession ("Parvane");
    top->loadExtraState (startSession);
    auto* source = top->players[1];
    const auto file = audioFile ("round trip.wav", 2.0);
    source->loadMediaFile (file);
    ASSERT_TRUE (waitForClip (*source, file));

    source->setCuePoint (1, 0.3f);
    source->setCuePoint (6, 0.9f);
    source->loopIn->setPlainValue (0.125f);
    source->loopOut->setPlainValue (0.75f);
    source->cyclePlayMode(); // Sample -> Loop
    ASSERT_EQ (source->getPlayMode(), SamplePlayer::Loop);
    source->outNode.volume->setNormalisedValue (0.3f, false, 0.0);
    source->param (SamplePlayer::launchIndex)
        ->addMapEntry (MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (1, 21, 0), ""));
    auto& sourceChain = source->getPlayerChain();
    sourceChain.getSlot (0)->loadPlugin (getNativeEffectDescription (autoFilterEffectType), true);
    sourceChain.getSlot (0)->loadRequests.dispatchPendingMessages();
    ASSERT_NE (sourceChain.getEffect (0), nullptr);

    const auto state = parvane::test::stateOf (*top);

    auto restoredTop = makeTop();
    restoredTop->setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (parvane::test::finishLoading (*restoredTop));
    auto* restored = restoredTop->players[1];
    ASSERT_TRUE (waitForClip (*restored, file));
    auto& chain = restored->getPlayerChain();
    ASSERT_TRUE (pumpUntil (*restoredTop, [&] { return chain.getEffect (0) != nullptr; }));

    EXPECT_EQ (restored->clip.getFile(), file);
    for (int i = 0; i < SamplePlayer::numCues; ++i)
        EXPECT_FLOAT_EQ (restored->getCuePoint (i), source->getCuePoint (i)) << i;
    EXPECT_FLOAT_EQ (restored->loopIn->getCurrentValue(), 0.125f);
    EXPECT_FLOAT_EQ (restored->loopOut->getCurrentValue(), 0.75f);
    EXPECT_EQ (restored->getPlayMode(), SamplePlayer::Loop);
    EXPECT_NEAR (restored->outNode.volume->getValue(), 0.3f, 1.0e-4f);
    EXPECT_TRUE (restored->param (SamplePlayer::launchIndex)->hasMapping());
    EXPECT_FALSE (restoredTop->players[0]->param (SamplePlayer::launchIndex)->hasMapping());
    EXPECT_EQ (chain.getEffect (0)->getNativeEffect()->typeId, (int) autoFilterEffectType);
    EXPECT_EQ (restoredTop->players[0]->clip.getNumSamples(), 0);
}

// ---- A deck's modulators --------------------------------------------------------------------------

namespace
{
std::unique_ptr<ParvaneProcessor> makeTopProcessor()
{
    auto top = std::make_unique<ParvaneProcessor>();
    top->setTopLevel (true);
    top->registerParametersAndUser();
    top->prepareToPlay (rate, blockSize);
    return top;
}

// Deck 0 plays a steady sine while the top processor runs blocks of silent input: the spread, in
// dB, of the output's block levels once the strips have settled. The last blocks run under the
// allocation guard, whose count goes to allocations.
float levelSpreadDb (ParvaneProcessor& top, std::size_t& allocations)
{
    auto* deck = top.players[0];
    juce::AudioBuffer<float> sine (2, 10 * (int) rate);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < sine.getNumSamples(); ++i)
            sine.setSample (c, i, 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / rate));
    deck->clip.replaceAudio (std::move (sine));
    deck->triggerAt (0, 1.0f, false);
    EXPECT_TRUE (parvane::test::FullSession::waitForWaveTables (top));

    juce::AudioBuffer<float> b (2, blockSize);
    juce::MidiBuffer midi;
    float lowest = std::numeric_limits<float>::max(), highest = std::numeric_limits<float>::lowest();
    // Two and a half cycles of the LFO's 1 Hz.
    const int numBlocks = (int) (2.5 * rate / blockSize);
    std::optional<parvane::test::AllocationGuard> guard;
    for (int i = 0; i < numBlocks; ++i)
    {
        if (i == numBlocks / 2)
            guard.emplace();
        b.clear();
        top.processBlock (b, midi);
        if (i < 20)
            continue;
        const float level = juce::Decibels::gainToDecibels (b.getRMSLevel (0, 0, blockSize), -200.0f);
        lowest = std::min (lowest, level);
        highest = std::max (highest, level);
    }
    allocations = guard->allocations();
    return highest - lowest;
}
} // namespace

// A deck's LFO (Effects Chain > Control > "Automation") moves the deck's volume in what the top
// processor plays, without allocating on the audio thread, and a saved session brings the LFO and
// its depths back.
TEST_F (SamplePlayerStateTest, ADecksLfoMovesItsVolumeAndComesBackWithTheSession)
{
    auto top = makeTopProcessor();
    auto* deck = top->players[0];
    auto lfo = deck->createModulator (lfoModulator);
    ASSERT_NE (dynamic_cast<WaveGenMod*> (lfo.get()), nullptr);
    const int index = deck->indexOfModulator (lfo.get());
    deck->outNode.volume->getValueObject()->setModScalar (index, 1.0f);
    deck->param (SamplePlayer::pitchSemisIndex)->getValueObject()->setModScalar (index, 0.25f);
    const auto state = parvane::test::stateOf (*top);

    std::size_t allocations = 0;
    EXPECT_GT (levelSpreadDb (*top, allocations), 12.0f);
    EXPECT_EQ (allocations, 0u);

    auto restoredTop = makeTopProcessor();
    restoredTop->setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (parvane::test::finishLoading (*restoredTop));
    auto* restored = restoredTop->players[0];
    ASSERT_NE (dynamic_cast<WaveGenMod*> (restored->getModulator (index).get()), nullptr);
    EXPECT_FLOAT_EQ (restored->outNode.volume->getValueObject()->getModScalar (index), 1.0f);
    EXPECT_FLOAT_EQ (restored->param (SamplePlayer::pitchSemisIndex)->getValueObject()->getModScalar (index), 0.25f);
    EXPECT_TRUE (restoredTop->players[1]->getModulator (index) == nullptr);
    EXPECT_GT (levelSpreadDb (*restoredTop, allocations), 12.0f);
    EXPECT_EQ (allocations, 0u);
}

// ---- Cues from a state ---------------------------------------------------------------------------

struct CueCase
{
    int cue;
    juce::var stored; // void: the key is missing
    float expected;   // the cue was 0.3 before
};

class SamplePlayerCueState : public SamplePlayerStateTest, public ::testing::WithParamInterface<CueCase>
{
};

TEST_P (SamplePlayerCueState, RestoresClampsOrKeepsTheCue)
{
    const auto& c = GetParam();
    player->setCuePoint (c.cue, 0.3f);
    juce::ValueTree session ("SamplePlayer");
    auto s = session.getOrCreateChildWithName ("samplePlayer", nullptr);
    if (!c.stored.isVoid())
        s.setProperty ("playPoint" + juce::String (c.cue), c.stored, nullptr);
    player->loadExtraState (session);
    EXPECT_FLOAT_EQ (player->getCuePoint (c.cue), c.expected);
}

INSTANTIATE_TEST_SUITE_P (Table, SamplePlayerCueState,
                          ::testing::Values (CueCase{ 2, -1.0, 0.5f }, CueCase{ 0, -1.0, 0.0f },
                                             CueCase{ 5, -1.0, -1.0f }, CueCase{ 5, -0.25, -1.0f },
                                             CueCase{ 3, juce::var(), 0.3f }, CueCase{ 6, juce::var(), 0.3f },
                                             CueCase{ 4, 0.625, 0.625f }, CueCase{ 1, 7.5, 1.0f },
                                             CueCase{ 1, std::numeric_limits<double>::quiet_NaN(), 0.3f },
                                             CueCase{ 7, std::numeric_limits<double>::infinity(), 0.3f },
                                             CueCase{ 2, "junk", 0.0f }));

TEST_F (SamplePlayerStateTest, AHostileStateRestoresAnEmptyUsableDeck)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    juce::ValueTree session ("SamplePlayer");
    auto s = session.getOrCreateChildWithName ("samplePlayer", nullptr);
    s.setProperty ("playMode", 99, nullptr);
    s.setProperty ("loopPoint0", nan, nullptr);
    s.setProperty ("loopPoint1", 1.0e300, nullptr);
    s.setProperty ("entranceType", 1.0e300, nullptr);
    s.setProperty ("tempoEntranceType", -nan, nullptr);
    s.setProperty ("soloEntranceType", "yes", nullptr);
    s.setProperty ("path", "../../../../etc/passwd", nullptr);
    s.setProperty ("fileToLoad", "/nonexistent/folder/clip.wav", nullptr);
    for (int i = 0; i < SamplePlayer::numCues; ++i)
        s.setProperty ("playPoint" + juce::String (i), i % 2 == 0 ? nan : -1.0e300, nullptr);
    s.getOrCreateChildWithName ("effectsChain", nullptr).setProperty ("numOfEffects", 1.0e9, nullptr);

    player->loadExtraState (session);

    EXPECT_EQ (player->clip.getNumSamples(), 0);
    EXPECT_GE ((int) player->getPlayMode(), 0);
    EXPECT_LE ((int) player->getPlayMode(), 3);
    EXPECT_LE (player->getPlayerChain().getNumSlots(), EffectsHost::maxSlots);
    for (int i = 0; i < SamplePlayer::numCues; ++i)
    {
        EXPECT_TRUE (std::isfinite (player->getCuePoint (i))) << i;
        EXPECT_GE (player->getCuePoint (i), -1.0f) << i;
        EXPECT_LE (player->getCuePoint (i), 1.0f) << i;
    }
    EXPECT_TRUE (std::isfinite (player->loopIn->getCurrentValue()));
    EXPECT_FLOAT_EQ (player->loopOut->getCurrentValue(), 1.0f);
    player->loadExtraState (juce::ValueTree());
    EXPECT_FLOAT_EQ (player->loopOut->getCurrentValue(), 0.0f);

    // The deck still loads and plays a clip.
    const auto file = audioFile ("after.wav");
    player->loadMediaFile (file);
    ASSERT_TRUE (waitForClip (*player, file));
    player->triggerAt (-1, 1.0f, false);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    for (int i = 0; i < 20; ++i)
    {
        buffer.clear();
        player->processBlock (buffer, midi);
        peak = std::max (peak, player->getRenderBuffer().getMagnitude (0, 0, blockSize));
    }
    EXPECT_TRUE (std::isfinite (peak));
    EXPECT_GT (peak, 0.01f);
}

// ---- Loading files ---------------------------------------------------------------------------------

TEST_F (SamplePlayerStateTest, APreviewWithFullSiblingsLoadsTheLastFullFormatAndIsOwned)
{
    const auto preview = audioFile ("groove_p.wav");
    audioFile ("groove.wav");
    audioFile ("groove.flac");

    player->loadMediaFile (preview);
    EXPECT_EQ (player->clip.getFile(), folder.getChildFile ("groove.flac"));
    EXPECT_TRUE ((bool) metaValue (*player, "owned"));
    EXPECT_TRUE (player->isPresetOwned());
}

TEST_F (SamplePlayerStateTest, APreviewWithoutSiblingsStaysAPreview)
{
    const auto preview = audioFile ("lonely_p.wav");
    player->loadMediaFile (preview);
    EXPECT_EQ (player->clip.getFile(), preview);
    EXPECT_FALSE (player->isPresetOwned());
    EXPECT_FALSE ((bool) metaValue (*player, "owned"));
}

TEST_F (SamplePlayerStateTest, ADifferentFileReplacesTheDeckOnceLoadedAndTheSameFileDoesNothing)
{
    const auto first = audioFile ("first.wav");
    // Twice as long as the first, so that its audio can be told from the first's.
    const auto second = audioFile ("second.wav", 2.0);
    player->loadMediaFile (first);
    ASSERT_TRUE (waitForClip (*player, first));
    ASSERT_EQ (metaValue (*player, "filename").toString(), "first");

    // The same file again: the cue set since stays, the audio too.
    player->setCuePoint (2, 0.9f);
    player->loadMediaFile (first);
    EXPECT_FLOAT_EQ (player->getCuePoint (2), 0.9f);
    EXPECT_GT (player->clip.getNumSamples(), 0);

    // Another file: the first's audio, cues and meta stay until the second has loaded (so that a
    // file that cannot be read takes nothing away), then all of them go. The loader thread may
    // publish the new audio before this thread looks.
    player->loadMediaFile (second);
    const auto samplesRightAfter = player->clip.getNumSamples();
    EXPECT_TRUE (samplesRightAfter == (int) rate || samplesRightAfter == (int) (2.0 * rate)) << samplesRightAfter;
    EXPECT_EQ (metaValue (*player, "filename").toString(), "first");
    EXPECT_FLOAT_EQ (player->getCuePoint (2), 0.9f);
    ASSERT_TRUE (waitForClip (*player, second));
    EXPECT_EQ (metaValue (*player, "filename").toString(), "second");
    EXPECT_EQ (player->clip.getNumSamples(), (int) (2.0 * rate));
    EXPECT_FLOAT_EQ (player->getCuePoint (2), 0.5f);
}

TEST_F (SamplePlayerStateTest, AFolderIsNotLoadedAndKeepsTheDeck)
{
    const auto file = audioFile ("kept.wav");
    player->loadMediaFile (file);
    ASSERT_TRUE (waitForClip (*player, file));
    player->loadMediaFile (folder);
    EXPECT_EQ (player->clip.getFile(), file);
    EXPECT_GT (player->clip.getNumSamples(), 0);
}

// A host reopening a project: the processor was prepared at 44.1 kHz, the state arrives and its
// track starts loading, and only then does the host activate the processor at 48 kHz, the message
// thread busy with the host the whole time. Whether the track is still being read then, or has been
// read but the deck has not yet heard of it, it must play at the new rate (not about 1.5 semitones
// sharp) with the cues the state gave it, and the deck must take it as the track it loaded: its meta
// names the file.
TEST_F (SamplePlayerStateTest, ARateChangeWhileTheStatesClipLoadsGivesTheClipAtTheNewRate)
{
    const int fileLength = (int) (90.0 * 44100.0);
    const auto file = folder.getChildFile ("long track.wav");
    writeAudio (file, fileLength, 44100.0);

    for (const bool readBeforeTheChange : { false, true })
    {
        SCOPED_TRACE (readBeforeTheChange ? "read, not yet heard of" : "still being read");
        player = std::make_unique<SamplePlayer>();
        shared->setSampleRateAndBlockSize (44100.0, blockSize);
        player->prepareToPlay (44100.0, blockSize);

        juce::ValueTree state ("Parvane");
        auto s = state.getOrCreateChildWithName ("samplePlayer", nullptr);
        s.setProperty ("path", file.getFullPathName(), nullptr);
        s.setProperty ("playPoint5", 0.6, nullptr);
        player->loadExtraState (state);
        if (readBeforeTheChange)
        {
            // No message is handled meanwhile: the deck has not heard that the clip arrived.
            for (int i = 0; i < 2000 && player->clip.isLoaderBusy(); ++i)
                juce::Thread::sleep (5);
            ASSERT_FALSE (player->clip.isLoaderBusy());
        }
        else
        {
            EXPECT_TRUE (player->clip.isLoading());
        }

        shared->setSampleRateAndBlockSize (48000.0, blockSize);
        player->prepareToPlay (48000.0, blockSize);
        ASSERT_TRUE (waitForClip (*player, file)) << "meta path \"" << metaValue (*player, "path").toString() << "\"";
        EXPECT_NEAR ((double) player->clip.getNumSamples(), std::ceil (48000.0 * fileLength / 44100.0), 1.0);
        EXPECT_FLOAT_EQ (player->getCuePoint (5), 0.6f);
    }
}

// A new rate reloads the clip's file at that rate and changes nothing else of the deck: not its cues,
// its key and speed, its mode and sync, nor its meta (whatever characters the file's name holds).
TEST_F (SamplePlayerStateTest, ARateChangeReloadsTheAudioAndKeepsTheDecksCuesSettingsAndMeta)
{
    const auto file = audioFile ("my track (live).wav", 2.0);
    player->setTrackMode (true);
    player->loadMediaFile (file);
    ASSERT_TRUE (waitForClip (*player, file));
    ASSERT_EQ (player->getPlayMode(), SamplePlayer::Track);
    ASSERT_TRUE (player->isSyncLocked());
    player->setCuePoint (2, 0.9f);
    player->setCuePoint (6, 0.7f);
    player->param (SamplePlayer::pitchSemisIndex)->setPlainValue (3.0f);
    player->param (SamplePlayer::speedIndex)->setPlainValue (2.0f);
    player->loopIn->setPlainValue (0.25f);
    const auto title = metaValue (*player, "title").toString();
    ASSERT_TRUE (title.isNotEmpty());

    shared->setSampleRateAndBlockSize (44100.0, blockSize);
    player->prepareToPlay (44100.0, blockSize);
    ASSERT_TRUE (
        pumpUntil (*player, [&] { return !player->clip.isLoaderBusy() && player->clip.getNumSamples() == 88200; }));
    // Whatever the reload announces has reached the player.
    const auto settled = juce::Time::getMillisecondCounter() + 200;
    pumpUntil (*player, [&] { return juce::Time::getMillisecondCounter() > settled; });

    EXPECT_EQ (player->clip.getFile(), file);
    EXPECT_FLOAT_EQ (player->getCuePoint (2), 0.9f);
    EXPECT_FLOAT_EQ (player->getCuePoint (6), 0.7f);
    EXPECT_FLOAT_EQ (player->param (SamplePlayer::pitchSemisIndex)->getCurrentValue(), 3.0f);
    EXPECT_FLOAT_EQ (player->param (SamplePlayer::speedIndex)->getCurrentValue(), 2.0f);
    EXPECT_FLOAT_EQ (player->loopIn->getCurrentValue(), 0.25f);
    EXPECT_EQ (player->getPlayMode(), SamplePlayer::Track);
    EXPECT_EQ (metaValue (*player, "title").toString(), title);
}

// Another file is tried while the loaded one stays: when the new one cannot be read (damaged, or
// gone), the deck keeps its clip, cues and meta, and a notice says why the file was refused.
TEST_F (SamplePlayerStateTest, AnUnreadableFileKeepsTheLoadedDeckAndSaysWhy)
{
    const auto kept = audioFile ("kept.wav");
    player->loadMediaFile (kept);
    ASSERT_TRUE (waitForClip (*player, kept));
    player->setCuePoint (2, 0.9f);
    const int samples = player->clip.getNumSamples();

    const auto damaged = folder.getChildFile ("damaged.wav");
    ASSERT_TRUE (damaged.replaceWithText ("RIFF this is no audio at all"));
    const auto gone = folder.getChildFile ("gone.wav");
    for (const auto& refused : { damaged, gone })
    {
        ToastMessage::clearRecentTexts();
        player->loadMediaFile (refused);
        ASSERT_TRUE (pumpUntil (*player, [&]
                                { return !player->clip.isLoaderBusy() && !ToastMessage::getRecentTexts().isEmpty(); }))
            << refused.getFileName();
        EXPECT_TRUE (ToastMessage::getRecentTexts()[0].contains (refused.getFileName()))
            << ToastMessage::getRecentTexts()[0];
        EXPECT_EQ (player->clip.getFile(), kept);
        EXPECT_EQ (player->clip.getNumSamples(), samples);
        EXPECT_FLOAT_EQ (player->getCuePoint (2), 0.9f);
        EXPECT_EQ (metaValue (*player, "filename").toString(), "kept");
    }
}

struct MeasureCase
{
    double seconds;
    float bars;
};

class SamplePlayerTrackMeasure : public SamplePlayerStateTest, public ::testing::WithParamInterface<MeasureCase>
{
};

TEST_P (SamplePlayerTrackMeasure, TrackClipGetsItsMeasureLengthFromItsDuration)
{
    player->setTrackMode (true);
    player->loopIn->setPlainValue (0.5f);
    player->loopOut->setPlainValue (0.5f);
    const auto file = audioFile ("track.wav", GetParam().seconds);
    player->loadMediaFile (file);
    ASSERT_TRUE (waitForClip (*player, file));
    EXPECT_FLOAT_EQ (player->param (SamplePlayer::measureLengthIndex)->getCurrentValue(), GetParam().bars);
    EXPECT_FLOAT_EQ (player->loopIn->getCurrentValue(), 0.0f);
    EXPECT_FLOAT_EQ (player->loopOut->getCurrentValue(), 1.0f);
    player->loadExtraState (juce::ValueTree());
    EXPECT_FLOAT_EQ (player->loopOut->getCurrentValue(), 0.0f);
    EXPECT_EQ (player->param (SamplePlayer::syncLockIndex)->getCurrentValue(), 1.0f);
}

INSTANTIATE_TEST_SUITE_P (Table, SamplePlayerTrackMeasure,
                          ::testing::Values (MeasureCase{ 4.0, 2.0f }, MeasureCase{ 8.0, 4.0f },
                                             MeasureCase{ 2.0, 1.0f }, MeasureCase{ 1.0, 0.5f },
                                             MeasureCase{ 16.0, 8.0f }, MeasureCase{ 3.0, 1.0f }));

// ---- Metadata ------------------------------------------------------------------------------------

TEST (SamplePlayerMetadata, FileKeysNeverReplaceThePlayersOwnKeys)
{
    juce::ValueTree meta ("meta");
    meta.setProperty ("owned", false, nullptr);
    meta.setProperty ("pack", "Street Drums", nullptr);
    juce::StringPairArray values;
    values.set ("owned", "1");
    values.set ("id", "999");
    values.set ("pack", "../../evil");
    values.set ("../path", "/etc");
    values.set ("Loop0Start", "100");
    for (int i = 0; i < 200; ++i)
        values.set ("Extra" + juce::String (i), juce::String::repeatedString ("x", 5000));

    SamplePlayer::storeFileMetadata (meta, values);

    EXPECT_FALSE ((bool) meta["owned"]);
    EXPECT_FALSE (meta.hasProperty ("id"));
    EXPECT_EQ (meta["pack"].toString(), "Street Drums");
    EXPECT_FALSE (meta.hasProperty ("path"));
    EXPECT_EQ (meta["file_owned"].toString(), "1");
    EXPECT_EQ (meta["file_id"].toString(), "999");
    EXPECT_EQ (meta["file_path"].toString(), "/etc");
    EXPECT_EQ (meta["file_Loop0Start"].toString(), "100");
    EXPECT_LE (meta.getNumProperties(), 2 + SamplePlayer::maxFileMetadataKeys);
    for (int i = 0; i < meta.getNumProperties(); ++i)
        EXPECT_LE (meta[meta.getPropertyName (i)].toString().length(), SamplePlayer::maxFileMetadataChars);
}

TEST_F (SamplePlayerStateTest, ClipMetadataFillsTheMetaWithTheFilesOwnKeysPrefixed)
{
    juce::StringPairArray loop;
    loop.set ("NumSampleLoops", "1");
    loop.set ("Loop0Start", "1000");
    loop.set ("Loop0End", "9000");
    loop.set ("Loop0Type", "0");
    const auto file = folder.getChildFile ("tagged loop.wav");
    writeAudio (file, (int) rate, rate / 2.0, loop); // one second at half the processing rate

    player->loadMediaFile (file);
    ASSERT_TRUE (waitForClip (*player, file));
    const auto meta = player->getPresetMeta();
    EXPECT_EQ (meta["filename"].toString(), "taggedloop");
    EXPECT_EQ (meta["title"].toString(), "taggedloop");
    EXPECT_NEAR ((double) meta["duration"], 2.0, 1.0e-6); // the file's own length in seconds
    EXPECT_EQ (meta["loop_start"].toString(), "1000");
    EXPECT_EQ (meta["loop_end"].toString(), "9000");
    EXPECT_EQ (meta["file_Loop0Start"].toString(), "1000");
    EXPECT_FALSE (meta.hasProperty ("Loop0Start"));
}

// ---- Recordings --------------------------------------------------------------------------------------

struct RecordingCase
{
    juce::String pack, title; // empty: not in the meta
    juce::String expectedPack, expectedName;
};

class SamplePlayerRecordingFile : public SamplePlayerStateTest, public ::testing::WithParamInterface<RecordingCase>
{
};

TEST_P (SamplePlayerRecordingFile, AnUnsavedRecordingIsWrittenInsideTheStoreMediaFolder)
{
    const auto& c = GetParam();
    {
        const juce::ScopedLock tl (player->treeLock);
        if (c.pack.isNotEmpty())
            player->metaTree.setProperty ("pack", c.pack, nullptr);
        if (c.title.isNotEmpty())
            player->metaTree.setProperty ("title", c.title, nullptr);
    }
    juce::AudioBuffer<float> recorded (2, 4800);
    for (int i = 0; i < 4800; ++i)
        recorded.setSample (0, i, 0.5f * (float) std::sin (0.01 * i));
    recorded.copyFrom (1, 0, recorded, 0, 0, 4800);
    player->clip.replaceAudio (std::move (recorded));
    player->setTrackMode (true);
    player->loopIn->setPlainValue (0.25f);

    const auto userFolder = userMediaFolder().getChildFile (juce::String (shared->getUserId()));
    const auto expected = userFolder.getChildFile (c.expectedPack).getChildFile (c.expectedName);
    juce::ValueTree session ("SamplePlayer");
    player->saveExtraState (session);

    EXPECT_TRUE (expected.existsAsFile()) << expected.getFullPathName();
    EXPECT_EQ (player->clip.getFile(), expected);
    EXPECT_EQ (session.getChildWithName ("samplePlayer")["path"].toString(), expected.getFullPathName());
    EXPECT_TRUE (player->clip.getFile().isAChildOf (userMediaFolder()));

    // Getting a file is not a new load: the recorded loop keeps its loop points. Whatever saving set
    // off has run once the messages and the player's work are handled and the loader is idle.
    const auto handlePending = [&]
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        player->dispatchPendingWork();
    };
    handlePending();
    ASSERT_TRUE (parvane::test::runUntil ([&] { return !player->clip.isLoaderBusy(); }));
    handlePending();
    EXPECT_FLOAT_EQ (player->loopIn->getCurrentValue(), 0.25f);
    EXPECT_FALSE (player->getPresetMeta().hasProperty ("filename"));

    // Saving again keeps the file; a second recording of the same name gets a file of its own.
    player->saveExtraState (session);
    EXPECT_EQ (player->clip.getFile(), expected);
    SamplePlayer other;
    other.prepareToPlay (rate, blockSize);
    {
        const juce::ScopedLock tl (other.treeLock);
        other.metaTree.copyPropertiesFrom (player->getPresetMeta(), nullptr);
    }
    juce::AudioBuffer<float> more (2, 100);
    more.clear();
    more.setSample (0, 50, 0.5f);
    other.clip.replaceAudio (std::move (more));
    juce::ValueTree otherSession ("SamplePlayer");
    other.saveExtraState (otherSession);
    EXPECT_NE (other.clip.getFile(), expected);
    EXPECT_TRUE (other.clip.getFile().isAChildOf (expected.getParentDirectory()));
    EXPECT_GT (expected.getSize(), 0);

    userFolder.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P (Table, SamplePlayerRecordingFile,
                          ::testing::Values (RecordingCase{ {}, {}, "User", "untitled.wav" },
                                             RecordingCase{ "Beats", "Take One", "Beats", "Take One.wav" },
                                             RecordingCase{ "..", "../../x", "User", "x.wav" },
                                             RecordingCase{ "a/../../b", "/etc/passwd", "a....b", "etcpasswd.wav" },
                                             RecordingCase{ "...", "..", "User", "untitled.wav" }));

// ---- The content store -------------------------------------------------------------------------------

namespace
{
class SamplePlayerStoreTest : public LoopbackContentService
{
protected:
    void SetUp() override
    {
        LoopbackContentService::SetUp();
        folder = parvane::test::scratchDirectory().getNonexistentChildFile ("player-store", "", false);
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override
    {
        shared->getUserData().removeProperty ("id", nullptr);
        folder.deleteRecursively();
        // A clip the store recognised is fetched into the user's downloads.
        userDownloadsFolder().deleteRecursively();
        LoopbackContentService::TearDown();
    }

    parvane::test::ScopedSharedRate sharedRate{ rate, blockSize };
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    juce::File folder;
};
} // namespace

TEST_F (SamplePlayerStoreTest, SavingStateNeverUploadsTheClipWhichASharedPresetWouldUpload)
{
    shared->getUserData().setProperty ("id", 7, nullptr);
    auto top = std::make_unique<ParvaneProcessor>();
    top->setTopLevel (true);
    top->registerParametersAndUser();
    top->prepareToPlay (rate, blockSize);
    auto* player = top->players[0];
    const auto file = folder.getChildFile ("my own song.wav");
    writeAudio (file, 4800, rate);
    player->loadMediaFile (file);
    ASSERT_TRUE (waitForClip (*player, file));
    ASSERT_EQ (player->getAssetId(), -1);
    ASSERT_TRUE (runUntil ([&] { return !player->apiAdaptor->isBusy(); }));

    const auto state = parvane::test::stateOf (*top);
    EXPECT_GT (state.getSize(), 0u);
    EXPECT_FALSE (player->apiAdaptor->isBusy());
    ASSERT_TRUE (runUntil ([&] { return !player->apiAdaptor->isBusy(); }));
    EXPECT_TRUE (requestsTo ("clip/upload_audio/").isEmpty());

    // Sharing a preset would send the clip, into the user's own pack.
    const auto media = player->getMediaToUpload();
    EXPECT_EQ (media.file, file);
    EXPECT_EQ (media.pack, "User");
}

// The asset ids a preset's tree takes, in order, as the message thread writes them.
struct AssetIdsSeen : public juce::ValueTree::Listener
{
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override
    {
        if (tree.hasType ("asset") && property == juce::Identifier ("id"))
            ids.add ((int) tree[property]);
    }
    juce::Array<int> ids;
};

TEST_F (SamplePlayerStoreTest, LoadingStateAsksTheStoreByFileNameWithoutWaiting)
{
    // A local file whose name the store knows (clip 301).
    const auto file = folder.getChildFile ("kick_loop.wav");
    writeAudio (file, 4800, rate);
    SamplePlayer player;
    player.prepareToPlay (rate, blockSize);
    juce::ValueTree session ("SamplePlayer");
    session.getOrCreateChildWithName ("samplePlayer", nullptr).setProperty ("path", file.getFullPathName(), nullptr);
    // Watched as it is written: the store's copy of the clip, fetched once the asset is known, may
    // load and replace the asset before a poll of the player would see it.
    AssetIdsSeen seen;
    player.metaTree.addListener (&seen);

    player.loadExtraState (session);
    // Only queued: nothing of the store's answer is in the preset yet.
    EXPECT_EQ (player.getAssetId(), -1);
    EXPECT_TRUE (runUntil ([&] { return seen.ids.contains (301); }));
    EXPECT_GE (requestsTo ("clip/get_audio_info/").size(), 1);
    player.metaTree.removeListener (&seen);
}

TEST_F (SamplePlayerStoreTest, AnOwnedPreviewAsksForItsFullClipWithoutWaiting)
{
    const auto preview = folder.getChildFile ("kick_loop_p.wav");
    writeAudio (preview, 4800, rate);
    SamplePlayer player;
    player.prepareToPlay (rate, blockSize);
    player.loadMediaFile (preview);
    ASSERT_TRUE (waitForClip (player, preview));
    ASSERT_TRUE (runUntil ([&] { return !player.apiAdaptor->isBusy(); }));
    {
        const juce::ScopedLock tl (player.treeLock);
        player.metaTree.getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 301, nullptr);
    }
    const auto asked = requestsTo ("clip/get_audio_info/").size();

    // Owning the preview (a purchase, a state load) only queues the request for the full clip.
    player.setOwned (true);
    EXPECT_EQ (player.apiAdaptor->getNumQueuedRequests(), 1);
    ASSERT_TRUE (runUntil ([&] { return requestsTo ("clip/get_audio_info/").size() == asked + 1; }));
    const auto fields = fieldsOf (requestsTo ("clip/get_audio_info/").getLast());
    EXPECT_TRUE (fields.contains ("id=301")) << fields.joinIntoString ("|");
    EXPECT_TRUE (fields.contains ("owned=1")) << fields.joinIntoString ("|");
}
