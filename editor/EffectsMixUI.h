#pragma once

#include "widgets/ColorShiftingComponent.h"
#include "widgets/QM_Button.h"
#include "widgets/QM_Slider.h"

class EffectsHost;

// Heads a plain chain's component list with the chain's own switch ("FX Enable") over its master
// mix fader ("Master FX Mix"): what a user reaches for first in a chain of effects.
// Message thread.
class EffectsMixUI : public ColorShiftingComponent
{
public:
    explicit EffectsMixUI (EffectsHost& chain);

    void resized() override;
    void paint (juce::Graphics& g) override;

private:
    QM_Button enable;
    QM_Slider mix;
};
