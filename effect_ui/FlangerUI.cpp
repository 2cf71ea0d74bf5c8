/*
 * Builds the flanger panel and ties its two graphs to the same parameters as the sliders beside
 * them, so a handle and its sliders edit the same values. The layout flows from the wave graph:
 * the sliders around it, the knob row and the scope take their positions from its bounds.
 */
#include "effect_ui/FlangerUI.h"

#include "effect_ui/EffectPanelSliders.h"
#include "effects/FlangerProcessor.h"
#include "modulation_ui/WaveGeneratorGraph.h"

namespace
{
// These values index both the processor's parameters and the sliders, so they must follow the
// processor's parameter order.
enum Index
{
    mixIndex = 0,
    depthIndex,
    feedbackIndex,
    freqIndex,
    warpIndex,
    phaseIndex,
    toneIndex,
    spreadIndex
};
} // namespace

FlangerUI::FlangerUI (FlangerProcessor* processor)
    : goniometer (processor->leftQueue, processor->rightQueue)
{
    setTooltip ("Flanger\nA flanger creates a subtle audio doubling effect.  We use stereo spreading and feedback to "
                "heighten the effect.");
    setWantsKeyboardFocus (false);
    EffectPanelSliders::addOnePerParameter (*this, *processor, sliders);
    waveGraph = std::make_unique<WaveGeneratorGraph> (processor->lfo.generator);
    waveGraph->setHandleParameters (processor->getParam (freqIndex), processor->getParam (depthIndex));
    addAndMakeVisible (*waveGraph);
    goniometer.setHandleParameters (processor->getParam (feedbackIndex), processor->getParam (spreadIndex));
    addAndMakeVisible (goniometer);
    setSize (500, 200);
}

FlangerUI::~FlangerUI() = default;

void FlangerUI::resized()
{
    const int w = getWidth(), h = getHeight();
    // The layout reads indices up to spreadIndex, so it needs all eight sliders.
    if (sliders.size() <= spreadIndex)
        return;
    auto& graph = *waveGraph;
    graph.setBounds (15, 0, w / 2 - 20, (int) ((float) h * 0.55f));
    sliders[freqIndex]->setBounds (15, graph.getBottom(), graph.getWidth(), 15);
    sliders[depthIndex]->setBounds (graph.getX() - 15, 0, 15, graph.getHeight());

    const int c = (int) ((float) sliders[freqIndex]->getBottom() + 4.0f);
    // Knobs are as large as the height left or a quarter of the graph's width allows. At 500 x 200
    // that is the smaller of 71 and 57.5, giving 57 pixel squares spaced 57.5 apart.
    const float k = juce::jmin ((float) (h - c), (float) graph.getWidth() / 4.0f);
    const int d = (int) k;
    const int row[] = { mixIndex, warpIndex, toneIndex, phaseIndex };
    for (int i = 0; i < 4; ++i)
        sliders[row[i]]->setBounds ((int) ((float) i * k + 15.0f), c, d, d);

    const int gx = graph.getRight() + 25;
    goniometer.setBounds (gx, 0, w - gx, h - 15);
    sliders[spreadIndex]->setBounds (goniometer.getX() - 15, 0, 15, h - 15);
    sliders[feedbackIndex]->setBounds (gx, goniometer.getBottom(), goniometer.getWidth(), 15);
}
