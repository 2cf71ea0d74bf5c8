/*
 * Centres the gain knob in its panel; with a null processor no slider is made, sliders[0] yields
 * null and the layout places nothing.
 */
#include "effect_ui/GainUI.h"

#include "effect_ui/EffectPanelSliders.h"
#include "effects/GainProcessor.h"

GainUI::GainUI (GainProcessor* p)
    : processor (p)
{
    if (processor != nullptr)
        EffectPanelSliders::addOnePerParameter (*this, *processor, sliders);
    setSize (150, 150);
}

GainUI::~GainUI() = default;

void GainUI::resized()
{
    if (auto* knob = sliders[0])
    {
        knob->setVisible (true);
        knob->setBounds (getWidth() / 2 - 30, getHeight() / 2 - 30, 60, 60);
    }
}
