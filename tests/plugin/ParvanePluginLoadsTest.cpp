// Sessions that reach a playing Parvane.vst3 one after another, the way hosts send them: a project
// load followed by the host's own program chunk, an A/B compare, a preset browser stepping through
// its presets, an undo of the plug-in's state. Whatever a load is doing when the next arrives, the
// last one given wins, in the values the host reads and in the sound.

#include "base/SharedFolders.h"
#include "support/MessageLoop.h"
#include "support/TestPlugins.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <pluginterfaces/vst/ivstunits.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef PARVANE_HAVE_DELIVERABLES

namespace
{
using parvane::test::loadParvane;

constexpr double rate = 44100.0;
constexpr int blockSize = 512;
constexpr int numHostParameters = 41;

// How long a playing instance may take to reach the last session given: the 50 ms fade to dry, a
// load pass (its fade poll is 200 ms), the 50 ms fade back, and the host's message turns between,
// with room for a loaded machine and a sanitised build.
constexpr int settleBoundMs = 3000;
// The level is compared over a few blocks: the tones' RMS over one block wanders a little with
// their phase.
constexpr int blocksPerLevel = 8;
constexpr float levelToleranceDb = 1.0f;

// The host's inputs: a 440 Hz tone at 0.2 on "Left In", an 880 Hz tone at 0.1 on "Right In".
void fillTones (juce::AudioBuffer<float>& buffer, long long& position)
{
    buffer.clear();
    for (int k = 0; k < buffer.getNumSamples(); ++k, ++position)
    {
        const double t = (double) position / rate;
        const float left = 0.2f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * t);
        const float right = 0.1f * (float) std::sin (juce::MathConstants<double>::twoPi * 880.0 * t);
        buffer.setSample (0, k, left);
        buffer.setSample (1, k, left);
        buffer.setSample (2, k, right);
        buffer.setSample (3, k, right);
    }
}

float meanSquareOf (const juce::AudioBuffer<float>& buffer)
{
    const float rms = buffer.getRMSLevel (0, 0, buffer.getNumSamples());
    return rms * rms;
}

float toDb (float meanSquare)
{
    return 10.0f * std::log10 (juce::jmax (meanSquare, 1.0e-18f));
}

// A host's audio thread: plays the instance block after block at the pace of real time, the tones
// in, while the host's message thread (the test's) does what the test asks. Keeps the output level
// of the last few blocks.
class RealTimeHost
{
public:
    explicit RealTimeHost (juce::AudioPluginInstance& pluginToPlay)
        : plugin (pluginToPlay)
    {
        thread = std::thread ([this] { run(); });
    }

    ~RealTimeHost()
    {
        stopping = true;
        thread.join();
    }

    juce::uint32 blocksPlayed() const noexcept { return blocks.load(); }

    // Channel 0's level over the last blocks, in dB.
    float levelDb() const noexcept
    {
        float sum = 0.0f;
        for (const auto& square : lastSquares)
            sum += square.load();
        return toDb (sum / (float) blocksPerLevel);
    }

    // Keeps the message thread turning until the audio thread has played that many more blocks.
    void waitForBlocks (int count) const
    {
        const auto target = blocksPlayed() + (juce::uint32) count;
        parvane::test::runUntil ([&] { return blocksPlayed() >= target; }, 5000);
    }

    // MIDI program changes, as a controller's preset buttons send them: all in the next block when
    // blocksApart is 0, else one every blocksApart blocks. Returns once the last has been played.
    void sendProgramChanges (std::vector<int> programs, int blocksApart)
    {
        {
            const std::lock_guard<std::mutex> lock (programsLock);
            programsToSend = std::move (programs);
            programsApart = blocksApart;
        }
        parvane::test::runUntil (
            [&]
            {
                const std::lock_guard<std::mutex> lock (programsLock);
                return programsToSend.empty();
            },
            10000);
        waitForBlocks (1);
    }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (4, blockSize);
        juce::MidiBuffer midi;
        long long position = 0;
        const auto blockTime = std::chrono::microseconds ((long long) (1.0e6 * blockSize / rate));
        auto next = std::chrono::steady_clock::now();
        int blocksSinceProgram = 0;
        while (!stopping.load())
        {
            fillTones (buffer, position);
            midi.clear();
            {
                const std::lock_guard<std::mutex> lock (programsLock);
                if (!programsToSend.empty() && ++blocksSinceProgram > programsApart)
                {
                    const size_t count = programsApart == 0 ? programsToSend.size() : 1;
                    for (size_t i = 0; i < count; ++i)
                        midi.addEvent (juce::MidiMessage::programChange (1, programsToSend[i]), (int) i);
                    programsToSend.erase (programsToSend.begin(), programsToSend.begin() + (long) count);
                    blocksSinceProgram = 0;
                }
            }
            plugin.processBlock (buffer, midi);
            const auto b = blocks.load();
            lastSquares[b % blocksPerLevel] = meanSquareOf (buffer);
            blocks = b + 1;
            next += blockTime;
            std::this_thread::sleep_until (next);
        }
    }

    juce::AudioPluginInstance& plugin;
    std::array<std::atomic<float>, blocksPerLevel> lastSquares{};
    std::atomic<juce::uint32> blocks{ 0 };
    std::atomic<bool> stopping{ false };
    std::mutex programsLock;
    std::vector<int> programsToSend;
    int programsApart = 0;
    std::thread thread;
};

// One session as a host keeps it: the plug-in's state, every host parameter's value and the output
// level they give.
struct Session
{
    juce::MemoryBlock state;
    std::vector<float> values;
    float levelDb = 0.0f;
};

// The controls a session sets, all audible: the crossfader, its curve and offset, both sides'
// volume, pan and equaliser, every input strip's volume and pan (no mute, solo or filter).
constexpr std::array<int, 22> audibleControls{ 0,  1,  2,  3,  4,  10, 11, 12, 13, 14, 15,
                                               21, 22, 23, 24, 25, 26, 29, 30, 33, 34, 37 };

// A session made on instance a (the host's other instance) by moving its controls as a host does,
// each to between 0.3 and 0.7 of its travel, the k-th of a run a value of its own; with
// backToDefaults, every other control goes back to its default instead. A host that missed a load's
// value then still holds the value of the session before, which differs.
Session makeSession (juce::AudioPluginInstance& a, int k, bool backToDefaults = false)
{
    const auto& parameters = a.getParameters();
    for (size_t j = 0; j < audibleControls.size(); ++j)
    {
        auto* control = parameters[audibleControls[j]];
        control->setValueNotifyingHost (backToDefaults && j % 2 == 0
                                            ? control->getDefaultValue()
                                            : 0.3f + 0.04f * (float) ((k * 7 + (int) j * 3) % 11));
    }

    // A VST3 host hands the moves over with the next block; the level is measured after the
    // smoothing of the gains has ended.
    juce::AudioBuffer<float> buffer (4, blockSize);
    juce::MidiBuffer midi;
    long long position = 0;
    float sum = 0.0f;
    for (int b = 0; b < 40; ++b)
    {
        fillTones (buffer, position);
        a.processBlock (buffer, midi);
        if (b >= 40 - blocksPerLevel)
            sum += meanSquareOf (buffer);
    }

    Session session;
    a.getStateInformation (session.state);
    for (int i = 0; i < numHostParameters; ++i)
        session.values.push_back (parameters[i]->getValue());
    session.levelDb = toDb (sum / (float) blocksPerLevel);
    return session;
}

// The host parameters that do not hold the session's values, as "index: held (wanted)".
std::string valuesOffFrom (juce::AudioPluginInstance& b, const Session& session)
{
    std::string off;
    for (int i = 0; i < numHostParameters; ++i)
        if (const float held = b.getParameters()[i]->getValue(); std::abs (held - session.values[(size_t) i]) > 1.0e-3f)
            off += std::to_string (i) + ": " + std::to_string (held) + " (" +
                   std::to_string (session.values[(size_t) i]) + ") ";
    return off;
}

bool holds (juce::AudioPluginInstance& b, const RealTimeHost& host, const Session& session)
{
    return valuesOffFrom (b, session).empty() && std::abs (host.levelDb() - session.levelDb) < levelToleranceDb;
}

struct BackToBack
{
    int sessions;
    // Blocks the audio thread plays between two sessions (0: the next follows at once). Nine blocks,
    // about 100 ms, bring the next while the load of the one before runs.
    int pauseBlocks;
    bool withWindow;
};

std::string nameOf (const BackToBack& run, const std::string& what)
{
    return std::to_string (run.sessions) + what +
           (run.pauseBlocks == 0 ? std::string ("AtOnce") : std::to_string (run.pauseBlocks) + "BlocksApart") +
           (run.withWindow ? "WindowOpen" : "");
}

const auto backToBackRuns = testing::Values (
    BackToBack{ 2, 0, false }, BackToBack{ 2, 9, false }, BackToBack{ 5, 0, false }, BackToBack{ 5, 9, false },
    BackToBack{ 2, 0, true }, BackToBack{ 2, 9, true }, BackToBack{ 5, 0, true }, BackToBack{ 5, 9, true });

class ParvanePluginStatesBackToBack : public testing::TestWithParam<BackToBack>
{
};
} // namespace

TEST_P (ParvanePluginStatesBackToBack, TheLastStateGivenWinsInTheHostsValuesAndInTheSound)
{
    const auto [count, pauseBlocks, withWindow] = GetParam();

    auto a = loadParvane (rate, blockSize);
    ASSERT_NE (a, nullptr);
    ASSERT_GE (a->getParameters().size(), numHostParameters);
    // The last session, and every second one before it, puts half the controls back.
    std::vector<Session> sessions;
    for (int k = 0; k < count; ++k)
        sessions.push_back (makeSession (*a, k + 1, (count - k) % 2 == 1));
    // Each session sounds apart from the one before.
    for (int k = 1; k < count; ++k)
        ASSERT_GT (std::abs (sessions[(size_t) k].levelDb - sessions[(size_t) k - 1].levelDb), 0.5f) << k;

    auto b = loadParvane (rate, blockSize);
    ASSERT_NE (b, nullptr);
    // With its window open, the plug-in's message thread is the host's (JUCE's VST3 wrapper on Linux
    // runs its messages on the host's run loop then, and on a thread of its own before).
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    if (withWindow)
        editor.reset (b->createEditorIfNeeded());
    RealTimeHost host (*b);
    // Playing, faded in.
    host.waitForBlocks (20);

    for (const auto& session : sessions)
    {
        b->setStateInformation (session.state.getData(), (int) session.state.getSize());
        if (pauseBlocks > 0)
            host.waitForBlocks (pauseBlocks);
    }

    const auto& last = sessions.back();
    const bool reached = parvane::test::runUntil ([&] { return holds (*b, host, last); }, settleBoundMs);
    EXPECT_TRUE (reached) << "after " << settleBoundMs << " ms: values off " << valuesOffFrom (*b, last) << "; level "
                          << host.levelDb() << " dB, wanted " << last.levelDb << " dB";

    // And it stays: nothing that was on its way when it arrived takes it back.
    parvane::test::runUntil ([] { return false; }, 1000);
    EXPECT_EQ (valuesOffFrom (*b, last), "");
    EXPECT_NEAR (host.levelDb(), last.levelDb, levelToleranceDb);
}

INSTANTIATE_TEST_SUITE_P (Sessions, ParvanePluginStatesBackToBack, backToBackRuns,
                          [] (const testing::TestParamInfo<BackToBack>& info)
                          { return nameOf (info.param, "States"); });

// A VST3 host hands the values it hears from the plug-in back to the processor with its next block
// (JUCE's hosting does). A state handed over just after the host heard the last load's values, before
// that block, is applied all the same: the block brings only what the processor held, and the new
// session's values stay. Three times, each pair of sessions differing in every control.
TEST (ParvanePluginLoads, AStateHandedOverJustAfterTheHostHeardTheLoadBeforeStays)
{
    auto a = loadParvane (rate, blockSize);
    ASSERT_NE (a, nullptr);
    std::vector<Session> sessions;
    for (int k = 1; k <= 6; ++k)
        sessions.push_back (makeSession (*a, k));

    auto b = loadParvane (rate, blockSize);
    ASSERT_NE (b, nullptr);
    // The host's thread is the plug-in's message thread, so what the plug-in tells the host reaches it
    // in the turn of the message loop that hears it.
    std::unique_ptr<juce::AudioProcessorEditor> editor (b->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    RealTimeHost host (*b);
    host.waitForBlocks (20);

    for (size_t round = 0; round < 3; ++round)
    {
        const auto& first = sessions[2 * round];
        const auto& second = sessions[2 * round + 1];
        b->setStateInformation (first.state.getData(), (int) first.state.getSize());
        // Message by message, so that the next state follows the one that told the host within a
        // block's time.
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) settleBoundMs;
        while (!valuesOffFrom (*b, first).empty() && juce::Time::getMillisecondCounter() < deadline)
            if (!juce::dispatchNextMessageOnSystemQueue (true))
                std::this_thread::yield();
        ASSERT_EQ (valuesOffFrom (*b, first), "") << round;

        b->setStateInformation (second.state.getData(), (int) second.state.getSize());
        EXPECT_TRUE (parvane::test::runUntil ([&] { return holds (*b, host, second); }, settleBoundMs))
            << round << ": values off " << valuesOffFrom (*b, second) << "; level " << host.levelDb() << " dB, wanted "
            << second.levelDb << " dB";
        parvane::test::runUntil ([] { return false; }, 300);
        EXPECT_EQ (valuesOffFrom (*b, second), "") << round;
        EXPECT_NEAR (host.levelDb(), second.levelDb, levelToleranceDb) << round;
    }
}

// ---- Presets picked back to back -----------------------------------------------------------------

namespace
{
juce::String stepName (int k)
{
    return "Back To Back Step " + juce::String (k);
}

// The session of a host state as a preset file of the user's, as the program saves one.
juce::ValueTree processorStateOf (const Session& session)
{
    const auto component = parvane::test::componentStateOf (session.state);
    return juce::ValueTree::readFromData (component.getData(), component.getSize());
}

juce::File writePreset (const Session& session, const juce::String& name)
{
    const auto state = processorStateOf (session);
    auto sessionTree = state.getChildWithName ("Parvane").createCopy();
    EXPECT_TRUE (sessionTree.isValid());
    sessionTree.setProperty ("loaded_preset", name, nullptr);

    juce::ValueTree preset ("Preset");
    for (auto [key, value] : { std::pair<const char*, juce::String>{ "product_name", "Parvane" },
                               { "product_version", "9.16" },
                               { "name", name },
                               { "preset_name", name },
                               { "pack", "User" } })
        preset.setProperty (key, value, nullptr);
    preset.appendChild (juce::ValueTree ("asset"), nullptr);
    preset.appendChild (juce::ValueTree ("asset"), nullptr);
    preset.appendChild (sessionTree, nullptr);

    const auto file = userPresetsFolder().getChildFile ("Parvane").getChildFile ("User").getChildFile (name + ".fx");
    EXPECT_TRUE (file.getParentDirectory().createDirectory());
    EXPECT_TRUE (file.replaceWithText (preset.createXml()->toString()));
    return file;
}

// The host state of a session that names the preset it came from, as a host keeps one.
juce::MemoryBlock namingPreset (const Session& session, const juce::String& name)
{
    auto state = processorStateOf (session);
    state.setProperty ("name", name, nullptr);
    state.getChildWithName ("Parvane").setProperty ("loaded_preset", name, nullptr);
    juce::MemoryOutputStream out;
    state.writeToStream (out);
    return parvane::test::asVst3State (out.getMemoryBlock());
}

// The name of the plug-in's program (its current preset), as a host reads it.
juce::String programNameOf (juce::AudioPluginInstance& plugin)
{
    auto* units = parvane::test::unitInfoOf (plugin);
    if (units == nullptr)
        return {};
    Steinberg::Vst::ProgramListInfo list{};
    Steinberg::Vst::String128 name{};
    const bool named = units->getProgramListInfo (0, list) == Steinberg::kResultOk &&
                       units->getProgramName (list.id, 0, name) == Steinberg::kResultOk;
    units->release();
    return named ? juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) name))
                 : juce::String();
}

class ParvanePluginPresetsBackToBack : public testing::TestWithParam<BackToBack>
{
};
} // namespace

// A controller's next-preset button, pressed in quick succession while the instance plays: each
// press reaches the program as a MIDI program change one above the last, which picks the next preset
// of its list, however far the load of the one before has come.
TEST_P (ParvanePluginPresetsBackToBack, TheLastPresetPickedWinsInTheHostsValuesAndInTheSound)
{
    const int count = GetParam().sessions;
    const int pauseBlocks = GetParam().pauseBlocks;

    // The presets, "Back To Back Step 1" and on, next to one another in the preset list.
    auto a = loadParvane (rate, blockSize);
    ASSERT_NE (a, nullptr);
    std::vector<Session> sessions;
    struct Files
    {
        ~Files()
        {
            for (const auto& file : list)
                file.deleteFile();
        }
        juce::Array<juce::File> list;
    } files;
    for (int k = 1; k <= count + 2; ++k)
    {
        // As for states: the last preset, and every second one before it, puts half the controls back.
        sessions.push_back (makeSession (*a, k, (count + 2 - k) % 2 == 0));
        files.list.add (writePreset (sessions.back(), stepName (k)));
    }

    auto b = loadParvane (rate, blockSize);
    ASSERT_NE (b, nullptr);
    // Its window shows the preset box, which has the program read its preset list.
    std::unique_ptr<juce::AudioProcessorEditor> editor (b->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    RealTimeHost host (*b);
    host.waitForBlocks (20);

    // The host's state names the first preset.
    const auto first = namingPreset (sessions[0], stepName (1));
    b->setStateInformation (first.getData(), (int) first.getSize());
    ASSERT_TRUE (parvane::test::runUntil ([&] { return holds (*b, host, sessions[0]); }, settleBoundMs))
        << valuesOffFrom (*b, sessions[0]);
    EXPECT_EQ (programNameOf (*b), stepName (1));

    // The first program change only tells the program where the controller stands; each after it
    // one above steps to the next preset. The program reads its preset list from disk in the
    // background: the first step is pressed again until the list has been read.
    int program = 10;
    host.sendProgramChanges ({ program }, 0);
    for (int tries = 0; tries < 20 && programNameOf (*b) != stepName (2); ++tries)
    {
        host.sendProgramChanges ({ ++program }, 0);
        parvane::test::runUntil ([&] { return programNameOf (*b) == stepName (2); }, 500);
    }
    ASSERT_EQ (programNameOf (*b), stepName (2));
    ASSERT_TRUE (parvane::test::runUntil ([&] { return holds (*b, host, sessions[1]); }, settleBoundMs))
        << valuesOffFrom (*b, sessions[1]);

    std::vector<int> presses;
    for (int k = 0; k < count; ++k)
        presses.push_back (++program);
    host.sendProgramChanges (presses, pauseBlocks);

    const auto& last = sessions.back();
    const bool reached = parvane::test::runUntil ([&] { return holds (*b, host, last); }, settleBoundMs);
    EXPECT_TRUE (reached) << "after " << settleBoundMs << " ms: values off " << valuesOffFrom (*b, last) << "; level "
                          << host.levelDb() << " dB, wanted " << last.levelDb << " dB; program " << programNameOf (*b);
    EXPECT_EQ (programNameOf (*b), stepName (count + 2));
    parvane::test::runUntil ([] { return false; }, 1000);
    EXPECT_EQ (valuesOffFrom (*b, last), "");
    EXPECT_NEAR (host.levelDb(), last.levelDb, levelToleranceDb);
}

INSTANTIATE_TEST_SUITE_P (Presets, ParvanePluginPresetsBackToBack,
                          testing::Values (BackToBack{ 2, 0, true }, BackToBack{ 2, 9, true }, BackToBack{ 5, 0, true },
                                           BackToBack{ 5, 9, true }),
                          [] (const testing::TestParamInfo<BackToBack>& info)
                          { return nameOf (info.param, "Presets"); });

#endif
