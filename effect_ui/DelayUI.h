#pragma once

#include "widgets/ColorShiftingComponent.h"
#include "widgets/QM_Slider.h"

class DelayProcessor;
class FilterGraph;
class WaveGeneratorGraph;

// The panel of the two-tap "Delay": the taps side by side, each with its level and timing sliders
// (Mix, Feedback, Pan, Time) on top, the graph of its filter in the middle with Freq and Res (and
// Gain, while the filter type has one) under it, and its LFO's wave flanked by the LFO's four
// sliders at the bottom; Dry and Wet stand as two bars on the right edge. The sliders carry no tap
// number; the taps are told apart by position. Natural size 750 x 400.
//
// Each graph drives the delay's own Freq and Res (or Gain) of its tap, which share their values
// with the tap's filter; their vertical axes follow the filter type (Gain or Res).
//
// Threads: message thread. The processor outlives the panel.
class DelayUI : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    explicit DelayUI (DelayProcessor* processor);
    ~DelayUI() override;

    void resized() override;
    // The delay passes on every change of its tap filters: a new filter type can enable or disable
    // Gain, which the graph's vertical axis and the Gain slider follow at once.
    void changeListenerCallback (juce::ChangeBroadcaster*) override { updateGraphAxes(); }

    // A parameter's display name without its tap number and without a leading "LFO ".
    static juce::String shortName (const juce::String& displayName);
    // The parameters of a tap in their order; the index of one is tapIndex (tap 0 or 1, slot).
    enum TapSlot
    {
        mixSlot = 0,
        feedbackSlot,
        timeSlot,
        offsetSlot,
        panSlot,
        freqSlot,
        resSlot,
        gainSlot,
        lfoRateSlot,
        lfoAmountSlot,
        lfoSkewSlot,
        lfoOffsetSlot
    };
    static int tapIndex (int tap, TapSlot slot) noexcept { return 3 + 12 * tap + (int) slot; }
    static constexpr int wetIndex = 1, dryIndex = 2;

    QM_Slider& getSlider (int index) { return *sliders[index]; }
    int getNumSliders() const noexcept { return sliders.size(); }
    FilterGraph& getGraph (int tap) { return *graphs[tap]; }
    WaveGeneratorGraph& getWaveGraph (int tap) { return *waveGraphs[tap]; }

private:
    void updateGraphAxes();
    bool isGainEnabled (int tap) const;

    DelayProcessor* processor;
    juce::OwnedArray<QM_Slider> sliders;
    juce::OwnedArray<FilterGraph> graphs;
    juce::OwnedArray<WaveGeneratorGraph> waveGraphs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayUI)
};
