/*
 * Builds the tremolo's panel on its processor: one slider per parameter, plus a graph of the LFO's
 * wave, laid out by resized() around the slider indices named below.
 */
#include "effect_ui/TremoloUI.h"

#include "effect_ui/EffectPanelSliders.h"
#include "effects/TremoloProcessor.h"
#include "modulation_ui/WaveGeneratorGraph.h"

namespace
{
constexpr int mixIndex = 0, depthIndex = 1, freqIndex = 2, skewIndex = 3;
} // namespace

TremoloUI::TremoloUI (TremoloProcessor* processor)
{
    setTooltip ("Tremolo\nThe level rises and falls with the wave: Depth sets how far, Freq how fast.");
    setWantsKeyboardFocus (false);
    EffectPanelSliders::addOnePerParameter (*this, *processor, sliders);
    waveGraph = std::make_unique<WaveGeneratorGraph> (processor->lfo.generator);
    waveGraph->setHandleParameters (processor->lfo.freqParam, processor->lfo.ampParam);
    addAndMakeVisible (*waveGraph);
    // This calls resized(), which uses waveGraph, so the graph must exist by now.
    setSize (450, 200);
}

// Defined here because the header only forward-declares WaveGeneratorGraph, and unique_ptr needs
// the full type to delete it.
TremoloUI::~TremoloUI() = default;

void TremoloUI::resized()
{
    const int w = getWidth(), h = getHeight();
    if (sliders.size() <= skewIndex)
        return;
    sliders[skewIndex]->setBounds (20, 0, w / 2 - 25, 20);
    sliders[mixIndex]->setBounds (w / 2 + 25, 0, w / 2 - 25, 20);
    sliders[depthIndex]->setBounds (0, 25, 20, h - 45);
    const int b = sliders[depthIndex]->getRight();
    waveGraph->setBounds (b, 25, w - b - 5, h - 45);
    sliders[freqIndex]->setBounds (b, waveGraph->getBottom(), waveGraph->getWidth(), 20);
}
