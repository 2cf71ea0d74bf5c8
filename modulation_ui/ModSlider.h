#pragma once

#include "modulation/AutoMod.h"
#include "widgets/SyncRepaintComponent.h"

// A vertical depth slider (-100..100 %) for one modulator, with bars on both sides of the track
// that follow the modulator's latest output: up from the centre for positive output, down for
// negative. The owner installs the handler that writes the depth. Message thread; the output is
// read from the modulator's published atomic, never from its render state.
class ModSlider : public juce::Slider
{
public:
    explicit ModSlider (AutoMod::Ptr modulatorToShow);
    ~ModSlider() override;

    void setModulator (AutoMod::Ptr modulatorToShow);
    AutoMod* getModulator() const noexcept { return modulator.get(); }

    void paint (juce::Graphics& g) override;

    // The y at which the bars end for output a in a slider of height h.
    static float barEnd (float a, float h) noexcept { return (1.0f - a) * h * 0.5f; }

private:
    SyncRepaintProxy repainter{ this };
    AutoMod::Ptr modulator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModSlider)
};
