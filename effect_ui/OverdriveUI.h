#pragma once

#include "widgets/ColorShiftingComponent.h"
#include "widgets/QM_Slider.h"

#include <memory>

class OscScope;
class OverdriveProcessor;

// The overdrive's panel in three captioned sections: "Distortion" (a scope of the output with Drive
// beside it and Fatten and the four Dist weights below it), "Equalizer" (the equaliser member's own
// panel) and "Compressor" (the compressor member's transfer curve framed by Threshold, Ratio, Post
// Gain and Mix). 700 x 220 at construction. Enabled and the band gains have no slider of their own
// here (the equaliser view shows the bands).
//
// Threads: message thread. The processor outlives the panel.
class OverdriveUI : public ColorShiftingComponent, public juce::Value::Listener
{
public:
    static constexpr int naturalWidth = 700;
    static constexpr int naturalHeight = 220;

    explicit OverdriveUI (OverdriveProcessor* processor);
    ~OverdriveUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void valueChanged (juce::Value&) override {}

    QM_Slider* getSlider (int index) const { return sliders[index]; }
    OscScope& getScope() { return *scope; }
    juce::Component& getCompressorView() { return *compressorView; }
    juce::Component& getEqualiserView() { return *equaliserView; }

    // Where the three captions go: a 10-pixel strip over the scope, the equaliser and the curve.
    juce::Rectangle<int> getCaptionBox (const juce::Component& section) const;

private:
    OverdriveProcessor* processor;
    juce::OwnedArray<QM_Slider> sliders;
    std::unique_ptr<OscScope> scope;
    std::unique_ptr<juce::Component> compressorView, equaliserView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverdriveUI)
};
