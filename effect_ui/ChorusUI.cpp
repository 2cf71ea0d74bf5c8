/*
 * Builds the chorus panel's sliders and wave graph, places them in two halves and, at each paint,
 * draws the centre line and the processor's present delay over the graph.
 */
#include "effect_ui/ChorusUI.h"

#include "effect_ui/EffectPanelSliders.h"
#include "effects/ChorusProcessor.h"
#include "modulation_ui/WaveGeneratorGraph.h"

ChorusUI::ChorusUI (ChorusProcessor* p)
    : processor (p)
{
    EffectPanelSliders::addOnePerParameter (*this, *processor, sliders);
    waveGraph = std::make_unique<WaveGeneratorGraph> (processor->lfo.generator);
    waveGraph->setHandleParameters (processor->lfo.freqParam, processor->lfo.ampParam);
    addAndMakeVisible (*waveGraph);
    // Stays last: setting the size calls resized(), which dereferences waveGraph.
    setSize (450, 200);
}

ChorusUI::~ChorusUI() = default;

void ChorusUI::resized()
{
    const int w = getWidth(), h = getHeight();
    waveGraph->setBounds (0, 0, w, h / 2);
    const int c = (int) ((float) h / 2.0f + 4.0f), bh = (int) ((float) h / 2.0f - 8.0f), cw = w / 4;
    const float x = (float) cw;
    const int xs[] = { 0, cw, (int) (2.0f * x), (int) (3.0f * x) };
    for (int i = 0; i < 4 && i < sliders.size(); ++i)
        sliders[i]->setBounds (xs[i], c, cw, bh);
}

int ChorusUI::delayMarkerX (int delay, int lineLength, int w) noexcept
{
    if (lineLength <= 0)
        return w / 2;
    // No delay gives the centre and a quarter of the line gives 0; with a line of 1000 and w 450,
    // a delay of 125 gives 0.25 * 450, cut to 112. Longer delays give a negative x, outside the
    // panel.
    return (int) ((0.5f - (float) delay / ((float) lineLength * 0.5f)) * (float) w);
}

void ChorusUI::paintOverChildren (juce::Graphics& g)
{
    const int w = getWidth();
    g.setColour (juce::Colours::white);
    g.drawVerticalLine (w / 2, 0.0f, 40.0f);
    g.setColour (juce::Colours::yellowgreen);
    g.drawVerticalLine (delayMarkerX (processor->getCurrentDelaySamples(), processor->getLineLength(), w), 0.0f, 40.0f);
}
