/*
 * Tests the MIDI modulator's editor, whose source buttons act as a radio group over the
 * modulator's midiType. A press goes to the modulator the editor was built with, and the lit
 * button is then compared with the stored source. The cases cover a second MIDI modulator in the
 * same processor, a processor destroyed before the press, and a slot that holds no MIDI modulator.
 * The layout cases need only the bounds, so they use the processor's untouched first slot.
 */
#include "modulation_ui/MidiModUI.h"

#include "modulation/MidiMod.h"
#include "modulation_ui/ModulatorEditors.h"
#include "support/TestEffects.h"

#include <gtest/gtest.h>

#include <memory>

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

    // Declared before the processor so that JUCE is initialised first and shut down last, after
    // the processor is gone.
    juce::ScopedJuceInitialiser_GUI gui;
    TestGainEffect processor;
};

// The buttons set the shown modulator's source, and exactly that source's button is lit.
TEST_F (MidiEditor, ASourceButtonSetsTheSourceAndLightsAlone)
{
    processor.setModulatorType (0, midiModulator);
    auto midi = processor.getModulator (0);
    MidiModUI editor (midi);
    ASSERT_EQ (editor.getShownModulator(), midi.get());
    EXPECT_EQ (litButtons (editor), 1);
    EXPECT_TRUE (editor.buttons[0]->getToggleState());
    // None of these buttons is lit when its turn comes, so flipping its state switches it on. The
    // count of one afterwards shows that the previously lit button went off.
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

// A source button sets the source of the modulator being edited, whatever else the processor's
// list holds: it never switches the editor to another MIDI modulator nor changes that one's source.
TEST_F (MidiEditor, ASourceButtonActsOnlyOnTheEditedModulator)
{
    processor.setModulatorType (0, midiModulator);
    processor.createModulator (midiModulator);
    auto first = processor.getModulator (0);
    auto second = processor.getModulator (1);
    MidiModUI editor (first);
    editor.sourceClicked (1);
    EXPECT_EQ (editor.getShownModulator(), first.get());
    EXPECT_EQ (editor.editor->getCurve(), &dynamic_cast<MidiMod*> (first.get())->curve);
    EXPECT_EQ (dynamic_cast<MidiMod*> (first.get())->midiType.load(), 1);
    // The second modulator still has source 0, the one a new MIDI modulator starts with.
    EXPECT_EQ (dynamic_cast<MidiMod*> (second.get())->midiType.load(), 0);
    EXPECT_EQ (litButtons (editor), 1);
    EXPECT_TRUE (editor.buttons[1]->getToggleState());
}

// The editor may outlive its processor for a moment (views check every 100 ms): a press then still
// acts only on the modulator it holds.
TEST_F (MidiEditor, APressAfterTheProcessorWentTouchesNothingOfIt)
{
    auto owner = std::make_unique<TestGainEffect>();
    owner->setModulatorType (0, midiModulator);
    owner->createModulator (midiModulator);
    auto midi = owner->getModulator (0);
    MidiModUI editor (midi);
    // Destroys the processor while the editor is open. The local pointer holds its own reference,
    // so the modulator can still be inspected below.
    owner = nullptr;
    editor.sourceClicked (1);
    EXPECT_EQ (editor.getShownModulator(), midi.get());
    EXPECT_EQ (dynamic_cast<MidiMod*> (midi.get())->midiType.load(), 1);
}

TEST_F (MidiEditor, WithoutAMidiModulatorNoButtonIsLitAndTheCurveIsEmpty)
{
    auto blank = processor.getModulator (0);
    MidiModUI editor (blank);
    EXPECT_EQ (editor.getShownModulator(), nullptr);
    EXPECT_EQ (editor.editor->getCurve(), nullptr);
    // With no modulator to change, the press must be ignored and must not light its button either.
    editor.sourceClicked (3);
    EXPECT_EQ (litButtons (editor), 0);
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
    MidiModUI editor (processor.getModulator (0));
    editor.setSize (c.width, c.height);
    for (int k = 0; k < MidiModUI::numSources; ++k)
        EXPECT_EQ (editor.buttons[(size_t) k]->getBounds(),
                   juce::Rectangle<int> (4, 4 + k * c.cellHeight, c.buttonWidth, juce::jmax (0, c.cellHeight - 4)));
    EXPECT_EQ (editor.editor->getBounds(), c.editor);
}

// At 250 x 184 the buttons are 26 px squares 30 px apart, at y = 4, 34, 64 and so on. The curve
// starts 6 px right of them, at 4 + 26 + 6 = 36, and ends 6 px before the edge, at 244. A width of
// 8 leaves nothing for either, so both widths are 0 while the heights still follow the component.
INSTANTIATE_TEST_SUITE_P (Sizes, MidiEditorLayout,
                          testing::Values (MidiLayoutCase{ 8, 200, 0, 32, { 10, 6, 0, 188 } },
                                           MidiLayoutCase{ 250, 184, 26, 30, { 36, 6, 208, 172 } }));
} // namespace
