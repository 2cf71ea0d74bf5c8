#include "widgets/FrequencyScale.h"

#include <gtest/gtest.h>

namespace
{
struct ScalePoint
{
    float position;
    float hz;
};

class FrequencyScaleTable : public testing::TestWithParam<ScalePoint>
{
};

// Reference points of the bent mel scale: 20 Hz, 800 Hz and 20 kHz at 0, 0.5 and 1, and the
// quarter points and round frequencies in between, from the mel formula with the 800 Hz bend
// (positions to three places, so frequencies agree within half a per cent).
TEST_P (FrequencyScaleTable, PlacesFrequenciesWhereTheScaleSays)
{
    const auto [position, hz] = GetParam();
    const auto& range = spectrumFrequencyRange();
    EXPECT_NEAR (range.convertFrom0to1 (position), hz, hz * 5.0e-3f);
    EXPECT_NEAR (range.convertTo0to1 (hz), position, 5.0e-4f);
}

INSTANTIATE_TEST_SUITE_P (Points, FrequencyScaleTable,
                          testing::Values (ScalePoint{ 0.0f, 20.0f }, ScalePoint{ 0.25f, 145.3f },
                                           ScalePoint{ 0.5f, 800.0f }, ScalePoint{ 0.75f, 3598.0f },
                                           ScalePoint{ 1.0f, 20000.0f }, ScalePoint{ 0.206f, 100.0f },
                                           ScalePoint{ 0.537f, 1000.0f }, ScalePoint{ 0.802f, 5000.0f }));
} // namespace

TEST (FrequencyScale, ClampsOutsideTheAudibleRange)
{
    EXPECT_NEAR (convertSpectrumFullRange_Mel (0.0f, 1.0f, -0.3f), 20.0f, 1.0e-3f);
    EXPECT_NEAR (convertSpectrumFullRange_Mel (0.0f, 1.0f, 1.7f), 20000.0f, 0.5f);
    EXPECT_EQ (spectrumFrequencyRange().convertTo0to1 (5.0f), 0.0f);
    EXPECT_EQ (spectrumFrequencyRange().convertTo0to1 (40000.0f), 1.0f);
}

TEST (FrequencyScale, RoundTripsEveryFrequencyOfTheSweep)
{
    EXPECT_NEAR (melCurvePower(), 0.45577f, 1.0e-5f);
    for (float hz = 20.0f; hz <= 20000.0f; hz *= 1.03f)
    {
        const float position = spectrumFrequencyRange().convertTo0to1 (hz);
        EXPECT_NEAR (spectrumFrequencyRange().convertFrom0to1 (position), hz, hz * 1.0e-4f) << hz;
    }
}

TEST (FrequencyScale, ToggleRangeSnapsAtOneHalf)
{
    EXPECT_EQ (buttonSnap (0.0f, 1.0f, 0.5f), 1.0f);
    EXPECT_EQ (buttonSnap (0.0f, 1.0f, 0.4999f), 0.0f);
    EXPECT_EQ (toggleRange().snapToLegalValue (0.5f), 1.0f);
    EXPECT_EQ (toggleRange().snapToLegalValue (0.4999f), 0.0f);
}
