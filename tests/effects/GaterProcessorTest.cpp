#include "effects/GaterProcessor.h"

#include "hosting/InternalEffectFactory.h"
#include "support/EffectTestSupport.h"
#include "support/HostTransport.h"
#include "support/ScopedSharedRate.h"
#include "support/SineFit.h"
#include "support/StateTestProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using parvane::test::HostTransport;
using parvane::test::ScopedSharedRate;

constexpr double rate = 44100.0;
constexpr int block = 441; // 10 ms

void setAll (GaterProcessor& g, float p)
{
    for (int i = 0; i < 16; ++i)
        g.sequence.setProbability (i, p);
}

// Runs one block of DC 1 through the gate's frame; returns its last sample.
float runBlock (GaterProcessor& g)
{
    juce::AudioBuffer<float> b (2, block);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), 1.0f, block);
    juce::MidiBuffer midi;
    g.processBlock (b, midi);
    return b.getSample (0, block - 1);
}
} // namespace

TEST (GaterProcessor, ParametersMatchTheDesign)
{
    auto made = createInternalEffect (chanceGateEffectType);
    ASSERT_NE (dynamic_cast<GaterProcessor*> (made.get()), nullptr);
    GaterProcessor g;
    EXPECT_EQ (g.getName(), "Chance Gate");
    const float attackDefault = g.envelope.attackParam->getDefaultValue();
    const float attack = g.envelope.attackParam->getCurrentValue();
    parvane::test::expectParameterTable (g, { { "Attack", "Attack", "ms", 0.1f, 6000.0f, attack, attackDefault },
                                              { "Release", "Release", "ms", 1.0f, 5000.0f, 500.0f, 0.3f } });
    EXPECT_NEAR (attackDefault, 0.05f, 1.0e-6f);
    EXPECT_EQ (g.getParam (0)->getValueObject(), g.envelope.attackParam->getValueObject());
    EXPECT_EQ (g.mixParam->getNormalisedValue(), 1.0f);
    EXPECT_EQ (g.sequence.currentStep.load(), -1);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (g.sequence.getProbability (i), 0.0f);
}

TEST (GaterProcessor, StepsAreSixteenthsOfAFourQuarterGrid)
{
    const std::pair<double, int> table[] = { { 0.0, 0 }, { 0.24, 0 }, { 0.25, 1 },   { 3.99, 15 }, { 4.0, 0 },
                                             { 5.3, 5 }, { -0.2, 0 }, { -0.25, -1 }, { -1.0, -4 }, { 1.0e12, 0 } };
    for (const auto& [ppq, step] : table)
        EXPECT_EQ (GaterProcessor::stepOf (ppq), step) << ppq;
}

// Every probability 1 at 120 bpm: step j begins at 5512.5 j samples, and the gate acts on it in the
// first 10 ms block that starts at or after that, block ceil (12.5 j). Blocks that start exactly on
// a boundary (every other step) catch the faults of a previous position rounded into the new step.
TEST (GaterProcessor, AllStepsFireOnTheTempoGrid)
{
    const ScopedSharedRate shared (rate, block);
    HostTransport transport;
    GaterProcessor g;
    setAll (g, 1.0f);
    g.prepareToPlay (rate, block);
    std::vector<std::pair<int, int>> fired; // (block, step)
    int last = g.sequence.currentStep.load();
    for (int k = 0; k < 420; ++k)
    {
        runBlock (g);
        if (g.sequence.currentStep.load() != last)
        {
            last = g.sequence.currentStep.load();
            fired.push_back ({ k, last });
        }
        transport.advance (block);
    }
    ASSERT_GE (fired.size(), 33u);
    for (size_t j = 1; j <= 32; ++j)
    {
        EXPECT_EQ (fired[j - 1].first, (int) std::ceil (12.5 * (double) j)) << j;
        EXPECT_EQ (fired[j - 1].second, (int) (j % 16)) << j;
    }
}

// (bpm, sixteenth in samples at 44.1 kHz worked by hand): step j is acted on in the first 10 ms
// block that starts at or after j sixteenths.
class GaterTempo : public testing::TestWithParam<std::pair<double, double>>
{
};

TEST_P (GaterTempo, StepsFireOnTheirSixteenths)
{
    const auto [bpm, stepSamples] = GetParam();
    const ScopedSharedRate shared (rate, block);
    HostTransport transport;
    transport.bpm = bpm;
    transport.sync();
    GaterProcessor g;
    setAll (g, 1.0f);
    g.prepareToPlay (rate, block);
    std::vector<int> firedAt;
    int last = g.sequence.currentStep.load();
    const int blocks = (int) (18.0 * stepSamples / block) + 2;
    for (int k = 0; k < blocks; ++k)
    {
        runBlock (g);
        if (g.sequence.currentStep.load() != last)
        {
            last = g.sequence.currentStep.load();
            firedAt.push_back (k);
        }
        transport.advance (block);
    }
    ASSERT_GE (firedAt.size(), 17u);
    for (size_t j = 1; j <= 17; ++j)
        EXPECT_EQ (firedAt[j - 1], (int) std::ceil ((double) j * stepSamples / block - 1.0e-9)) << j;
}

INSTANTIATE_TEST_SUITE_P (Tempi, GaterTempo,
                          testing::Values (std::pair{ 90.0, 7350.0 }, std::pair{ 140.0, 4725.0 },
                                           std::pair{ 174.0, 3801.724138 }, std::pair{ 60.0, 11025.0 }));

// Steps that fire on even steps only: the gate opens to unity on each even step and closes toward
// -80 dB on each odd one; with every step at 0 it never opens.
TEST (GaterProcessor, GateFollowsTheProbabilitiesAndNeverBoosts)
{
    const ScopedSharedRate shared (rate, block);
    HostTransport transport;
    GaterProcessor g;
    parvane::test::setPlain (*g.getParam (0), 1.0f);
    parvane::test::setPlain (*g.getParam (1), 10.0f);
    for (int i = 0; i < 16; ++i)
        g.sequence.setProbability (i, i % 2 == 0 ? 1.0f : 0.0f);
    g.prepareToPlay (rate, block);
    float peak = 0.0f;
    for (int k = 0; k < 200; ++k)
    {
        const float y = runBlock (g);
        peak = std::max (peak, y);
        // Late in each step: the 100 ms strip glide has mostly followed the envelope.
        const double ppq = transport.ppq;
        const int step = GaterProcessor::stepOf (ppq);
        const double intoStep = ppq * 4.0 - std::floor (ppq * 4.0);
        if (k > 20 && intoStep > 0.9)
        {
            if (step % 2 == 0)
                EXPECT_GT (y, 0.5f) << k;
            else
                EXPECT_LT (y, 0.5f) << k;
        }
        transport.advance (block);
    }
    EXPECT_LE (peak, 1.0f);
    EXPECT_GT (peak, 0.9f);

    setAll (g, 0.0f);
    for (int k = 0; k < 200; ++k)
    {
        runBlock (g);
        transport.advance (block);
    }
    EXPECT_NEAR (parvane::test::gainToDb (runBlock (g)), -80.0, 0.5);
}

// A jump back (a loop) is a new step and draws; a negative position releases the gate.
TEST (GaterProcessor, JumpsDrawAndPreRollReleases)
{
    const ScopedSharedRate shared (rate, block);
    HostTransport transport;
    GaterProcessor g;
    setAll (g, 1.0f);
    g.prepareToPlay (rate, block);
    transport.ppq = 2.0;
    transport.sync();
    runBlock (g);
    EXPECT_EQ (g.sequence.currentStep.load(), 8);
    transport.ppq = 1.0;
    transport.sync();
    runBlock (g);
    EXPECT_EQ (g.sequence.currentStep.load(), 4);
    EXPECT_TRUE (g.envelope.isRunning());

    transport.ppq = -0.5;
    transport.sync();
    runBlock (g);
    EXPECT_EQ (g.sequence.currentStep.load(), 4);
    for (int k = 0; k < 200; ++k)
        runBlock (g);
    EXPECT_FALSE (g.envelope.isRunning());
}

// In 3/4 the grid still repeats every four quarter notes: position 3 is step 12, not step 0.
TEST (GaterProcessor, ThreeFourKeepsTheFourQuarterGrid)
{
    const ScopedSharedRate shared (rate, block);
    HostTransport transport;
    transport.numerator = 3;
    transport.ppq = 3.0;
    transport.sync();
    GaterProcessor g;
    setAll (g, 1.0f);
    g.prepareToPlay (rate, block);
    runBlock (g);
    EXPECT_EQ (g.sequence.currentStep.load(), 12);
}

TEST (GaterProcessor, MixComesBackToFullAtTheNextBlock)
{
    const ScopedSharedRate shared (rate, block);
    GaterProcessor g;
    g.prepareToPlay (rate, block);
    g.mixParam->setNormalisedValue (0.5f, false, 0.0);
    runBlock (g);
    EXPECT_EQ (g.mixParam->getNormalisedValue(), 1.0f);
}

// Before any sample rate is known the strip leaves the audio alone.
TEST (GaterProcessor, WithoutASampleRateAudioPasses)
{
    const ScopedSharedRate shared (0.0, block);
    GaterProcessor g;
    EXPECT_EQ (runBlock (g), 1.0f);
}

TEST (GaterProcessor, ProbabilitiesRoundTripAndMissingKeysReadZero)
{
    const ScopedSharedRate shared (rate, block);
    GaterProcessor source;
    for (int i = 0; i < 16; ++i)
        source.sequence.setProbability (i, (float) i / 15.0f);
    const auto saved = parvane::test::stateOf (source);
    GaterProcessor target;
    target.sequence.setProbability (3, 0.9f);
    target.setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (parvane::test::finishLoading (target));
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ (target.sequence.getProbability (i), (float) i / 15.0f);

    juce::ValueTree tree ("x");
    tree.setProperty ("prob2", 0.25, nullptr);
    tree.setProperty ("prob5", "banana", nullptr);
    tree.setProperty ("prob6", 7.0, nullptr);
    tree.setProperty ("prob7", -3.0, nullptr);
    tree.setProperty ("prob8", std::nan (""), nullptr);
    target.loadExtraState (tree);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (target.sequence.getProbability (i), i == 2 ? 0.25f : i == 6 ? 1.0f : 0.0f) << i;
}

// A block that starts a hair before a step boundary, and the next one just after it: the new step
// still draws (a previous position rounded to single precision would sit on the boundary and hide
// it).
TEST (GaterProcessor, AStepRightAfterANearBoundaryBlockStillDraws)
{
    const ScopedSharedRate shared (rate, block);
    HostTransport transport;
    GaterProcessor g;
    setAll (g, 1.0f);
    g.prepareToPlay (rate, block);
    transport.ppq = 4.5 - 1.0e-9;
    transport.sync();
    runBlock (g);
    ASSERT_EQ (g.sequence.currentStep.load(), 1);
    transport.ppq = 4.51;
    transport.sync();
    runBlock (g);
    EXPECT_EQ (g.sequence.currentStep.load(), 2);
}
