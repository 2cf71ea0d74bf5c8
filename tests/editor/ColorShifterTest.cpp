/*
 * Tests the panel of hue, saturation and brightness sliders that re-seeds the default style
 * sheet's palette, and its habit of deleting itself once the keyboard focus is elsewhere. The
 * panel is held through a safe pointer, which turns null when it goes.
 */
#include "editor/ColorShifter.h"

#include "context/MySharedData.h"
#include "support/FocusHoldingWindow.h"
#include "widgets/StyleSheet.h"

#include <gtest/gtest.h>

namespace
{
// The default style sheet is shared between tests, so its seed is saved once the sheet is
// installed and restored in TearDown, which runs even after a failed ASSERT.
class ColorShifterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        shared = MySharedData::getInstance();
        shared->installStyleSheet();
        savedSeed = StyleSheet::getDefault()->findColour (StyleSheet::seedColourId);
    }
    void TearDown() override { StyleSheet::getDefault()->setSeedColour (savedSeed); }
    std::shared_ptr<MySharedData> shared;
    juce::Colour savedSeed;
};

TEST_F (ColorShifterTest, TheSlidersStartFromTheSeedWithinTheirRangesAndReSeedThePalette)
{
    // Saturation 0.9 and brightness 0.99 are meant to exceed the sliders' ranges, so both must
    // start at their maximum, while hue 0.3 is kept.
    const auto seed = juce::Colour::fromHSV (0.3f, 0.9f, 0.99f, 1.0f);
    juce::Component::SafePointer<ColorShifter> shifter (new ColorShifter (seed));
    EXPECT_NEAR (shifter->hue.getValue(), 0.3, 0.01);
    EXPECT_NEAR (shifter->saturation.getValue(), ColorShifter::maxSaturation, 1.0e-6);
    EXPECT_NEAR (shifter->brightness.getValue(), ColorShifter::maxBrightness, 1.0e-6);

    // Synchronous notification re-seeds the palette before setValue returns, so the colour can be
    // read on the next line.
    shifter->brightness.setValue (0.5, juce::sendNotificationSync);
    const auto seeded = StyleSheet::getDefault()->findColour (StyleSheet::seedColourId);
    // A juce::Colour stores 8-bit channels, so a trip through HSV comes back slightly off and
    // needs tolerances.
    EXPECT_NEAR (seeded.getHue(), 0.3f, 0.01f);
    EXPECT_NEAR (seeded.getBrightness(), 0.5f, 0.01f);
    EXPECT_NEAR (seeded.getSaturation(), ColorShifter::maxSaturation, 0.02f);
    // The panel has no parent here and has not closed itself, so the test deletes it.
    delete shifter.getComponent();
}

TEST_F (ColorShifterTest, ClosesWhenTheFocusMovesElsewhereButStaysWhileFocused)
{
    parvane::test::FocusHoldingWindow window ({ 100, 100, 400, 300 });
    juce::TextEditor elsewhere;
    window.addAndMakeVisible (elsewhere);
    elsewhere.setBounds (0, 200, 100, 30);

    juce::Component::SafePointer<ColorShifter> shifter (new ColorShifter (juce::Colours::teal));
    window.addAndMakeVisible (shifter.getComponent());
    shifter->setBounds (125, 0, 150, 150);
    shifter->grabKeyboardFocus();
    ASSERT_TRUE (shifter->hasKeyboardFocus (true));

    // Called directly in place of waiting for a tick, so each check happens at a known moment.
    shifter->timerCallback();
    ASSERT_NE (shifter, nullptr);
    // A slider taking the focus keeps the panel open.
    shifter->saturation.setWantsKeyboardFocus (true);
    shifter->saturation.grabKeyboardFocus();
    ASSERT_TRUE (shifter->saturation.hasKeyboardFocus (false));
    shifter->timerCallback();
    ASSERT_NE (shifter, nullptr);

    elsewhere.grabKeyboardFocus();
    ASSERT_TRUE (elsewhere.hasKeyboardFocus (false));
    shifter->timerCallback();
    // The callback deleted the panel, so only the safe pointer may be consulted from here on.
    EXPECT_EQ (shifter, nullptr);
    // Only the text editor is left: the panel also took itself out of its parent.
    EXPECT_EQ (window.getNumChildComponents(), 1);
}
} // namespace
