/*
 * Keeps a filter graph, a set of parameter sliders and a modulator row in step with one filter
 * processor. A change message rebinds the graph's handles and then lays the panel out again,
 * because whether gain is enabled decides both the vertical handle and how the sliders share the
 * width. A null processor is accepted: the slider list then stays empty and the layout skips what
 * is not there.
 */
#include "effect_ui/AutoFilterUI.h"

#include "effect_ui/EffectPanelSliders.h"
#include "effect_ui/FilterGraph.h"
#include "effects/AutoFilterProcessor.h"

namespace
{
// Used both for the processor's parameters and for the slider list, so the two must keep the same
// order.
constexpr int mixIndex = 1, freqIndex = 2, resIndex = 3, gainIndex = 4;
} // namespace

AutoFilterUI::AutoFilterUI (AutoFilterProcessor* p)
    : processor (p)
    , modRow (p)
{
    setName ("filter control");
    getProperties().set ("miniview", true);
    addAndMakeVisible (modRow);

    syncButton.setClickingTogglesState (true);
    syncButton.setSize (40, 17);
    syncButton.onClick = [this]
    {
        if (processor != nullptr)
            processor->followHostTransport.store (syncButton.getToggleState());
    };

    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setWantsKeyboardFocus (true);
    if (processor != nullptr)
        EffectPanelSliders::addOnePerParameter (*this, *processor, sliders);

    graph = std::make_unique<FilterGraph> (processor);
    addAndMakeVisible (*graph);
    graph->adoptByOwner();
    if (processor != nullptr)
        processor->addChangeListener (this);
    // Binds the handles at once instead of waiting for a first change. The graph must exist by
    // now, since the callback dereferences it. The panel still has no size, so this layout is the
    // compact one until setSize() below brings the full one.
    changeListenerCallback (nullptr);
    setSize (600, 500);
}

AutoFilterUI::~AutoFilterUI()
{
    if (processor != nullptr)
        processor->removeChangeListener (this);
}

bool AutoFilterUI::isGainEnabled() const
{
    auto* gain = processor != nullptr ? processor->getParam (gainIndex) : nullptr;
    return gain != nullptr && gain->isEnabled();
}

void AutoFilterUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto param = [this] (int i) { return processor != nullptr ? processor->getParam (i) : nullptr; };
    graph->setHandleParameters (param (freqIndex), param (isGainEnabled() ? gainIndex : resIndex));
    // Gain may have been switched on or off, which changes the slider row as well as the handle.
    resized();
}

void AutoFilterUI::resized()
{
    const int w = getWidth(), h = getHeight();
    const bool compact = isCompact();
    for (auto* child : getChildren())
        if (child != graph.get())
            child->setVisible (!compact);
    if (compact)
    {
        graph->setBounds (getLocalBounds());
        graph->toFront (false);
        return;
    }

    graph->setBounds (0, 0, w - 30, (int) ((float) h * 0.66f));
    const int half = graph->getWidth() / 2, bottom = graph->getBottom(), x = graph->getX();
    auto place = [this] (int index, juce::Rectangle<int> r)
    {
        if (index < sliders.size())
            sliders[index]->setBounds (r);
    };
    place (mixIndex, { w - 25, 0, 20, graph->getHeight() });

    const bool gain = isGainEnabled();
    // The loop above has made every child but the graph visible, this slider included, so it has
    // to be hidden again while gain is disabled.
    if (gainIndex < sliders.size())
        sliders[gainIndex]->setVisible (gain);
    if (gain)
    {
        // At width 600 the graph is 570 wide, so half is 285 and third is 190: the three sliders
        // start at 0, 190 and 380.
        const int third = (int) (2.0f * (float) half / 3.0f);
        place (freqIndex, { x, bottom, third, 17 });
        place (resIndex, { x + 2 * half / 3, bottom, third, 17 });
        place (gainIndex, { x + 4 * half / 3, bottom, third, 17 });
    }
    else
    {
        place (freqIndex, { x, bottom, half, 17 });
        place (resIndex, { x + half, bottom, half, 17 });
    }
    // Both branches put the frequency slider 17 high directly under the graph. At height 500 the
    // graph ends at 330, so the modulator row starts at 351 and gets the remaining 149.
    const int rowTop = (freqIndex < sliders.size() ? sliders[freqIndex]->getBottom() : bottom + 17) + 4;
    modRow.setBounds (0, rowTop, w, h - rowTop);
    modRow.toFront (false);
}
