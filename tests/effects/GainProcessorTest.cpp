/*
 * Checks a gain effect from its parameter through to its samples. Blocks of constant 1 are
 * processed in place, so each output sample reads directly as the gain applied to it. The ramp
 * cases run three blocks through one processor, and their order matters because each block starts
 * from the gain the one before it reached.
 */
#include "effects/GainProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
void setPlain (MidiParam& p, float value)
{
    p.setNormalisedValue (p.getValueObject()->convertTo0to1 (value), false, 0.0);
}

juce::AudioBuffer<float> ones (int n)
{
    juce::AudioBuffer<float> b (2, n);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), 1.0f, n);
    return b;
}
} // namespace

TEST (GainProcessor, ItsOneParameterAndAHostResetLandOnZeroDecibels)
{
    GainProcessor p;
    ASSERT_EQ (p.getNumParams(), 1);
    auto* gain = p.getParam (0);
    EXPECT_EQ (gain->getName(), "Gain");
    EXPECT_EQ (gain->getUnits(), "dB");
    EXPECT_EQ (gain->getFullRange().start, -100.0f);
    EXPECT_EQ (gain->getFullRange().end, 24.0f);
    EXPECT_NEAR (gain->getCurrentValue(), 0.0f, 1.0e-4f);
    // 0 dB sits at the centre of the travel.
    EXPECT_NEAR (gain->getValueObject()->convertFrom0to1 (0.5f), 0.0f, 1.0e-3f);

    // Moves off the default first, otherwise the reset below would pass without doing anything.
    setPlain (*gain, 12.0f);
    gain->setValueNotifyingHost (gain->getDefaultValue());
    EXPECT_NEAR (gain->getCurrentValue(), 0.0f, 1.0e-3f);
}

// (start dB, end dB, first block's first and last gain, second block's gain)
struct GainRampCase
{
    float firstDb, secondDb;
    // Linear gains matching firstDb and secondDb, so a change to either decibel value needs its
    // partner changed too.
    float secondStart, secondEnd;
};

class GainProcessorRamp : public testing::TestWithParam<GainRampCase>
{
};

// The first block always fades in from silence; a change reaches the output over exactly one
// block, in a straight line.
TEST_P (GainProcessorRamp, EachBlockRampsFromTheLastGainToTheNew)
{
    const auto& c = GetParam();
    constexpr int n = 100;
    GainProcessor p;
    juce::MidiBuffer midi;
    setPlain (*p.gainParam, c.firstDb);
    auto first = ones (n);
    p.processInternal (first, midi);
    // The bottom of the range counts as true silence, not as the 0.00001 that the formula gives
    // for -100 dB.
    const float firstGain = c.firstDb <= -100.0f ? 0.0f : std::pow (10.0f, c.firstDb / 20.0f);
    EXPECT_EQ (first.getSample (0, 0), 0.0f);
    // The ramp reaches its target one sample past the block: at 0 dB the last of 100 samples is
    // 0.99.
    EXPECT_NEAR (first.getSample (1, n - 1), firstGain * (n - 1) / n, 1.0e-4f * (1.0f + firstGain));

    setPlain (*p.gainParam, c.secondDb);
    auto second = ones (n);
    p.processInternal (second, midi);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (second.getSample (0, i), c.secondStart + (c.secondEnd - c.secondStart) * i / n, 1.0e-3f) << i;

    // With the parameter untouched, both ends must sit at the target, so the ramp is over.
    auto third = ones (n);
    p.processInternal (third, midi);
    EXPECT_NEAR (third.getSample (0, 0), c.secondEnd, 1.0e-4f);
    EXPECT_NEAR (third.getSample (1, n - 1), c.secondEnd, 1.0e-4f);
    if (c.secondDb <= -100.0f)
    {
        // Exact, since a leftover 0.00001 would slip through the tolerance above.
        EXPECT_EQ (third.getMagnitude (0, n), 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, GainProcessorRamp,
                          testing::Values (GainRampCase{ 0.0f, 0.0f, 1.0f, 1.0f },
                                           GainRampCase{ -100.0f, 24.0f, 0.0f, 15.848932f },
                                           GainRampCase{ 0.0f, -100.0f, 1.0f, 0.0f },
                                           GainRampCase{ -6.0206f, 6.0206f, 0.5f, 2.0f }));
