/*
 * Stacks an envelope graph over a row of four parameter sliders and repaints when the envelope
 * reports a change. A null envelope gives sliders without a parameter and no listener.
 */
#include "modulation_ui/ADSR_ControlUI.h"

#include "modulation/ADSRMod.h"

ADSR_ControlUI::ADSR_ControlUI (ADSRMod* envelopeToEdit)
    : envelope (envelopeToEdit)
{
    setName ("Envelope");
    graph = std::make_unique<ADSR_GenGraph> (envelope);
    addAndMakeVisible (*graph);
    for (auto* p :
         { envelope != nullptr ? envelope->attackParam : nullptr, envelope != nullptr ? envelope->decayParam : nullptr,
           envelope != nullptr ? envelope->sustainParam : nullptr,
           envelope != nullptr ? envelope->releaseParam : nullptr })
        addAndMakeVisible (controls.add (new QM_Slider (p)));
    if (envelope != nullptr)
        envelope->addChangeListener (this);
    // Last, because setSize calls resized, which needs the graph to exist.
    setSize (150, 200);
}

ADSR_ControlUI::~ADSR_ControlUI()
{
    if (envelope != nullptr)
        envelope->removeChangeListener (this);
}

void ADSR_ControlUI::paint (juce::Graphics&)
{
    shiftColours();
}

void ADSR_ControlUI::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const bool flat = h <= 110;
    for (auto* c : controls)
        c->alwaysKnob = !flat;
    graph->setBounds (0, 0, w, (int) ((flat ? 0.8f : 0.6f) * (float) h));
    const int y = graph->getBottom() + 4;
    // Three gaps of 4 px: a width of 150 gives g = 34 and sliders at 0, 38, 76 and 114.
    const int g = (w - 12) / 4;
    for (int i = 0; i < controls.size(); ++i)
        controls[i]->setBounds (i * (g + 4), y, juce::jmax (0, g), juce::jmax (0, h - y - 4));
}
