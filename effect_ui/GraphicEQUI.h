#pragma once

#include "widgets/ColorShiftingComponent.h"
#include "widgets/QM_Slider.h"

#include <memory>

class FFTGraphView;
class GraphicEQProcessor;
class MySharedData;

// A band bar of the graphic equaliser: a translucent column rising from the bottom to the band's
// level, its hue drifting along the row. It is still a full parameter slider underneath.
class EQSlider : public QM_Slider
{
public:
    using QM_Slider::QM_Slider;
    void paint (juce::Graphics&) override;

    // The top of the column for a normalised value in a bar of height h: never below h - 2, so an
    // empty band still shows a 1-pixel line.
    static float columnTop (float normalised, float h) noexcept;
};

// The panel of the "Graphic Equalizer": one bar per band over the live spectrum of the effect's
// analyser. A plain left press or drag anywhere on the panel sets the band under the mouse from the
// height, so dragging sideways across the bars draws a curve; above the panel sets the band to its
// top (+20 dB), below it to its bottom. Every other press is the bar's own: a right click opens its
// menu, a press with Shift, Ctrl or Alt adjusts it finely, and a press in link mode links it.
//
// Threads: message thread. The processor outlives the panel.
class GraphicEQUI : public ColorShiftingComponent
{
public:
    explicit GraphicEQUI (GraphicEQProcessor* processor);
    ~GraphicEQUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // The band under panel x for a panel of width w with the given number of bands.
    static int bandAt (float x, int w, int numBands) noexcept;

    EQSlider* getBar (int band) const { return sliders[band + 2]; }
    int getNumBands() const { return juce::jmax (0, sliders.size() - 2); }
    FFTGraphView* getSpectrum() const noexcept { return spectrum.get(); }

private:
    void setBandFrom (const juce::MouseEvent& e);
    // Whether a press paints the bands: a plain left press outside link mode.
    bool isPaintingPress (const juce::MouseEvent& e) const;

    GraphicEQProcessor* processor;
    juce::OwnedArray<EQSlider> sliders;
    std::unique_ptr<FFTGraphView> spectrum;
    std::shared_ptr<MySharedData> shared;
    // The press under way paints the bands (set on the press, so a key pressed during the drag
    // does not turn another's press into painting or back).
    bool isPainting = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphicEQUI)
};
