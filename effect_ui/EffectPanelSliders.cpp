/*
 * Fills a panel with sliders that the array owns and the panel only shows; if the array starts
 * empty, slider i belongs to parameter i.
 */
#include "effect_ui/EffectPanelSliders.h"

#include "parameters/ObjectWithParamArray.h"

void EffectPanelSliders::addOnePerParameter (juce::Component& panel, ObjectWithParamArray& processor,
                                             juce::OwnedArray<QM_Slider>& sliders)
{
    for (int i = 0; i < processor.getNumParams(); ++i)
    {
        auto* slider = sliders.add (new QM_Slider (processor.getParam (i)));
        slider->style = QM_Slider::automaticStyle;
        panel.addAndMakeVisible (slider);
    }
}
