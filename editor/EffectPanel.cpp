/*
 * Shows one effect slot as a small panel of selector, buttons, pad and macro sliders, and loads a
 * plug-in dragged onto it. Changes in the slot arrive through the change listener and end in
 * refresh, which updates links and button states, then lays out and repaints. chooseLayout picks a
 * shape from the size and layoutMode, and resized hands over to the matching routine. Macro
 * sliders are made on demand by the tall layout; the square and compact ones reuse what exists.
 * The drag state lives in the component's properties, where paint reads it for the highlight.
 */
#include "editor/EffectPanel.h"

#include "content_ui/PresetBrowserLayout.h"
#include "frame/InternalPlugin.h"

#include "widgets/StyleSheet.h"

namespace
{
constexpr int viewIcon = 40, browseIcon = 78;
const juce::Identifier dragActiveID ("dragActive");

// Gives null when there is no slot or the slot has k parameters or fewer, so callers test the
// pointer instead of the count. k must not be negative.
MidiParam* macroOf (const PluginReferencer* slot, int k)
{
    return slot != nullptr && k < slot->getNumParams() ? slot->getParam (k) : nullptr;
}

// Null when the slot holds no effect at the time of the call; the button is then built without a
// parameter.
MidiParam* enabledOf (const PluginReferencer* slot)
{
    auto* effect = slot != nullptr ? slot->getEffect() : nullptr;
    return effect != nullptr ? effect->enabledParam.get() : nullptr;
}

void setIcon (juce::DrawableButton& b, int icon)
{
    // setImages makes its own copies of the drawable, so the local one may go when the function
    // returns.
    auto image = StyleSheet::copyDefaultIcon (icon);
    b.setImages (image.get());
}
} // namespace

// Members are initialised in declaration order, and slot is declared after the selector, the
// button and the pad. Their initialisers can therefore still read s; moving it into slot any
// earlier would leave them a null pointer.
EffectPanel::EffectPanel (PluginReferencer::Ptr s)
    : selector (s)
    , enableButton (enabledOf (s.get()))
    , pad (macroOf (s.get(), 0), macroOf (s.get(), 1))
    , slot (std::move (s))
    , shared (MySharedData::getInstance())
{
    viewButton.setButtonText ("viewPlugin");
    viewButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    setIcon (viewButton, viewIcon);
    viewButton.setAlwaysOnTop (true);
    viewButton.setWantsKeyboardFocus (false);
    viewButton.setTooltip ("View plugin controls and UI");
    viewButton.setColour (StyleSheet::fillColourId, juce::Colours::transparentBlack);
    viewButton.onClick = [this]
    {
        if (slot != nullptr && slot->isPluginLoaded())
            slot->openPluginWindow();
    };

    setIcon (browseButton, browseIcon);
    browseButton.setTooltip ("browse presets");
    browseButton.setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    browseButton.setColour (StyleSheet::fillColourId, juce::Colours::transparentBlack);
    browseButton.onClick = [this] { openPresetBrowser(); };

    setName ("Effects");
    setFocusContainerType (FocusContainerType::focusContainer);
    setWantsKeyboardFocus (true);
    setInterceptsMouseClicks (true, true);
    setMouseClickGrabsKeyboardFocus (true);
    setRepaintsOnMouseActivity (true);
    // Listening to itself with nested children included brings the panel the mouse events that
    // land on its child controls.
    addMouseListener (this, true);
    for (auto* c :
         std::initializer_list<juce::Component*>{ &selector, &enableButton, &pad, &viewButton, &browseButton })
        addAndMakeVisible (c);
    if (slot != nullptr)
        slot->addChangeListener (this);
    refreshControls();
    // The first layout happens here, once the children are in place: setSize calls resized, and 50
    // x 200 gives r = 0.25, the tall layout, which makes the first macro sliders if there is a
    // slot.
    setSize (50, 200);
}

EffectPanel::~EffectPanel()
{
    removeMouseListener (this);
    // The slot can outlive the panel, so it must not keep a pointer to this listener.
    if (slot != nullptr)
        slot->removeChangeListener (this);
    macroSliders.clear();
}

void EffectPanel::setSlot (PluginReferencer::Ptr newSlot)
{
    // Null does not empty the panel: the call is ignored and the current slot stays.
    if (newSlot == nullptr)
        return;
    // Has to come before the move below, which gives up the old pointer; the old slot would
    // otherwise go on notifying this panel.
    if (slot != nullptr)
        slot->removeChangeListener (this);
    slot = std::move (newSlot);
    slot->addChangeListener (this);
    refresh();
}

void EffectPanel::refreshControls()
{
    const bool loaded = slot != nullptr && slot->isPluginLoaded();
    // Null for an empty slot, which unlinks the sliders. The name test below saves a relabel when
    // a slider already shows "-".
    auto* target = slot != nullptr ? static_cast<ObjectWithParamArray*> (slot->getEffect()) : nullptr;
    for (auto* s : macroSliders)
    {
        s->linkTarget = target;
        if (!loaded && s->getName() != "-")
            s->setNameAndRelabel ("-");
        s->refreshFromParameter();
    }
    for (auto* b : std::initializer_list<juce::Component*>{ &enableButton, &viewButton, &browseButton })
        b->setEnabled (loaded);
}

bool EffectPanel::showsBrowseButton() const
{
    // The browser shows the program's own presets: an external plug-in in the slot has none, so the
    // button goes rather than sit there doing nothing. An empty slot shows it disabled.
    auto* effect = slot != nullptr && slot->isPluginLoaded() ? slot->getEffect() : nullptr;
    return effect == nullptr || effect->isNativeEffect();
}

void EffectPanel::refresh()
{
    refreshControls();
    // Called directly because the size has not changed, while the slot's content may have, and
    // that decides whether the browse button shows.
    resized();
    repaint();
}

EffectPanel::Layout EffectPanel::chooseLayout (int w, int h, int mode)
{
    // Height is tested before the mode, so even a forced shape turns compact below 100. It also
    // keeps h at 100 or more for the division further down. By shape, 150 x 200 gives 0.75 and is
    // square; 300 x 200 gives 1.5 and is tall.
    if (h < 100)
        return Layout::compact;
    if (mode == forceTall)
        return Layout::tall;
    if (mode == forceSquare)
        return Layout::square;
    if (mode != byShape)
        return Layout::none;
    const float r = (float) w / (float) h;
    return r <= 0.5f || r >= 1.5f ? Layout::tall : Layout::square;
}

void EffectPanel::resized()
{
    if (slot == nullptr)
        return;
    const int w = getWidth(), h = getHeight();
    layout = chooseLayout (w, h, layoutMode);
    // Only the square layout places the pad; elsewhere it would lie over the sliders.
    pad.setVisible (layout == Layout::square);
    switch (layout)
    {
        case Layout::compact:
            selector.setBounds (2, 0, w - 4, 15);
            // The square and tall routines switch these back on when the panel grows again.
            for (auto* b : std::initializer_list<juce::Component*>{ &enableButton, &browseButton, &viewButton })
                b->setVisible (false);
            for (int j = 0; j < macroSliders.size(); ++j)
                macroSliders[j]->setVisible (j == 0);
            // OwnedArray returns null for an index out of range, which covers a panel that has not
            // made a slider yet.
            if (auto* first = macroSliders[0])
                first->setBounds (0, selector.getBottom(), w, w);
            break;
        case Layout::square:
            layOutSquare (w, h);
            break;
        case Layout::tall:
            layOutTall (w, h);
            break;
        case Layout::none:
            break;
    }
}

void EffectPanel::layOutSquare (int w, int h)
{
    enableButton.setVisible (true);
    enableButton.setBounds (0, 0, 17, 17);
    selector.setBounds (21, 0, w / 2, 17);
    viewButton.setVisible (true);
    viewButton.setBounds (w - 17, 0, 17, 17);
    browseButton.setVisible (showsBrowseButton());
    browseButton.setBounds (w - 34, 0, 17, 17);
    for (auto* s : macroSliders)
        s->setVisible (false);
    // At 200 x 200 the pad is 177 x 159 at (19, 22) and ends at y = 181. The slider under it
    // starts at y = 185, and the one beside it gets height 200 - 22 - 19 = 159, matching the pad.
    pad.setBounds (19, 22, w - 23, h - 41);
    if (auto* x = macroSliders[0])
    {
        x->setVisible (true);
        x->setBounds (19, h - 15, w - 23, 15);
    }
    if (auto* y = macroSliders[1])
    {
        y->setVisible (true);
        y->setBounds (0, pad.getY(), 15, h - pad.getY() - 19);
    }
}

void EffectPanel::layOutTall (int w, int h)
{
    selector.setBounds (2, 4, w - 4, 15);
    const float c = (float) (w - 8) / 3.0f;
    const int y = selector.getBottom() + 2;
    const int b = selector.getWidth() / 4;
    enableButton.setVisible (true);
    viewButton.setVisible (true);
    browseButton.setVisible (showsBrowseButton());
    enableButton.setBounds (4, y, (int) c, b);
    browseButton.setBounds ((int) (c + 4.0f), y, (int) c, b);
    viewButton.setBounds ((int) (2.0f * c + 4.0f), y, (int) c, b);

    const int top = enableButton.getBottom() + 4;
    const float s = juce::jlimit (20.0f, 45.0f, 0.75f * (float) w);
    // k is the number of sliders that fit at the wished height s, and row then stretches them over
    // the space. At 100 x 200, top is 49 and s is 45, so k = 147 / 49 = 3 and row = 139 / 3, about
    // 46. Too little height gives k = 0, which the next line must not divide by.
    const int k = juce::jlimit (0, maxMacroSliders, (int) ((float) (h - top - 4) / (s + 4.0f)));
    const float row = k > 0 ? (float) (h - top - 4 * k) / (float) k : 0.0f;
    for (int j = 0; j < k; ++j)
    {
        // Sliders are appended in macro order, so slider j stays on macro j. A new one still needs
        // its link and name, hence the refresh; the loop ends early when the slot has fewer macros
        // than fit.
        if (macroSliders.size() == j)
        {
            auto* macro = macroOf (slot.get(), j);
            if (macro == nullptr)
                break;
            addAndMakeVisible (macroSliders.add (new QM_Slider (macro)));
            refreshControls();
        }
        auto* slider = macroSliders[j];
        if (slider == nullptr)
            break;
        slider->setVisible (true);
        slider->setBounds (8, (int) ((float) j * (row + 4.0f) + (float) top), w - 16, (int) row);
    }
    // Sliders that no longer fit are hidden and kept, ready for a taller panel.
    for (int j = k; j < macroSliders.size(); ++j)
        macroSliders[j]->setVisible (false);
}

void EffectPanel::paint (juce::Graphics& g)
{
    shiftColours();
    const int w = getWidth(), h = getHeight();
    const bool isTallShape =
        layoutMode == forceTall || (layoutMode == byShape && chooseLayout (w, h, byShape) == Layout::tall);
    if (isTallShape && h > 100)
    {
        auto fill = findColour (StyleSheet::raisedColourId);
        auto outline = findColour (StyleSheet::edgeColourId);
        // The factors multiply: a hovered panel on the desktop is drawn at 1.3 * 1.5 = 1.95 times
        // the base brightness.
        float brightness = isMouseOverOrDragging (true) ? 1.3f : 1.0f;
        if (isOnDesktop())
            brightness *= 1.5f;
        g.setColour (fill.withMultipliedBrightness (brightness));
        g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 4.0f);
        g.setColour (outline.withMultipliedBrightness (brightness));
        g.drawRoundedRectangle (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, 4.0f, 1.0f);
    }
    if (isDragActive())
    {
        g.setColour (findColour (StyleSheet::accentColourId));
        g.drawRoundedRectangle (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, 6.0f, 2.0f);
    }
}

// ---- Drag and drop -----------------------------------------------------------------------------

bool EffectPanel::isInterestedInDragSource (const SourceDetails& details)
{
    return shared->knownPlugins.getTypeForIdentifierString (details.description.toString()) != nullptr;
}

bool EffectPanel::isDragActive() const
{
    // The property is missing until the first drag, so the default counts as inactive.
    return (bool) getProperties().getWithDefault (dragActiveID, false);
}

void EffectPanel::setDragActive (bool isActive)
{
    getProperties().set (dragActiveID, isActive);
    repaint();
}

void EffectPanel::itemDragEnter (const SourceDetails&)
{
    setDragActive (true);
}

void EffectPanel::itemDragExit (const SourceDetails&)
{
    setDragActive (false);
}

void EffectPanel::itemDropped (const SourceDetails& details)
{
    if (auto type = shared->knownPlugins.getTypeForIdentifierString (details.description.toString());
        type != nullptr && slot != nullptr)
        slot->loadPlugin (*type, false);
    // JUCE may not call itemDragExit after a drop, so the highlight is cleared here, whether or
    // not a plug-in was found.
    setDragActive (false);
}

void EffectPanel::openPresetBrowser()
{
    // Only the program's own effects keep presets the browser can show; the rack's panels are small,
    // so the browser opens at its own size.
    auto* effect = slot != nullptr ? slot->getEffect() : nullptr;
    // The cast gives null for an empty slot as well as for an external plug-in, and nothing opens.
    if (auto* internal = dynamic_cast<InternalPlugin*> (effect != nullptr ? effect->getHostedProcessor() : nullptr))
        PresetBrowserLayout::open (*internal, 1.0f);
}
