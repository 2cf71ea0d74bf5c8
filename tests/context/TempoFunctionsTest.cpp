/*
 * Checks the conversion from bars to milliseconds against a table of known lengths, and the tempo
 * read from a play head position before and after one is set.
 */
#include "context/TempoFunctions.h"

#include <gtest/gtest.h>

struct MeasuresCase
{
    double measures, bpm, beats, expectedMs;
};

class TempoMeasuresToMs : public testing::TestWithParam<MeasuresCase>
{
};

TEST_P (TempoMeasuresToMs, MatchesTheBarLength)
{
    const auto& c = GetParam();
    // Half a bar of 3 beats at 90 bpm is 0.5 * 3 * 60000 / 90 = 1000 ms. At -60 bpm the 2000 is
    // the 120 bpm length; the magnitude 60 would give 4000.
    EXPECT_NEAR (measuresToMs (c.measures, c.bpm, c.beats), c.expectedMs, 1.0e-9);
}

// 0 bpm and 0 beats fall back to 120 and 4; a negative tempo (or beat count) never gives a negative
// time.
INSTANTIATE_TEST_SUITE_P (Cases, TempoMeasuresToMs,
                          testing::Values (MeasuresCase{ 1.0, 120.0, 4.0, 2000.0 },
                                           MeasuresCase{ 1.0, 0.0, 0.0, 2000.0 },
                                           MeasuresCase{ 0.5, 90.0, 3.0, 1000.0 },
                                           MeasuresCase{ 1.0, -60.0, 4.0, 2000.0 },
                                           MeasuresCase{ 2.0, 120.0, -3.0, 4000.0 }));

TEST (TempoFunctions, ThePositionsTempoOrTheDefault)
{
    juce::AudioPlayHead::PositionInfo position;
    EXPECT_EQ (getBpmOrDefault (position), 120.0);
    position.setBpm (97.5);
    EXPECT_EQ (getBpmOrDefault (position), 97.5);
}
