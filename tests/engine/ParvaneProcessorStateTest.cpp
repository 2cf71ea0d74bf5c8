// The top processor's host state under a hostile host: hundreds of damaged blocks sent while audio
// runs on its own thread, then a good one.

#include "engine/ParvaneProcessor.h"

#include "engine/SamplePlayer.h"

#include "engine/SamplePlayerEffectsHost.h"
#include "hosting/PluginEffect.h"

#include "support/MessageLoop.h"
#include "support/ScopedSharedRate.h"
#include "support/StateTestProcessor.h"
#include "support/TestEffects.h"
#include "support/TestEnvironment.h"
#include "support/TestPlugins.h"
#include "support/TopProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;
constexpr float leftIn = 0.2f;
constexpr float rightIn = 0.1f;

std::unique_ptr<ParvaneProcessor> makeTop()
{
    return parvane::test::makeTopProcessor (rate, blockSize);
}

float toDb (float gain)
{
    return 20.0f * std::log10 (juce::jmax (gain, 1.0e-9f));
}

void fillInputs (juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), c < 2 ? leftIn : rightIn, b.getNumSamples());
}

// The level of each output channel once the processor has settled, run on the calling thread.
std::pair<float, float> settledLevels (ParvaneProcessor& p)
{
    juce::AudioBuffer<float> b (4, blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < 40; ++i)
    {
        fillInputs (b);
        p.processBlock (b, midi);
    }
    return { b.getRMSLevel (0, 0, blockSize), b.getRMSLevel (1, 0, blockSize) };
}

// A host's audio thread: runs blocks of constant input without pause and keeps the levels of the
// last block, and the longest run of silent blocks seen.
class AudioThread
{
public:
    explicit AudioThread (ParvaneProcessor& processor)
        : p (processor)
        , thread ([this] { run(); })
    {
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        running.store (false);
        if (thread.joinable())
            thread.join();
    }

    float level (int channel) const { return levels[channel].load(); }
    int longestSilenceBlocks() const { return longestSilence.load(); }
    void resetSilence()
    {
        silence.store (0);
        longestSilence.store (0);
    }

private:
    void run()
    {
        juce::AudioBuffer<float> b (4, blockSize);
        juce::MidiBuffer midi;
        while (running.load())
        {
            fillInputs (b);
            p.processBlock (b, midi);
            levels[0].store (b.getRMSLevel (0, 0, blockSize));
            levels[1].store (b.getRMSLevel (1, 0, blockSize));
            if (b.getMagnitude (0, 0, blockSize) < 1.0e-4f && b.getMagnitude (1, 0, blockSize) < 1.0e-4f)
                longestSilence.store (std::max (longestSilence.load(), ++silence));
            else
                silence = 0;
            // About the pace of a real device, so that time-based fades and polls behave as they
            // would in a host.
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    ParvaneProcessor& p;
    std::atomic<bool> running{ true };
    std::atomic<float> levels[2]{ { 0.0f }, { 0.0f } };
    std::atomic<int> silence{ 0 }, longestSilence{ 0 };
    std::thread thread;
};

// The saved state made unreadable or incomplete in the ways a host's storage damages it: cut short,
// bits flipped, or a session that reads well but lost a child. The state is read once and each
// session without a child written once: doing both for every block cost more than the processor's
// own reading of it.
class DamagedStates
{
public:
    explicit DamagedStates (const juce::MemoryBlock& goodState)
        : good (goodState)
        , tree (juce::ValueTree::readFromData (good.getData(), good.getSize()))
    {
    }

    juce::MemoryBlock next (juce::Random& random)
    {
        juce::MemoryBlock bytes (good);
        auto* data = static_cast<juce::uint8*> (bytes.getData());
        switch (random.nextInt (3))
        {
            case 0:
                bytes.setSize ((size_t) random.nextInt ((int) good.getSize()));
                break;
            case 1:
                for (int flips = 1 + random.nextInt (8); --flips >= 0;)
                    data[random.nextInt ((int) bytes.getSize())] ^= (juce::uint8) (1 << random.nextInt (8));
                break;
            default:
                if (const auto numChildren = session().getNumChildren(); numChildren > 0)
                    bytes = withoutChild (random.nextInt (numChildren));
                break;
        }
        return bytes;
    }

private:
    juce::ValueTree session() const { return tree.getChild (tree.getNumChildren() - 1); }

    const juce::MemoryBlock& withoutChild (int index)
    {
        auto& bytes = withoutChildren[index];
        if (bytes.isEmpty())
        {
            auto copy = tree.createCopy();
            copy.getChild (copy.getNumChildren() - 1).removeChild (index, nullptr);
            juce::MemoryOutputStream out (bytes, false);
            copy.writeToStream (out);
        }
        return bytes;
    }

    const juce::MemoryBlock& good;
    const juce::ValueTree tree;
    std::map<int, juce::MemoryBlock> withoutChildren;
};

void writeClip (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (file), rate, 2, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    juce::AudioBuffer<float> audio (2, (int) rate);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, 0.25f * (float) std::sin (0.05 * i));
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}
} // namespace

TEST (ParvaneProcessorState, AGoodStateAfterHundredsOfDamagedOnesRestoresTheWholeSoundWithAudioRunning)
{
    parvane::test::ScopedSharedRate sharedRate{ rate, blockSize };
    const auto folder = parvane::test::scratchDirectory().getNonexistentChildFile ("hostile-state", "", false);
    const auto clipFile = folder.getChildFile ("take.wav");
    writeClip (clipFile);

    // The saved instance: the output strip panned and turned down (state outside the host's
    // parameters), and a clip in player 2.
    auto source = makeTop();
    source->outNode.pan->setPlainValue (-60.0f);
    source->outNode.volume->setPlainValue (-6.0f);
    auto* player = source->players[2];
    player->loadMediaFile (clipFile);
    ASSERT_TRUE (parvane::test::pumpUntil (
        *source, [&] { return !player->clip.isLoaderBusy() && player->clip.getNumSamples() > 0; }));
    const auto good = parvane::test::stateOf (*source);
    DamagedStates damaged (good);
    const auto expected = settledLevels (*source);
    ASSERT_GT (std::abs (toDb (expected.first) - toDb (expected.second)), 3.0f);

    auto target = makeTop();
    AudioThread audio (*target);
    ASSERT_TRUE (parvane::test::pumpUntil (*target, [&] { return audio.level (0) > 0.01f; }));
    audio.resetSilence();

    juce::Random random (4711);
    for (int i = 0; i < 300; ++i)
    {
        const auto blob = damaged.next (random);
        target->setStateInformation (blob.getData(), (int) blob.getSize());
        if (i % 10 == 0)
        {
            // A host's run loop turns now and then between the blocks it sends.
            const auto until = juce::Time::getMillisecondCounter() + 20;
            parvane::test::pumpUntil (*target, [until] { return juce::Time::getMillisecondCounter() > until; });
        }
    }
    target->setStateInformation (good.getData(), (int) good.getSize());

    const auto restored = [&]
    {
        return !target->isSessionLoadOutstanding() && !target->isLoading() &&
               target->players[2]->clip.getNumSamples() > 0 &&
               std::abs (toDb (audio.level (0)) - toDb (expected.first)) < 0.5f &&
               std::abs (toDb (audio.level (1)) - toDb (expected.second)) < 0.5f;
    };
    EXPECT_TRUE (parvane::test::runUntil (
        [&]
        {
            target->dispatchAudioRequests();
            return restored();
        },
        10000))
        << toDb (audio.level (0)) << " / " << toDb (audio.level (1)) << " dB, expected " << toDb (expected.first)
        << " / " << toDb (expected.second);
    audio.stop();
    EXPECT_EQ (target->players[2]->clip.getFile(), clipFile);
    EXPECT_NEAR (target->outNode.pan->getCurrentValue(), -60.0f, 0.5f);
    // The inputs carried signal all the time; a damaged block may make the processor play its dry
    // signal for a moment, never nothing.
    EXPECT_LT (audio.longestSilenceBlocks(), 10);
    folder.deleteRecursively();
}

namespace
{
// A hosted plug-in whose state is megabytes (an impulse response, an amp model, a sampled
// instrument): in the master chain (-1) or in a deck's chain (the player's index).
class LargeHostedState : public testing::TestWithParam<int>
{
protected:
    void TearDown() override { module.setStatePadding (0); }

    static EffectsHost& chainOf (ParvaneProcessor& p)
    {
        if (GetParam() < 0)
            return *p.getEffectsHost();
        return p.players[GetParam()]->getPlayerChain();
    }

    parvane::test::TestGainModule module;
};
} // namespace

// The host saves the project and gives the state to a new instance: the chain comes back with the
// plug-in and its values, whatever the size of the plug-in's state.
TEST_P (LargeHostedState, ComesBackWithTheSession)
{
    parvane::test::ScopedSharedRate sharedRate{ rate, blockSize };
    // Some 40 MB of host state: JUCE hands a VST3 plug-in's state over in base64, the chain keeps it
    // as text of three characters a byte.
    module.setStatePadding (10 * 1000 * 1000);
    juce::OwnedArray<juce::PluginDescription> found;
    juce::VST3PluginFormat format;
    MySharedData::getInstance()->knownPlugins.scanAndAddFile (parvane::test::testGainPluginFile().getFullPathName(),
                                                              false, found, format);
    ASSERT_EQ (found.size(), 1);

    auto source = makeTop();
    auto& chain = chainOf (*source);
    chain.getSlot (0)->loadPlugin (*found.getFirst(), true);
    parvane::test::settle (chain);
    ASSERT_NE (chain.getHostedProcessor (0), nullptr);
    chain.getHostedProcessor (0)->getParameters()[1]->setValue (1.0f);
    source->outNode.volume->setPlainValue (-6.0f);
    const auto state = parvane::test::stateOf (*source);

    auto target = makeTop();
    target->setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (parvane::test::finishLoading (*target));
    auto& restored = chainOf (*target);
    parvane::test::settle (restored);
    EXPECT_NEAR (target->outNode.volume->getCurrentValue(), -6.0f, 0.01f);
    ASSERT_NE (restored.getHostedProcessor (0), nullptr) << state.getSize() << " bytes of state";
    EXPECT_FLOAT_EQ (restored.getHostedProcessor (0)->getParameters()[1]->getValue(), 1.0f);
}

INSTANTIATE_TEST_SUITE_P (ParvaneProcessorState, LargeHostedState, testing::Values (-1, 1),
                          [] (const testing::TestParamInfo<int>& info)
                          { return info.param < 0 ? std::string ("MasterChain") : std::string ("DeckChain"); });

// ---- What a host reads back of a state it hands over ---------------------------------------------

namespace
{
// The crossfader, side L's volume and side L's filter frequency, moved away from where a new
// instance has them (host parameter index, value).
const std::array<std::pair<int, float>, 3> movedControls{ { { 0, 0.8125f }, { 3, 0.3125f }, { 8, 0.28125f } } };

// A project's state with those controls moved, and every host parameter's value in it.
struct SavedProject
{
    juce::MemoryBlock state;
    std::vector<float> values;
};

SavedProject saveProjectWithMovedControls()
{
    auto source = makeTop();
    for (auto [index, value] : movedControls)
        source->getParameters()[index]->setValueNotifyingHost (value);
    SavedProject project;
    project.state = parvane::test::stateOf (*source);
    for (int i = 0; i < ParvaneProcessor::numHostParameters; ++i)
        project.values.push_back (source->getParameters()[i]->getValue());
    return project;
}

// The host parameters that do not hold the project's values, as "index: held (wanted)".
std::string valuesOffFrom (ParvaneProcessor& p, const SavedProject& project)
{
    std::string off;
    for (int i = 0; i < ParvaneProcessor::numHostParameters; ++i)
        if (const float held = p.getParameters()[i]->getValue(); std::abs (held - project.values[(size_t) i]) > 1.0e-6f)
            off += std::to_string (i) + ": " + std::to_string (held) + " (" +
                   std::to_string (project.values[(size_t) i]) + ") ";
    return off;
}

// The last value a host heard of each parameter.
class HeardByHost final : private juce::AudioProcessorListener
{
public:
    explicit HeardByHost (juce::AudioProcessor& processorToHear)
        : processor (processorToHear)
    {
        processor.addListener (this);
    }
    ~HeardByHost() override { processor.removeListener (this); }

    std::map<int, float> lastHeard() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return heard;
    }

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        heard[index] = value;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::AudioProcessor& processor;
    mutable std::mutex lock;
    std::map<int, float> heard;
};

// A host that handed the controller its state before the component, and whose first block came
// while the state loaded, once the load had set the parameters: the block hands back, as the host's
// own, the values the host read before the state arrived (JUCE's VST3 wrapper applies them on the
// host's audio thread, before the block).
class EchoedTop final : public ParvaneProcessor
{
public:
    ~EchoedTop() override { stopLoadSaveThread(); }

    void loadExtraState (juce::ValueTree tree) override
    {
        if (!std::exchange (echoed, true))
            std::thread (
                [this]
                {
                    for (auto [index, value] : echo)
                        getParameters()[index]->setValueNotifyingHost (value);
                })
                .join();
        ParvaneProcessor::loadExtraState (tree);
    }

    // What each moved control held before the state arrived.
    std::vector<std::pair<int, float>> echo;

private:
    bool echoed = false;
};
} // namespace

// A VST3 host's controller reads the parameters when the host hands it the state, right after the
// component took it, long before the session's load has run: it reads the state's values, so that
// the host shows them and hands nothing else back to the processor.
TEST (ParvaneProcessorState, AHostStateSetsTheHostParametersBeforeItsLoadRuns)
{
    const auto project = saveProjectWithMovedControls();
    auto target = makeTop();
    ASSERT_NE (valuesOffFrom (*target, project), "");

    target->setStateInformation (project.state.getData(), (int) project.state.getSize());
    EXPECT_EQ (valuesOffFrom (*target, project), "");
    EXPECT_TRUE (target->isSessionLoadOutstanding());

    ASSERT_TRUE (parvane::test::finishLoading (*target));
    EXPECT_EQ (valuesOffFrom (*target, project), "");
    EXPECT_TRUE (parvane::test::stateOf (*target) == project.state);
}

// A host that read the values before it handed the state over hands them back with a block that
// comes after the load set the parameters: the project's values are taken back when the load ends,
// and the host hears them last.
TEST (ParvaneProcessorState, AHostsEchoOfTheValuesBeforeItsStateIsTakenBackWhenTheLoadEnds)
{
    const auto project = saveProjectWithMovedControls();
    auto target = std::make_unique<EchoedTop>();
    target->setTopLevel (true);
    target->registerParametersAndUser();
    target->prepareToPlay (rate, blockSize);
    for (auto [index, value] : movedControls)
    {
        const float before = target->getParameters()[index]->getValue();
        ASSERT_NE (before, value);
        target->echo.emplace_back (index, before);
    }
    HeardByHost host (*target);
    // The preset box looks at the unsaved mark as soon as the load has ended, before the host is told
    // of it: the processor holds the echo then.
    struct MarkLook final : juce::ChangeListener
    {
        explicit MarkLook (EchoedTop& p)
            : processor (p)
        {
        }
        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            if (looked || processor.isSessionLoadOutstanding())
                return;
            while (processor.isLoading())
                std::this_thread::yield();
            looked = true;
            processor.hasUnsavedChanges();
        }
        EchoedTop& processor;
        bool looked = false;
    } markLook (*target);
    target->addChangeListener (&markLook);

    target->setStateInformation (project.state.getData(), (int) project.state.getSize());
    ASSERT_TRUE (parvane::test::finishLoading (*target));
    target->removeChangeListener (&markLook);
    EXPECT_TRUE (markLook.looked);

    EXPECT_EQ (valuesOffFrom (*target, project), "");
    const auto heard = host.lastHeard();
    for (auto [index, value] : movedControls)
    {
        ASSERT_EQ (heard.count (index), 1u) << index;
        EXPECT_FLOAT_EQ (heard.at (index), project.values[(size_t) index]) << index;
    }
    // What was loaded is what a save writes: nothing to mark.
    EXPECT_FALSE (target->hasUnsavedChanges());
    EXPECT_TRUE (parvane::test::stateOf (*target) == project.state);
}
