#pragma once

#include "dsp/WaveGenerator.h"
#include "widgets/WaveformComboBox.h"
#include "widgets/XY_Graph.h"

#include <memory>

// Draws a value curve the way the modulation graphs share: the well filled in the inset colour, the
// path fitted (unproportioned, centred) into (margin, 2 margin, w - 2 margin, h - 4 margin) with
// yRange included, a fill down to the baseline and a radial stroke. Returns the transform used; the
// identity (and nothing drawn) for a component narrower than 20 px or a path without width. The
// path is transformed in place. Message thread.
juce::AffineTransform drawFilledCurve (juce::Graphics& g, juce::Component& component, juce::Path& path,
                                       juce::Range<float> yRange, float baseline, float margin);

// The moving wave of a shared WaveGenerator around its display phase, with a small "wave" shape
// selector that fades in while the mouse is over the graph. Being an XY_Graph it can carry two
// parameter handles; the Y parameter also scales the drawn amplitude. Message thread: it reads the
// generator's display phase and step through their atomics.
class WaveGeneratorGraph : public XY_Graph, public juce::ChangeListener
{
public:
    explicit WaveGeneratorGraph (std::shared_ptr<WaveGenerator> generatorToShow);
    ~WaveGeneratorGraph() override;

    // Brings the selector to the generator's shape (for owners that set the shape themselves).
    void syncWaveType();

    // The curve with one point per pixel, before fitting (exposed for tests and the benchmark).
    juce::Path buildWavePath() const;

    void paintGraph() override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    WaveformComboBox selector{ "wave" };
    int getPointCount() const noexcept { return pointCount; }

private:
    std::shared_ptr<WaveGenerator> generator;
    int pointCount = 0;
    bool updating = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGeneratorGraph)
};
