/*
 * Builds the sliders and a graph of the processor's LFO wave once, then places them from the
 * panel's current size on each resize.
 */
#include "effect_ui/VibratoUI.h"

#include "effect_ui/EffectPanelSliders.h"
#include "effects/VibratoProcessor.h"
#include "modulation_ui/WaveGeneratorGraph.h"

namespace
{
constexpr int depthIndex = 2, freqIndex = 3;
} // namespace

VibratoUI::VibratoUI (VibratoProcessor* processor)
{
    setWantsKeyboardFocus (false);
    EffectPanelSliders::addOnePerParameter (*this, *processor, sliders);
    waveGraph = std::make_unique<WaveGeneratorGraph> (processor->lfo.generator);
    // The LFO runs at full amplitude; the handle moves the vibrato's own depth.
    waveGraph->setHandleParameters (processor->getParam (freqIndex), processor->getParam (depthIndex));
    addAndMakeVisible (*waveGraph);
    // Comes last because it calls resized(), which dereferences waveGraph.
    setSize (450, 200);
}

// Defined here, where WaveGeneratorGraph is complete, as the unique_ptr's deleter requires.
VibratoUI::~VibratoUI() = default;

void VibratoUI::resized()
{
    const int w = getWidth(), h = getHeight();
    waveGraph->setBounds (0, 0, w, h / 2);
    // At 450 x 200, c is 104, bh 92 and cw 90, leaving 4 pixels above and below the sliders.
    const int c = (int) ((float) h / 2.0f + 4.0f), bh = (int) ((float) h / 2.0f - 8.0f), cw = w / 5;
    const float x = (float) cw;
    // Slider index by slot: slot 1 shows slider 3, Freq.
    const int order[] = { 0, 3, 1, 2, 4 };
    for (int slot = 0; slot < 5; ++slot)
        if (order[slot] < sliders.size())
            sliders[order[slot]]->setBounds ((int) ((float) slot * x), c, cw, bh);
}
