#pragma once

#include "widgets/QM_Slider.h"

class ObjectWithParamArray;

// The panels' common control set: one slider per parameter of the processor, in index order, each
// added as a visible child of the panel with the automatic style. A panel's layout then places the
// sliders by index; a slider it does not place keeps empty bounds and is not seen.
//
// Threads: message thread.
struct EffectPanelSliders
{
    static void addOnePerParameter (juce::Component& panel, ObjectWithParamArray& processor,
                                    juce::OwnedArray<QM_Slider>& sliders);
};
