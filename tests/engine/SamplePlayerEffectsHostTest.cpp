#include "engine/SamplePlayerEffectsHost.h"

#include "editor/ControlsContainer.h"
#include "editor/EffectRowUI.h"
#include "engine/ParvaneProcessor.h"
#include "engine/SamplePlayer.h"
#include "engine/SimpleHolder.h"
#include "hosting/PluginEffect.h"
#include "support/AllocationGuard.h"
#include "support/MessageLoop.h"
#include "support/ScopedSharedRate.h"
#include "support/TestEffects.h"

#include <gtest/gtest.h>

#include <cmath>

using parvane::test::ScopedTestEffect;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 480;

class SamplePlayerEffectsHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        player = std::make_unique<SamplePlayer>();
        player->prepareToPlay (rate, blockSize);
        juce::AudioBuffer<float> sine (2, 48000);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 48000; ++i)
                sine.setSample (c, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 300.0 * i / rate));
        player->clip.replaceAudio (std::move (sine));
    }

    void TearDown() override { player.reset(); }

    // One block; returns the sum of the processed block (what the top processor mixes) x raw
    // render over channel 0 (its sign tells whether the mix follows the clip or its inverse).
    double processAndCorrelate()
    {
        buffer.clear();
        midi.clear();
        player->processBlock (buffer, midi);
        double sum = 0.0;
        for (int i = 0; i < blockSize; ++i)
            sum += (double) buffer.getSample (0, i) * player->getRenderBuffer().getSample (0, i);
        return sum;
    }

    parvane::test::ScopedSharedRate sharedRate{ rate, blockSize };
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    std::unique_ptr<SamplePlayer> player;
    juce::AudioBuffer<float> buffer{ 2, blockSize };
    juce::MidiBuffer midi;
};
} // namespace

TEST_F (SamplePlayerEffectsHostTest, ChainEffectChangesWhatThePlayerAddsToTheMix)
{
    player->triggerAt (0, 1.0f, false);
    for (int i = 0; i < 30; ++i)
        processAndCorrelate();
    EXPECT_GT (processAndCorrelate(), 1.0);

    // The test effect inverts what it gets: the mix turns into the clip's inverse.
    ScopedTestEffect effect;
    auto& chain = player->getPlayerChain();
    chain.getSlot (0)->loadPlugin (effect.description(), true);
    chain.getSlot (0)->loadRequests.dispatchPendingMessages();
    ASSERT_NE (chain.getEffect (0), nullptr);
    for (int i = 0; i < 40; ++i) // past the slot's and the effect's fade-ins
        processAndCorrelate();

    parvane::test::AllocationGuard guard;
    const double correlation = processAndCorrelate();
    for (int i = 0; i < 20; ++i)
        processAndCorrelate();
    EXPECT_EQ (guard.allocations(), 0u);
    EXPECT_LT (correlation, -1.0);
}

TEST_F (SamplePlayerEffectsHostTest, MutedPlayerAddsNothingToTheMix)
{
    player->triggerAt (0, 1.0f, false);
    player->outNode.mute->setPlainValue (1.0f);
    for (int i = 0; i < 30; ++i) // past the strip's 100 ms mute ramp
        processAndCorrelate();
    EXPECT_NEAR (processAndCorrelate(), 0.0, 1.0e-9);
}

TEST_F (SamplePlayerEffectsHostTest, IdsOutsideTheSchemeNameNoParameter)
{
    auto& chain = player->getPlayerChain();
    EXPECT_EQ (chain.getParam (1101), player->outNode.volume.get());
    EXPECT_EQ (chain.getParam (1102), player->outNode.pan.get());
    for (int id : { -1, -2000, 0, 5, 1099, 1200, 1999, 3000 })
        EXPECT_EQ (chain.getParam (id), nullptr) << id;
    // Its own list reaches every player parameter by link.
    ASSERT_EQ (chain.getNumParams(), player->getNumParams());
    chain.ObjectWithParamArray::getParam (SamplePlayer::speedIndex)->setPlainValue (3.0f);
    EXPECT_FLOAT_EQ (player->param (SamplePlayer::speedIndex)->getCurrentValue(), 3.0f);
}

TEST_F (SamplePlayerEffectsHostTest, ViewsGetThePlayersLayoutNotTheChainsDefault)
{
    // Called through the chain's interface, as the rack views do: the player's layout has no mix
    // placeholder of the plain chain; its section rows sit in holders, then come the chain's
    // controls container and one row per slot.
    EffectsHost& chain = player->getPlayerChain();
    chain.getSlot (1);
    auto components = chain.createComponents();
    EffectsHost plain (nullptr);
    auto plainComponents = plain.createComponents();

    // The plain chain: its mix placeholder, its container and one row per slot.
    ASSERT_EQ (plainComponents.size(), 2 + plain.getNumSlots());
    EXPECT_NE (dynamic_cast<ControlsContainer*> (plainComponents[1]), nullptr);
    int holders = 0, containers = 0, rows = 0;
    for (auto* c : components)
    {
        holders += dynamic_cast<SimpleHolder*> (c) != nullptr ? 1 : 0;
        containers += dynamic_cast<ControlsContainer*> (c) != nullptr ? 1 : 0;
        rows += dynamic_cast<EffectRowUI*> (c) != nullptr ? 1 : 0;
    }
    EXPECT_EQ (holders + containers + rows, components.size());
    EXPECT_EQ (containers, 1);
    EXPECT_EQ (rows, chain.getNumSlots());
    EXPECT_EQ (rows, 2);

    for (auto* c : components)
        delete c;
    for (auto* c : plainComponents)
        delete c;
}

namespace
{
class SamplePlayerSectionRows : public testing::TestWithParam<int>
{
protected:
    // One block of the top processor, with the deck playing.
    void process()
    {
        juce::AudioBuffer<float> b (4, 512);
        b.clear();
        juce::MidiBuffer m;
        processor->processBlock (b, m);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    parvane::test::ScopedSharedRate sharedRate{ 44100.0, 512 };
    std::unique_ptr<ParvaneProcessor> processor = std::make_unique<ParvaneProcessor>();
};
} // namespace

// Each of the player's section rows opens and closes 100 times against a live processor, and a
// row whose processor went first still paints, lays out and closes.
TEST_P (SamplePlayerSectionRows, OpenAndCloseAgainstALiveProcessorInEitherOrder)
{
    auto& player = *processor->players[0];
    juce::AudioBuffer<float> clip (2, 44100);
    for (int i = 0; i < clip.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            clip.setSample (c, i, 0.5f * std::sin (0.05f * (float) i));
    player.clip.replaceAudio (std::move (clip));
    player.triggerAt (0, 1.0f, false);
    processor->prepareToPlay (44100.0, 512);

    juce::Component window;
    window.setSize (800, 400);
    for (int i = 0; i < 100; ++i)
    {
        std::unique_ptr<juce::Component> row (player.getPlayerChain().createSectionComponent (GetParam()));
        ASSERT_NE (row, nullptr);
        window.addAndMakeVisible (*row);
        row->setSize (row->getWidth() + i % 3, row->getHeight());
        if (i % 10 == 0)
            process();
    }

    std::unique_ptr<juce::Component> row (player.getPlayerChain().createSectionComponent (GetParam()));
    window.addAndMakeVisible (*row);
    processor.reset();
    parvane::test::runUntil ([] { return true; }, 20);
    row->setSize (row->getWidth() + 10, row->getHeight() + 10);
    juce::Image image (juce::Image::ARGB, juce::jmax (1, row->getWidth()), juce::jmax (1, row->getHeight()), true);
    juce::Graphics g (image);
    row->paintEntireComponent (g, false);
    row.reset();
}

INSTANTIATE_TEST_SUITE_P (
    Table, SamplePlayerSectionRows,
    testing::Values (SamplePlayerEffectsHost::mixingSection, SamplePlayerEffectsHost::transportSection,
                     SamplePlayerEffectsHost::tempoAndKeySection, SamplePlayerEffectsHost::cuesSection,
                     SamplePlayerEffectsHost::loopRollSection, SamplePlayerEffectsHost::turntableSection,
                     SamplePlayerEffectsHost::effectsRackSection, SamplePlayerEffectsHost::automationSection));
