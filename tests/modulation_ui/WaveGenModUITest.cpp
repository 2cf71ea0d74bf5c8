/*
 * Checks the LFO editor against its WaveGenMod: which parameter each control edits, where the
 * layout puts the controls, and what a drag on the wave does. Gestures go directly to the
 * display's mouse handlers and are judged by the normalised values of the LFO's parameters, so no
 * window or message loop is needed.
 */
#include "modulation_ui/WaveGenModUI.h"

#include "modulation/WaveGenMod.h"

#include <gtest/gtest.h>

namespace
{
// The position is in c's own coordinates and is not clipped, which lets a test drag beyond the
// edges.
juce::MouseEvent mouseAt (juce::Component& c, float x, float y)
{
    const juce::Point<float> where (x, y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where,
                             juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), where, juce::Time::getCurrentTime(), 1, false);
}

class LfoEditor : public testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    // Declared after gui, so JUCE is up before the LFO is made and shuts down after it is
    // released.
    juce::ReferenceCountedObjectPtr<WaveGenMod> lfo{ new WaveGenMod() };
};

// Each control is bound to its parameter and shows that parameter's name.
TEST_F (LfoEditor, ControlsAreBoundToTheLfosParameters)
{
    WaveGenModUI editor (lfo.get());
    const MidiParam* expected[] = { lfo->freqParam,  lfo->ampParam,  lfo->skewParam,
                                    lfo->phaseParam, lfo->syncParam, lfo->rangeParam };
    const char* names[] = { "Freq", "Amp", "Skew", "Phase", "Sync", "Range" };
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ (editor.controls[i]->getParameter(), expected[i]) << i;
        EXPECT_EQ (expected[i]->getName (20), names[i]);
        // A control may leave its component name empty, but a name that is set must be the
        // parameter's.
        EXPECT_TRUE (editor.controls[i]->getName().isEmpty() || editor.controls[i]->getName() == names[i]);
    }
}

struct LayoutCase
{
    int w, h;
    bool controlsPlaced;
};

class LfoEditorLayout : public testing::TestWithParam<LayoutCase>
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_P (LfoEditorLayout, PlacesControlsOnlyWhenAColumnIsTenWide)
{
    const auto c = GetParam();
    juce::ReferenceCountedObjectPtr<WaveGenMod> lfo (new WaveGenMod());
    WaveGenModUI editor (lfo.get());
    editor.setSize (c.w, c.h);
    EXPECT_EQ (editor.display->getBounds(), juce::Rectangle<int> (0, 0, c.w, (int) (0.6f * (float) c.h)));
    EXPECT_EQ (!editor.controls[0]->getBounds().isEmpty(), c.controlsPlaced);
    if (c.controlsPlaced)
    {
        // A column is the width over 4.5, cut to whole pixels: 45 gives 10 and is placed, 44 gives
        // 9 and is not. At 242 x 160 the column is 53 wide, the display ends at 96 and the
        // controls start at 100.
        const float b = (float) c.w / 4.5f;
        const int top = editor.display->getBottom() + 4;
        // The fourth control starts three unrounded columns in, (int) 161.3 = 161, and takes the
        // full height below the display.
        EXPECT_EQ (editor.controls[3]->getBounds(), juce::Rectangle<int> ((int) (3 * b), top, (int) b, c.h - top));
        // The sixth control starts halfway down that space: 100 + 60 / 2 = 130.
        EXPECT_EQ (editor.controls[5]->getY(), top + (c.h - top) / 2);
    }
}

INSTANTIATE_TEST_SUITE_P (Sizes, LfoEditorLayout,
                          testing::Values (LayoutCase{ 242, 160, true }, LayoutCase{ 45, 100, true },
                                           LayoutCase{ 44, 100, false }));

// A drag on the wave sets frequency from x and amplitude from y, each within its full range.
TEST_F (LfoEditor, DragOnTheWaveSetsFrequencyAndAmplitude)
{
    WaveGenModUI editor (lfo.get());
    editor.setSize (242, 160);
    auto& display = *editor.display;
    // y grows downwards, so a quarter of the way down means an amplitude of 0.75.
    display.mouseDown (mouseAt (display, 0.25f * (float) display.getWidth(), 0.25f * (float) display.getHeight()));
    EXPECT_NEAR (lfo->freqParam->getNormalisedValue(), 0.25f, 0.01f);
    EXPECT_NEAR (lfo->ampParam->getNormalisedValue(), 0.75f, 0.01f);
    // Far beyond the right and top edges: both values must stop at 1.
    display.mouseDrag (mouseAt (display, 1000.0f, -50.0f));
    display.mouseUp (mouseAt (display, 1000.0f, -50.0f));
    EXPECT_NEAR (lfo->freqParam->getNormalisedValue(), 1.0f, 1e-6f);
    EXPECT_NEAR (lfo->ampParam->getNormalisedValue(), 1.0f, 1e-6f);
}
} // namespace
