#pragma once

#include "effect_ui/FilterGraph.h"
#include "widgets/ColorShiftingComponent.h"
#include "widgets/QM_Button.h"
#include "widgets/QM_Slider.h"

#include <memory>

class ReverbProcessor;
class WaveGeneratorGraph;

// The panel of the "Reverb": five knobs for the room (Mix, Size, Width, Damping, PreDelay) in the
// upper left, the graph of the reverb's filter in the upper right with the wave of the reverb's
// LFO under it, a "Filter" strip with the filter's on/off button, and the filter's Freq and Q and
// the LFO's rate and depth as four knobs along the bottom. Both graphs show only while the filter
// is on. The reverb's editor shows it at 400 x 200.
//
// The freeze parameter has no control here: its slider is never placed and the "Freeze" button is
// hidden after every layout.
//
// Threads: message thread. The processor outlives the panel.
class Reverb_Editor : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    explicit Reverb_Editor (ReverbProcessor* processor);
    ~Reverb_Editor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { updateFilterViews(); }

    // Both graphs are shown exactly while the filter is on.
    void updateFilterViews();

    QM_Slider& getSlider (int index) { return *sliders[index]; }
    int getNumSliders() const noexcept { return sliders.size(); }
    // The strip beside the filter button that carries its caption.
    juce::Rectangle<int> getFilterCaptionArea() const;

private:
    ReverbProcessor* processor;
    juce::OwnedArray<QM_Slider> sliders;

public:
    juce::TextButton freezeButton;
    FilterGraph filterGraph;
    std::unique_ptr<WaveGeneratorGraph> waveGraph;
    QM_Button filterButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Reverb_Editor)
};
