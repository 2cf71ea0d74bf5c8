/*
 * Shows the effect name of one slot beside a small triangle and opens the effect menu on a press.
 * The constructor registers this component with the slot, a change message repaints it, and
 * painting asks the slot for its effect afresh, so no name is kept here to go stale. A null slot
 * is accepted throughout.
 */
#include "editor/EffectSelector.h"

#include "editor/EffectRowUI.h"
#include "widgets/StyleSheet.h"

namespace
{
const juce::String emptyEffectName = "Effect";
}

EffectSelector::EffectSelector (PluginReferencer::Ptr s)
    : slot (std::move (s))
    , shared (MySharedData::getInstance())
{
    if (slot != nullptr)
        slot->addChangeListener (this);
}

EffectSelector::~EffectSelector()
{
    // The slot is shared and may live on, so it must not be left with a pointer to a destroyed
    // listener.
    if (slot != nullptr)
        slot->removeChangeListener (this);
}

void EffectSelector::mouseDown (const juce::MouseEvent&)
{
    if (slot != nullptr)
        EffectRowUI::showEffectMenu (slot, *this);
}

juce::String EffectSelector::getShownText() const
{
    if (slot == nullptr)
        return " - ";
    if (auto* effect = slot->getEffect())
        return effect->getPluginName();
    return "<load>";
}

void EffectSelector::paint (juce::Graphics& g)
{
    shiftColours();
    const int w = getWidth(), h = getHeight();
    g.setColour (findColour (StyleSheet::panelColourId));
    g.fillRect (1, 1, juce::jmax (w - 2, 0), juce::jmax (h - 2, 0));

    const auto foreground = findColour (StyleSheet::foregroundColourId);
    g.setColour (foreground);
    g.setFont ((float) (h - 3));
    const juce::Rectangle<int> text (3, 2, w - h, h - 4);
    const auto name = getShownText();
    if (slot != nullptr && slot->getEffect() != nullptr)
    {
        g.setFont (juce::Font (12.0f, juce::Font::italic));
        // A real name may be squeezed to half its width to fit; the placeholder name is cut short
        // with an ellipsis instead.
        if (name != emptyEffectName)
            g.drawFittedText (name, text, juce::Justification::centredLeft, 1, 0.5f);
        else
            g.drawText (name, text, juce::Justification::centredLeft, true);
    }
    else
    {
        g.drawText (name, text, juce::Justification::centredLeft, true);
    }

    // The triangle sits in a square at the right end, which the text width w - h leaves free. At
    // 100 x 20, m is 20 and d is 80: the top corners lie at x 86 and 94, the tip at (90, 13).
    const float m = (float) juce::jmin (w, h), d = (float) w - m;
    juce::Path mark;
    mark.addTriangle (0.5f * m + d, 0.65f * m, 0.7f * m + d, 0.45f * m, 0.3f * m + d, 0.45f * m);
    g.setColour (foreground.withAlpha (0.15f * (isEnabled() ? 1.0f : 0.3f)));
    g.fillPath (mark);
}
