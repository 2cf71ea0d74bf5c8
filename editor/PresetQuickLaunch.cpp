/*
 * Lays out a row of buttons and lets each turn clicks into loading, storing or clearing a preset
 * name. A button copies its name from the processor when built, and later edits go through
 * setPresetName, which updates the copy, the processor and the display together. The highlight is
 * not stored: painting compares the copy with the processor's current preset name, and a processor
 * change message queues the repaint that refreshes it.
 */
#include "editor/PresetQuickLaunch.h"

#include "frame/InternalPlugin.h"
#include "widgets/StyleSheet.h"
#include "widgets/XY_Graph.h"

// ---- PresetButton ------------------------------------------------------------------------------

PresetQuickLaunch::PresetButton::PresetButton (InternalPlugin* p, int slotIndex)
    : processor (p)
    , slot (slotIndex)
{
    setPaintingIsUnclipped (true);
    // Without a processor the name stays empty, so the button shows as an unset slot.
    if (p != nullptr)
    {
        presetName = p->getQuickPresetName (slot);
        p->addListener (this);
    }
}

PresetQuickLaunch::PresetButton::~PresetButton()
{
    if (processor != nullptr)
        processor->removeListener (this);
}

void PresetQuickLaunch::PresetButton::setPresetName (const juce::String& name)
{
    presetName = name;
    // Written through at once: a host that saves while the editor is open keeps the change.
    if (processor != nullptr)
        processor->setQuickPresetName (slot, presetName);
    repaint();
}

juce::Colour PresetQuickLaunch::PresetButton::getTextColour() const
{
    // The match is by name, so two slots holding the same name both light up. An empty slot is
    // ruled out first, even if the current preset has no name.
    const bool loaded = processor != nullptr && isSet() && presetName == processor->getPresetName();
    return findColour (loaded ? StyleSheet::accentColourId : StyleSheet::foregroundColourId);
}

juce::String PresetQuickLaunch::PresetButton::getShownText() const
{
    return isSet() ? presetName : juce::String (" - set - ");
}

void PresetQuickLaunch::PresetButton::mouseDown (const juce::MouseEvent& e)
{
    if (processor == nullptr)
        return;
    // Tested before loading, since the clear zone lies inside the button: at width 100, a click at
    // x 76 or more clears and one at 75 loads.
    if (isSet() && e.x > getWidth() - clearZoneWidth)
    {
        setPresetName ({});
        return;
    }
    if (isSet())
    {
        processor->loadPresetByName (presetName, false);
        return;
    }
    // If the current preset name is empty, the slot remains unset.
    setPresetName (processor->getPresetName());
    // Refreshes the processor's name list in the background when it is idle.
    processor->getPresetNameList();
}

void PresetQuickLaunch::PresetButton::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    // May arrive on any thread.
    juce::WeakReference<PresetButton> self (this);
    // The button may be deleted before the message runs, so the weak reference is resolved inside
    // the callback, on the message thread.
    juce::MessageManager::callAsync (
        [self]
        {
            if (auto* b = self.get())
                b->repaint();
        });
}

void PresetQuickLaunch::PresetButton::paint (juce::Graphics& g)
{
    shiftColours();
    const int w = getWidth(), h = getHeight();
    auto fill = findColour (StyleSheet::fillColourId);
    if (isMouseOver())
        fill = fill.withMultipliedBrightness (1.5f);
    if (isSet())
        fill = fill.withMultipliedBrightness (1.2f);
    g.setColour (fill);
    g.fillRoundedRectangle (2.0f, 2.0f, (float) w - 4.0f, (float) h - 4.0f, (float) h / 4.0f);

    g.setColour (getTextColour());
    // The text stops short of the mark: at width 100 it spans 10 to 71, and the mark 77 to 92.
    g.drawText (getShownText(), 10, 4, w - 35 - 4, h - 8, juce::Justification::centredLeft, true);

    g.setFont (15.0f);
    g.setColour (juce::Colour (0xffd3d3d3));
    const juce::Rectangle<float> mark ((float) w - 15.0f - 8.0f, (float) h / 2.0f - 7.5f, 15.0f, 15.0f);
    if (isSet())
    {
        // The same zone as in mouseDown, here in screen coordinates; the mark turns red where a
        // click would clear.
        const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
        if (isMouseOver() && mouse.x > (float) (getScreenBounds().getRight() - clearZoneWidth))
            g.setColour (juce::Colour (0xff8b0000));
        g.drawText ("x", mark, juce::Justification::centred);
    }
    else
    {
        g.drawText ("+", mark, juce::Justification::centred);
    }
    paintPositionalGlow (g, *this);
}

// ---- PresetQuickLaunch -------------------------------------------------------------------------

PresetQuickLaunch::PresetQuickLaunch (InternalPlugin* p)
{
    for (int i = 0; i < numSlots; ++i)
        addAndMakeVisible (buttons.add (new PresetButton (p, i)));
}

PresetQuickLaunch::~PresetQuickLaunch() = default;

int PresetQuickLaunch::visibleSlotsForWidth (int width)
{
    const int count = width / 100;
    // Width 250 gives 4, 750 gives 7 and 1200 gives 10. The result is at least 4, so resized can
    // divide by it.
    return count > 3 ? juce::jmin (count, numSlots) : 4;
}

void PresetQuickLaunch::resized()
{
    const int count = visibleSlotsForWidth (getWidth());
    // Whole pixels only: at width 850, 8 slots get 105 each and 2 pixels stay spare at the right.
    const int slotWidth = (getWidth() - 8) / count;
    for (int j = 0; j < buttons.size(); ++j)
    {
        auto* b = buttons[j];
        b->setVisible (j < count);
        if (j < count)
            b->setBounds (4 + j * slotWidth, 4, slotWidth, getHeight() - 8);
    }
}

void PresetQuickLaunch::paint (juce::Graphics& g)
{
    shiftColours();
    const auto area = getLocalBounds().toFloat();
    g.setColour (findColour (StyleSheet::raisedColourId));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (findColour (StyleSheet::fillColourId));
    g.drawRoundedRectangle (area, 4.0f, 1.0f);
}
