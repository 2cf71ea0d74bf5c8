#include "widgets/MidiLevelIndicator.h"

#include "support/TestEffects.h"

#include <gtest/gtest.h>

namespace
{
struct LampCase
{
    int w, h, lamps;
};

class LampCount : public testing::TestWithParam<LampCase>
{
};

TEST_P (LampCount, IsHeightOverWidthWithinFourToTwelve)
{
    EXPECT_EQ (MidiLevelIndicator::lampCountFor (GetParam().w, GetParam().h), GetParam().lamps);
}

INSTANTIATE_TEST_SUITE_P (Sizes, LampCount,
                          testing::Values (LampCase{ 10, 200, 12 }, LampCase{ 10, 20, 4 }, LampCase{ 10, 60, 6 },
                                           LampCase{ 12, 100, 8 }, LampCase{ 0, 50, 12 }));

// Level 0.5 over four lamps: the lower two burn fully, the upper two are dark.
TEST (MidiLevelIndicator, LightsTheLampsBelowTheLevel)
{
    parvane::test::TestGainEffect processor;
    processor.midiInLevel = 0.5f;
    MidiLevelIndicator lamps (&processor);
    lamps.setSize (10, 40);

    juce::Image out (juce::Image::ARGB, 10, 40, true);
    {
        juce::Graphics g (out);
        g.fillAll (juce::Colours::black);
        lamps.paint (g);
    }
    // Lamp i (0 = bottom) is centred 10 * i + 5 pixels above the bottom edge.
    const float expected[] = { 1.0f, 1.0f, 0.0f, 0.0f };
    for (int i = 0; i < 4; ++i)
    {
        const auto centre = out.getPixelAt (5, 40 - (10 * i + 5));
        EXPECT_NEAR (centre.getBrightness(), expected[i], 0.05f) << i;
        EXPECT_NEAR (MidiLevelIndicator::lampBrightness (0.5f, i, 4), expected[i], 1e-6f);
    }
    // Partly lit between whole lamps.
    EXPECT_NEAR (MidiLevelIndicator::lampBrightness (0.625f, 2, 4), 0.5f, 1e-6f);

    // The second level is the one asked for, and a processor that has gone leaves the lamps dark.
    lamps.useSecondLevel = true;
    processor.midiOutLevel = 0.0f;
    juce::Image dark (juce::Image::ARGB, 10, 40, true);
    {
        juce::Graphics g (dark);
        lamps.paint (g);
    }
    EXPECT_LT (dark.getPixelAt (5, 35).getBrightness(), 0.05f);
}

TEST (MidiLevelIndicator, AGoneProcessorLeavesTheLampsDark)
{
    auto processor = std::make_unique<parvane::test::TestGainEffect>();
    processor->midiInLevel = 1.0f;
    MidiLevelIndicator lamps (processor.get());
    lamps.setSize (10, 40);
    processor.reset();
    juce::Image out (juce::Image::ARGB, 10, 40, true);
    juce::Graphics g (out);
    lamps.paint (g);
    EXPECT_LT (out.getPixelAt (5, 35).getBrightness(), 0.05f);
}
} // namespace
