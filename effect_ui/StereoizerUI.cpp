/*
 * Lays a stereo scope under a row of parameter sliders, both built once in the constructor and
 * placed by resized.
 */
#include "effect_ui/StereoizerUI.h"

#include "effect_ui/EffectPanelSliders.h"
#include "effects/StereoizerProcessor.h"
#include "widgets/StyleSheet.h"

StereoizerUI::StereoizerUI (StereoizerProcessor* processor)
{
    EffectPanelSliders::addOnePerParameter (*this, *processor, sliders);
    // Through the queues' shared taps: the rack's panel and the effect's window show together.
    goniometer = std::make_unique<TappedGoniometer> (processor->leftQueue, processor->rightQueue);
    addAndMakeVisible (*goniometer);
    // Must come last: it calls resized, which uses the goniometer.
    setSize (400, 300);
}

StereoizerUI::~StereoizerUI() = default;

void StereoizerUI::paint (juce::Graphics& g)
{
    shiftColours();
    g.fillAll (findColour (StyleSheet::panelColourId));
}

void StereoizerUI::resized()
{
    goniometer->setBounds (getLocalBounds().reduced (4));
    // It was added after the sliders, so it would otherwise lie over them.
    goniometer->toBack();
    auto area = getLocalBounds().reduced (10);
    area.removeFromTop (juce::jmin (150, area.getHeight()));
    // Avoids dividing by zero below.
    if (sliders.isEmpty())
        return;
    const int column = area.getWidth() / sliders.size();
    for (auto* slider : sliders)
        slider->setBounds (area.removeFromLeft (column).reduced (4));
}
