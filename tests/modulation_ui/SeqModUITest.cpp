/*
 * Drives the step editor without showing a window. Each test builds a SeqMod, hands it to a
 * SeqModUI, passes made-up mouse events straight to the graph's handlers, and reads the result
 * back from the SeqMod rather than from pixels. Steps are zeroed first, so a non-zero step can
 * only come from the gesture. JUCE must be initialised before an editor is made and stay up until
 * it is gone, so the initialiser is a fixture member or the first local.
 */
#include "modulation_ui/SeqModUI.h"

#include "modulation/SeqMod.h"

#include <gtest/gtest.h>

namespace
{
// Passes c as both event component and originator, so x and y are in c's own coordinates and may
// lie outside it. The press position equals the current one, so even a drag event reports no
// distance from its start.
juce::MouseEvent mouseAt (juce::Component& c, float x, float y)
{
    const juce::Point<float> where (x, y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where,
                             juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), where, juce::Time::getCurrentTime(), 1, false);
}

struct PressCase
{
    float x, y;          // press position in a 200 x 100 graph
    float position;      // of the step written
    // Height maps to 1 down to -1: y = 25 of 100 gives 1 - 2 * 0.25 = 0.5, and y = 250 is held at
    // the bottom edge, -1.
    float expectedValue; // written there
};

class StepDrawing : public testing::TestWithParam<PressCase>
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

// A press without movement writes one step; presses outside clamp to the edges.
TEST_P (StepDrawing, APressWritesOneClampedStep)
{
    const auto c = GetParam();
    juce::ReferenceCountedObjectPtr<SeqMod> seq (new SeqMod());
    seq->fillSteps (0.0f);
    SeqModUI editor (seq.get());
    editor.setSize (200, 167);
    auto& graph = *editor.graph;
    ASSERT_EQ (graph.getWidth(), 200);
    // Fixes the height the table's y values are counted in, whatever the layout gave.
    graph.setSize (200, 100);
    graph.mouseDown (mouseAt (graph, c.x, c.y));
    graph.mouseUp (mouseAt (graph, c.x, c.y));

    const auto steps = seq->getSteps();
    const int written = seq->stepIndexAt (c.position);
    EXPECT_NEAR (steps[(size_t) written], c.expectedValue, 1e-5f);
    int nonZeroSteps = 0;
    // Probes just past each sixteenth, so that a probe falls inside a step and not on its edge.
    for (float u = 0.0f; u < 1.0f; u += 1.0f / 16.0f)
        if (steps[(size_t) seq->stepIndexAt (u + 1e-4f)] != 0.0f)
            ++nonZeroSteps;
    EXPECT_EQ (nonZeroSteps, c.expectedValue != 0.0f ? 1 : 0);
    EXPECT_FALSE (seq->drawing.load());
}

INSTANTIATE_TEST_SUITE_P (Presses, StepDrawing,
                          testing::Values (PressCase{ 30.0f, 25.0f, 0.15f, 0.5f },
                                           PressCase{ 30.0f, -40.0f, 0.15f, 1.0f },
                                           PressCase{ 130.0f, 250.0f, 0.65f, -1.0f },
                                           PressCase{ -20.0f, 0.0f, 0.0f, 1.0f },
                                           PressCase{ 260.0f, 100.0f, 0.999f, -1.0f }));

TEST (StepEditor, ADragPaintsEveryStepItCrossesAndXClearsThem)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::ReferenceCountedObjectPtr<SeqMod> seq (new SeqMod());
    seq->fillSteps (0.0f);
    SeqModUI editor (seq.get());
    editor.setSize (320, 200);
    auto& graph = *editor.graph;
    // A drag reports every few pixels; the steps in between are filled from the previous write.
    graph.mouseDown (mouseAt (graph, 1.0f, 0.0f));
    // A sixteenth is 20 px wide here, so moves of 30 px skip some: 31 to 61 jumps over 40 to 60.
    // The last move, at 301, lands in the final sixteenth.
    for (float x = 31.0f; x < 320.0f; x += 30.0f)
        graph.mouseDrag (mouseAt (graph, x, 0.0f));
    graph.mouseUp (mouseAt (graph, 319.0f, 0.0f));
    for (float u = 0.0f; u < 1.0f; u += 1.0f / 16.0f)
        EXPECT_NEAR (seq->valueAt (u + 1e-4f), 1.0f, 1e-4f) << u;

    // Calls the handler directly; JUCE's triggerClick would need the message loop to run.
    editor.clearButton.onClick();
    for (int i = 0; i < 320; i += 7)
        EXPECT_EQ (seq->valueAt ((float) i / 320.0f), 0.0f);
}

struct LayoutCase
{
    int w;
    bool controls;
};

class StepEditorLayout : public testing::TestWithParam<LayoutCase>
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_P (StepEditorLayout, NarrowEditorsShowOnlyTheGraph)
{
    juce::ReferenceCountedObjectPtr<SeqMod> seq (new SeqMod());
    SeqModUI editor (seq.get());
    editor.setSize (GetParam().w, 150);
    EXPECT_EQ (editor.graph->getBounds(), juce::Rectangle<int> (0, 0, GetParam().w, 90));
    EXPECT_EQ (!editor.controls[0]->getBounds().isEmpty(), GetParam().controls);
    if (GetParam().controls)
    {
        EXPECT_EQ (editor.controls[0]->getHeight(), 15); // "Len" as a bar on top
        EXPECT_FALSE (editor.clearButton.getBounds().isEmpty());
    }
}

// 35 and 34 pin the exact width at which the controls disappear.
INSTANTIATE_TEST_SUITE_P (Widths, StepEditorLayout,
                          testing::Values (LayoutCase{ 242, true }, LayoutCase{ 35, true }, LayoutCase{ 34, false }));

TEST (StepEditor, MarkerColourFollowsRecordingAndDrawing)
{
    EXPECT_EQ (SeqModUI::ModGraph::markerColour (false, true), juce::Colour (255, 165, 0).withAlpha (0.55f));
    EXPECT_EQ (SeqModUI::ModGraph::markerColour (true, true), juce::Colour (255, 0, 0).withAlpha (0.75f));
    EXPECT_EQ (SeqModUI::ModGraph::markerColour (true, false), juce::Colour (255, 69, 0).withAlpha (0.66f));
}
} // namespace
