#include "effect_ui/VocoderUI.h"

#include "effect_ui/EffectPanelSliders.h"
#include "effects/Vocoder.h"

VocoderUI::VocoderUI (Vocoder* p)
    : processor (p)
{
    if (processor != nullptr)
    {
        EffectPanelSliders::addOnePerParameter (*this, *processor, sliders);
        // "Pitch Shift 2" stays a parameter (stored presets and chains keep its value) but the
        // processing never reads it: no knob offers it.
        if (auto* unread = sliders[2])
            unread->setVisible (false);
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
    const int xs[] = { 10, 120 };
    for (int i = 0; i < 2; ++i)
        if (auto* s = sliders[i])
            s->setBounds (xs[i], 10, 80, 80);
}
