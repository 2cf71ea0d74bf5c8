#pragma once

#include "widgets/ColorShiftingComponent.h"
#include "widgets/QM_Slider.h"

#include <memory>
#include <optional>

class FFTGraphView;
class GraphicEQProcessor;
class MySharedData;

// A band bar of the graphic equaliser: a translucent column rising from the bottom to the band's
// level, its hue drifting along the row. It is still a full parameter slider underneath, but a
// plain left press outside link mode is the panel's stroke, not a drag of this bar: the bar leaves
// it alone (no value of its own, no hidden pointer, no pointer put back on release).
class EQSlider : public QM_Slider
{
public:
    using QM_Slider::QM_Slider;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // The top of the column for a normalised value in a bar of height h: never below h - 2, so an
    // empty band still shows a 1-pixel line.
    static float columnTop (float normalised, float h) noexcept;
    // Whether a press with these buttons and keys paints: the left button alone, no menu click.
    static bool isStrokePress (const juce::ModifierKeys& mods) noexcept;
    // Whether the press under way is left to the panel's stroke.
    bool isLeftToStroke() const noexcept { return leftToStroke; }

private:
    bool leftToStroke = false;
};

// The panel of the "Graphic Equalizer": one bar per band over the live spectrum of the effect's
// analyser. A plain left press anywhere on the panel starts a stroke: the band under the pointer
// takes the pointer's height, and as the stroke moves each band it crosses takes the height where
// the stroke crossed the band's middle, so a quick sideways stroke leaves no band out; above the
// panel is the top (+20 dB), below it the bottom. Each band the stroke touches moves inside one
// gesture of its own, from its first touch to the release. Every other press is the bar's own: a
// right click opens its menu, a press with Shift, Ctrl or Alt adjusts it finely, and a press in
// link mode links it.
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
    // The stroke reaches a point of the panel: the bands between the last point and this one take
    // the heights where the line between them crosses their middles, the band under it its height.
    void strokeTo (juce::Point<float> point);
    void setBand (int band, float normalised);
    // Ends the gestures of the bands the stroke touched.
    void endStroke();
    // Whether a press paints the bands: a plain left press outside link mode.
    bool isPaintingPress (const juce::MouseEvent& e) const;

    GraphicEQProcessor* processor;
    juce::OwnedArray<EQSlider> sliders;
    std::unique_ptr<FFTGraphView> spectrum;
    std::shared_ptr<MySharedData> shared;
    // The press under way paints the bands (set on the press, so a key pressed during the drag
    // does not turn another's press into painting or back).
    bool isPainting = false;
    // The stroke's last point (panel coordinates) and the bands it touched, each in its gesture.
    std::optional<juce::Point<float>> lastStrokePoint;
    juce::Array<int> strokeBands;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphicEQUI)
};
