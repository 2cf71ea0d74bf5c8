#pragma once

#include "widgets/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MidiParam;

// The two crossfade curves of the top processor, drawn behind the crossfade slider, shaped by
// dragging: a vertical drag sets the curve's sharpness, a horizontal drag the offset (only the
// distance from the press point counts, not its direction). A soft bright band marks the crossfader
// position. The curves are the processor's own law, drawn linearly in pixels: the top edge is full
// gain, the bottom edge silence.
//
// The parameters are not owned; the graph holds them weakly, so the processor may go first.
// Threads: message thread.
class CrossfaderCurveGraph : public ColorShiftingComponent, private juce::ChangeListener
{
public:
    CrossfaderCurveGraph (MidiParam* position, MidiParam* curve, MidiParam* offset);
    ~CrossfaderCurveGraph() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    // How far down (0 top, 1 bottom) one side's curve lies at crossfader position t for the curve
    // exponent and offset: 0 where the side plays at full gain, 1 where it is silent, base^curve in
    // between (ParvaneProcessor::crossfadeBase). Pure.
    static float curveDepth (double t, double curve, double offset, int side);

    // Vertical travel below this leaves the curve alone.
    static constexpr int minCurveDragPixels = 20;

    // The colours of the left and right curves (swapped when the position's orientation is inverted).
    juce::Colour getLeftColour() const;
    juce::Colour getRightColour() const;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::WeakReference<MidiParam> position, curve, offset;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CrossfaderCurveGraph)
};
