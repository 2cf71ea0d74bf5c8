#pragma once

#include "modulation/AutoMod.h"
#include "widgets/ColorShiftingComponent.h"

// The base of the modulator kinds' editors: it keeps the edited modulator alive for as long as the
// editor shows it. Message thread.
class AutoModUI : public ColorShiftingComponent
{
public:
    explicit AutoModUI (AutoMod::Ptr modulatorToEdit);
    ~AutoModUI() override;

    AutoMod* getModulator() const noexcept { return modulator.get(); }

protected:
    AutoMod::Ptr modulator;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoModUI)
};
