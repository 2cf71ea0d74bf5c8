/*
 * Checks a row of preset slots against a test processor, driving it with synthetic mouse presses
 * and reading results back from both the slot and the processor. Slot names live in the processor:
 * a press on an empty slot writes there at once, and a row built later shows what it finds there.
 * The processor's "loaded_preset" state supplies the name to store and decides which slot is
 * highlighted.
 */
#include "editor/PresetQuickLaunch.h"

#include "editor/EditorTestSupport.h"
#include "widgets/StyleSheet.h"

#include <gtest/gtest.h>

namespace
{
using parvane::test::EditorTestProcessor;
using parvane::test::mouseAt;

TEST (PresetQuickLaunch, ShowsOneSlotPer100PixelsFromFourToTen)
{
    // One slot per whole 100 pixels, held between 4 and 10: 250 gives 2, raised to 4; 550 gives 5;
    // 2000 gives 20, cut to 10.
    const std::pair<int, int> cases[] = { { 120, 4 }, { 250, 4 },   { 399, 4 },  { 400, 4 },
                                          { 550, 5 }, { 1200, 10 }, { 2000, 10 } };
    EditorTestProcessor p;
    PresetQuickLaunch row (&p);
    for (auto [width, count] : cases)
    {
        EXPECT_EQ (PresetQuickLaunch::visibleSlotsForWidth (width), count) << width;
        row.setSize (width, 35);
        int shown = 0;
        for (auto* b : row.buttons)
            shown += b->isVisible() ? 1 : 0;
        EXPECT_EQ (shown, count) << width;
        EXPECT_LE (row.buttons[count - 1]->getRight(), width - 4) << width;
    }
}

class PresetQuickLaunchClicks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        p.setStateValue ("loaded_preset", "Warm Pad");
        row.setSize (1000, 35);
    }

    // Declared before the row, which takes its address, so it is built first and destroyed last.
    EditorTestProcessor p;
    PresetQuickLaunch row{ &p };
};

TEST_F (PresetQuickLaunchClicks, AnEmptySlotStoresTheCurrentPresetAndWritesItThrough)
{
    auto& slot = *row.buttons[2];
    EXPECT_FALSE (slot.isSet());
    EXPECT_EQ (slot.getShownText(), " - set - ");
    // Five pixels from the right edge lies inside the clear zone, yet on an empty slot the press
    // still stores.
    slot.mouseDown (mouseAt (slot, { (float) slot.getWidth() - 5.0f, 10.0f }));
    EXPECT_EQ (slot.getPresetName(), "Warm Pad");
    // The processor holds the name at once, not only when the row goes.
    EXPECT_EQ (p.getQuickPresetName (2), "Warm Pad");
}

TEST_F (PresetQuickLaunchClicks, TheRight25PixelsOfASetSlotClearItWithoutLoading)
{
    p.setQuickPresetName (4, "Glass Bells");
    PresetQuickLaunch fresh (&p);
    fresh.setSize (1000, 35);
    auto& slot = *fresh.buttons[4];
    ASSERT_EQ (slot.getPresetName(), "Glass Bells");
    const int w = slot.getWidth();

    // Left of the zone: a load of that preset (by name, not forced), the slot stays.
    slot.mouseDown (mouseAt (slot, { (float) (w - PresetQuickLaunch::PresetButton::clearZoneWidth - 1), 10.0f }));
    EXPECT_EQ (slot.getPresetName(), "Glass Bells");
    // The request may still be pending or already taken up, so either place counts.
    EXPECT_EQ (p.pendingPresetName.get().isEmpty() ? p.getLastRequestedPreset() : p.pendingPresetName.get(),
               "Glass Bells");

    // Both traces of the first press are wiped, so the checks below can only see a load caused by
    // the second.
    InternalPlugin::clearLastRequestedPreset();
    p.pendingPresetName.clear();
    slot.mouseDown (mouseAt (slot, { (float) (w - 10), 10.0f }));
    EXPECT_FALSE (slot.isSet());
    EXPECT_EQ (p.getQuickPresetName (4), "");
    EXPECT_TRUE (p.pendingPresetName.get().isEmpty());
    EXPECT_TRUE (InternalPlugin::getLastRequestedPreset().isEmpty());
}

TEST_F (PresetQuickLaunchClicks, TheLoadedPresetIsDrawnInTheAccentColourWhicheverSlotHoldsIt)
{
    p.setQuickPresetName (0, "Sub Bass");
    p.setQuickPresetName (7, "Warm Pad");
    PresetQuickLaunch fresh (&p);
    fresh.setSize (1000, 35);
    for (auto* b : fresh.buttons)
    {
        b->setColour (StyleSheet::accentColourId, juce::Colours::orange);
        b->setColour (StyleSheet::foregroundColourId, juce::Colours::white);
    }
    for (int i = 0; i < PresetQuickLaunch::numSlots; ++i)
        EXPECT_EQ (fresh.buttons[i]->getTextColour(), i == 7 ? juce::Colours::orange : juce::Colours::white) << i;
}

TEST (PresetQuickLaunch, ARowThatOutlivesItsProcessorDoesNothing)
{
    auto p = std::make_unique<EditorTestProcessor>();
    PresetQuickLaunch row (p.get());
    row.setSize (600, 35);
    p.reset();
    auto& slot = *row.buttons[0];
    slot.mouseDown (mouseAt (slot, { 10.0f, 10.0f }));
    EXPECT_FALSE (slot.isSet());
    juce::Image image (juce::Image::ARGB, 600, 35, true);
    juce::Graphics g (image);
    // Nothing is asserted after this: painting without the processor just has to return.
    row.paintEntireComponent (g, true);
}
} // namespace
