/*
 * Tests the gater's panel through the data it shares with the effect: mouse events on the step
 * editor write probabilities into the processor's sequence, and the saved state, bar heights and
 * highlight are read back from it. The fixture sets each step to 0.5 as a known starting point.
 * The position line needs no panel, as a static method works it out from a play head position.
 */
#include "effect_ui/GaterMachineUI.h"

#include "effects/GaterProcessor.h"
#include "support/ScopedSharedRate.h"

#include "effect_ui/PanelTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using R = juce::Rectangle<int>;
using parvane::test::mouseAt;

// Members are destroyed in reverse order: the panel goes before the processor it edits, and the
// JUCE initialiser goes last, after the components that need it.
struct GaterPanel : ::testing::Test
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const parvane::test::ScopedSharedRate rate{ 44100.0, 512 };
    GaterProcessor processor;
    std::unique_ptr<GaterMachineUI> ui;

    void SetUp() override
    {
        MySharedData::getInstance()->installStyleSheet();
        for (int i = 0; i < ChanceSequence::numSteps; ++i)
            processor.sequence.setProbability (i, 0.5f);
        ui.reset (dynamic_cast<GaterMachineUI*> (processor.createInternalUI()));
        ASSERT_NE (ui, nullptr);
    }

    ChanceSequenceUI& editor() { return ui->sequenceEditor; }
};

// The step editor over the upper half; Attack and Release as squares 5 pixels below it.
TEST_F (GaterPanel, TheEditorTakesTheUpperHalfAndTheKnobsTheLower)
{
    EXPECT_EQ (ui->getBounds(), R (0, 0, 450, 200));
    EXPECT_EQ (ui->getTooltip(), "Gater Machine\nA simple Gater effect, used to stutter short portions of the audio");
    EXPECT_EQ (editor().getBounds(), R (0, 0, 450, 100));
    ASSERT_EQ (ui->getNumSliders(), 2);
    EXPECT_EQ (ui->getSlider (0).getParameter(), processor.getParam (0));
    EXPECT_EQ (ui->getSlider (1).getParameter(), processor.getParam (1));
    EXPECT_EQ (ui->getSlider (0).getBounds(), R (0, 105, 100, 100));
    EXPECT_EQ (ui->getSlider (1).getBounds(), R (100, 105, 100, 100));

    // Halving 121 rounds down, so the editor takes 60 and the knobs are squares of the remaining
    // 61, still starting 5 pixels below the editor.
    ui->setSize (300, 121);
    EXPECT_EQ (editor().getBounds(), R (0, 0, 300, 60));
    EXPECT_EQ (ui->getSlider (1).getBounds(), R (61, 65, 61, 61));
}

struct MouseCase
{
    float x, y;
    int step;       // -1: nothing changes
    float expected; // the step's probability afterwards
};

class GaterMouse : public GaterPanel, public ::testing::WithParamInterface<MouseCase>
{
};

// A press sets the step under the mouse to the mouse's height, and a drag carries on, even below
// the editor; the full width is divided into sixteen columns.
TEST_P (GaterMouse, APressSetsTheStepUnderTheMouse)
{
    const auto c = GetParam();
    auto& e = editor();
    ASSERT_EQ (e.getWidth(), 450);

    // All sixteen values are kept, so the loop below also proves that a press leaves the other
    // steps alone.
    std::array<float, 16> before{};
    for (int i = 0; i < 16; ++i)
        before[(size_t) i] = processor.sequence.getProbability (i);

    e.mouseDown (mouseAt (e, c.x, c.y));
    for (int i = 0; i < 16; ++i)
    {
        const float want = i == c.step ? c.expected : before[(size_t) i];
        EXPECT_FLOAT_EQ (processor.sequence.getProbability (i), want) << "step " << i;
    }
    e.mouseDrag (mouseAt (e, c.x, c.y + 1000.0f));
    if (c.step >= 0)
        EXPECT_FLOAT_EQ (processor.sequence.getProbability (c.step), 0.0f);
}

// One step is 450 / 16 = 28.125 pixels wide, which puts x = 28 in step 0 and 28.2 in step 1. The
// right edge, 450, still belongs to step 15, whereas -1 and 451 miss. A height of 75 out of 100
// gives 0.25, and one above the editor clamps to 1.
INSTANTIATE_TEST_SUITE_P (Points, GaterMouse,
                          ::testing::Values (MouseCase{ 0.0f, 0.0f, 0, 1.0f }, MouseCase{ 450.0f, 50.0f, 15, 0.5f },
                                             MouseCase{ 2.0f, 75.0f, 0, 0.25f }, MouseCase{ 28.0f, -40.0f, 0, 1.0f },
                                             MouseCase{ 28.2f, 100.0f, 1, 0.0f }, MouseCase{ 225.0f, 87.5f, 8, 0.125f },
                                             MouseCase{ -1.0f, 10.0f, -1, 0.0f },
                                             MouseCase{ 451.0f, 10.0f, -1, 0.0f }));

// What the mouse draws is what the effect saves, under its step keys.
TEST_F (GaterPanel, DrawnStepsAreSavedWithTheEffect)
{
    auto& e = editor();
    // Aims at the middle of columns 3, 4 and 5 in turn, where 25 pixels down means 0.75 and 10
    // means 0.9. Step 6 is not touched and keeps the fixture's 0.5.
    e.mouseDown (mouseAt (e, 3.5f * 450.0f / 16.0f, 25.0f));
    e.mouseDrag (mouseAt (e, 4.5f * 450.0f / 16.0f, 100.0f));
    e.mouseDrag (mouseAt (e, 5.5f * 450.0f / 16.0f, 10.0f));
    juce::ValueTree state ("state");
    processor.saveExtraState (state);
    EXPECT_FLOAT_EQ ((float) state["prob3"], 0.75f);
    EXPECT_FLOAT_EQ ((float) state["prob4"], 0.0f);
    EXPECT_FLOAT_EQ ((float) state["prob5"], 0.9f);
    EXPECT_FLOAT_EQ ((float) state["prob6"], 0.5f);
}

// Bars as tall as their probability, kept one pixel from the floor at 0; the highlight only on a
// step the effect fired.
TEST_F (GaterPanel, BarsShowTheirProbabilityAndTheFiredStep)
{
    processor.sequence.setProbability (0, 1.0f);
    processor.sequence.setProbability (1, 0.0f);
    const auto full = editor().getBarBounds (0);
    EXPECT_FLOAT_EQ (full.getY(), 1.0f);
    EXPECT_FLOAT_EQ (full.getBottom(), 99.0f);
    EXPECT_FLOAT_EQ (full.getX(), 5.0f);
    const auto empty = editor().getBarBounds (1);
    EXPECT_FLOAT_EQ (empty.getHeight(), 1.0f);
    // Bars are spaced by 442 / 16 = 27.625 pixels from x = 5, a little closer than the
    // 28.125-pixel columns the mouse uses.
    EXPECT_FLOAT_EQ (empty.getX(), 5.0f + 442.0f / 16.0f);
    EXPECT_FLOAT_EQ (editor().getBarBounds (8).getY(), 51.0f);

    // Steps run from 0 to 15, so both -1 and 16 give no highlight.
    for (auto [step, shown] : { std::pair{ -1, -1 }, { 0, 0 }, { 15, 15 }, { 16, -1 } })
    {
        processor.sequence.currentStep.store (step);
        EXPECT_EQ (editor().getHighlightedStep(), shown) << step;
    }
}

struct LineCase
{
    double quarters;
    // 0 leaves the time signature unset.
    int numerator;
    int x;
};

class PositionLine : public ::testing::TestWithParam<LineCase>
{
};

// The line crosses the editor once per bar of the time signature: every three quarters in 3/4.
TEST_P (PositionLine, TheLineShowsThePositionInTheBar)
{
    const auto c = GetParam();
    juce::AudioPlayHead::PositionInfo position;
    position.setPpqPosition (c.quarters);
    if (c.numerator > 0)
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature{ c.numerator, 4 });
    EXPECT_EQ (ChanceSequenceUI::positionLineX (position, 300), c.x);
}

// The quarters are taken modulo the bar and scaled to 300 pixels: 4.5 in 3/4 is 1.5 into the
// second bar, half of three, so x = 150. Without a time signature 2.0 also gives 150, as in a bar
// of four quarters.
INSTANTIATE_TEST_SUITE_P (Metres, PositionLine,
                          ::testing::Values (LineCase{ 0.0, 4, 0 }, LineCase{ 2.0, 4, 150 }, LineCase{ 3.0, 4, 225 },
                                             LineCase{ 1.5, 3, 150 }, LineCase{ 3.0, 3, 0 }, LineCase{ 4.5, 3, 150 },
                                             LineCase{ 2.0, 0, 150 }));

// A narrow editor paints nothing at all, leaving what lay beneath.
TEST_F (GaterPanel, ANarrowEditorPaintsNothing)
{
    for (auto [w, blank] : { std::pair{ 79, true }, { 80, false } })
    {
        editor().setSize (w, 60);
        juce::Image image (juce::Image::ARGB, 80, 60, true);
        // Magenta serves as the marker: if the probed pixel still shows it, nothing was drawn
        // there.
        image.clear (image.getBounds(), juce::Colours::magenta);
        {
            juce::Graphics g (image);
            editor().paintEntireComponent (g, false);
        }
        EXPECT_EQ (image.getPixelAt (40, 30) == juce::Colours::magenta, blank) << w;
    }
}
} // namespace
