/*
 * Checks how a component derives its colours from its parent's: the hue turns with the distance
 * from the screen's centre, and each nesting level darkens and saturates a little more. The
 * fixture supplies a root that covers the work area and a style sheet that children inherit
 * through it. Most tests place a panel under that root, call shiftColours and read the colours
 * back, while the widget tests leave the call to painting and compare rendered pixels.
 */
#include "widgets/ColorShiftingComponent.h"

#include "frame/AudioNode.h"
#include "widgets/AudioLevelIndicator.h"
#include "widgets/ImageBox.h"
#include "widgets/PresetsComboBox.h"
#include "widgets/QM_IconComboBox.h"
#include "widgets/SettingsWindow.h"
#include "widgets/StyleSheet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
// Counts colour writes, to see whether a shift rewrote the colours or stopped early.
class CountingPanel : public ColorShiftingComponent
{
public:
    // JUCE calls this when setColour changes a stored value, so writing the same colour again is
    // not counted.
    void colourChanged() override { ++colourWrites; }
    int colourWrites = 0;
};

juce::Rectangle<int> workArea()
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    // Without a display the result is empty, which SetUp turns into a failure.
    return display != nullptr ? display->userArea : juce::Rectangle<int>();
}

// A root that is not on the desktop: its position is its screen position.
class ShiftFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, so no test divides by a zero width.
        ASSERT_FALSE (workArea().isEmpty()) << "needs a display";
        sheet.setSeedColour (juce::Colour (0xff3a7bd5));
        root.setLookAndFeel (&sheet);
        root.setBounds (workArea());
    }
    void TearDown() override { root.setLookAndFeel (nullptr); }

    // Declared before root, so it is destroyed after the component that uses it.
    StyleSheet sheet;
    juce::Component root;
};

TEST_F (ShiftFixture, AComponentWithoutParentOnlyUpdatesItsHueShift)
{
    CountingPanel panel;
    panel.setLookAndFeel (&sheet);
    panel.setBounds (0, 0, 50, 50);
    panel.colourWrites = 0; // a new look and feel counts as a colour change
    panel.shiftColours();
    // At the top left the panel is far from the centre, so the distance adds to the offset.
    // Without a parent there is nothing to derive colours from, so none are written.
    EXPECT_GT (panel.getHueShift(), panel.getHueOffset());
    EXPECT_EQ (panel.colourWrites, 0);
    EXPECT_FALSE (panel.isColourSpecified (StyleSheet::panelColourId));
    panel.setLookAndFeel (nullptr);
}

struct HueCase
{
    int dx, dy;
};

class HueShiftByPosition : public ShiftFixture, public testing::WithParamInterface<HueCase>
{
};

// The shift grows with the distance of the component's centre from the work area's centre.
TEST_P (HueShiftByPosition, GrowsWithTheDistanceFromTheWorkAreaCentre)
{
    const auto area = workArea();
    ColorShiftingComponent panel;
    root.addAndMakeVisible (panel);
    // Even sizes halve exactly, so the panel's centre lands dx and dy away from the area's centre.
    const int w = 40, h = 30;
    // Positions relative to the root, which covers the work area.
    panel.setBounds (area.getWidth() / 2 - w / 2 + GetParam().dx, area.getHeight() / 2 - h / 2 + GetParam().dy, w, h);
    panel.shiftColours();

    // Both axes are scaled by the width. On a 1920 pixel wide area, dx = 100 gives 0.15 * 100 /
    // 1920 + 0.02, about 0.0278.
    const double expected = 0.15 * std::hypot ((double) GetParam().dx, (double) GetParam().dy) / area.getWidth() + 0.02;
    // At the centre the distance term is zero, so the default offset must come out exactly.
    if (GetParam().dx == 0 && GetParam().dy == 0)
        EXPECT_EQ (panel.getHueShift(), 0.02f);
    else
        EXPECT_NEAR (panel.getHueShift(), expected, 1e-6);
}

// The third case is a 3-4-5 triangle: -30 and 40 make a distance of 50, which shows that both axes
// count and that the sign does not.
INSTANTIATE_TEST_SUITE_P (Positions, HueShiftByPosition,
                          testing::Values (HueCase{ 0, 0 }, HueCase{ 100, 0 }, HueCase{ -30, 40 }, HueCase{ 0, -200 }));

// Each nesting level darkens by 0.95 and saturates by 1.01; the hue turns by the level's shift.
TEST_F (ShiftFixture, EachLevelDarkensAndSaturatesItsParentsColours)
{
    sheet.setSeedColour (juce::Colour::fromHSV (0.6f, 0.5f, 0.9f, 1.0f));
    ColorShiftingComponent level1, level2, level3;
    root.addAndMakeVisible (level1);
    level1.addAndMakeVisible (level2);
    level2.addAndMakeVisible (level3);
    level1.setBounds (root.getLocalBounds().reduced (100));
    level2.setBounds (level1.getLocalBounds().reduced (20));
    level3.setBounds (level2.getLocalBounds().reduced (20));
    // Parents go first, because each level starts from its parent's shifted colours.
    for (auto* c : { &level1, &level2, &level3 })
        c->shiftColours();

    // The root sets no colours of its own, so level1 is compared with the sheet. Over three levels
    // the brightness falls to about 0.95 cubed, or 0.857 of the sheet's.
    auto parentColour = sheet.findColour (StyleSheet::raisedColourId);
    for (auto* c : { &level1, &level2, &level3 })
    {
        const auto colour = c->findColour (StyleSheet::raisedColourId);
        // The tolerances leave room for rounding, as a colour channel has steps of 1/255, about
        // 0.004.
        EXPECT_NEAR (colour.getBrightness(), parentColour.getBrightness() * 0.95f, 0.006f);
        EXPECT_NEAR (colour.getSaturation(), juce::jmin (1.0f, parentColour.getSaturation() * 1.01f), 0.008f);
        // Adding 1 before fmod keeps a turn past the end of the hue circle positive: from 0.98 to
        // 0.03 gives 0.05.
        const float hueTurn = std::fmod (colour.getHue() - parentColour.getHue() + 1.0f, 1.0f);
        EXPECT_NEAR (hueTurn, c->getHueShift(), 0.01f);
        parentColour = colour;
    }
}

TEST_F (ShiftFixture, AnUnmovedComponentStopsAfterOneComparison)
{
    CountingPanel panel;
    root.addAndMakeVisible (panel);
    panel.setBounds (10, 10, 100, 60);

    panel.shiftColours();
    const int firstWrites = panel.colourWrites;
    // Requires a whole set of colours to be written the first time, so the unchanged count below
    // means that a real recolouring was skipped.
    EXPECT_GT (firstWrites, 25);

    panel.shiftColours();
    EXPECT_EQ (panel.colourWrites, firstWrites);

    // A new position changes the distance from the centre, hence the shift and the derived
    // colours.
    panel.setTopLeftPosition (300, 200);
    panel.shiftColours();
    EXPECT_GT (panel.colourWrites, firstWrites);

    // A new seed changes the parent's colours, so the next paint recolours.
    const int beforeReseed = panel.colourWrites;
    sheet.setSeedColour (juce::Colour (0xffd5a03a));
    panel.shiftColours();
    EXPECT_GT (panel.colourWrites, beforeReseed);
    // The stored colour must equal one derived afresh from the reseeded parent.
    EXPECT_EQ (panel.findColour (StyleSheet::seedColourId), panel.derivedColour (StyleSheet::seedColourId));
}

TEST_F (ShiftFixture, WidgetColoursFollowTheShiftedTextAndTheLabelOutlineIsTransparent)
{
    // A visible outline on the parent shows that the panel sets transparency itself and does not
    // derive it.
    root.setColour (juce::Label::outlineColourId, juce::Colours::white);
    ColorShiftingComponent panel;
    root.addAndMakeVisible (panel);
    panel.setBounds (10, 10, 100, 60);
    panel.shiftColours();

    const auto text = panel.derivedColour (StyleSheet::foregroundColourId);
    EXPECT_EQ (panel.findColour (juce::Label::outlineColourId), juce::Colours::transparentBlack);
    EXPECT_EQ (panel.findColour (juce::Label::textColourId), text);
    EXPECT_EQ (panel.findColour (juce::TextEditor::highlightColourId), text.withAlpha (0.4f));
    EXPECT_EQ (panel.findColour (juce::TextEditor::backgroundColourId),
               panel.derivedColour (StyleSheet::panelColourId));

    // A child that inherits colours sees the shifted ones.
    juce::Label label;
    // The label has neither a colour nor a look and feel of its own, so the lookup with
    // inheritance climbs to the panel.
    panel.addAndMakeVisible (label);
    EXPECT_EQ (label.findColour (juce::Label::textColourId, true), text);
}

// A half-turn hue offset (the goniometer's) puts the colours opposite the parent's.
TEST_F (ShiftFixture, TheHueOffsetTurnsTheDerivedColours)
{
    ColorShiftingComponent panel;
    panel.setColourShift (0.5f, 1.4f);
    root.addAndMakeVisible (panel);
    // Centred, so the distance adds nothing and the shift equals the offset.
    panel.setBounds (root.getLocalBounds().withSizeKeepingCentre (100, 100));
    panel.shiftColours();
    EXPECT_FLOAT_EQ (panel.getHueShift(), 0.5f);

    const auto parent = sheet.findColour (StyleSheet::accentColourId);
    // With inheritance on, an id the panel has not set is looked up through the root to the sheet
    // and comes back unturned.
    const auto shifted = panel.findColour (StyleSheet::accentColourId, true);
    EXPECT_EQ (shifted, parent); // 10005 is not among the shifted ids
    const auto fill = panel.findColour (StyleSheet::fillColourId);
    const float turn = std::fmod (fill.getHue() - sheet.findColour (StyleSheet::fillColourId).getHue() + 1.0f, 1.0f);
    EXPECT_NEAR (turn, 0.5f, 0.01f);
}

// The widgets shift their colours first in paint, so a changed shift changes what they paint.
struct WidgetCase
{
    // Used as the suffix of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    // Builds a fresh widget for each test. The strip is passed to all, though only the level meter
    // uses it.
    std::function<std::unique_ptr<ColorShiftingComponent> (AudioNode&)> make;
};

class ShiftingWidgets : public ShiftFixture, public testing::WithParamInterface<WidgetCase>
{
protected:
    juce::Image render (juce::Component& c)
    {
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (image);
        // Paints the component with its children onto a transparent image, so no window is needed.
        c.paintEntireComponent (g, false);
        return image;
    }
};

TEST_P (ShiftingWidgets, PaintInTheirOwnShiftedColours)
{
    // Declared before the widget, so the strip outlives the meter that reads it.
    AudioNode strip ("out");
    auto widget = GetParam().make (strip);
    root.addAndMakeVisible (*widget);
    widget->setTopLeftPosition (200, 150);
    // Widgets that already have a size keep it, such as the meter's 40 by 200.
    if (widget->getWidth() == 0)
        widget->setSize (120, 60);

    // shiftColours is not called here: painting has to do it. Position and size stay the same for
    // both images, so the new shift is the only thing the test changes between them.
    const auto before = render (*widget);
    widget->setColourShift (0.5f, 1.4f);
    const auto after = render (*widget);

    int changed = 0;
    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x)
            changed += before.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;
    // More pixels must differ than one row holds, so a few stray ones are not enough: a 120 by 60
    // widget needs at least 121.
    EXPECT_GT (changed, before.getWidth()) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P (
    Widgets, ShiftingWidgets,
    testing::Values (WidgetCase{ "iconBox", [] (AudioNode&) { return std::make_unique<QM_IconComboBox> ("type"); } },
                     WidgetCase{
                         "presetBox", [] (AudioNode&)
                         { return std::make_unique<PresetsComboBox> (static_cast<juce::AudioProcessor*> (nullptr)); } },
                     WidgetCase{ "settingsWindow",
                                 [] (AudioNode&)
                                 {
                                     auto* content = new juce::Component();
                                     content->setSize (100, 60);
                                     return std::make_unique<SettingsWindow> ("Parameter", content, 1.0f);
                                 } },
                     WidgetCase{ "imageBox", [] (AudioNode&) { return std::make_unique<ImageBox>(); } },
                     WidgetCase{ "levelMeterFader",
                                 [] (AudioNode& strip)
                                 {
                                     auto meter = std::make_unique<AudioLevelIndicator> (&strip, "Out");
                                     // At this size the fader has room to show, so it is part of
                                     // the compared image.
                                     meter->setSize (40, 200);
                                     return meter;
                                 } }),
    [] (const testing::TestParamInfo<WidgetCase>& info) { return std::string (info.param.name); });
} // namespace
