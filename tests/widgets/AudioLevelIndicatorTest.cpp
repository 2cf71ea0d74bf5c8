#include "widgets/AudioLevelIndicator.h"

#include "frame/AudioNode.h"
#include "parameters/MidiParam.h"
#include "support/ScopedSharedRate.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr float zeroDbProportion = 80.0f / 86.0f;

void paintFrame (AudioLevelIndicator& meter)
{
    juce::Image out (juce::Image::ARGB, juce::jmax (1, meter.getWidth()), juce::jmax (1, meter.getHeight()), true);
    juce::Graphics g (out);
    meter.paintMeter (g);
}

// Runs a sine of the given peak through the strip for a quarter of a second, in blocks.
void runSine (AudioNode& strip, double rate, float peak, double seconds = 0.25)
{
    const int block = 512;
    juce::AudioBuffer<float> buffer (2, block);
    const int blocks = (int) (seconds * rate / block) + 1;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < block; ++i)
        {
            const float s =
                peak * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (b * block + i) / rate);
            buffer.setSample (0, i, s);
            buffer.setSample (1, i, s);
        }
        strip.process (buffer);
    }
}

TEST (AudioLevelIndicator, ProportionsAndOverlayFollowTheRange)
{
    // Silence sits at the bottom (-100 dB is below -80), 0 dB at 80/86 of a -80..6 range.
    EXPECT_EQ (AudioLevelIndicator::meterProportion (0.0f, -80.0f, 6.0f), 0.0f);
    EXPECT_NEAR (AudioLevelIndicator::meterProportion (1.0f, -80.0f, 6.0f), zeroDbProportion, 1e-6f);
    EXPECT_NEAR (AudioLevelIndicator::meterProportion (std::pow (10.0f, -40.0f / 20.0f), -80.0f, 6.0f), 40.0f / 86.0f,
                 1e-5f);
    EXPECT_EQ (AudioLevelIndicator::meterProportion (4.0f, -80.0f, 6.0f), 1.0f);

    EXPECT_NEAR (AudioLevelIndicator::clipOverlayAlpha (zeroDbProportion), 0.18f, 0.005f);
    EXPECT_EQ (AudioLevelIndicator::clipOverlayAlpha (0.85f), 0.0f);
    EXPECT_NEAR (AudioLevelIndicator::clipOverlayAlpha (1.0f), 0.33f, 1e-6f);
}

class MeterBallistics : public testing::TestWithParam<double>
{
};

// A full-scale sine: the bar at its RMS (-3 dB), the tick at 0 dB; then silence: the bar drops at
// once and the tick falls back by 5 % per painted frame, at any sample rate.
TEST_P (MeterBallistics, RiseHoldAndFall)
{
    const double rate = GetParam();
    parvane::test::ScopedSharedRate scopedRate (rate, 512);
    AudioNode strip ("out");
    AudioLevelIndicator meter (&strip, "Out");
    meter.setSize (40, 200);
    ASSERT_FLOAT_EQ (meter.minDb, -80.0f);
    ASSERT_FLOAT_EQ (meter.maxDb, 6.0f);

    runSine (strip, rate, 1.0f);
    const float rmsProportion = (20.0f * std::log10 (std::sqrt (0.5f)) + 80.0f) / 86.0f;
    EXPECT_NEAR (AudioLevelIndicator::meterProportion (strip.getLevel (0), meter.minDb, meter.maxDb), rmsProportion,
                 0.01f);
    paintFrame (meter);
    EXPECT_NEAR (meter.getPeakHold (0), zeroDbProportion, 0.005f);
    EXPECT_NEAR (meter.getPeakHold (1), zeroDbProportion, 0.005f);

    runSine (strip, rate, 0.0f, 1.0);
    EXPECT_EQ (AudioLevelIndicator::meterProportion (strip.getLevel (0), meter.minDb, meter.maxDb), 0.0f);
    const float held = meter.getPeakHold (0);
    for (int frame = 1; frame <= 10; ++frame)
    {
        paintFrame (meter);
        EXPECT_NEAR (meter.getPeakHold (0), held * std::pow (0.95f, (float) frame), 1e-4f) << frame;
    }

    // A new peak lifts the hold at once.
    runSine (strip, rate, 0.5f);
    paintFrame (meter);
    EXPECT_NEAR (meter.getPeakHold (0), (20.0f * std::log10 (0.5f) + 80.0f) / 86.0f, 0.005f);
}

INSTANTIATE_TEST_SUITE_P (Rates, MeterBallistics, testing::Values (44100.0, 96000.0));

TEST (AudioLevelIndicator, LeavesRoomForTheFaderOnlyFromElevenByThirtyOne)
{
    EXPECT_FALSE (AudioLevelIndicator::hasRoomForFader (10, 200));
    EXPECT_FALSE (AudioLevelIndicator::hasRoomForFader (40, 30));
    EXPECT_TRUE (AudioLevelIndicator::hasRoomForFader (11, 31));
}

TEST (AudioLevelIndicator, KeepsItsNameOrTakesTheParametersCutToTen)
{
    AudioNode strip ("in");
    AudioLevelIndicator named (&strip, "Deck A");
    EXPECT_EQ (named.getName(), "Deck A");

    MidiParam master ("Master Output Volume", juce::NormalisableRange<float> (-60.0f, 12.0f));
    AudioLevelIndicator unnamed (nullptr, {});
    unnamed.setGainParameter (&master, true);
    EXPECT_EQ (unnamed.getName(), "Master Out");
    EXPECT_FLOAT_EQ (unnamed.minDb, -60.0f);
    EXPECT_FLOAT_EQ (unnamed.maxDb, 12.0f);
    // The default is 0 dB as the range's linear proportion.
    EXPECT_NEAR (master.getDefaultValue(), 60.0f / 72.0f, 1e-6f);
}

TEST (AudioLevelIndicator, TheStripMayGoFirst)
{
    auto strip = std::make_unique<AudioNode> ("out");
    AudioLevelIndicator meter (strip.get(), "Out");
    meter.setSize (40, 200);
    paintFrame (meter);
    strip.reset();
    paintFrame (meter);
    EXPECT_EQ (meter.getPeakHold (0), 0.0f);
}
} // namespace
