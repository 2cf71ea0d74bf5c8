/*
 * Builds the delay's editor: a slider for each parameter, and a filter graph and an LFO wave
 * display for each tap, all working on the processor's own parameters. Sliders are stored in
 * parameter order, so tapIndex() finds both a parameter and its slider. Whether a tap's gain is
 * enabled decides what its graph handle controls and how the row beneath is divided;
 * updateGraphAxes() applies the first and calls resized() for the second. The children must exist
 * before the first layout.
 */
#include "effect_ui/DelayUI.h"

#include "effect_ui/FilterGraph.h"
#include "effect_ui/PanelLfo.h"
#include "effects/DelayProcessor.h"
#include "modulation_ui/WaveGeneratorGraph.h"

// The tap number goes first, then the prefix: "LFO Rate 2" becomes "Rate". A bare "LFO 1" ends as
// "LFO", since the prefix is only cut when a space follows it.
juce::String DelayUI::shortName (const juce::String& displayName)
{
    auto name = displayName;
    if (name.endsWith (" 1") || name.endsWith (" 2"))
        name = name.dropLastCharacters (2);
    if (name.startsWith ("LFO "))
        name = name.substring (4);
    return name;
}

DelayUI::DelayUI (DelayProcessor* p)
    : processor (p)
{
    for (int i = 0; i < processor->getNumParams(); ++i)
    {
        auto* param = processor->getParam (i);
        auto* slider = sliders.add (new QM_Slider (param));
        const auto name = shortName (param->getName (100));
        // The label is refreshed only where shortening changed something.
        if (slider->getName() != name)
        {
            slider->setName (name);
            slider->updateNameLabel();
        }
        addAndMakeVisible (slider);
    }

    for (int tap = 0; tap < DelayProcessor::numTaps; ++tap)
    {
        auto* graph = graphs.add (new FilterGraph (&processor->getTap (tap).filter));
        addAndMakeVisible (graph);
        graph->adoptByOwner();
        // The handle moves the delay's own copies of the filter's values, so automation and MIDI
        // learn see the delay's parameters.
        graph->setPlugin (processor);
        graph->setHandleParameters (processor->getParam (tapIndex (tap, freqSlot)),
                                    processor->getParam (tapIndex (tap, resSlot)));

        // The tap's LFO is the modulator at the tap's index while it is still an LFO; a user who
        // has retyped or moved it gets an empty wave display rather than a wrong cast.
        auto* wave = waveGraphs.add (new WaveGeneratorGraph (PanelLfo::atIndex (*processor, tap)));
        wave->setHandleParameters (processor->getParam (tapIndex (tap, lfoRateSlot)),
                                   processor->getParam (tapIndex (tap, lfoAmountSlot)));
        addAndMakeVisible (wave);
        wave->syncWaveType();
        wave->selector.setVisible (true);
    }

    processor->addChangeListener (this);
    // Setting the size triggers resized(), which looks up sliders and graphs by index, so it has
    // to follow both loops.
    setSize (750, 400);
    updateGraphAxes();
}

DelayUI::~DelayUI()
{
    // Deregistered before the children go, so that no change message arrives while they are being
    // deleted.
    processor->removeChangeListener (this);
    waveGraphs.clear();
    graphs.clear();
    sliders.clear();
}

bool DelayUI::isGainEnabled (int tap) const
{
    auto* gain = processor->getParam (tapIndex (tap, gainSlot));
    return gain != nullptr && gain->isEnabled();
}

void DelayUI::updateGraphAxes()
{
    // The handle's first parameter stays the frequency; the second is gain while the tap's gain is
    // enabled and resonance otherwise. The layout must follow, because the gain slider appears or
    // disappears with it.
    for (int tap = 0; tap < graphs.size(); ++tap)
        graphs[tap]->setHandleParameters (
            processor->getParam (tapIndex (tap, freqSlot)),
            processor->getParam (tapIndex (tap, isGainEnabled (tap) ? gainSlot : resSlot)));
    resized();
}

void DelayUI::resized()
{
    const int W = getWidth(), H = getHeight();
    // Besides sizes too small to divide up, this stops a layout that comes before the second tap's
    // last LFO slider exists, as the lookups below do not check their index.
    if (W < 100 || H < 200 || sliders.size() < tapIndex (1, lfoOffsetSlot) + 1)
        return;
    // At 750 by 400 this gives columns of c = 175, rows of r = 20 and graphs d = 280 high. The 50
    // pixels taken off the width leave room for the dry and wet sliders.
    const int c = (W - 50) / 4, r = juce::jmin (H / 12, 20), d = H - 6 * r;
    auto slider = [this] (int tap, TapSlot slot) -> QM_Slider& { return *sliders[tapIndex (tap, slot)]; };

    for (int tap = 0; tap < graphs.size(); ++tap)
    {
        // Tap 0 starts at 0 and, at a width of 750, tap 1 at 692 / 2 + 8 = 354, just past the
        // first graph's right edge at 350.
        const int x0 = (int) ((((float) (W - 50) - 8.0f) * 0.5f + 8.0f) * (float) tap);
        slider (tap, mixSlot).setBounds (x0, 0, c, r);
        slider (tap, feedbackSlot).setBounds (x0 + c, 0, c, r);
        slider (tap, panSlot).setBounds (x0, r, c, r);
        slider (tap, timeSlot).setBounds (x0 + c, r, c, r);

        auto& graph = *graphs[tap];
        graph.setBounds (x0, slider (0, timeSlot).getBottom(), 2 * c, d);
        const int gb = graph.getBottom();
        const bool gain = isGainEnabled (tap);
        slider (tap, gainSlot).setVisible (gain);
        if (gain)
        {
            // Three sliders share the width of two columns: with c = 175 each is 116 wide,
            // starting at 0, 116 and 233 from the graph's left edge.
            const int t = 2 * c / 3;
            slider (tap, freqSlot).setBounds (graph.getX(), gb, t, r);
            slider (tap, resSlot).setBounds (graph.getX() + t, gb, t, r);
            slider (tap, gainSlot).setBounds (graph.getX() + 4 * c / 3, gb, t, r);
        }
        else
        {
            slider (tap, freqSlot).setBounds (graph.getX(), gb, c, r);
            slider (tap, resSlot).setBounds (graph.getX() + c, gb, c, r);
        }

        auto& wave = *waveGraphs[tap];
        wave.setBounds (x0 + c / 2, (int) ((float) slider (tap, freqSlot).getBottom() + 8.0f), c, 50);
        // Two quarter-column sliders stand on each side of the wave display, which is centred
        // under the graph.
        const int q = c / 4;
        slider (tap, lfoRateSlot).setBounds (wave.getX() - c / 2, wave.getY(), q, wave.getHeight());
        slider (tap, lfoAmountSlot).setBounds (wave.getX() - c / 2 + q, wave.getY(), q, wave.getHeight());
        slider (tap, lfoSkewSlot).setBounds (wave.getRight(), wave.getY(), q, wave.getHeight());
        slider (tap, lfoOffsetSlot).setBounds (wave.getRight() + q, wave.getY(), q, wave.getHeight());
    }

    const auto& first = *graphs[0];
    sliders[dryIndex]->setBounds (W - 42, first.getY(), 20, first.getHeight());
    sliders[wetIndex]->setBounds (W - 22, first.getY(), 20, first.getHeight());
}
