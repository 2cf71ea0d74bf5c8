/*
 * Checks that StepSum::afterSteps gives, to the bit, what a plain loop of rounded additions gives
 * for the same value, step and count. The loop is the reference, and results are compared by their
 * bytes, with no tolerance. A table of chosen cases aims at single rounding situations, and a
 * seeded random sweep covers many scales; both run in float and in double.
 */
#include "dsp/StepSum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace
{
// Each pass rounds to Float before the next addition, so the result can differ from value + count
// * step, which rounds far fewer times. A count of 0 returns value untouched.
template <typename Float>
Float addOneAtATime (Float value, Float step, int count)
{
    for (int i = 0; i < count; ++i)
        value += step;
    return value;
}

// Compares bytes because == would take 0.0 and -0.0 as equal and a NaN as unequal to itself.
template <typename Float>
bool sameBits (Float a, Float b)
{
    return std::memcmp (&a, &b, sizeof (Float)) == 0;
}

struct StepCase
{
    // Becomes the test's name suffix, so it must be unique in the table and hold only letters,
    // digits or underscores.
    const char* name;
    float value, step;
    int count;
};

class StepSumCases : public ::testing::TestWithParam<StepCase>
{
};

// Every case must land on the very value that one rounded addition per step reaches.
TEST_P (StepSumCases, LandsWhereOneAdditionAtATimeLands)
{
    const auto& c = GetParam();
    EXPECT_TRUE (sameBits (StepSum::afterSteps (c.value, c.step, c.count), addOneAtATime (c.value, c.step, c.count)));
    // Widening is exact, but the sums round differently: HalfwayFromEven stays at 1 in float,
    // while in double it reaches 1 + 100 * 2^-24.
    const double wide = (double) c.value, wideStep = (double) c.step;
    EXPECT_TRUE (sameBits (StepSum::afterSteps (wide, wideStep, c.count), addOneAtATime (wide, wideStep, c.count)));
}

// In HalfwayAndAHalf, counted in float units of 2^-23 above 1, the value goes 1, 2, 4, 6: the
// first step moves one unit, later ones two. ToInfinity overflows float on its first step but
// stays finite in double.
INSTANTIATE_TEST_SUITE_P (Table, StepSumCases,
                          ::testing::Values (StepCase{ "FromZero", 0.0f, 1000.0f / 44100.0f, 512 },
                                             StepCase{ "InsideOnePowerOfTwo", 1000.3f, 1000.0f / 44100.0f, 512 },
                                             StepCase{ "AcrossAPowerOfTwo", 4095.9f, 1000.0f / 48000.0f, 4096 },
                                             StepCase{ "AcrossSeveral", 0.5f, 1000.0f / 96000.0f, 1 << 20 },
                                             // Halfway between two floats: the rounding goes to the even one, which
                                             // from an even value is the value itself and from an odd one the next.
                                             StepCase{ "HalfwayFromEven", 1.0f, 0x1p-24f, 100 },
                                             StepCase{ "HalfwayFromOdd", 1.0f + 0x1p-23f, 0x1p-24f, 100 },
                                             StepCase{ "HalfwayAndAHalf", 1.0f + 0x1p-23f, 3.0f * 0x1p-24f, 10000 },
                                             StepCase{ "TooSmallToMove", 1.0e7f, 1000.0f / 44100.0f, 512 },
                                             StepCase{ "StepAboveValue", 1.0e-3f, 1000.0f / 22050.0f, 300 },
                                             StepCase{ "NegativeValue", -3.0f, 1000.0f / 44100.0f, 512 },
                                             StepCase{ "NegativeStep", 100.0f, -1000.0f / 44100.0f, 512 },
                                             StepCase{ "NoSteps", 12.5f, 0.25f, 0 },
                                             StepCase{ "ToInfinity", 3.0e38f, 1.0e38f, 4 }),
                          [] (const auto& info) { return std::string (info.param.name); });

// Steps and starting values over many scales, for both widths.
TEST (StepSum, RandomClocksLandWhereOneAdditionAtATimeLands)
{
    std::mt19937 random (5);
    std::uniform_real_distribution<double> exponent (-12.0, 14.0);
    std::uniform_int_distribution<int> counts (1, 5000);
    for (int k = 0; k < 3000; ++k)
    {
        const auto value = (float) std::exp2 (exponent (random));
        // Steps span 2^-20 to 2^6 against values of 2^-12 to 2^14, so a step may vanish in
        // rounding or exceed the value.
        const auto step = (float) std::exp2 (exponent (random) - 8.0);
        const int count = counts (random);
        ASSERT_TRUE (sameBits (StepSum::afterSteps (value, step, count), addOneAtATime (value, step, count)))
            << value << " + " << step << " x " << count;
        // Dividing by 3 in double fills the step's low bits; a merely widened float has 24
        // significant bits, and many of its sums would need no rounding.
        ASSERT_TRUE (sameBits (StepSum::afterSteps ((double) value, (double) step / 3.0, count),
                               addOneAtATime ((double) value, (double) step / 3.0, count)))
            << value << " + " << step << " / 3 x " << count;
    }
}
} // namespace
