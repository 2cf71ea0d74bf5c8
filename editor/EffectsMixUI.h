#pragma once

#include "widgets/ColorShiftingComponent.h"

// The placeholder component heading a plain chain's component list (opaque green).
// Message thread.
class EffectsMixUI : public ColorShiftingComponent
{
public:
    void paint (juce::Graphics& g) override;
};
