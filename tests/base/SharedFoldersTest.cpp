/*
 * Checks the mel mapping between a 0..1 position and a frequency, the two-state button snap, and
 * where the user and common folders lie. The mel cases run through the free functions and through
 * the range object, which have to agree. The folder tests read HOME and PARVANE_COMMON_ROOT, so
 * both must be set before the run.
 */
#include "base/SharedFolders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{
// Serves both directions: the first suite puts a position in input and Hz in expected, the second
// the other way round.
struct MelCase
{
    float input;
    float expected;
};

class SpectrumFullRange : public testing::TestWithParam<MelCase>
{
};

TEST_P (SpectrumFullRange, MapsPositionToHz)
{
    const auto [position, hz] = GetParam();
    EXPECT_NEAR (convertSpectrumFullRange_Mel (20.0f, 20000.0f, position), hz, hz * 1.0e-5f);
    // A NaN position fails both comparisons, so it too is tried on the free function alone.
    if (position >= 0.0f && position <= 1.0f) // the range itself asserts on positions outside 0..1
    {
        EXPECT_NEAR (melSpectrumRange().convertFrom0to1 (position), hz, hz * 1.0e-5f);
    }
}

// The midpoint follows from the skew: in log (1 + hz / 700), 800 Hz lies 0.2185 of the way from 20
// Hz to 20 kHz, and 0.2185 to the power 0.45577 is 0.5. Positions beyond the ends are held at the
// nearest end, and NaN goes to the lower one.
INSTANTIATE_TEST_SUITE_P (Cases, SpectrumFullRange,
                          testing::Values (MelCase{ 0.0f, 20.0f }, MelCase{ 1.0f, 20000.0f }, MelCase{ 0.5f, 800.0f },
                                           MelCase{ -0.5f, 20.0f }, MelCase{ 3.0f, 20000.0f },
                                           MelCase{ std::numeric_limits<float>::quiet_NaN(), 20.0f }));

class SpectrumNormalized : public testing::TestWithParam<MelCase>
{
};

TEST_P (SpectrumNormalized, MapsHzToPosition)
{
    const auto [hz, position] = GetParam();
    const float result = convertSpectrumNormalized_Mel (20.0f, 20000.0f, hz);
    EXPECT_NEAR (result, position, 1.0e-6f);
    EXPECT_NEAR (melSpectrumRange().convertTo0to1 (hz), position, 1.0e-6f);
}

INSTANTIATE_TEST_SUITE_P (Cases, SpectrumNormalized,
                          testing::Values (MelCase{ 20.0f, 0.0f }, MelCase{ 800.0f, 0.5f }, MelCase{ 20000.0f, 1.0f },
                                           MelCase{ 10.0f, 0.0f }, MelCase{ 30000.0f, 1.0f },
                                           // No mel value exists at or below -700 Hz: still a valid position.
                                           MelCase{ -700.0f, 0.0f }, MelCase{ -5000.0f, 0.0f },
                                           MelCase{ std::numeric_limits<float>::quiet_NaN(), 0.0f }));

TEST (SharedFolders, MelConversionsAreInversesInsideTheAudibleRange)
{
    // Stored positions are made with the single-precision skew, which has to be this value.
    EXPECT_NEAR (melSkew(), 0.45577088f, 1.0e-7f);

    // Steps of 7 % give about a hundred frequencies, evenly spread by ratio, and the tolerance is
    // relative for the same reason. Both limits are passed as 0 here, yet the frequency has to
    // come back: the result must not depend on them.
    for (float hz = 20.0f; hz <= 20000.0f; hz *= 1.07f)
    {
        const float position = convertSpectrumNormalized_Mel (0.0f, 0.0f, hz);
        EXPECT_NEAR (convertSpectrumFullRange_Mel (0.0f, 0.0f, position), hz, hz * 1.0e-4f);
    }
}

TEST (SharedFolders, ButtonSnapSplitsAtOneHalf)
{
    EXPECT_EQ (buttonSnap (0.0f, 1.0f, 0.4999f), 0.0f);
    EXPECT_EQ (buttonSnap (0.0f, 1.0f, 0.5f), 1.0f);
    EXPECT_EQ (buttonRange().snapToLegalValue (0.7f), 1.0f);
    EXPECT_EQ (buttonRange().snapToLegalValue (0.2f), 0.0f);
}

TEST (SharedFolders, UserFoldersSitUnderTheUserApplicationDataFolder)
{
    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    const auto root = appData.getChildFile ("Application Support").getChildFile ("Quenmoor Software");
    EXPECT_EQ (userRootFolder(), root);
    EXPECT_EQ (userSettingsFolder(), root.getChildFile ("Settings"));
    EXPECT_EQ (userMediaFolder(), root.getChildFile ("Downloads/API/Media"));
    EXPECT_EQ (userPresetsFolder().getParentDirectory(), root);

    // The test run's private HOME, never the real user's folders.
    EXPECT_TRUE (userRootFolder().isAChildOf (juce::File (juce::String::fromUTF8 (std::getenv ("HOME")))));
}

TEST (SharedFolders, CommonRootFollowsTheEnvironmentOverride)
{
    const char* overridePath = std::getenv ("PARVANE_COMMON_ROOT");
    // The test run has to provide the override; without it there is no path to compare with, so
    // the test stops here.
    ASSERT_NE (overridePath, nullptr);
    EXPECT_EQ (commonRootFolder(), juce::File (juce::String::fromUTF8 (overridePath)));
    EXPECT_EQ (commonPresetsFolder(), commonRootFolder().getChildFile ("Presets"));
}
} // namespace
