#include "editor/EffectsMixUI.h"

void EffectsMixUI::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::green);
}
