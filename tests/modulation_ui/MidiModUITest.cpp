#include "modulation_ui/MidiModUI.h"

#include "modulation/MidiMod.h"
#include "modulation_ui/ModulatorEditors.h"
#include "modulation_ui/ModRow.h"
#include "support/TestEffects.h"

#include <gtest/gtest.h>

namespace
{
using parvane::test::TestGainEffect;

class MidiEditor : public testing::Test
{
protected:
    void SetUp() override { ModulatorEditors::install(); }

    int litButtons (const MidiModUI& editor) const
    {
        int lit = 0;
        for (auto& b : editor.buttons)
            lit += b->getToggleState() ? 1 : 0;
        return lit;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    TestGainEffect processor;
};

// The buttons set the shown modulator's source, and exactly that source's button is lit.
TEST_F (MidiEditor, ASourceButtonSetsTheSourceAndLightsAlone)
{
    processor.setModulatorType (0, midiModulator);
    auto midi = processor.getModulator (0);
    MidiModUI editor (midi, &processor.modulators);
    ASSERT_EQ (editor.getShownModulator(), midi.get());
    EXPECT_EQ (litButtons (editor), 1);
    EXPECT_TRUE (editor.buttons[0]->getToggleState());
    for (int i : { 4, 2, 5 })
    {
        auto& button = *editor.buttons[(size_t) i];
        button.setToggleState (!button.getToggleState(), juce::sendNotificationSync); // a click
        EXPECT_EQ (dynamic_cast<MidiMod*> (midi.get())->midiType.load(), i);
        EXPECT_EQ (litButtons (editor), 1);
        EXPECT_TRUE (editor.buttons[(size_t) i]->getToggleState());
    }
    EXPECT_EQ (editor.buttons[1]->getTooltip(), "Aftertouch Modulation Source");
}

// With two MIDI modulators in the list, a button whose entry is a MIDI modulator shows that one.
TEST_F (MidiEditor, ButtonsSwitchBetweenTheListsMidiModulators)
{
    processor.setModulatorType (0, midiModulator);
    processor.createModulator (midiModulator);
    ASSERT_EQ (processor.getNumModulators(), 2);
    auto first = processor.getModulator (0);
    auto second = processor.getModulator (1);
    ASSERT_NE (first, second);
    MidiModUI editor (first, &processor.modulators);
    editor.sourceClicked (1);
    EXPECT_EQ (editor.getShownModulator(), second.get());
    EXPECT_EQ (editor.editor->getCurve(), &dynamic_cast<MidiMod*> (second.get())->curve);
    editor.sourceClicked (0);
    EXPECT_EQ (editor.getShownModulator(), first.get());
    EXPECT_EQ (editor.editor->getCurve(), &dynamic_cast<MidiMod*> (first.get())->curve);
    EXPECT_EQ (litButtons (editor), 1);
}

TEST_F (MidiEditor, WithoutAMidiModulatorNoButtonIsLitAndTheCurveIsEmpty)
{
    auto blank = processor.getModulator (0);
    MidiModUI editor (blank, nullptr);
    EXPECT_EQ (editor.getShownModulator(), nullptr);
    EXPECT_EQ (editor.editor->getCurve(), nullptr);
    editor.sourceClicked (3);
    EXPECT_EQ (litButtons (editor), 0);
}

// Placed in a tile row, the editor finds its processor's list.
TEST_F (MidiEditor, FindsTheListOfTheRowItIsShownIn)
{
    processor.setModulatorType (0, metaModulator);
    processor.createModulator (midiModulator);
    processor.createModulator (midiModulator);
    ModRow row (&processor);
    row.rebuildTiles();
    auto* editor = dynamic_cast<MidiModUI*> (row.getTile (1)->getEditor());
    ASSERT_NE (editor, nullptr);
    editor->sourceClicked (2);
    EXPECT_EQ (editor->getShownModulator(), processor.getModulator (2).get());
}

struct MidiLayoutCase
{
    int width, height;
    int buttonWidth, cellHeight;
    juce::Rectangle<int> editor;
};

class MidiEditorLayout : public MidiEditor, public testing::WithParamInterface<MidiLayoutCase>
{
};

TEST_P (MidiEditorLayout, ButtonsTakeAColumnBesideTheCurve)
{
    const auto c = GetParam();
    MidiModUI editor (processor.getModulator (0), nullptr);
    editor.setSize (c.width, c.height);
    for (int k = 0; k < MidiModUI::numSources; ++k)
        EXPECT_EQ (editor.buttons[(size_t) k]->getBounds(),
                   juce::Rectangle<int> (4, 4 + k * c.cellHeight, c.buttonWidth, juce::jmax (0, c.cellHeight - 4)));
    EXPECT_EQ (editor.editor->getBounds(), c.editor);
}

INSTANTIATE_TEST_SUITE_P (Sizes, MidiEditorLayout,
                          testing::Values (MidiLayoutCase{ 8, 200, 0, 32, { 10, 6, 0, 188 } },
                                           MidiLayoutCase{ 250, 184, 26, 30, { 36, 6, 208, 172 } }));
} // namespace
