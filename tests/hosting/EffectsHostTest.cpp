#include "hosting/EffectsHost.h"

#include "support/AllocationGuard.h"
#include "support/StateTestProcessor.h"
#include "support/TestEffects.h"

#include <gtest/gtest.h>

#include <thread>

using parvane::test::ScopedTestEffect;
using parvane::test::settle;
using parvane::test::TestGainEffect;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 480;
constexpr float input = 0.5f;

juce::AudioBuffer<float> constantBuffer (int channels = 2, int samples = blockSize, float value = input)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value, samples);
    return b;
}

TestGainEffect* hostedTestEffect (EffectsHost& chain, int slot)
{
    auto* effect = chain.getEffect (slot);
    return effect != nullptr ? dynamic_cast<TestGainEffect*> (effect->getNativeEffect()) : nullptr;
}

// One block through the chain; returns the last sample of channel 0.
float runBlock (EffectsHost& chain, float value = input)
{
    auto b = constantBuffer (2, blockSize, value);
    juce::MidiBuffer midi;
    chain.process (b, midi);
    return b.getSample (0, blockSize - 1);
}

// Past the fade-ins of a hosted effect (its frame's 50 ms, its strips' 100 ms, the slot's 1000
// samples).
void runPastFadeIns (EffectsHost& chain)
{
    for (int i = 0; i < 40; ++i)
        runBlock (chain);
}

class EffectsHostTest : public ::testing::Test
{
protected:
    EffectsHostTest() { chain.prepareToPlay (rate, blockSize); }

    // A chain whose first slot hosts the test effect (output = -input once faded in).
    void hostTestEffect (int slot = 0)
    {
        chain.getSlot (slot)->loadPlugin (effect.description(), true);
        settle (chain);
        ASSERT_NE (hostedTestEffect (chain, slot), nullptr);
    }

    ScopedTestEffect effect;
    EffectsHost chain{ nullptr };
};
} // namespace

TEST_F (EffectsHostTest, EmptyChainPassesItsInputOn)
{
    while (chain.getNumSlots() < 4)
        chain.addSlot();
    for (int i = 0; i < 3; ++i)
    {
        auto b = constantBuffer();
        juce::MidiBuffer midi;
        chain.process (b, midi);
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < blockSize; ++s)
                ASSERT_NEAR (b.getSample (c, s), input, 1.0e-6f);
    }
}

TEST_F (EffectsHostTest, MasterMixBlendsWetAndDry)
{
    hostTestEffect();
    runPastFadeIns (chain);
    EXPECT_NEAR (runBlock (chain), -input, 1.0e-5f); // all wet

    // "FX Mix" 25 %: 0.25 x -x + 0.75 x x = 0.5 x, once the 50 ms ramp is done.
    chain.fxMix->setNormalisedValue (0.25f, false, 0.0);
    for (int i = 0; i < 6; ++i)
        runBlock (chain);
    EXPECT_NEAR (runBlock (chain), 0.5f * input, 1.0e-5f);

    // 0 %: the slot still runs, the output is the dry input.
    chain.fxMix->setNormalisedValue (0.0f, false, 0.0);
    const int before = hostedTestEffect (chain, 0)->blocksProcessed.load();
    for (int i = 0; i < 6; ++i)
        runBlock (chain);
    EXPECT_NEAR (runBlock (chain), input, 1.0e-6f);
    EXPECT_EQ (hostedTestEffect (chain, 0)->blocksProcessed.load(), before + 7);
}

TEST_F (EffectsHostTest, EnableOffFadesToDryThenStopsRunningTheSlots)
{
    hostTestEffect();
    runPastFadeIns (chain);
    auto* fx = hostedTestEffect (chain, 0);

    chain.fxEnable->setNormalisedValue (0.0f, false, 0.0);
    const int rampBlocks = chain.getMixRampSamples() / blockSize;
    ASSERT_EQ (chain.getMixRampSamples(), 2400); // 50 ms at 48 kHz

    // Halfway through the fade: mix 1 - 240/2400 at the block's first sample... checked at the end
    // of the first block: mix = 1 - 479/2400 of the way to dry.
    auto first = constantBuffer();
    juce::MidiBuffer midi;
    chain.process (first, midi);
    const float mixAtEnd = 1.0f - 479.0f / 2400.0f;
    EXPECT_NEAR (first.getSample (0, blockSize - 1), mixAtEnd * -input + (1.0f - mixAtEnd) * input, 1.0e-4f);

    int processed = fx->blocksProcessed.load();
    for (int i = 1; i < rampBlocks; ++i)
        runBlock (chain);
    EXPECT_EQ (fx->blocksProcessed.load(), processed + rampBlocks - 1); // the slot ran during the fade

    // Faded out: blocks pass untouched and the slot does not run.
    processed = fx->blocksProcessed.load();
    auto b = constantBuffer();
    chain.process (b, midi);
    EXPECT_EQ (b.getSample (0, 0), input);
    EXPECT_EQ (b.getSample (1, blockSize - 1), input);
    EXPECT_EQ (fx->blocksProcessed.load(), processed);

    // On again: ramps from dry up to "FX Mix" (100 %).
    chain.fxEnable->setNormalisedValue (1.0f, false, 0.0);
    EXPECT_GT (runBlock (chain), 0.0f);
    for (int i = 0; i < rampBlocks; ++i)
        runBlock (chain);
    EXPECT_NEAR (runBlock (chain), -input, 1.0e-5f);
}

// Hosts hand blocks of any size up to the prepared one: a short block must not keep the chain, or
// a slot, from running the longer blocks after it.
TEST_F (EffectsHostTest, ShortBlocksDoNotStopLongerOnesFromRunningTheChain)
{
    hostTestEffect();
    runPastFadeIns (chain);
    auto* fx = hostedTestEffect (chain, 0);

    for (int samples : { 240, 1, blockSize, 97, blockSize })
    {
        const int before = fx->blocksProcessed.load();
        auto b = constantBuffer (2, samples);
        juce::MidiBuffer midi;
        chain.process (b, midi);
        EXPECT_EQ (fx->blocksProcessed.load(), before + 1) << samples << " samples";
        EXPECT_NEAR (b.getSample (0, samples - 1), -input, 1.0e-5f) << samples << " samples";
    }
}

TEST_F (EffectsHostTest, ParameterIndicesNameSlotParameters)
{
    hostTestEffect (1);
    EXPECT_EQ (chain.getParamName (2000 + 50 * 1 + 3), "D"); // slot index 1, parameter 3
    EXPECT_EQ (chain.getParam (2053), chain.getEffect (1)->getParam (3));
    EXPECT_EQ (chain.getParamName (2003), "hmmm"); // slot 0 hosts nothing
    EXPECT_EQ (chain.getParamName (1999), "hmmm");
    EXPECT_EQ (chain.getParam (2000 + 50 * 7), nullptr); // no such slot
    EXPECT_EQ (chain.getParam (2050 + 49), nullptr);     // beyond the slot's array
}

struct SlotCountCase
{
    juce::var stored;
    int expectedSlots;
};

class EffectsHostSlotCountTest : public EffectsHostTest, public ::testing::WithParamInterface<SlotCountCase>
{
};

TEST_P (EffectsHostSlotCountTest, LoadClampsTheSlotCount)
{
    juce::ValueTree parent ("session");
    auto chainTree = parent.getOrCreateChildWithName ("effectsChain", nullptr);
    if (!GetParam().stored.isVoid())
        chainTree.setProperty ("numOfEffects", GetParam().stored, nullptr);

    chain.loadChainState (parent);
    EXPECT_EQ (chain.getNumSlots(), GetParam().expectedSlots);
}

INSTANTIATE_TEST_SUITE_P (Counts, EffectsHostSlotCountTest,
                          ::testing::Values (SlotCountCase{ 20, 12 }, SlotCountCase{ 0, 1 }, SlotCountCase{ {}, 1 },
                                             SlotCountCase{ -3, 1 }, SlotCountCase{ 3, 3 }));

TEST_F (EffectsHostTest, LoadingFewerSlotsClearsTheRestButKeepsThem)
{
    for (int i = 0; i < 4; ++i)
        hostTestEffect (i);

    juce::ValueTree parent ("session");
    chain.saveChainState (parent);
    chain.saveChainState (parent); // saving twice leaves one chain child
    ASSERT_EQ (parent.getNumChildren(), 1);
    auto chainTree = parent.getChildWithName ("effectsChain");
    EXPECT_EQ ((int) chainTree.getProperty ("numOfEffects"), 4);
    EXPECT_TRUE (chainTree.getChildWithName ("effect3").hasProperty ("pluginName"));

    chainTree.setProperty ("numOfEffects", 2, nullptr);
    chain.loadChainState (parent);
    settle (chain);

    EXPECT_EQ (chain.getNumSlots(), 4);
    EXPECT_TRUE (chain.getSlot (0)->isPluginLoaded());
    EXPECT_TRUE (chain.getSlot (1)->isPluginLoaded());
    EXPECT_FALSE (chain.getSlot (2)->isPluginLoaded());
    EXPECT_FALSE (chain.getSlot (3)->isPluginLoaded());
}

// A chain holds only what its saved state can hold: a thirteenth plug-in is refused rather than
// lost at the next load.
TEST_F (EffectsHostTest, AddPluginFillsEmptySlotsAndRefusesAThirteenth)
{
    for (int i = 0; i < EffectsHost::maxSlots; ++i)
    {
        ASSERT_TRUE (chain.addPlugin (effect.description()));
        settle (chain);
    }
    EXPECT_EQ (chain.getNumSlots(), EffectsHost::maxSlots);
    EXPECT_FALSE (chain.addPlugin (effect.description()));
    EXPECT_EQ (chain.getNumSlots(), EffectsHost::maxSlots);

    juce::ValueTree parent ("session");
    chain.saveChainState (parent);
    EffectsHost restored (nullptr);
    restored.loadChainState (parent);
    settle (restored);
    ASSERT_EQ (restored.getNumSlots(), EffectsHost::maxSlots);
    for (int i = 0; i < EffectsHost::maxSlots; ++i)
        EXPECT_TRUE (restored.getSlot (i)->isPluginLoaded()) << "slot " << i;
}

// Two adds before either load is carried out take two slots: the second must not replace the first.
TEST_F (EffectsHostTest, TwoQuickAddsLoadIntoTwoSlots)
{
    ASSERT_TRUE (chain.addPlugin (effect.description()));
    ASSERT_TRUE (chain.addPlugin (effect.description()));
    settle (chain);
    ASSERT_EQ (chain.getNumSlots(), 2);
    EXPECT_NE (hostedTestEffect (chain, 0), nullptr);
    EXPECT_NE (hostedTestEffect (chain, 1), nullptr);
}

TEST_F (EffectsHostTest, FourInternalEffectsProcessWithoutAllocating)
{
    for (int i = 0; i < 4; ++i)
        hostTestEffect (i);

    juce::MidiBuffer midi, scratch;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 64), 3);
    auto b = constantBuffer();
    chain.processMidiLearn (midi, scratch);
    chain.process (b, midi);

    for (int i = 0; i < 4; ++i)
    {
        auto block = constantBuffer();
        parvane::test::AllocationGuard guard;
        chain.processMidiLearn (midi, scratch);
        chain.process (block, midi);
        EXPECT_EQ (guard.allocations(), 0u) << "block " << i;
    }
}

// The audio thread never waits for a load: while a slot prepares a new effect (slowly), blocks keep
// coming, through the slot's previous effect.
TEST_F (EffectsHostTest, AudioKeepsFlowingWhileASlotLoads)
{
    hostTestEffect();
    runPastFadeIns (chain);

    std::atomic<bool> stop{ false };
    std::atomic<int> blocks{ 0 }, wetBlocks{ 0 };
    std::thread audio (
        [&]
        {
            auto b = constantBuffer();
            juce::MidiBuffer midi;
            while (!stop.load())
            {
                for (int c = 0; c < 2; ++c)
                    juce::FloatVectorOperations::fill (b.getWritePointer (c), input, blockSize);
                chain.process (b, midi);
                blocks.fetch_add (1);
                if (b.getSample (0, blockSize - 1) < 0.0f)
                    wetBlocks.fetch_add (1);
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });

    ScopedTestEffect slowEffect (InternalEffectType::stereoizerEffectType);
    TestGainEffect::prepareDelayMs.store (1500);
    chain.getSlot (0)->loadPlugin (slowEffect.description(), true);

    const int blocksBefore = blocks.load();
    const int wetBefore = wetBlocks.load();
    EXPECT_FALSE (chain.isLoading());
    settle (chain); // the load: creation and a 1.5 s preparation on this thread
    const int blocksDuring = blocks.load() - blocksBefore;
    const int wetDuring = wetBlocks.load() - wetBefore;

    stop.store (true);
    audio.join();

    EXPECT_GT (blocksDuring, 10);
    EXPECT_GT (wetDuring, 10); // the previous effect kept processing
    EXPECT_EQ (chain.getEffect (0)->getNativeEffect()->typeId, (int) InternalEffectType::stereoizerEffectType);
}

TEST_F (EffectsHostTest, IsLoadingWhileAHostedEffectLoadsItsSessionButNotWhileASlotIsBusy)
{
    hostTestEffect();
    auto* native = hostedTestEffect (chain, 0);
    ASSERT_TRUE (parvane::test::finishLoading (*native));
    EXPECT_FALSE (chain.isLoading());

    const auto askFromAnotherThread = [this]
    {
        bool loading = false;
        std::thread other ([&] { loading = chain.isLoading(); });
        other.join();
        return loading;
    };

    {
        // The message thread swaps, remaps or restores the slot's processor.
        const juce::ScopedLock sl (chain.getEffect (0)->lock);
        EXPECT_FALSE (askFromAnotherThread());
    }
    {
        // The effect's load pass starts and waits for the lock this test holds.
        const juce::ScopedLock hold (native->loadSaveLock);
        const auto state = parvane::test::stateOf (*native);
        native->setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_TRUE (chain.isLoading());
        EXPECT_TRUE (askFromAnotherThread());
    }
    ASSERT_TRUE (parvane::test::finishLoading (*native));
    EXPECT_FALSE (chain.isLoading());
}

TEST (EffectsReferencerTest, FollowsItsChainAndReadsNoneOnceItIsGone)
{
    auto chain = std::make_unique<EffectsHost> (nullptr);
    chain->title = "Deck FX";
    EffectsReferencer::Ptr referencer (new EffectsReferencer (chain.get()));
    EXPECT_EQ (referencer->getHostName(), "Deck FX");
    EXPECT_EQ (referencer->label.toString(), "dynamic item");
    chain.reset();
    EXPECT_EQ (referencer->getHostName(), "none");
    EXPECT_EQ (referencer->getHost(), nullptr);
}

// Effects in a slot run at the chain's real rate, below 44.1 kHz too.
TEST (EffectsHostRateTest, SlotEffectsArePreparedAtTheChainsRate)
{
    ScopedTestEffect effect;
    EffectsHost chain (nullptr);
    chain.prepareToPlay (32000.0, 128);
    chain.getSlot (2)->loadPlugin (effect.description(), true);
    settle (chain);
    auto* hosted = chain.getHostedProcessor (2);
    ASSERT_NE (hosted, nullptr);
    EXPECT_EQ (hosted->getSampleRate(), 32000.0);
    EXPECT_EQ (hosted->getBlockSize(), 128);
}
