/*
 * Lays out the compressor panel, with three parameter knobs on the left, the band bars in the
 * middle and column titles drawn above.
 */
#include "effect_ui/MBandCompressorUI.h"

#include "effects/MBandCompressorProcessor.h"

MBandCompressorUI::MBandCompressorUI (MBandCompressorProcessor* p)
    : bands (p)
    , processor (p)
{
    addAndMakeVisible (bands);
    for (int index : { 1, 2, 4 })
        addAndMakeVisible (sliders.add (new QM_Slider (processor->getParam (index))));
    setSize (400, 200);
}

MBandCompressorUI::~MBandCompressorUI() = default;

void MBandCompressorUI::resized()
{
    // One top edge for each knob the constructor adds, in the same order, so a further knob needs
    // a further entry here.
    const int ys[] = { 20, 60, 100 };
    for (int i = 0; i < sliders.size(); ++i)
        sliders[i]->setBounds (10, ys[i], 35, 35);
    bands.setBounds (50, 20, getWidth() - 140, 120);
}

void MBandCompressorUI::paint (juce::Graphics& g)
{
    const int w = getWidth();
    g.fillAll (findColour (10000));
    g.setColour (findColour (10006));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("slope", w - 100, 10, 70, 17, juce::Justification::centred, false);
    g.drawText ("thres", w - 70, 10, 70, 17, juce::Justification::centred, false);
}
