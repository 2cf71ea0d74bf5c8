#include "effect_ui/VocoderUI.h"

#include "effect_ui/EffectPanelSliders.h"
#include "effects/Vocoder.h"

VocoderUI::VocoderUI (Vocoder* p)
    : processor (p)
{
    if (processor != nullptr)
    {
        EffectPanelSliders::addOnePerParameter (*this, *processor, sliders);
        processor->addChangeListener (this);
    }
    setSize (600, 250);
}

VocoderUI::~VocoderUI()
{
    if (processor != nullptr)
        processor->removeChangeListener (this);
}

void VocoderUI::resized()
{
    const int xs[] = { 10, 120, 240 };
    for (int i = 0; i < 3; ++i)
        if (auto* s = sliders[i])
            s->setBounds (xs[i], 10, 80, 80);
}
