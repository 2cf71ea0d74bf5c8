#pragma once

#include "effect_ui/FFTGraphView.h"
#include "widgets/QM_ComboBox.h"
#include "widgets/QM_IconComboBox.h"
#include "widgets/XY_Graph.h"

class AutoFilterProcessor;

// The picture of one filter effect: its magnitude response as a filled, glowing curve on an
// automatic vertical scale (at least +-6 dB, growing up with any boost and down with cuts to
// -24 dB), the live spectrum of the filter's analyser behind it, a frequency and gain grid, and a
// handle that drags the cut-off across and the resonance (or gain) up and down. The type icons
// and the slope ("12", "24", "48", "96" dB per octave) sit in the top-right corner and fade in
// while the mouse is over the graph.
//
// Owners (the filter panels) make the type selector visible, set autoHideSelectors and call
// updateFromProcessor after adding the graph; they may re-point the handle at parameters of their
// own that share the filter's values.
//
// Threads: message thread. The processor outlives the graph.
class FilterGraph : public XY_Graph, public juce::ChangeListener
{
public:
    explicit FilterGraph (AutoFilterProcessor* processor);
    ~FilterGraph() override;

    // Mirrors the processor's type and order into the selectors, and shows the spectrum only while
    // the processor is switched on.
    void updateFromProcessor();
    // The owner protocol in one call.
    void adoptByOwner();

    void paintGraph() override;
    void drawBackground (juce::Graphics& g) override { drawFrequencyGrid (g); }
    float frequencyToX (float hz) override;
    float gainToY (float db) override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override { updateFromProcessor(); }
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void resized() override;

    // The transform from the response's (point index, -dB) coordinates to the canvas image for a
    // response of these bounds in an image of w x h.
    static juce::AffineTransform responseTransform (juce::Rectangle<float> responseBounds, float w, float h);

    AutoFilterProcessor* getProcessor() const noexcept { return processor; }
    const juce::Path& getResponsePath() const noexcept { return responsePath; }
    juce::AffineTransform getLastTransform() const noexcept { return lastTransform; }
    // The handle's parameters (for owners and tests).
    MidiParam* getXParameter() const { return xParam.get(); }
    MidiParam* getYParameter() const { return yParam.get(); }
    void setPlugin (InternalPlugin* p) { plugin = p; }

    FFTGraphView spectrum;
    QM_ComboBox orderSelector{ "order" };
    QM_IconComboBox typeSelector{ "" };
    bool autoHideSelectors = false;

private:
    AutoFilterProcessor* processor;
    juce::ComponentAnimator animator;
    juce::Path responsePath;
    juce::AffineTransform lastTransform;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterGraph)
};

// Draws a response curve into c's area: the background, the curve filled toward the baseline
// (strongest far from it, transparent at it) and stroked with a glow. Nothing when c is disabled,
// narrower than 20 px, or the curve has no width. Returns t.
juce::AffineTransform drawResponseCurve (juce::Graphics& g, juce::Component& c, juce::Path curve,
                                         juce::AffineTransform t, float baselineValue);
