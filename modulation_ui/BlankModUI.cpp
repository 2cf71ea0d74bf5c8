/*
 * Lays out six kind buttons in three columns and turns a click into a change of kind. Each button
 * is built from a label and an icon looked up by the same index and passes its kind to chooseKind,
 * which finds the owning processor through the parent components at that moment. The buttons
 * therefore act only while the editor sits inside a ModulatorHost.
 */
#include "modulation_ui/BlankModUI.h"

#include "frame/InternalPlugin.h"
#include "modulation_ui/ModulatorHost.h"
#include "widgets/StyleSheet.h"

namespace
{
// Indexed together with BlankModUI::kinds, so both must keep the same order: "lfo" at 2 goes with
// lfoModulator.
const char* const kindTexts[6] = { "meta", "adsr", "lfo", "env fol", "Seq", "Curve" };
} // namespace

BlankModUI::ModTypeSelector::ModTypeSelector (const juce::String& text, const juce::Path& iconPath)
    : juce::TextButton (text)
{
    setName (text);
    icon.setPath (iconPath);
    icon.setFill (juce::FillType (juce::Colours::transparentBlack));
    icon.setStrokeFill (juce::FillType (juce::Colours::white));
    // The width is in the icon's own units and scales with it: at 50 px a unit, 0.06 draws 3 px
    // wide.
    icon.setStrokeType (juce::PathStrokeType (0.06f));
}

void BlankModUI::ModTypeSelector::paintButton (juce::Graphics& g, bool isMouseOver, bool)
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < 20 || h < 20)
        return;

    g.setColour (findColour (StyleSheet::raisedColourId));
    g.fillRect (2, 2, juce::jmax (0, w - 4), juce::jmax (0, h - 4));

    g.setColour (findColour (StyleSheet::foregroundColourId));
    g.setFont (juce::jmin (14.0f, (float) (h / 3) * 0.8f));
    g.drawText (getButtonText(), 0, 0, w, h / 3, juce::Justification::centred, true);

    const int t = juce::jmin (h, h / 3);
    const juce::Rectangle<int> box (6, t + 6, juce::jmax (0, w - 12), juce::jmax (0, h - t - 12));
    g.setColour (juce::Colour (0xff555555));
    g.fillRect (box);
    // Shrunk to fit but never enlarged: the icon's own unit square is scaled to the box at most.
    const auto bounds = icon.getDrawableBounds();
    if (!bounds.isEmpty() && !box.isEmpty())
    {
        const auto area = box.toFloat().reduced (3.0f);
        icon.drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
    }

    if (isMouseOver)
    {
        g.setColour (findColour (StyleSheet::accentColourId).withAlpha (0.5f));
        g.drawRect (getLocalBounds(), 3);
    }
}

BlankModUI::BlankModUI (AutoMod::Ptr blankModulator)
    : modulator (std::move (blankModulator))
{
    for (int i = 0; i < 6; ++i)
    {
        auto* b = selectors.add (new ModTypeSelector (kindTexts[i], AutoMod::getIconPath (kinds[i])));
        const int kind = kinds[i];
        b->onClick = [this, kind] { chooseKind (kind); };
        addAndMakeVisible (b);
    }
}

bool BlankModUI::chooseKind (int kind)
{
    auto* host = findParentComponentOfClass<ModulatorHost>();
    auto* processor = host != nullptr ? host->getModulatorOwner() : nullptr;
    if (processor == nullptr || modulator == nullptr)
        return false;
    // The position is asked for on each call rather than stored, so it is the list's current one.
    const int index = processor->indexOfModulator (modulator.get());
    if (index < 0)
        return false;
    // The list replaces the modulator (and so this editor) unless it is type-locked; nothing of this
    // editor may be touched afterwards.
    processor->setModulatorType (index, kind);
    return true;
}

void BlankModUI::paint (juce::Graphics&)
{
    shiftColours();
}

void BlankModUI::resized()
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    // The largest square that fits two rows and three columns with 4 px gaps, never negative. At
    // 320 by 204 that is 100, so columns start at 6, 110 and 214 and rows at 0 and 104.
    const float s = juce::jmax (0.0f, juce::jmin ((h - 4.0f) / 2.0f, (w - 8.0f) / 3.0f));
    const float p = s + 4.0f;
    const float x0 = (w - (3.0f * s + 8.0f)) / 2.0f;
    const float y0 = (h - (2.0f * s + 4.0f)) / 2.0f;
    for (int i = 0; i < selectors.size(); ++i)
        selectors[i]->setBounds ((int) (x0 + (float) (i % 3) * p), (int) (y0 + (float) (i / 3) * p), (int) s, (int) s);
}
