#include "dsp/LinearRamp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <vector>

namespace
{
// Ramp length, block length, and whether a new target arrives halfway through the blocks.
class LinearRampFill : public testing::TestWithParam<std::tuple<int, int, bool>>
{
};

// Filling a block gives, to the bit, the values of one getNextValue call per sample, and leaves the
// ramp where those calls leave it: across the last step, past the end, with no ramp at all, and
// with a target changed mid-ramp. So does a caller that steps the values itself from countSteps and
// getStep and then moves the ramp on.
TEST_P (LinearRampFill, GivesTheValuesOfOneStepPerSample)
{
    const auto [length, blockSize, retargets] = GetParam();
    LinearRamp filled (0.25f), stepped (0.25f), movedOn (0.25f);
    for (auto* ramp : { &filled, &stepped, &movedOn })
    {
        ramp->setLengthAndJump (length);
        ramp->setTargetValue (0.8f);
    }

    std::vector<float> values ((size_t) blockSize), expected ((size_t) blockSize);
    const int numBlocks = (2 * length) / blockSize + 3;
    for (int block = 0; block < numBlocks; ++block)
    {
        if (retargets && block == numBlocks / 2)
            for (auto* ramp : { &filled, &stepped, &movedOn })
                ramp->setTargetValue (0.1f);

        filled.fillNext (values.data(), blockSize);
        for (auto& v : expected)
            v = stepped.getNextValue();

        std::vector<float> own ((size_t) blockSize, movedOn.getTargetValue());
        const int steps = movedOn.countSteps (blockSize);
        float value = movedOn.getCurrentValue();
        for (int i = 0; i < steps; ++i)
            own[(size_t) i] = value += movedOn.getStep();
        movedOn.moveOn (blockSize, value);
        ASSERT_EQ (0, std::memcmp (own.data(), expected.data(), sizeof (float) * (size_t) blockSize))
            << "own steps, block " << block;
        ASSERT_EQ (movedOn.getRemainingSamples(), stepped.getRemainingSamples()) << "block " << block;
        const float reached[2] = { movedOn.getCurrentValue(), stepped.getCurrentValue() };
        ASSERT_EQ (0, std::memcmp (&reached[0], &reached[1], sizeof (float))) << "own steps, block " << block;

        ASSERT_EQ (0, std::memcmp (values.data(), expected.data(), sizeof (float) * (size_t) blockSize))
            << "block " << block;
        ASSERT_EQ (filled.getRemainingSamples(), stepped.getRemainingSamples()) << "block " << block;
        const float current[2] = { filled.getCurrentValue(), stepped.getCurrentValue() };
        ASSERT_EQ (0, std::memcmp (&current[0], &current[1], sizeof (float))) << "block " << block;
    }
}

INSTANTIATE_TEST_SUITE_P (LengthsAndBlocks, LinearRampFill,
                          testing::Combine (testing::Values (0, 1, 2, 5, 441), testing::Values (1, 3, 4, 7, 64, 512),
                                            testing::Bool()));

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

// A resting ramp given a new target: ignored exactly when the tolerance calls it equal to the
// present one, at the edges of equality (signed zeros, the smallest normal and subnormal values,
// one step apart, infinities and NaN); otherwise a ramp towards it starts.
class LinearRampRetarget : public testing::TestWithParam<std::tuple<float, float>>
{
};

TEST_P (LinearRampRetarget, IgnoresExactlyWhatTheToleranceCallsEqual)
{
    const auto [present, next] = GetParam();
    LinearRamp ramp (present);
    ramp.setLengthAndJump (10);
    ramp.setTargetValue (next);

    if (LinearRamp::approximatelyEqual (next, present))
    {
        EXPECT_TRUE (sameBits (ramp.getTargetValue(), present));
        EXPECT_FALSE (ramp.isRamping());
    }
    else
    {
        EXPECT_TRUE (sameBits (ramp.getTargetValue(), next));
        EXPECT_EQ (ramp.getRemainingSamples(), 10);
    }
    EXPECT_TRUE (sameBits (ramp.getCurrentValue(), present));
}

constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float subnormal = std::numeric_limits<float>::denorm_min();

INSTANTIATE_TEST_SUITE_P (
    Edges, LinearRampRetarget,
    testing::Combine (testing::Values (0.0f, -0.0f, 1.0f, FLT_MIN, subnormal, infinity, -infinity),
                      testing::Values (0.0f, -0.0f, 1.0f, std::nextafter (1.0f, 2.0f), 1.001f, FLT_MIN, subnormal,
                                       infinity, -infinity, std::numeric_limits<float>::quiet_NaN())));

// Skipping a resting ramp settles it on its target whatever the count; skipping nothing leaves a
// running ramp where it is.
TEST (LinearRampSkip, ARestingRampSettlesOnItsTargetAndARunningOneMovesOnlyForward)
{
    for (const int count : { -5, 0, 1, 64 })
    {
        LinearRamp resting (0.5f);
        resting.setLengthAndJump (10);
        EXPECT_EQ (resting.skip (count), 0.5f) << count;
        EXPECT_FALSE (resting.isRamping()) << count;

        LinearRamp running (0.0f);
        running.setLengthAndJump (10);
        running.setTargetValue (1.0f);
        const float expected = count <= 0 ? 0.0f : (count >= 10 ? 1.0f : 0.1f * (float) count);
        EXPECT_NEAR (running.skip (count), expected, 1.0e-6f) << count;
        EXPECT_EQ (running.getRemainingSamples(), count <= 0 ? 10 : std::max (0, 10 - count)) << count;
    }
}
} // namespace
