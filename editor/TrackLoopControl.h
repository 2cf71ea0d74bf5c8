#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MidiParam;

// The loop-roll strip: cells of loop lengths in measures, baseLength·2^i for cell i, between two
// 10-pixel arrow zones that shift the window by octaves (the first cell stays at least 1/64, the
// last at most 16). A press on a cell holds the slice trigger and sets the slice length to the
// cell's; a drag follows the cells; the release lets the trigger go.
//
// Cells: c = w - 20, n = min(c / 30, 11) (integers), cell width c / n. A strip too narrow for one
// cell (n = 0) has no cells, and a press between its arrows gives baseLength.
//
// Message thread only; the parameters are held weakly.
class TrackLoopControl : public juce::Component, public juce::ChangeListener
{
public:
    static constexpr float minBaseLength = 1.0f / 64.0f;
    static constexpr float maxCellLength = 16.0f;
    static constexpr int arrowWidth = 10;

    TrackLoopControl (MidiParam* lengthParam, MidiParam* triggerParam);
    ~TrackLoopControl() override;

    int getNumCells() const noexcept;
    // The cell whose length a press or drag at x gives (may lie outside 0..n-1 on a drag).
    int cellIndexAt (int x) const noexcept;
    float cellLength (int index) const noexcept;
    // The label of a cell of that length: "1/64" ... "16" for the exact lengths, else empty.
    static juce::String labelFor (float length);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

    float baseLength = minBaseLength;

private:
    float cellWidth() const noexcept;

    juce::WeakReference<MidiParam> lengthParam, triggerParam;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackLoopControl)
};
