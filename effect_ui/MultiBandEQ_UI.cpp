/*
 * Shows an equaliser's band gains as sliders under the view that its analyser makes for itself.
 * The constructor creates the children and resized() places them. The spectrum stays null without
 * a processor or when the analyser's view is not an FFTGraphView, so paint() and resized() test it
 * first.
 */
#include "effect_ui/MultiBandEQ_UI.h"

#include "effect_ui/FFTGraphView.h"
#include "effects/MultiBandEQProcessor.h"
#include "widgets/XY_Graph.h"

MultiBandEQ_UI::MultiBandEQ_UI (MultiBandEQProcessor* p)
    : processor (p)
{
    setName ("MultiBand EQ");
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    for (int i = 0; i < 4; ++i)
    {
        // Parameters 1..4 are the band gains; an index the processor lacks leaves the slider unbound.
        MidiParam* param =
            processor != nullptr && i + 1 < processor->getNumParams() ? processor->getParam (i + 1) : nullptr;
        bands[(size_t) i] = std::make_unique<QM_Slider> (param);
        addAndMakeVisible (*bands[(size_t) i]);
    }
    if (processor != nullptr)
        spectrum.reset (dynamic_cast<FFTGraphView*> (processor->analyser.createInternalUI()));
    if (spectrum != nullptr)
        addAndMakeVisible (*spectrum);
    addMouseListener (this, true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    // Comes last because a size change runs resized(), which dereferences all four sliders.
    setSize (450, 250);
}

MultiBandEQ_UI::~MultiBandEQ_UI()
{
    removeMouseListener (this);
}

void MultiBandEQ_UI::paint (juce::Graphics& g)
{
    if (spectrum == nullptr)
        return;
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (spectrum->getBounds());
    paintPositionalGlow (g, *this);
}

void MultiBandEQ_UI::resized()
{
    const int w = getWidth(), h = getHeight();
    const int t = (int) ((float) h * 0.55f);
    if (spectrum != nullptr)
        spectrum->setBounds (0, 0, w, t);
    // Whole-pixel columns: a width of 450 gives 112 each and leaves 2 pixels free at the right.
    const int q = w / 4;
    for (int i = 0; i < 4; ++i)
        bands[(size_t) i]->setBounds (i * q, t, q, h - t);
}
