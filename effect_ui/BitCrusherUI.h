#pragma once

#include "effect_ui/FilterGraph.h"
#include "widgets/ColorShiftingComponent.h"
#include "effect_ui/TappedGoniometer.h"
#include "widgets/QM_Slider.h"

#include <memory>

class BitCrusherProcessor;
class WaveGeneratorGraph;

// The panel of the "BitCrusher": a stereo scope of the output whose handles set Bits (across) and
// Rate Redux (up and down), knobs for Noise and Spread beside it, the noise-mode toggle, the graph
// of the effect's noise filter with its type icons, and the wave of the LFO that sweeps the
// filter, with a vertical Mix bar on the right edge. Below its natural 620 x 300 (mini view) the
// scope alone fills the panel.
//
// Threads: message thread. The processor outlives the panel.
class BitCrusherUI : public ColorShiftingComponent, public juce::ChangeListener, public juce::Button::Listener
{
public:
    explicit BitCrusherUI (BitCrusherProcessor* processor);
    ~BitCrusherUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    // A change of the processor or of its filter: the filter graph's vertical handle follows Gain
    // while the filter type has one, else Res; the noise toggle follows "Noise Mode".
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refresh(); }
    void buttonClicked (juce::Button*) override;

    void refresh();
    bool isScopeOnly() const noexcept { return getWidth() < 620 || getHeight() < 300; }
    // The strip beside the noise toggle that carries its caption (empty when too narrow).
    juce::Rectangle<int> getNoiseCaptionArea() const;

    QM_Slider& getSlider (int index) { return *sliders[index]; }
    int getNumSliders() const noexcept { return sliders.size(); }

    enum Index
    {
        mixIndex = 1,
        noiseIndex = 2,
        bitsIndex = 3,
        rateIndex = 4,
        noiseModeIndex = 5,
        spreadIndex = 6,
        freqIndex = 9,
        resIndex = 10,
        gainIndex = 11,
        lfoRateIndex = 12,
        lfoAmountIndex = 13,
        lfoSkewIndex = 14,
        lfoPhaseIndex = 15
    };

private:
    bool isGainEnabled() const;

    BitCrusherProcessor* processor;

public:
    TappedGoniometer scope;
    juce::DrawableButton noise{ "noise", juce::DrawableButton::ImageFitted };

private:
    juce::OwnedArray<QM_Slider> sliders;

public:
    std::unique_ptr<FilterGraph> filter;
    std::unique_ptr<WaveGeneratorGraph> lfo;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BitCrusherUI)
};
