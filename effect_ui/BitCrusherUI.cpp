/*
 * Assembles the bit crusher's panel from a scope, a filter graph, an LFO graph, a noise toggle and
 * one list of sliders addressed by parameter index. Change messages from the processor and from
 * its embedded filter both end in refresh(), which rebinds the filter's handles, copies the noise
 * mode into the toggle and lays everything out again. In the other direction the toggle writes the
 * noise mode through buttonClicked(). Painting adds only the toggle's caption, placed from the
 * bounds the layout has set.
 */
#include "effect_ui/BitCrusherUI.h"

#include "effect_ui/EffectPanelSliders.h"
#include "effect_ui/PanelLfo.h"
#include "effects/BitCrusherProcessor.h"
#include "modulation_ui/WaveGeneratorGraph.h"
#include "widgets/StyleSheet.h"

namespace
{
constexpr int noiseOffIcon = 61, noiseOnIcon = 62;

std::unique_ptr<juce::Drawable> noiseIcon (int index, juce::Colour colour)
{
    auto icon = StyleSheet::copyDefaultIcon (index);
    // An empty path stands in for a missing icon, so callers can use the result without a null
    // check.
    if (icon == nullptr)
        return std::make_unique<juce::DrawablePath>();
    icon->setFill (colour);
    icon->setStrokeThickness (2.0f);
    return icon;
}
} // namespace

// The processor is dereferenced already in the initialiser list, so it must not be null.
BitCrusherUI::BitCrusherUI (BitCrusherProcessor* p)
    : processor (p)
    , scope (p->displayQueues[0], p->displayQueues[1])
{
    getProperties().set ("miniview", true);
    scope.setHandleParameters (processor->getParam (bitsIndex), processor->getParam (rateIndex));

    const auto offImage = noiseIcon (noiseOffIcon, juce::Colour (0xffffa500).withSaturation (0.4f));
    const auto onImage = noiseIcon (noiseOnIcon, juce::Colour (0xff90ee90));
    // The images go by position: the first is the normal one, the fifth the normal one while
    // toggled on. The button keeps its own copies, so the local icons may end with the
    // constructor.
    noise.setImages (offImage.get(), nullptr, nullptr, nullptr, onImage.get());
    noise.setClickingTogglesState (true);
    noise.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    noise.setWantsKeyboardFocus (false);
    noise.addListener (this);

    EffectPanelSliders::addOnePerParameter (*this, *processor, sliders);
    const std::pair<int, const char*> labels[] = { { rateIndex, "Rate Redux" }, { freqIndex, "Freq" },
                                                   { resIndex, "Res" },         { gainIndex, "Gain" },
                                                   { lfoRateIndex, "Freq" },    { lfoAmountIndex, "%" },
                                                   { lfoSkewIndex, "Skew" },    { lfoPhaseIndex, "Phase" } };
    // The sliders must exist before this loop; a label whose index lies beyond the list is
    // skipped.
    for (auto [index, label] : labels)
        if (index < sliders.size())
            sliders[index]->setNameAndRelabel (label);

    filter = std::make_unique<FilterGraph> (&processor->filter);
    addAndMakeVisible (*filter);
    filter->adoptByOwner();
    filter->setPlugin (processor);

    // The crusher's own LFO sweeps the cut-off (the embedded filter runs none of its own); the panel
    // only looks it up.
    lfo = std::make_unique<WaveGeneratorGraph> (PanelLfo::driving (*processor, processor->getParam (freqIndex)));
    lfo->setHandleParameters (processor->getParam (lfoRateIndex), processor->getParam (lfoAmountIndex));
    lfo->selector.setVisible (true);
    lfo->syncWaveType();
    addAndMakeVisible (*lfo);

    // The scope goes over the other children, so that alone it covers them.
    addAndMakeVisible (scope);
    addAndMakeVisible (noise);

    processor->addChangeListener (this);
    processor->filter.addChangeListener (this);
    // The panel has no size yet, so the layout run from here places only the scope; setSize() then
    // triggers the full one.
    refresh();
    setSize (620, 300);
}

BitCrusherUI::~BitCrusherUI()
{
    // Both registrations must be undone, since the processor and its filter live on after the
    // panel.
    processor->filter.removeChangeListener (this);
    processor->removeChangeListener (this);
    noise.removeListener (this);
}

bool BitCrusherUI::isGainEnabled() const
{
    auto* gain = processor->getParam (gainIndex);
    return gain != nullptr && gain->isEnabled();
}

void BitCrusherUI::refresh()
{
    filter->setHandleParameters (processor->getParam (freqIndex),
                                 processor->getParam (isGainEnabled() ? gainIndex : resIndex));
    // Sent without notification, so that showing the parameter's value does not write it back
    // through buttonClicked().
    noise.setToggleState (processor->noiseModeParam->getCurrentValue() != 0.0f, juce::dontSendNotification);
    resized();
}

void BitCrusherUI::buttonClicked (juce::Button* button)
{
    // The button has already flipped its state when this runs, so the toggle state is the new
    // mode.
    if (button == &noise)
        processor->noiseModeParam->setPlainValue (noise.getToggleState() ? 1.0f : 0.0f);
}

void BitCrusherUI::resized()
{
    const int w = getWidth(), h = getHeight();
    if (isScopeOnly())
    {
        scope.setBounds (getLocalBounds());
        return;
    }
    auto slider = [this] (int index) -> QM_Slider& { return *sliders[index]; };
    // lfoPhaseIndex is the highest index used below, so this one test covers each lookup through
    // slider().
    if (sliders.size() <= lfoPhaseIndex)
        return;

    // At height 300 the scope is a square of 285 starting at x = 15, which leaves 15 pixels on its
    // left for the rate slider and 15 below it for the bits slider.
    scope.setBounds (15, 0, h - 15, h - 15);
    slider (rateIndex).setBounds (scope.getX() - 15, scope.getY(), 15, scope.getHeight());
    slider (bitsIndex).setBounds (scope.getX(), scope.getBottom(), scope.getWidth(), 15);

    const int e = h / 3;
    slider (noiseIndex).setBounds (scope.getRight() + 10, h / 12, e, e);
    slider (spreadIndex).setBounds (scope.getRight() + 10, h / 12 + h / 2, e, e);

    // At 620 x 300 the noise knob ends at 410, so l is 435 and o is 161: the graphs end at 596,
    // four pixels before the mix bar at 600.
    const int l = slider (noiseIndex).getRight() + 25;
    const int o = (int) (w - l - 20 - 4);
    noise.setBounds ((int) (w - 60 - 4), 0, 40, 25);
    filter->setBounds (l, noise.getBottom() + 2, o, h / 2 + 10);

    const auto& graph = *filter;
    const bool gain = isGainEnabled();
    slider (gainIndex).setVisible (gain);
    // The vertical slider beside the graph is the parameter its vertical handle moves: gain when
    // enabled, with resonance sharing the bottom edge, else resonance. The condition must match
    // the one in refresh().
    if (gain)
    {
        slider (gainIndex).setBounds (graph.getX() - 15, graph.getY(), 15, graph.getHeight());
        slider (freqIndex).setBounds (graph.getX(), graph.getBottom(), graph.getWidth() / 2, 15);
        slider (resIndex).setBounds (graph.getX() + graph.getWidth() / 2, graph.getBottom(), graph.getWidth() / 2, 15);
    }
    else
    {
        slider (resIndex).setBounds (graph.getX() - 15, graph.getY(), 15, graph.getHeight());
        slider (freqIndex).setBounds (graph.getX(), graph.getBottom(), graph.getWidth(), 15);
    }

    // At height 300 the frequency slider ends at 202, so the LFO graph runs from 206 to 285 and
    // its own sliders fill the last 15 pixels.
    const int below = slider (freqIndex).getBottom();
    lfo->setBounds (l, below + 4, o, (int) (h - below - 15 - 4));
    // Integer division drops a remainder: a width of 161 gives thirds of 53, while the phase
    // slider's start is computed from the full width and lands at 107 rather than 106.
    const int third = lfo->getWidth() / 3;
    slider (lfoAmountIndex).setBounds (lfo->getX() - 15, lfo->getY(), 15, lfo->getHeight());
    slider (lfoRateIndex).setBounds (lfo->getX(), lfo->getBottom(), third, 15);
    slider (lfoSkewIndex).setBounds (lfo->getX() + third, lfo->getBottom(), third, 15);
    slider (lfoPhaseIndex)
        .setBounds (lfo->getX() + (int) (2.0f * (float) lfo->getWidth() / 3.0f), lfo->getBottom(), third, 15);

    slider (mixIndex).setBounds (w - 20, 0, 20, h - 15);
}

juce::Rectangle<int> BitCrusherUI::getNoiseCaptionArea() const
{
    // At the natural size this is 161 - 40 - 2 = 119, so the strip ends two pixels before the
    // toggle.
    const int b = filter->getWidth() - noise.getWidth() - 2;
    if (b < 60)
        return {};
    return { filter->getX(), noise.getY(), b, noise.getHeight() };
}

void BitCrusherUI::paint (juce::Graphics& g)
{
    shiftColours();
    // With the scope alone the layout does not place the filter or the toggle, so there are no
    // current bounds to derive the caption from.
    if (getWidth() < 100 || getHeight() < 100 || isScopeOnly())
        return;
    const auto strip = getNoiseCaptionArea();
    if (strip.isEmpty())
        return;
    g.setColour (findColour (StyleSheet::raisedColourId));
    g.fillRect (strip);
    g.setColour (findColour (StyleSheet::foregroundColourId));
    g.drawText ("Noise Mode", strip, juce::Justification::centred, false);
}
