/*
 * Opens real effect editors and checks what varies from effect to effect: the colour seed put into
 * the default style sheet, the base size, the resize behaviour and whether the automation button
 * shows. The default style sheet is shared by all editors, so opening one changes what later
 * lookups return; the fixture saves the seed before each test and puts it back afterwards.
 * Expected palettes mostly come from a separate StyleSheet given the expected seed, which is then
 * compared by colour id. The last test needs no editor and checks only the lookup of variants by
 * name.
 */
#include "effect_ui/EffectEditorVariants.h"

#include "editor/AP_Editor.h"
#include "widgets/StyleSheet.h"

#include "effect_ui/PanelTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using parvane::test::makeEffect;

class EffectEditorVariantsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        shared = MySharedData::getInstance();
        shared->installStyleSheet();
        ASSERT_NE (StyleSheet::getDefault(), nullptr);
        savedSeed = StyleSheet::getDefault()->findColour (StyleSheet::seedColourId);
    }
    void TearDown() override { StyleSheet::getDefault()->setSeedColour (savedSeed); }

    // Gives null if the effect's editor is not an AP_Editor, which is why most callers assert on
    // the result before using it.
    static std::unique_ptr<AP_Editor> open (InternalPlugin& p)
    {
        return std::unique_ptr<AP_Editor> (dynamic_cast<AP_Editor*> (p.createEditor()));
    }

    std::shared_ptr<MySharedData> shared;
    juce::Colour savedSeed;
};

// Goes 80 % of the way from the first colour to the second, then sets brightness to 0.1, which
// leaves a near-black tint.
juce::Colour seedOf (juce::uint32 from, juce::uint32 toward)
{
    return juce::Colour (from).interpolatedWith (juce::Colour (toward), 0.8f).withBrightness (0.1f);
}
} // namespace

TEST_F (EffectEditorVariantsTest, AnEffectWithoutAPaletteStepKeepsTheLastSeed)
{
    auto chorus = makeEffect (chorusEffectType);
    auto delay = makeEffect (delayEffectType);
    // A reference sheet that no editor touches; it holds the palette the default sheet should have
    // after the chorus opens.
    StyleSheet chorusSheet;
    chorusSheet.setSeedColour (seedOf (0xffffff00, 0xffee82ee));
    auto* sheet = StyleSheet::getDefault();

    auto chorusEditor = open (*chorus);
    ASSERT_NE (chorusEditor, nullptr);
    for (int id : { 10000, 10001, 10006, 10020, 10034 })
        EXPECT_EQ (sheet->findColour (id), chorusSheet.findColour (id)) << id;

    // The same ids are compared again with the chorus colours: opening the delay must neither seed
    // its own palette nor fall back to a default one.
    auto delayEditor = open (*delay);
    ASSERT_NE (delayEditor, nullptr);
    for (int id : { 10000, 10001, 10006, 10020, 10034 })
        EXPECT_EQ (sheet->findColour (id), chorusSheet.findColour (id)) << id;
}

TEST_F (EffectEditorVariantsTest, FlangerAndGlitchOpenAtTheTableSizeNotTheirPanels)
{
    struct Case
    {
        int type, width, height;
    };
    for (auto c :
         { Case{ flangerEffectType, 600, 300 }, Case{ glitchEffectType, 900, 380 }, Case{ gainEffectType, 300, 200 } })
    {
        auto effect = makeEffect (c.type);
        auto editor = open (*effect);
        ASSERT_NE (editor, nullptr);
        // The base size belongs to the layout and excludes header and frame: Flanger's 600 x 300
        // opens as a 608 x 333 window.
        EXPECT_EQ (editor->getLayout().baseWidth, (float) c.width) << effect->getName();
        EXPECT_EQ (editor->getLayout().baseHeight, (float) c.height) << effect->getName();
    }
}

// The size asked for, the window size expected after the editor has adjusted it, and the panel
// size in the layout's own units, before scaling.
struct ResizeCase
{
    int type, requestedWidth, requestedHeight, width, height, panelWidth, panelHeight;
};

class EffectEditorResizeTest : public EffectEditorVariantsTest, public ::testing::WithParamInterface<ResizeCase>
{
};

// Flanger keeps its aspect ratio: the height follows the width and the panel is scaled whole. Mirebell
// (920 x 460 under a 25-pixel header) takes any size: scaled by the tighter direction, its panel gets
// the other direction as room, and header and panel fill the window.
TEST_P (EffectEditorResizeTest, AFixedAspectEditorScalesItsPanelAndAFreeOneFillsAnySize)
{
    const auto c = GetParam();
    auto effect = makeEffect (c.type);
    auto editor = open (*effect);
    ASSERT_NE (editor, nullptr);
    // Flanger corrects the height itself: 1208 x 400 becomes 1208 x 662, because 1208 * 333 / 608
    // is about 661.6.
    editor->setSize (c.requestedWidth, c.requestedHeight);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, c.width, c.height));

    auto* panel = editor->getPanel();
    ASSERT_NE (panel, nullptr);
    // These bounds are unscaled, so Flanger's panel stays 600 x 300 at any window size; the
    // enlargement is in the layout's transform.
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (4, 25, c.panelWidth, c.panelHeight));
    const bool isFree = c.type == mirebellEffectType;
    if (isFree)
    {
        // Header and panel span the window (less the frame's bottom 4 pixels) to within a pixel of
        // the panel's scale.
        auto& layout = editor->getLayout();
        const auto shown = editor->getLocalArea (&layout, layout.getLocalBounds());
        // The horizontal scale. One layout unit covers this many window pixels, so rounding to
        // whole units can miss the edge by that much: nearly 11 pixels in the 10000-pixel case.
        const float a = layout.getTransform().mat00;
        EXPECT_NEAR (shown.getRight(), c.width, a + 1.0f) << shown.toString();
        EXPECT_NEAR (shown.getBottom(), c.height - 4, a + 1.0f) << shown.toString();
    }

    // The window stays free to be dragged to any size up to 10000 x 10000 (fixed: up to 2.5x).
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // JUCE reports a ratio of 0 when none is fixed. Flanger's limit of 1520 is 2.5 times its
    // natural width of 608.
    EXPECT_EQ (constrainer->getFixedAspectRatio() == 0.0, isFree);
    EXPECT_EQ (constrainer->getMaximumWidth(), isFree ? 10000 : 1520);
}

// The free sizes follow from the natural 928 x 493. At 2784 x 489 height is tighter: the scale is
// 489 / 493, about 0.992, and 2784 / 0.992 less 8 gives 2798. At 1500 x 1500 width is tighter: the
// scale is 1500 / 928, about 1.616, and (1500 - 4) / 1.616 less 29 gives 896.
INSTANTIATE_TEST_SUITE_P (Sizes, EffectEditorResizeTest,
                          ::testing::Values (ResizeCase{ flangerEffectType, 1208, 400, 1208, 662, 600, 300 },
                                             ResizeCase{ flangerEffectType, 608, 900, 608, 333, 600, 300 },
                                             ResizeCase{ mirebellEffectType, 928, 493, 928, 493, 920, 460 },
                                             ResizeCase{ mirebellEffectType, 2784, 489, 2784, 489, 2798, 460 },
                                             ResizeCase{ mirebellEffectType, 1500, 1500, 1500, 1500, 920, 896 },
                                             ResizeCase{ mirebellEffectType, 928, 2000, 928, 2000, 920, 1967 },
                                             ResizeCase{ mirebellEffectType, 10000, 10000, 10000, 10000, 920, 898 }));

// Opening the automation row in a wide, low Mirebell window makes room for it below, not by taking
// the window back to its natural width.
TEST_F (EffectEditorVariantsTest, AFreeWindowGrowsForTheAutomationRowAndKeepsItsWidth)
{
    auto effect = makeEffect (mirebellEffectType);
    auto editor = open (*effect);
    ASSERT_NE (editor, nullptr);
    editor->setSize (2784, 489);
    auto& layout = editor->getLayout();
    // The synchronous notification runs the button's listeners before the call returns, so the
    // row's state is settled when the layout is redone.
    layout.automationButton.setToggleState (true, juce::sendNotificationSync);
    layout.resized();
    const int top = 29 + AP_Layout::modRowHeight + 4;
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 2784, top + 460 + 8));
    ASSERT_NE (editor->getPanel(), nullptr);
    // The panel is back at its natural height of 460 and scale 1, so its width is simply 2784 - 8;
    // before the row opened it was 2798 units at a slightly smaller scale.
    EXPECT_EQ (editor->getPanel()->getBounds(), juce::Rectangle<int> (4, top, 2776, 460));
}

TEST_F (EffectEditorVariantsTest, VibratoHidesAndTarnwellShowsTheAutomationButton)
{
    auto vibrato = makeEffect (vibratoEffectType);
    auto tarnwell = makeEffect (tarnwellEQEffectType);
    auto vibratoEditor = open (*vibrato);
    auto tarnwellEditor = open (*tarnwell);
    EXPECT_FALSE (vibratoEditor->getLayout().automationButton.isVisible());
    EXPECT_TRUE (tarnwellEditor->getLayout().automationButton.isVisible());
}

// Scorcha's overrides land on top of its seeded palette.
TEST_F (EffectEditorVariantsTest, ScorchaOverridesItsPalette)
{
    auto scorcha = makeEffect (scorchaEffectType);
    auto editor = open (*scorcha);
    ASSERT_NE (editor, nullptr);
    const auto base = juce::Colour (0xffff0000).withRotatedHue (-0.12f).withSaturation (0.6f);
    // The first three entries share hue and saturation and differ only in brightness; at 0.0 the
    // result is black whatever the hue. The last two come from other colours, so the base seed
    // alone cannot produce them.
    const std::pair<int, juce::Colour> table[] = {
        { 10000, base.withBrightness (0.0f) },
        { 10001, base.withBrightness (0.2f) },
        { 10020, base.withBrightness (0.4f) },
        { 10002, juce::Colour (0xffff4500).withRotatedHue (-0.12f).withSaturation (0.8f).withBrightness (0.4f) },
        { 10005, juce::Colour (0xfff0f8ff) },
    };
    for (const auto& [id, colour] : table)
        EXPECT_EQ (StyleSheet::getDefault()->findColour (id), colour) << id;
}

// The filter's window seeds its own near-black teal, whatever was seeded before it.
TEST_F (EffectEditorVariantsTest, AutoFilterSeedsItsOwnTeal)
{
    // Plants the chorus seed first, so the test fails if the filter's window leaves the existing
    // palette alone.
    StyleSheet::getDefault()->setSeedColour (seedOf (0xffffff00, 0xffee82ee));
    auto filter = makeEffect (autoFilterEffectType);
    auto editor = open (*filter);
    ASSERT_NE (editor, nullptr);
    StyleSheet teal;
    teal.setSeedColour (juce::Colour (0xff008080).withSaturation (0.05f).withBrightness (0.05f));
    for (int id : { 10000, 10001, 10006, 10020, 10021, 10034 })
        EXPECT_EQ (StyleSheet::getDefault()->findColour (id), teal.findColour (id)) << id;
}

// Compares addresses, not names: if two entries shared a name, find could return only one of them
// and the other would fail here. An unlisted name has to give null.
TEST (EffectEditorVariant, EveryEntryIsFoundByItsNameOnce)
{
    for (const auto& v : EffectEditorVariant::all())
        EXPECT_EQ (EffectEditorVariant::find (v.effectName), &v) << v.effectName;
    EXPECT_EQ (EffectEditorVariant::find ("Delay"), nullptr);
}
