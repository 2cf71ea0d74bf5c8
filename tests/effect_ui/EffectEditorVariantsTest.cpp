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

    static std::unique_ptr<AP_Editor> open (InternalPlugin& p)
    {
        return std::unique_ptr<AP_Editor> (dynamic_cast<AP_Editor*> (p.createEditor()));
    }

    std::shared_ptr<MySharedData> shared;
    juce::Colour savedSeed;
};

juce::Colour seedOf (juce::uint32 from, juce::uint32 toward)
{
    return juce::Colour (from).interpolatedWith (juce::Colour (toward), 0.8f).withBrightness (0.1f);
}
} // namespace

TEST_F (EffectEditorVariantsTest, AnEffectWithoutAPaletteStepKeepsTheLastSeed)
{
    auto chorus = makeEffect (chorusEffectType);
    auto delay = makeEffect (delayEffectType);
    StyleSheet chorusSheet;
    chorusSheet.setSeedColour (seedOf (0xffffff00, 0xffee82ee));
    auto* sheet = StyleSheet::getDefault();

    auto chorusEditor = open (*chorus);
    ASSERT_NE (chorusEditor, nullptr);
    for (int id : { 10000, 10001, 10006, 10020, 10034 })
        EXPECT_EQ (sheet->findColour (id), chorusSheet.findColour (id)) << id;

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
        EXPECT_EQ (editor->getLayout().baseWidth, (float) c.width) << effect->getName();
        EXPECT_EQ (editor->getLayout().baseHeight, (float) c.height) << effect->getName();
    }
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

TEST (EffectEditorVariant, EveryEntryIsFoundByItsNameOnce)
{
    for (const auto& v : EffectEditorVariant::all())
        EXPECT_EQ (EffectEditorVariant::find (v.effectName), &v) << v.effectName;
    EXPECT_EQ (EffectEditorVariant::find ("Delay"), nullptr);
    EXPECT_EQ (EffectEditorVariant::find ("AutoFilter"), nullptr);
}
