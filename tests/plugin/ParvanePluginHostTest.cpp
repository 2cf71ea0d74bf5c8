// The built deliverables, driven the way users meet them: Parvane.vst3 loaded through JUCE's VST3
// hosting, and the standalone program started and quit under the display the suite runs with.

#include "engine/ParvaneProcessor.h"
#include "engine/SamplePlayer.h"
#include "support/AllocationGuard.h"
#include "support/MessageLoop.h"
#include "support/ModuleLockCounting.h"
#include "support/SpawnedProcess.h"
#include "support/TestEnvironment.h"
#include "support/TestPlugins.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pluginterfaces/vst/ivstunits.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#ifdef PARVANE_HAVE_DELIVERABLES

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;

using parvane::test::asVst3State;
using parvane::test::loadParvane;

// The host's view of parameter index (the processor's 41 come first; the VST3 wrapper adds its
// MIDI controller and bypass parameters after them).
juce::AudioProcessorParameter* hostParameter (juce::AudioPluginInstance& p, int index)
{
    auto* parameter = p.getParameters()[index];
    if (parameter == nullptr)
        ADD_FAILURE() << "no parameter " << index;
    return parameter;
}

// A "clip": a 440 Hz tone on "Left In" and an 880 Hz tone at half the level on "Right In". Returns
// the RMS of output channel 0 over the last block and fills out the RMS of output channel 2.
struct Clip
{
    long long position = 0;

    float play (juce::AudioPluginInstance& p, int blocks, float* thirdChannelRms = nullptr)
    {
        juce::AudioBuffer<float> buffer (4, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int k = 0; k < blockSize; ++k, ++position)
            {
                const double t = (double) position / rate;
                const float left = 0.2f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t);
                const float right = 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 880.0 * t);
                buffer.setSample (0, k, left);
                buffer.setSample (1, k, left);
                buffer.setSample (2, k, right);
                buffer.setSample (3, k, right);
            }
            p.processBlock (buffer, midi);
        }
        if (thirdChannelRms != nullptr)
            *thirdChannelRms = buffer.getRMSLevel (2, 0, blockSize);
        return buffer.getRMSLevel (0, 0, blockSize);
    }
};

float rmsOf (float amplitude)
{
    return amplitude / std::sqrt (2.0f);
}

float toDb (float gain)
{
    return 20.0f * std::log10 (juce::jmax (gain, 1.0e-9f));
}

// The crossfader at its centre plays both inputs.
float centreRms()
{
    return std::sqrt (rmsOf (0.2f) * rmsOf (0.2f) + rmsOf (0.1f) * rmsOf (0.1f));
}

// The sides' four-band equalisers at 0 dB are flat within about 1 dB at these tones.
constexpr float levelToleranceDb = 1.0f;

// A host's state with other component bytes: JUCE's hosting wraps the component's bytes (Parvane's
// state tree, then the wrapper's own trailer) in XML as "IComponent".
juce::MemoryBlock withComponent (const juce::MemoryBlock& hostState, const juce::MemoryBlock& component)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    juce::MemoryBlock result;
    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
    {
        ADD_FAILURE() << "no component state";
        return result;
    }
    auto* child = xml->getChildByName ("IComponent");
    child->deleteAllTextElements();
    child->addTextElement (component.toBase64Encoding());
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return result;
}

// Keeps the host's run loop turning until the condition holds (at most ten seconds), as a host
// would while a session loads.
bool keepRunningUntil (const std::function<bool()>& condition)
{
    return parvane::test::runUntil (condition, 10000);
}

// A 440 Hz tone at 0.2 on "Right In" (silent "Left In"), a note-on of note 60 at the start of the
// first block when asked; the RMS of output channel 0 over the last block.
struct NotePlayer
{
    long long position = 0;

    float play (juce::AudioPluginInstance& p, int blocks, bool withNote)
    {
        juce::AudioBuffer<float> buffer (4, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            for (int k = 0; k < blockSize; ++k, ++position)
            {
                const float right =
                    0.2f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) position / rate);
                buffer.setSample (2, k, right);
                buffer.setSample (3, k, right);
            }
            midi.clear();
            if (b == 0 && withNote)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
            p.processBlock (buffer, midi);
        }
        return buffer.getRMSLevel (0, 0, blockSize);
    }

    // Presses the note (it relaunches the clip from its start) and listens a quarter of a second
    // later, until the output is at the level (a clip that is still loading ignores the press),
    // while the host's run loop turns; the last level heard.
    float levelOnceTheNotePlays (juce::AudioPluginInstance& p, float expectedRms)
    {
        float heard = 0.0f;
        keepRunningUntil (
            [&]
            {
                heard = play (p, 20, true);
                return std::abs (toDb (heard) - toDb (expectedRms)) < levelToleranceDb;
            });
        return heard;
    }
};
// What the plug-in tells a host of its parameters' values: the changes the host's listeners hear on
// any thread but the host's own, where the host reads every value back by itself when it sets a
// state.
class HeardValues final : private juce::AudioProcessorListener
{
public:
    explicit HeardValues (juce::AudioProcessor& processorToHear)
        : processor (processorToHear)
    {
        processor.addListener (this);
    }

    ~HeardValues() override { processor.removeListener (this); }

    std::vector<std::pair<int, float>> take()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (heard, {});
    }

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        if (std::this_thread::get_id() == hostThread)
            return;
        const std::lock_guard<std::mutex> lock (mutex);
        heard.emplace_back (index, value);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::AudioProcessor& processor;
    const std::thread::id hostThread = std::this_thread::get_id();
    std::mutex mutex;
    std::vector<std::pair<int, float>> heard;
};

using parvane::test::unitInfoOf;
} // namespace

TEST (ParvanePlugin, PlaysThroughAHostFollowsTheCrossfaderAndRestoresItsState)
{
    auto p = loadParvane();
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getTotalNumInputChannels(), 4);
    ASSERT_GE (p->getParameters().size(), 41);
    for (auto [index, name] : { std::pair<int, const char*>{ 0, "Crossfade" },
                                { 1, "crossfadeCurve" },
                                { 2, "crossfadeOffset" },
                                { 7, "Filter LOn" },
                                { 3, "Volume L" },
                                { 6, "Solo L" },
                                { 10, "Hi L" },
                                { 17, "Solo R" },
                                { 20, "Filter RRes" },
                                { 25, "Volume In 1" },
                                { 40, "Solo 4" } })
        EXPECT_EQ (hostParameter (*p, index)->getName (64), name) << index;

    auto* crossfade = hostParameter (*p, 0);
    ASSERT_NE (crossfade, nullptr);
    EXPECT_FLOAT_EQ (crossfade->getValue(), 0.5f);

    // Centre: both inputs; the mix also plays on outputs 2 and 3.
    Clip clip;
    float third = 0.0f;
    const float centre = clip.play (*p, 40, &third);
    EXPECT_NEAR (toDb (centre), toDb (centreRms()), levelToleranceDb);
    EXPECT_NEAR (third, centre, 1.0e-4f);

    // Automated to the left end: only "Left In".
    crossfade->setValueNotifyingHost (0.0f);
    EXPECT_NEAR (toDb (clip.play (*p, 20)), toDb (rmsOf (0.2f)), levelToleranceDb);
    // And to the right end: only "Right In".
    crossfade->setValueNotifyingHost (1.0f);
    EXPECT_NEAR (toDb (clip.play (*p, 20)), toDb (rmsOf (0.1f)), levelToleranceDb);

    // The state a host saves brings a fresh instance back to the same crossfader position.
    auto* volume = hostParameter (*p, 25); // "Volume In 1"
    ASSERT_NE (volume, nullptr);
    volume->setValueNotifyingHost (0.25f);
    // A VST3 host hands parameter changes over with the next block.
    clip.play (*p, 1);
    juce::MemoryBlock state;
    p->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto restored = loadParvane();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), (int) state.getSize());
    // The session is applied by the plug-in's load/save thread once its output has faded to dry,
    // which takes audio blocks and the host's run loop: keep both turning as a host would, until
    // the restored crossfader is heard (only "Right In").
    Clip again;
    const auto isRightOnly = [&]
    { return std::abs (toDb (again.play (*restored, 1)) - toDb (rmsOf (0.1f))) < levelToleranceDb; };
    for (int waited = 0; waited < 10000 && !isRightOnly(); waited += 5)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        juce::Thread::sleep (5);
    }
    EXPECT_NEAR (toDb (again.play (*restored, 40)), toDb (rmsOf (0.1f)), levelToleranceDb);
    // Every value changed before saving is back, as the host reads it.
    const auto hostReads = [&] (int index, float value)
    { return std::abs (hostParameter (*restored, index)->getValue() - value) < 1.0e-3f; };
    keepRunningUntil ([&] { return hostReads (0, 1.0f) && hostReads (25, 0.25f); });
    EXPECT_NEAR (hostParameter (*restored, 0)->getValue(), 1.0f, 1.0e-3f);
    EXPECT_NEAR (hostParameter (*restored, 25)->getValue(), 0.25f, 1.0e-3f);
}

TEST (ParvanePlugin, ASessionWithAClipPlaysItAndComesBackWithEveryValueTheHostChanged)
{
    // A real file: ten seconds of a 1 kHz tone; the clip loader normalises clips under a minute to a
    // peak of 0.707, an RMS of 0.5.
    constexpr float clipRms = 0.5f;
    const auto file = parvane::test::scratchDirectory().getNonexistentChildFile ("clip", ".wav");
    {
        juce::AudioBuffer<float> tone (2, 10 * (int) rate);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < tone.getNumSamples(); ++i)
                tone.setSample (c, i,
                                0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()));
    }

    // The session a user leaves behind: the file in the first player (Sample mode: a press plays
    // the clip from its start), note 60 learned for its "Launch" pad.
    juce::MemoryBlock session;
    {
        ParvaneProcessor top;
        auto* player = top.players[0];
        ASSERT_EQ (player->getPlayMode(), SamplePlayer::Sample);
        player->loadMediaFile (file);
        ASSERT_TRUE (
            parvane::test::runUntil ([&] { return player->clip.getNumSamples() > 0 && !player->isLoading(); }));
        player->param (SamplePlayer::launchIndex)
            ->addMapEntry (MidiLearner::MapEntry (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), ""));
        top.getStateInformation (session);
    }

    // The built plug-in takes the session and plays the clip on the note: the crossfader's centre
    // leaves side L (player 0) at full level. "Right In" plays on side R, so measure without it.
    auto p = loadParvane();
    ASSERT_NE (p, nullptr);
    const auto wrapped = asVst3State (session);
    p->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
    NotePlayer host;
    const float withRightIn = std::sqrt (clipRms * clipRms + rmsOf (0.2f) * rmsOf (0.2f));
    EXPECT_NEAR (toDb (host.levelOnceTheNotePlays (*p, withRightIn)), toDb (withRightIn), levelToleranceDb);

    // Values changed through the host (a VST3 host hands them over with the next block): the
    // crossfader to side L (side R, with "Right In", falls silent), its curve and offset, "Volume In 1"
    // to -12 dB (the centre of its travel), "Pan 2", "Volume In 3" and side R's "Hi".
    const std::pair<int, float> changes[] = { { 0, 0.0f },  { 1, 0.7f },  { 2, 0.2f }, { 25, 0.5f },
                                              { 30, 0.3f }, { 33, 0.8f }, { 21, 0.6f } };
    for (auto [index, value] : changes)
        hostParameter (*p, index)->setValueNotifyingHost (value);
    const float atMinus12Db = clipRms * juce::Decibels::decibelsToGain (-12.0f);
    EXPECT_NEAR (toDb (host.levelOnceTheNotePlays (*p, atMinus12Db)), toDb (atMinus12Db), levelToleranceDb);
    juce::MemoryBlock state;
    p->getStateInformation (state);

    // A fresh instance, playing "Right In" as the host sends it the saved state (so the session is
    // applied once the output has faded): every value as the host reads it, and the clip at the
    // level they give.
    auto restored = loadParvane();
    ASSERT_NE (restored, nullptr);
    NotePlayer again;
    EXPECT_NEAR (toDb (again.play (*restored, 20, false)), toDb (rmsOf (0.2f)), levelToleranceDb);
    restored->setStateInformation (state.getData(), (int) state.getSize());
    const auto valuesAreBack = [&]
    {
        again.play (*restored, 1, false);
        for (auto [index, value] : changes)
            if (std::abs (hostParameter (*restored, index)->getValue() - value) > 1.0e-3f)
                return false;
        return true;
    };
    EXPECT_TRUE (keepRunningUntil (valuesAreBack));
    for (auto [index, value] : changes)
        EXPECT_NEAR (hostParameter (*restored, index)->getValue(), value, 1.0e-3f) << index;
    EXPECT_NEAR (toDb (again.levelOnceTheNotePlays (*restored, atMinus12Db)), toDb (atMinus12Db), levelToleranceDb);
    file.deleteFile();
}

// A session load tells the host the values it moved, and no others. A host records what it hears
// (a lane being written takes a point for each), and JUCE's hosting applies what it hears from the
// plug-in's message thread only at its next turn: an unmoved value heard there just after the host
// had moved that parameter itself would take the host's move back.
TEST (ParvanePlugin, ASessionLoadTellsTheHostOnlyTheValuesItMoved)
{
    auto p = loadParvane();
    ASSERT_NE (p, nullptr);
    hostParameter (*p, 0)->setValueNotifyingHost (0.25f); // "Crossfade"
    hostParameter (*p, 25)->setValueNotifyingHost (0.5f); // "Volume In 1"
    Clip clip;
    clip.play (*p, 1);
    juce::MemoryBlock state;
    p->getStateInformation (state);

    // No audio runs, so the session is applied at once.
    auto restored = loadParvane();
    ASSERT_NE (restored, nullptr);
    HeardValues heard (*restored);
    restored->setStateInformation (state.getData(), (int) state.getSize());
    const auto hostReads = [&] (int index, float value)
    { return std::abs (hostParameter (*restored, index)->getValue() - value) < 1.0e-3f; };
    EXPECT_TRUE (keepRunningUntil ([&] { return hostReads (0, 0.25f) && hostReads (25, 0.5f); }));
    // Whatever else the load would tell comes in the same turn of the plug-in's message thread.
    parvane::test::runUntil ([] { return false; }, 300);

    using ::testing::ElementsAre;
    using ::testing::FloatNear;
    using ::testing::Pair;
    EXPECT_THAT (heard.take(),
                 ElementsAre (Pair (0, FloatNear (0.25f, 1.0e-3f)), Pair (25, FloatNear (0.5f, 1.0e-3f))));
}

// What a conformance validator reads of the plug-in's programs: every program of every program list
// has a name, before any preset was loaded and after a host changed a parameter.
TEST (ParvanePlugin, EveryProgramOfItsProgramListsHasAName)
{
    auto p = loadParvane();
    ASSERT_NE (p, nullptr);

    auto* units = unitInfoOf (*p);
    ASSERT_NE (units, nullptr);

    const auto programNames = [units]
    {
        juce::StringArray names;
        for (Steinberg::int32 list = 0; list < units->getProgramListCount(); ++list)
        {
            Steinberg::Vst::ProgramListInfo info{};
            EXPECT_EQ (units->getProgramListInfo (list, info), Steinberg::kResultOk);
            for (Steinberg::int32 k = 0; k < info.programCount; ++k)
            {
                Steinberg::Vst::String128 name{};
                EXPECT_EQ (units->getProgramName (info.id, k, name), Steinberg::kResultOk);
                names.add (juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) name)));
            }
        }
        return names;
    };
    for (int pass = 0; pass < 2; ++pass)
    {
        const auto names = programNames();
        ASSERT_FALSE (names.isEmpty()) << pass;
        for (const auto& name : names)
            EXPECT_TRUE (name.trim().isNotEmpty()) << pass;
        hostParameter (*p, 0)->setValueNotifyingHost (0.25f);
        Clip().play (*p, 1);
    }
    units->release();
}

TEST (ParvanePlugin, RefusesAStateWhoseWrapperTrailerClaimsMoreThanTheBlockAndKeepsPlaying)
{
    auto p = loadParvane();
    ASSERT_NE (p, nullptr);
    auto* crossfade = hostParameter (*p, 0);
    ASSERT_NE (crossfade, nullptr);
    crossfade->setValueNotifyingHost (1.0f);
    Clip clip;
    const float before = clip.play (*p, 20);
    ASSERT_NEAR (toDb (before), toDb (rmsOf (0.1f)), levelToleranceDb);

    // 23 bytes: a private-data size of 2^63 - 1, then the wrapper's magic text.
    juce::MemoryOutputStream hostile;
    hostile.writeInt64 (0x7fffffffffffffffLL);
    hostile << "JUCEPrivateData";
    ASSERT_EQ (hostile.getDataSize(), 23u);
    juce::MemoryBlock state;
    p->getStateInformation (state);
    const auto block = withComponent (state, hostile.getMemoryBlock());
    p->setStateInformation (block.getData(), (int) block.getSize());

    // Refused before anything was read: the crossfader and the sound stay as they were.
    EXPECT_FLOAT_EQ (crossfade->getValue(), 1.0f);
    EXPECT_NEAR (toDb (clip.play (*p, 20)), toDb (rmsOf (0.1f)), levelToleranceDb);
}

namespace
{
// VST3 hosting that builds an instance on the calling thread (JUCE's public call hands creation to
// the message thread).
class BuildingHere : public juce::VST3PluginFormat
{
public:
    // The base's creation step, reached by its own (protected) name; the call stays virtual.
    using juce::AudioPluginFormat::createPluginInstance;

    std::unique_ptr<juce::AudioPluginInstance> build (const juce::PluginDescription& description)
    {
        std::unique_ptr<juce::AudioPluginInstance> made;
        createPluginInstance (description, rate, blockSize,
                              [&] (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String&)
                              { made = std::move (instance); });
        return made;
    }
};

} // namespace

// A host may build, play and destroy the plug-in on a thread of its own that is not its message
// thread (nor the plug-in's). The processor's message-thread set-up then waits for the message
// thread: nothing reports a broken thread contract, it plays, and its state comes back.
TEST (ParvanePlugin, IsBuiltPlayedAndDestroyedOnAHostThreadThatIsNotTheMessageThread)
{
    juce::OwnedArray<juce::PluginDescription> found;
    BuildingHere format;
    format.findAllTypesForFile (found, parvane::test::parvanePluginFile().getFullPathName());
    ASSERT_EQ (found.size(), 1);

    // The plug-in's JUCE reports a broken thread contract on the standard error.
    testing::internal::CaptureStderr();
    std::atomic<bool> finished{ false };
    float centre = 0.0f, restoredLevel = 0.0f;
    bool built = false;
    std::thread hostThread (
        [&]
        {
            auto p = format.build (*found[0]);
            built = p != nullptr;
            if (p != nullptr)
            {
                juce::AudioProcessor::BusesLayout layout;
                layout.inputBuses.add (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());
                layout.outputBuses.add (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());
                p->setBusesLayout (layout);
                p->prepareToPlay (rate, blockSize);
                Clip clip;
                centre = clip.play (*p, 40);
                p->getParameters()[0]->setValueNotifyingHost (1.0f);
                clip.play (*p, 1);
                juce::MemoryBlock state;
                p->getStateInformation (state);
                p.reset();

                // A second instance, built here too, takes the state back.
                auto again = format.build (*found[0]);
                if (again != nullptr)
                {
                    again->setBusesLayout (layout);
                    again->prepareToPlay (rate, blockSize);
                    again->setStateInformation (state.getData(), (int) state.getSize());
                    Clip second;
                    for (int tries = 0; tries < 400; ++tries)
                    {
                        restoredLevel = second.play (*again, 1);
                        if (std::abs (toDb (restoredLevel) - toDb (rmsOf (0.1f))) < levelToleranceDb)
                            break;
                        juce::Thread::sleep (5);
                    }
                }
            }
            finished = true;
        });
    // The host's message thread keeps running meanwhile.
    const bool ran = parvane::test::runUntil ([&] { return finished.load(); }, 120000);
    hostThread.join();
    const auto errors = testing::internal::GetCapturedStderr();
    // Passed on, so that a sanitizer's report made meanwhile still reaches the run's log.
    std::fputs (errors.c_str(), stderr);
    ASSERT_TRUE (ran);
    ASSERT_TRUE (built);
    EXPECT_NEAR (toDb (centre), toDb (centreRms()), levelToleranceDb);
    EXPECT_NEAR (toDb (restoredLevel), toDb (rmsOf (0.1f)), levelToleranceDb);
    // The plug-in's reports; the test's own hosting code (JUCE's VST3 format, driven off this
    // program's message thread on purpose) reports its own, which do not count.
    juce::StringArray reports;
    for (const auto& line : juce::StringArray::fromLines (juce::String (errors)))
        if (line.contains ("Assertion failure") && !line.contains ("juce_VST3PluginFormat.cpp"))
            reports.add (line);
    EXPECT_TRUE (reports.isEmpty()) << reports.joinIntoString ("\n");
}

// ---- Real time under a host's automation --------------------------------------------------------

namespace
{
// The host's transport, playing on from bar one at 120 bpm.
struct PlayingTransport final : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setTimeInSamples (samples.load());
        info.setPpqPosition ((double) samples.load() * 2.0 / rate);
        info.setBpm (120.0);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature{ 4, 4 });
        info.setIsPlaying (true);
        return info;
    }

    std::atomic<juce::int64> samples{ 0 };
};

// What one call of the plug-in's process cost its caller's thread: heap calls (the host's and the
// plug-in's) and blocking locks taken inside the plug-in.
struct BlockCost
{
    std::size_t allocations = 0, frees = 0, locks = 0;
};

// A host's audio thread (not its message thread): each block it writes the first `moved` host
// parameters, every one to the other of two values so that each write is a move, then calls the
// plug-in's process, counting the heap calls made inside that call and the locks the plug-in's
// module takes there (see ScopedModuleLockCounting).
class AutomatingAudioThread
{
public:
    AutomatingAudioThread (juce::AudioPluginInstance& pluginToRun, int numMoved, int numBlocks)
        : plugin (pluginToRun)
        , moved (numMoved)
        , blocks (numBlocks)
    {
        plugin.setPlayHead (&transport);
        thread = std::thread ([this] { run(); });
    }

    ~AutomatingAudioThread()
    {
        join();
        plugin.setPlayHead (nullptr);
    }

    bool isFinished() const noexcept { return finished.load(); }
    void join()
    {
        if (thread.joinable())
            thread.join();
    }
    // After join: the cost of every block, in order.
    const std::vector<BlockCost>& getCosts() const noexcept { return costs; }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (4, blockSize);
        juce::MidiBuffer midi;
        const auto& parameters = plugin.getParameters();
        costs.reserve ((size_t) blocks);
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < moved && i < parameters.size(); ++i)
                parameters.getUnchecked (i)->setValue ((b + i) % 2 == 0 ? 0.3f : 0.7f);
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int k = 0; k < blockSize; ++k)
                    buffer.setSample (c, k, 0.1f * (float) std::sin (0.05 * (double) (k + b * blockSize + c)));

            BlockCost cost;
            {
                parvane::test::AllocationGuard allocations;
                parvane::test::ModuleLockGuard locks;
                plugin.processBlock (buffer, midi);
                cost = { allocations.allocations(), allocations.deallocations(), locks.locks() };
            }
            costs.push_back (cost);
            transport.samples += blockSize;
        }
        finished = true;
    }

    juce::AudioPluginInstance& plugin;
    const int moved, blocks;
    PlayingTransport transport;
    std::vector<BlockCost> costs;
    std::atomic<bool> finished{ false };
    std::thread thread;
};

// The host sizes its own buffers in the first blocks a thread runs.
constexpr int warmUpBlocks = 20;

std::vector<BlockCost> afterWarmUp (const std::vector<BlockCost>& costs)
{
    return { costs.begin() + juce::jmin (warmUpBlocks, (int) costs.size()), costs.end() };
}

// Runs the audio thread while the host's message thread (this one) keeps turning, as a host's
// does while it plays; the cost of the blocks after the first few.
std::vector<BlockCost> playAutomated (juce::AudioPluginInstance& plugin, int moved, int blocks)
{
    AutomatingAudioThread audio (plugin, moved, warmUpBlocks + blocks);
    parvane::test::runUntil ([&] { return audio.isFinished(); }, 60000);
    audio.join();
    return afterWarmUp (audio.getCosts());
}

std::string describe (const std::vector<BlockCost>& costs)
{
    std::string text;
    for (size_t b = 0; b < costs.size() && b < 8; ++b)
        text += "[" + std::to_string (costs[b].allocations) + " allocations, " + std::to_string (costs[b].frees) +
                " frees, " + std::to_string (costs[b].locks) + " locks] ";
    return text;
}

// Every block cost exactly what the floor's did, and freed what it allocated.
void expectAtTheFloor (const std::vector<BlockCost>& costs, const BlockCost& floor, const char* what)
{
    ASSERT_FALSE (costs.empty()) << what;
    for (size_t b = 0; b < costs.size(); ++b)
    {
        const auto& c = costs[b];
        if (c.allocations != floor.allocations || c.frees != floor.frees || c.locks != floor.locks)
        {
            ADD_FAILURE() << what << ": block " << b << " made " << c.allocations << " allocations, " << c.frees
                          << " frees and " << c.locks << " locks; the floor is " << floor.allocations << ", "
                          << floor.frees << " and " << floor.locks << "; the first blocks: " << describe (costs);
            return;
        }
    }
}

// Opens the hosted plug-in's own editor, as a host shows it.
std::unique_ptr<juce::AudioProcessorEditor> openEditor (juce::AudioPluginInstance& plugin)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    if (editor == nullptr)
        ADD_FAILURE() << plugin.getName() << " opened no editor";
    parvane::test::runUntil ([] { return false; }, 200);
    return editor;
}
} // namespace

// A VST3 host applies its automation on the audio thread, inside the plug-in's process call but
// before the processor's block, where the plug-in's parameter listeners run. Measured against a
// plug-in of a few lines on the same JUCE in the same host, with the transport playing and the
// editor open: JUCE's wrapper copies the channel mapping of each input bus (one allocation, freed in
// the block) and takes its callback lock every block, and takes the listener lock of each parameter
// the host moves; nothing beyond that. At rest, with every host parameter moved every block, and
// while another thread holds the lock that guards the processor's session trees (the block must not
// wait for it).
TEST (ParvanePlugin, HostAutomationOnTheAudioThreadCostsNoMoreThanJucesWrapper)
{
    constexpr int numMoved = ParvaneProcessor::numHostParameters;
    constexpr int countedBlocks = 100;

    // The floor: JUCE's own wrapper around a processor that does nothing on its own.
    BlockCost restingFloor;
    int floorInputBuses = 0;
    {
        auto gain = parvane::test::loadTestGainPlugin (rate, blockSize);
        ASSERT_NE (gain, nullptr);
        ASSERT_GE (gain->getParameters().size(), numMoved);
        floorInputBuses = gain->getBusCount (true);
        parvane::test::ScopedModuleLockCounting counting (
            parvane::test::ScopedModuleLockCounting::binaryOfBundle (parvane::test::testGainPluginFile()));
        ASSERT_TRUE (counting.isCounting());
        auto editor = openEditor (*gain);
        const auto resting = playAutomated (*gain, 0, countedBlocks);
        ASSERT_FALSE (resting.empty());
        restingFloor = resting.back();
        EXPECT_EQ (restingFloor.allocations, restingFloor.frees);
        expectAtTheFloor (resting, restingFloor, "the floor at rest");
        expectAtTheFloor (playAutomated (*gain, numMoved, countedBlocks),
                          { restingFloor.allocations, restingFloor.frees, restingFloor.locks + (size_t) numMoved },
                          "the floor under automation");
    }

    auto p = loadParvane();
    ASSERT_NE (p, nullptr);
    parvane::test::ScopedModuleLockCounting counting (
        parvane::test::ScopedModuleLockCounting::binaryOfBundle (parvane::test::parvanePluginFile()));
    ASSERT_TRUE (counting.isCounting());
    auto editor = openEditor (*p);
    ASSERT_NE (editor, nullptr);

    // The wrapper's heap calls per input bus, for this plug-in's buses ("Left In" and "Right In").
    ASSERT_GT (floorInputBuses, 0);
    const auto perBus = restingFloor.allocations / (size_t) floorInputBuses;
    const auto buses = (size_t) p->getBusCount (true);
    const BlockCost resting{ perBus * buses, perBus * buses, restingFloor.locks };
    const BlockCost moving{ resting.allocations, resting.frees, resting.locks + (size_t) numMoved };
    expectAtTheFloor (playAutomated (*p, 0, countedBlocks), resting, "at rest");
    expectAtTheFloor (playAutomated (*p, numMoved, countedBlocks), moving, "under automation");

    // Another thread asks for the name of the plug-in's program, which the processor reads from its
    // session trees under their lock (the first lock taken inside the plug-in on that path), and is
    // held there while the audio thread plays on.
    auto* units = unitInfoOf (*p);
    ASSERT_NE (units, nullptr);
    Steinberg::Vst::ProgramListInfo list{};
    ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultOk);

    std::atomic<bool> held{ false }, release{ false }, named{ false };
    std::thread reader (
        [&]
        {
            parvane::test::ScopedModuleLockCounting::holdNextModuleLock (
                [&]
                {
                    held = true;
                    while (!release.load())
                        std::this_thread::sleep_for (std::chrono::milliseconds (1));
                });
            Steinberg::Vst::String128 name{};
            units->getProgramName (list.id, 0, name);
            named = true;
        });
    for (int waited = 0; waited < 10000 && !held.load(); ++waited)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_TRUE (held.load());
    {
        // The plug-in's message thread (this one) is not turned while the lock is held: its work
        // could wait for that lock too.
        AutomatingAudioThread audio (*p, numMoved, warmUpBlocks + countedBlocks);
        for (int waited = 0; waited < 5000 && !audio.isFinished(); ++waited)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        const bool finishedWhileHeld = audio.isFinished();
        release = true;
        parvane::test::runUntil ([&] { return audio.isFinished() && named.load(); }, 60000);
        audio.join();
        EXPECT_TRUE (finishedWhileHeld) << "the audio thread waited for the session trees' lock";
        expectAtTheFloor (afterWarmUp (audio.getCosts()), moving, "while the session trees' lock is held");
    }
    reader.join();
    units->release();
    EXPECT_TRUE (named.load());
    editor.reset();
}

TEST (ParvaneStandalone, StartsProcessesAudioAndQuitsCleanly)
{
    const auto jackd = juce::File ("/usr/bin/jackd");
    if (!jackd.existsAsFile())
        GTEST_SKIP() << "no jackd for a dummy audio device";

    // A private JACK server on its dummy driver: the program's audio device for this run.
    const auto server = "parvane-test-" + juce::String (juce::Random::getSystemRandom().nextInt (1000000));
    juce::ChildProcess jack;
    ASSERT_TRUE (jack.start (juce::StringArray{ jackd.getFullPathName(), "-n", server, "--no-realtime", "-d", "dummy",
                                                "-r", "44100", "-p", "512" },
                             0));
    // The server takes clients once its socket is there (JACK 2 keeps it in /dev/shm).
    const auto socket = juce::File ("/dev/shm/jack_" + server + "_" + juce::String ((int) ::getuid()) + "_0");
    parvane::test::runUntil ([&] { return socket.exists() || !jack.isRunning(); }, 20000);
    ASSERT_TRUE (jack.isRunning()) << jack.readAllProcessOutput();
    ASSERT_TRUE (socket.exists());

    // Xlib and libjack are unloaded before a sanitised program's exit-time leak check, which then
    // cannot tell their process-lifetime tables from leaks; the processor's own leaks are checked
    // in process by the other tests.
    const juce::String sanitizerOptions (std::getenv ("ASAN_OPTIONS") != nullptr ? std::getenv ("ASAN_OPTIONS") : "");
    // The program's output goes to a file: on a display without a window manager it can write X
    // errors faster than an unread pipe takes them, and would then stall on a full pipe.
    const auto outputFile = juce::File::createTempFile (".standalone.log");
    parvane::test::SpawnedProcess app ({ parvane::test::parvaneStandaloneFile().getFullPathName() },
                                       { "JACK_DEFAULT_SERVER=" + server, "PARVANE_AUDIO_DEVICE_TYPE=JACK",
                                         "PARVANE_QUIT_AFTER_SECONDS=3",
                                         "ASAN_OPTIONS=" + sanitizerOptions + ":detect_leaks=0" },
                                       outputFile);
    ASSERT_TRUE (app.started());

    const bool finished = app.waitForExit (60000);
    if (!finished)
    {
        ::kill (app.getPid(), SIGKILL);
        app.waitForExit (10000);
    }
    const auto output = outputFile.loadFileAsString();
    outputFile.deleteFile();
    // Asked to end rather than killed: a killed server stays in JACK's shared registry, and enough
    // of those refuse every later server on the machine.
    juce::ChildProcess stopper;
    if (!stopper.start (juce::StringArray{ "pkill", "-TERM", "-f", "jackd -n " + server }) ||
        !jack.waitForProcessToFinish (10000))
        jack.kill();

    ASSERT_TRUE (finished) << output;
    EXPECT_EQ (app.getExitCode(), 0) << output;
    const auto blocks = output.fromFirstOccurrenceOf ("Processed ", false, false).getLargeIntValue();
    // Three seconds at 512 samples: about 258 blocks; well over half of them must have run.
    EXPECT_GT (blocks, 100) << output;
}

// The standalone program loads "Default" once it plays audio. A hostile "Default" (one a pack can
// install, 99,000 levels deep behind closing tags hidden from a count in front of JUCE's reader)
// ended every start, 0.8 s in. Now the start sets the file aside and runs on, and so does the next.
TEST (ParvaneStandalone, AHostileDefaultPresetIsSetAsideAndEveryStartRuns)
{
    const auto home = parvane::test::scratchDirectory().getChildFile ("hostile-default-home");
    home.deleteRecursively();
    const auto presets = home.getChildFile (".config/Application Support/Quenmoor Software/Presets/Parvane/User");
    ASSERT_TRUE (presets.createDirectory());
    juce::MemoryOutputStream text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Preset name=\"Default\"><asset/>";
    for (int i = 0; i < 99000; ++i)
        text << "<n a=\v\"</n>\">";
    for (int i = 0; i < 99000; ++i)
        text << "</n>";
    text << "</Preset>";
    const auto preset = presets.getChildFile ("Default.fx");
    ASSERT_TRUE (preset.replaceWithData (text.getData(), text.getDataSize()));

    parvane::test::DummyJackServer jack (home.getChildFile ("jackd.log"));
    if (!jack.isReady())
        GTEST_SKIP() << "no JACK server on the dummy driver";

    const juce::String sanitizerOptions (std::getenv ("ASAN_OPTIONS") != nullptr ? std::getenv ("ASAN_OPTIONS") : "");
    for (int start = 0; start < 2; ++start)
    {
        const auto outputFile = home.getChildFile ("standalone-" + juce::String (start) + ".log");
        parvane::test::SpawnedProcess app (
            { parvane::test::parvaneStandaloneFile().getFullPathName() },
            { "HOME=" + home.getFullPathName(), "PARVANE_COMMON_ROOT=" + home.getChildFile ("common").getFullPathName(),
              "JACK_DEFAULT_SERVER=" + jack.getName(), "PARVANE_AUDIO_DEVICE_TYPE=JACK", "PARVANE_QUIT_AFTER_SECONDS=3",
              "ASAN_OPTIONS=" + sanitizerOptions + ":detect_leaks=0" },
            outputFile);
        ASSERT_TRUE (app.started());
        const bool finished = app.waitForExit (60000);
        const auto output = outputFile.loadFileAsString();
        ASSERT_TRUE (finished) << output;
        EXPECT_EQ (app.getExitCode(), 0) << "start " << start << ": " << output.getLastCharacters (4000);
        EXPECT_GT (output.fromFirstOccurrenceOf ("Processed ", false, false).getLargeIntValue(), 100) << output;
        EXPECT_FALSE (preset.exists()) << "start " << start;
    }
    const auto aside = presets.findChildFiles (juce::File::findFiles, false, "Default.fx.*");
    ASSERT_EQ (aside.size(), 1);
    juce::MemoryBlock kept;
    ASSERT_TRUE (aside[0].loadFileAsData (kept));
    EXPECT_TRUE (kept == text.getMemoryBlock());
    home.deleteRecursively();
}

#endif
