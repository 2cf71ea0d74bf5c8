#pragma once

#include "effect_ui/ChanceSequenceUI.h"
#include "effect_ui/FilterGraph.h"
#include "effect_ui/StutterViewer.h"
#include "modulation_ui/ADSR_ControlUI.h"
#include "widgets/AudioLevelIndicator.h"
#include "widgets/ColorShiftingComponent.h"
#include "widgets/QM_Slider.h"

#include <memory>

class GlitchProcessor;
class WaveGeneratorGraph;

// The panel of the "Glitch Machine", left to right: the dry ("Thru") meter and fader, the ring view
// over the step editor with the grain and pitch knobs below, the filter LFO's wave over the filter
// graph over the envelope, and the wet ("Glitches") meter and fader.
//
// The panel labels its own controls; it never renames the processor's parameters nor retypes its
// modulators, so opening it leaves the effect as it was.
//
// Threads: message thread. The processor outlives the panel.
class GlitchMachineUI : public ColorShiftingComponent, public juce::SettableTooltipClient
{
public:
    explicit GlitchMachineUI (GlitchProcessor* processor);
    ~GlitchMachineUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    QM_Slider& getSlider (int index) { return *sliders[index]; }
    int getNumSliders() const noexcept { return sliders.size(); }
    // The caption boxes over the two knob groups.
    juce::Rectangle<float> getGrainCaption() const;
    juce::Rectangle<float> getPitchCaption() const;

    StutterViewer stutterViewer;
    ChanceSequenceUI sequenceEditor;
    AudioLevelIndicator thruMeter;
    AudioLevelIndicator glitchMeter;
    FilterGraph filterGraph;
    std::unique_ptr<WaveGeneratorGraph> waveGraph;
    ADSR_ControlUI envelopeEditor;

private:
    GlitchProcessor* processor;
    juce::OwnedArray<QM_Slider> sliders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlitchMachineUI)
};
