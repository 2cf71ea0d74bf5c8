/*
 * Lays out one tile per modulator of a processor, each with an editor and buttons to enable,
 * clear, link and pin it. rebuildTiles matches the tiles to the modulator list by position; list
 * changes, selection changes and a 100 ms timer lead to it. resized gives open tiles, selected or
 * pinned ones, more room than closed ones. Selection and link mode live in the shared
 * MySharedData, so tiles of several rows act on the same state. In link mode a press on a slider
 * sets the depth of the selected modulator on that slider's parameter.
 */
#include "modulation_ui/ModRow.h"

#include "context/MySharedData.h"
#include "frame/InternalPlugin.h"
#include "widgets/QM_Slider.h"
#include "widgets/StyleSheet.h"

namespace
{
constexpr int openWidth = 250;
constexpr int closedWidth = 100;
constexpr int gap = 2;
constexpr int addWidth = 20;

// A blank modulator counts as inactive even while its enabled flag is set.
bool isActive (const AutoMod& m)
{
    return m.enabled.load() && m.getModType() != blankModulator;
}

std::unique_ptr<juce::DrawablePath> outlineIcon (int icon, juce::Colour stroke, float thickness)
{
    auto d = std::make_unique<juce::DrawablePath>();
    if (auto* laf = StyleSheet::getDefault())
        d->setPath (laf->icons[(size_t) icon].getPath());
    d->setFill (juce::FillType (juce::Colours::transparentBlack));
    d->setStrokeFill (juce::FillType (stroke));
    d->setStrokeType (juce::PathStrokeType (thickness));
    return d;
}

// The animator hides the component at once and fades a snapshot of it, leaving its alpha at 0
// afterwards. The test keeps repeated calls from starting the fade anew.
void fadeOut (juce::Component& c)
{
    if (c.isVisible() && c.getAlpha() > 0.0f)
        juce::Desktop::getInstance().getAnimator().fadeOut (&c, 500);
}
// The tile that acts on presses in link mode. Every tile hears every press (they all listen to the
// desktop), and several tiles may show one modulator (a panel's row and its window's header row):
// of the tiles showing the selected modulator, the one whose link button started the mode acts, or
// else the first to hear a press, which takes the mode over. A press on another tile's body while
// the mode is on selects that tile's modulator, and then its tile acts: the one that started the
// mode shows another modulator and must step aside, or nothing would ever end the mode. With Shift,
// Ctrl or Alt two acting tiles would toggle the depth twice, cancelling out. Message thread.
ModRow::ModContainer* linkingTile = nullptr;
} // namespace

std::function<juce::ModifierKeys()> ModRow::currentModifiers = []
{ return juce::ModifierKeys::getCurrentModifiersRealtime(); };

// ---- Tile ------------------------------------------------------------------------------------------

ModRow::ModContainer::ModContainer (AutoMod::Ptr modulatorToShow)
    : modulator (std::move (modulatorToShow))
    , sharedData (MySharedData::getInstance())
    , style (std::make_unique<StyleSheet>())
{
    const auto colour = modulator != nullptr ? modulator->colour : juce::Colours::grey;
    style->setSeedColour (colour);
    setLookAndFeel (style.get());
    if (modulator != nullptr)
        modulator->addChangeListener (this);

    makeButtonImages();
    enableButton.setTooltip ("Enable/Disable Modulator");
    clearButton.setTooltip ("Clear/Remove Modulator");
    pinButton.setTooltip ("Pin Modulator open");
    for (auto* b : { &enableButton, &clearButton, &linkButton, &pinButton })
    {
        b->setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
        b->setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (b);
    }
    for (auto* b : { &enableButton, &linkButton, &pinButton })
        b->setClickingTogglesState (true);
    enableButton.setToggleState (modulator != nullptr && isActive (*modulator), juce::dontSendNotification);
    clearButton.setToggleState (modulator != nullptr && modulator->getModType() != blankModulator,
                                juce::dontSendNotification);
    pinButton.setToggleState (true, juce::dontSendNotification);
    enableButton.onClick = [this] { enableClicked(); };
    clearButton.onClick = [this] { clearClicked(); };
    linkButton.onClick = [this] { linkClicked(); };
    pinButton.onClick = [this] { pinClicked(); };

    juce::Desktop::getInstance().addGlobalMouseListener (this);
    setMouseClickGrabsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    setColour (StyleSheet::seedColourId, colour);
    enableButton.setVisible (false);
    clearButton.setVisible (false);
    linkButton.setVisible (false);
    for (auto* b : { &enableButton, &clearButton, &linkButton, &pinButton })
        b->setAlpha (0.0f);
    setModulator (modulator);
}

ModRow::ModContainer::~ModContainer()
{
    // The tile that started link mode goes with its window or its modulator: nothing would be left
    // to end the mode, and every slider would go on ignoring presses, so the mode ends here.
    if (linkingTile == this)
    {
        linkingTile = nullptr;
        sharedData->modAssignMode = false;
    }
    if (modulator != nullptr)
        modulator->removeChangeListener (this);
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    for (auto* b : { &enableButton, &clearButton, &linkButton, &pinButton })
        juce::Desktop::getInstance().getAnimator().cancelAnimation (b, false);
    juce::Desktop::getInstance().getAnimator().cancelAnimation (this, false);
    // The editor and the buttons draw with the tile's style: drop it before the style goes.
    setLookAndFeel (nullptr);
    editor.reset();
    style.reset();
}

// kind is the modulator type's number and the index into the table: 3 gives ADSR, while 0, 8 and
// negative numbers give an empty label. A new type needs its entry at its own number and a higher
// limit.
juce::String ModRow::ModContainer::labelFor (int kind)
{
    static const char* const labels[] = { "", "LFO", "ENV", "ADSR", "SEQ", "META", "CURVE", "MIDI" };
    return kind >= 0 && kind < 8 ? labels[kind] : "";
}

void ModRow::ModContainer::makeButtonImages()
{
    const auto colour = modulator != nullptr ? modulator->colour : juce::Colours::grey;
    const auto base = colour.withBrightness (0.66f).withSaturation (0.25f);
    const auto on = base.interpolatedWith (colour, 0.55f);
    auto enableOff = outlineIcon (StyleSheet::powerIcon, base, 1.2f);
    auto enableOn = outlineIcon (StyleSheet::powerIcon, on, 1.2f);
    enableButton.setImages (enableOff.get(), nullptr, nullptr, nullptr, enableOn.get());
    std::unique_ptr<juce::Drawable> clearImage;
    if (auto* laf = StyleSheet::getDefault())
        clearImage = laf->icons[(size_t) StyleSheet::closeIcon].createCopy();
    clearButton.setImages (clearImage.get());
    auto linkOff = outlineIcon (StyleSheet::linkIcon, base, 2.3f);
    auto linkOn = outlineIcon (StyleSheet::linkIcon, on, 2.5f);
    linkButton.setImages (linkOff.get(), nullptr, nullptr, nullptr, linkOn.get());
    auto pinOff = outlineIcon (StyleSheet::pinIcon, base, 1.5f);
    auto pinOn = outlineIcon (StyleSheet::pinIcon, on, 1.7f);
    pinButton.setImages (pinOff.get(), nullptr, nullptr, nullptr, pinOn.get());
}

ModRow* ModRow::ModContainer::findRow() const
{
    return findParentComponentOfClass<ModRow>();
}

bool ModRow::ModContainer::isSelected() const
{
    return findRow() != nullptr && modulator != nullptr && sharedData->getSelectedModulator() == modulator.get();
}

bool ModRow::ModContainer::isOpen() const
{
    return isSelected() || isPinned();
}

void ModRow::ModContainer::setModulator (AutoMod::Ptr m)
{
    // The listener moves from the old modulator to the new one; left on the old one, it could call
    // a deleted tile, since the destructor only unregisters from the current modulator.
    if (modulator != nullptr)
        modulator->removeChangeListener (this);
    modulator = std::move (m);
    if (modulator != nullptr)
        modulator->addChangeListener (this);

    std::unique_ptr<juce::Component> old = std::move (editor);
    if (old != nullptr)
        removeChildComponent (old.get());
    if (modulator != nullptr)
        editor = modulator->createEditor();
    old.reset();
    if (editor != nullptr)
        addAndMakeVisible (*editor);
    enableButton.setToggleState (modulator != nullptr && isActive (*modulator), juce::dontSendNotification);
    resized();
    repaint();
}

void ModRow::ModContainer::updateButtons()
{
    updateButtonsFor (isMouseOverOrDragging (true));
}

// A hovered open tile shows enable, plus link and pin when active, or clear when inactive and its
// type is not locked. A hovered closed tile shows none. Without the mouse, all fade out except
// link, which stays lit on a selected, active tile.
void ModRow::ModContainer::updateButtonsFor (bool isHovered)
{
    const bool active = modulator != nullptr && isActive (*modulator);
    const bool selected = modulator != nullptr && sharedData->getSelectedModulator() == modulator.get();
    auto& animator = juce::Desktop::getInstance().getAnimator();
    if (isHovered)
    {
        const bool open = selected || isPinned();
        const bool locked = modulator == nullptr || modulator->isTypeLocked();
        enableButton.setVisible (open);
        linkButton.setVisible (open && active);
        pinButton.setVisible (open && active);
        clearButton.setVisible (open && !active && !locked);
        clearButton.setToggleState (modulator != nullptr && modulator->getModType() != blankModulator,
                                    juce::dontSendNotification);
        for (auto* b : { &enableButton, &clearButton, &linkButton, &pinButton })
        {
            // A fade still under way would end by setting the alpha to 0, so it is cancelled
            // before the alpha is raised.
            animator.cancelAnimation (b, false);
            b->setAlpha (1.0f);
        }
        return;
    }
    fadeOut (enableButton);
    fadeOut (clearButton);
    linkButton.setToggleState (selected, juce::dontSendNotification);
    if (!(linkButton.getToggleState() && active))
        fadeOut (linkButton);
    fadeOut (pinButton);
}

void ModRow::ModContainer::enableClicked()
{
    // The click has already toggled the button, so its state is the wanted one. The change message
    // lets the other tiles that show this modulator follow through changeListenerCallback.
    if (modulator != nullptr && enableButton.getToggleState() != modulator->enabled.load())
    {
        modulator->enabled = enableButton.getToggleState();
        modulator->sendChangeMessage();
    }
    updateButtons();
    repaint();
}

// Works in two stages. A click on a typed modulator makes it blank and drops its selection; a
// click on a blank one calls removeModulatorFromParams instead. updateButtonsFor shows the button
// only on inactive tiles, so an enabled, typed modulator has to be switched off first.
void ModRow::ModContainer::clearClicked()
{
    auto* row = findRow();
    if (row == nullptr || modulator == nullptr || modulator->isTypeLocked())
        return;
    auto* p = row->getModulatorOwner();
    const int index = p != nullptr ? p->indexOfModulator (modulator.get()) : -1;
    if (modulator->getModType() != blankModulator)
    {
        // Keep this tile alive through the rebuild: the row may delete it.
        const AutoMod::Ptr cleared = modulator;
        if (index >= 0)
            p->setModulatorType (index, blankModulator);
        if (sharedData->getSelectedModulator() == cleared.get())
            sharedData->setSelectedModulator (nullptr);
        row->rebuildTiles();
        return;
    }
    if (index >= 0)
        p->removeModulatorFromParams (index);
}

void ModRow::ModContainer::linkClicked()
{
    if (modulator == nullptr)
        return;
    // Switching on records the three things mouseDown goes by: this tile as the linking one, the
    // mode flag and the selection. Switching off clears the tile and the selection only where they
    // are this tile's own, but always ends the mode.
    const bool on = linkButton.getToggleState();
    if (on)
        linkingTile = this;
    else if (linkingTile == this)
        linkingTile = nullptr;
    sharedData->modAssignMode = on;
    sharedData->modAssignColour = modulator->colour;
    if (on)
        sharedData->setSelectedModulator (modulator.get());
    else if (sharedData->getSelectedModulator() == modulator.get())
        sharedData->setSelectedModulator (nullptr);
    updateButtons();
}

void ModRow::ModContainer::pinClicked()
{
    auto* row = findRow();
    if (row == nullptr)
        return;
    // isOpen holds for a selected tile as well as for a pinned one, so unpinning has to drop this
    // tile's selection too, or it would stay open. Pinning needs no layout: updateButtonsFor shows
    // the button only on a tile that is already open.
    if (!pinButton.getToggleState())
    {
        if (modulator != nullptr && sharedData->getSelectedModulator() == modulator.get())
            sharedData->clearSelectedModulatorQuietly();
        // A tile that was open only through its pin closes now, not at some later layout.
        row->resized();
    }
}

void ModRow::ModContainer::changeListenerCallback (juce::ChangeBroadcaster*)
{
    enableButton.setToggleState (modulator != nullptr && isActive (*modulator), juce::dontSendNotification);
    updateButtons();
    resized();
    repaint();
}

void ModRow::ModContainer::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    enableButton.setBounds (3, 3, 17, 17);
    pinButton.setBounds (20, 3, 17, 17);
    // Link and clear share one place; updateButtonsFor shows link on active tiles and clear on
    // inactive ones, so a hover shows at most one of them.
    linkButton.setBounds (w - 20, 3, 17, 17);
    clearButton.setBounds (w - 20, 3, 17, 17);
    if (editor == nullptr)
        return;
    if (isOpen())
    {
        editor->setVisible (true);
        editor->setAlpha (1.0f);
        editor->repaint();
    }
    else
    {
        editor->setVisible (false);
    }
    editor->setBounds (4, 22, juce::jmax (0, w - 8), juce::jmax (0, h - 24));
}

void ModRow::ModContainer::paint (juce::Graphics& g)
{
    shiftColours();
    const int w = getWidth();
    const int h = getHeight();
    if (h < 15 || w < 40 || modulator == nullptr)
        return;
    const bool selected = isSelected();
    const bool active = isActive (*modulator);
    auto c = selected ? modulator->colour.withBrightness (0.4f).withSaturation (0.6f)
                      : modulator->colour.withBrightness (0.2f).withSaturation (0.3f);
    if (!active)
        c = c.withMultipliedSaturation (0.6f).withMultipliedBrightness (0.6f);
    g.setColour (c);
    g.fillRoundedRectangle (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, 4.0f);

    auto label = c.withLightness (0.6f);
    if (!active)
        label = label.withAlpha (0.5f);
    g.setColour (label);
    g.setFont (14.0f);
    g.drawText (labelFor (modulator->getModType()), 0, 4, w, 12, juce::Justification::centred, true);

    if (selected || !active || isPinned())
        return;
    const auto history = modulator->getHistory();
    juce::Path trace;
    // These two starts draw nothing but stretch the path's bounds to -1..1, so the fit below keeps
    // a fixed scale. With h = 200 the area runs from y 94 to 186: a value of 1 lands at 94, 0 at
    // 140 and -1 at 186. Without them a faint signal would fill the whole height.
    trace.startNewSubPath (0.0f, 1.0f);
    trace.startNewSubPath (0.0f, -1.0f);
    for (int i = 0; i < history.size(); ++i)
    {
        // Negated because y grows downwards; a value that is not finite is drawn as 0, since it
        // would spoil the bounds and the whole trace.
        const float v = std::isfinite (history[i]) ? -juce::jlimit (-1.0f, 1.0f, history[i]) : 0.0f;
        if (i == 0)
            trace.startNewSubPath (0.0f, v);
        else
            trace.lineTo ((float) i, v);
    }
    const auto bounds = trace.getBounds();
    const juce::Rectangle<float> area (4.0f, (float) (h / 2 - 6), (float) w - 8.0f, (float) (h / 2 - 8));
    if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f || area.isEmpty())
        return;
    trace.applyTransform (trace.getTransformToScaleToFit (area, false));
    g.setColour (modulator->colour);
    g.strokePath (trace, juce::PathStrokeType (1.33f));
}

// First handles a press on this tile's own body, which selects its modulator, then, in link mode,
// a press on a slider anywhere. The tile hears a press on its body twice, as the component hit and
// as a desktop listener; the second time the modulator is already selected and nothing changes.
void ModRow::ModContainer::mouseDown (const juce::MouseEvent& e)
{
    // Every tile listens to the whole desktop: a press may be anywhere.
    auto* pressed = e.originalComponent;
    if (pressed == this && findRow() != nullptr && modulator != nullptr &&
        sharedData->getSelectedModulator() != modulator.get())
    {
        sharedData->setSelectedModulator (modulator.get());
        updateButtons();
    }

    if (!sharedData->modAssignMode || modulator == nullptr || sharedData->getSelectedModulator() != modulator.get())
        return;
    auto* slider = dynamic_cast<QM_Slider*> (pressed);
    if (slider == nullptr && pressed != nullptr)
        slider = pressed->findParentComponentOfClass<QM_Slider>();
    if (slider == nullptr)
        return;
    if (linkingTile != nullptr && linkingTile != this && linkingTile->getModulator() == modulator.get())
        return;
    if (linkingTile != nullptr && linkingTile != this)
    {
        // The tile that started the mode no longer links: its button stops showing that it does.
        linkingTile->linkButton.setToggleState (false, juce::dontSendNotification);
        linkingTile->updateButtons();
    }
    linkingTile = this;

    const auto mods = currentModifiers();
    // With Shift, Ctrl or Alt the mode goes on, so several sliders can be linked in a row; a plain
    // press links one and ends it.
    const bool keepLinking = mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown();
    auto* row = findRow();
    auto* p = row != nullptr ? row->getModulatorOwner() : nullptr;
    auto* parameter = slider->getParameter();
    if (parameter != nullptr && p != nullptr)
    {
        // The depth index is this tile's position in its own processor: it means nothing for a
        // parameter of another processor, so those are left alone.
        bool isOwnParameter = false;
        for (int i = 0; i < p->getNumParams() && !isOwnParameter; ++i)
            isOwnParameter = p->getParam (i) == parameter;
        const int k = p->indexOfModulator (modulator.get());
        auto* values = parameter->getValueObject();
        if (isOwnParameter && k != -1 && values != nullptr)
        {
            // A plain press sets full depth. With a modifier the press toggles: 0 becomes 1, and a
            // value such as 0.3 becomes 0.
            if (!keepLinking)
                values->setModScalar (k, 1.0f);
            else
                values->setModScalar (k, values->getModScalar (k) == 0.0f ? 1.0f : 0.0f);
        }
    }
    if (keepLinking)
        return;
    // Reached by a plain press on a slider even when no depth was set. The shared state is cleared
    // before the button is, because its notification runs linkClicked, which then finds nothing of
    // this tile's left to undo.
    linkingTile = nullptr;
    sharedData->modAssignMode = false;
    sharedData->setSelectedModulator (nullptr);
    linkButton.setToggleState (false, juce::sendNotificationSync);
    linkButton.repaint();
    updateButtons();
}

void ModRow::ModContainer::mouseEnter (const juce::MouseEvent&)
{
    // As a desktop listener the tile hears the mouse enter any component, so updateButtons asks
    // for its own hover state instead of taking the event as its own.
    updateButtons();
}

void ModRow::ModContainer::mouseExit (const juce::MouseEvent&)
{
    updateButtons();
}

void ModRow::ModContainer::focusLost (FocusChangeType)
{
    resized();
}

// ---- Row -------------------------------------------------------------------------------------------

ModRow::ModRow (InternalPlugin* processorToShow)
    : processor (processorToShow)
    , sharedData (MySharedData::getInstance())
{
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (false, true);
    addAndMakeVisible (viewport);

    addButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    addButton.getProperties().set ("square", true);
    addButton.getProperties().set ("alwaysOn", true);
    addButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::darkgrey);
    addButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    addButton.onClick = [this]
    {
        if (auto* p = processor.get())
            p->createModulator (blankModulator);
        // No tile is made here; rebuildTiles adds it after the list's change message or the
        // timer's count check.
        refreshTiles();
    };
    content.addAndMakeVisible (addButton);

    removeMouseListener (this);
    // With true the row also hears presses on components nested in the tiles, which
    // ModRow::mouseDown traces back to the tile they are in.
    addMouseListener (this, true);
    juce::WeakReference<ModRow> self (this);
    // The tiles are first built once the message loop runs; until then the row has only its add
    // button. The weak reference covers a row deleted before that.
    juce::MessageManager::callAsync (
        [self]
        {
            if (auto* row = self.get())
                row->rebuildTiles();
        });
    setSize (430, 210);
    if (auto* p = processor.get())
    {
        p->addChangeListener (this);
        p->modulators.modulatorListChanged.addChangeListener (this);
    }
    sharedData->addChangeListener (this);
    startTimer (100);
    refreshTiles();
}

ModRow::~ModRow()
{
    stopTimer();
    removeMouseListener (this);
    if (auto* p = processor.get())
    {
        p->removeChangeListener (this);
        p->modulators.modulatorListChanged.removeChangeListener (this);
    }
    sharedData->removeChangeListener (this);
    {
        const juce::ScopedLock sl (tileLock);
        tiles.clear();
    }
    viewport.setViewedComponent (nullptr, false);
}

InternalPlugin* ModRow::getModulatorOwner() const
{
    return processor.get();
}

int ModRow::getNumTiles() const
{
    const juce::ScopedLock sl (tileLock);
    return tiles.size();
}

ModRow::ModContainer* ModRow::getTile (int i) const
{
    const juce::ScopedLock sl (tileLock);
    // OwnedArray gives null for an index out of range; rebuildTiles relies on that to tell a
    // missing tile from one to reuse.
    return tiles[i];
}

// Reuses tiles by position and swaps in a modulator only where it differs. With A, B, C in the
// tiles and B, C in the list, tile 0 takes B, tile 1 takes C and tile 2 is deleted. Tiles left
// unchanged keep their editors. Without a processor the list is empty, and all tiles go.
void ModRow::rebuildTiles()
{
    auto* p = processor.get();
    const auto snapshot = p != nullptr ? p->modulators.getSnapshot() : juce::ReferenceCountedArray<AutoMod>();
    for (int i = 0; i < snapshot.size(); ++i)
    {
        AutoMod::Ptr m (snapshot[i]);
        if (auto* tile = getTile (i))
        {
            if (tile->getModulator() != m.get())
                tile->setModulator (m);
            continue;
        }
        auto* tile = new ModContainer (m);
        {
            const juce::ScopedLock sl (tileLock);
            tiles.add (tile);
        }
        content.addAndMakeVisible (tile);
    }
    while (getNumTiles() > snapshot.size())
    {
        // last outlives the lock, so the tile is destroyed after it left content and with tileLock
        // free.
        std::unique_ptr<ModContainer> last;
        {
            const juce::ScopedLock sl (tileLock);
            last.reset (tiles.removeAndReturn (tiles.size() - 1));
        }
        content.removeChildComponent (last.get());
    }
    for (int i = 0; i < getNumTiles(); ++i)
        if (auto* tile = getTile (i); tile != nullptr && tile->getModulator() != nullptr)
            tile->setColour (juce::TextButton::buttonColourId, tile->getModulator()->colour);
    resized();
    repaint();
}

void ModRow::refreshTiles()
{
    auto* p = processor.get();
    for (int i = 0; i < getNumTiles(); ++i)
    {
        auto* tile = getTile (i);
        tile->setVisible (true);
        if (p != nullptr)
            if (auto m = p->getModulator (i))
            {
                tile->setColour (juce::TextButton::buttonColourId, m->colour);
                tile->repaint();
            }
    }
    addButton.setVisible (true);
    resized();
    repaint();
}

void ModRow::resized()
{
    viewport.setBounds (getLocalBounds());
    const int v = viewport.getWidth();
    const int vh = viewport.getHeight();
    // Centres the tiles and the add button, or lets them scroll. At 430 px, one open and one
    // closed tile make 20 + 252 + 102 = 374, so x starts at 28 and the button ends at 402. With
    // another closed tile the total is 476: content grows to that, x is 0 and the scroll bar takes
    // its thickness from the tiles' height.
    int total = addWidth;
    for (int i = 0; i < getNumTiles(); ++i)
        total += (getTile (i)->isOpen() ? openWidth : closedWidth) + gap;
    const int contentWidth = juce::jmax (v, total);
    content.setSize (contentWidth, vh);
    const int h = total > v ? vh - viewport.getScrollBarThickness() : vh;

    auto& animator = juce::Desktop::getInstance().getAnimator();
    int x = contentWidth / 2 - total / 2;
    for (int i = 0; i < getNumTiles(); ++i)
    {
        auto* tile = getTile (i);
        const int w = tile->isOpen() ? openWidth : closedWidth;
        const juce::Rectangle<int> target (x, 0, w, h);
        // Tiles already in place are left alone. A new tile has no size yet and is placed at once;
        // the others slide to their new bounds in 333 ms.
        if (tile->getBounds() != target)
        {
            if (tile->getWidth() > 0 && tile->getHeight() > 0)
                animator.animateComponent (tile, target, 1.0f, 333, false, 1.0, 0.5);
            else
                tile->setBounds (target);
        }
        x += w + gap;
    }
    addButton.setBounds (x, 0, addWidth, h);
}

void ModRow::paint (juce::Graphics& g)
{
    shiftColours();
    const auto raised = findColour (StyleSheet::raisedColourId);
    g.setGradientFill (
        juce::ColourGradient (raised.withAlpha (0.0f), 0.0f, 0.0f, raised, 0.0f, (float) getHeight(), false));
    g.fillAll();
}

// Selects the tile for a press anywhere inside it, editor and buttons included, whereas
// ModContainer::mouseDown selects only for a press on the tile's bare body. A press outside the
// tiles keeps the selection.
void ModRow::mouseDown (const juce::MouseEvent& e)
{
    auto* tile = dynamic_cast<ModContainer*> (e.originalComponent);
    if (tile == nullptr && e.originalComponent != nullptr)
        tile = e.originalComponent->findParentComponentOfClass<ModContainer>();
    if (tile != nullptr && tile->getModulator() != nullptr)
        sharedData->setSelectedModulator (tile->getModulator());
}

void ModRow::timerCallback()
{
    auto* p = processor.get();
    if (p == nullptr)
        return;
    juce::ReferenceCountedArray<AutoMod> snapshot;
    if (!p->modulators.tryGetSnapshot (snapshot))
        return;
    // Equal counts are a condition for the loop, so getTile (i) is not null inside it.
    bool stale = getNumTiles() != snapshot.size();
    auto& animator = juce::Desktop::getInstance().getAnimator();
    for (int i = 0; i < snapshot.size() && !stale; ++i)
    {
        auto* tile = getTile (i);
        auto* ed = tile->getEditor();
        stale = tile->getModulator() != snapshot[i] || ed == nullptr;
        // An open tile is 250 px wide when settled. Under 240 it counts as stuck, unless an
        // animation is still moving it; an editor that is hidden, empty or nearly transparent
        // counts too.
        if (!stale && tile->isOpen())
            stale = (tile->getWidth() < 240 && !animator.isAnimating (tile)) || !ed->isVisible() ||
                    ed->getWidth() == 0 || ed->getHeight() == 0 || ed->getAlpha() < 0.1f;
    }
    if (stale)
        rebuildTiles();
}

// A message from the shared data matters because the selection decides which tiles are open. Other
// messages from the processor are ignored here.
void ModRow::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* p = processor.get();
    if (source == sharedData.get() || (p != nullptr && source == &p->modulators.modulatorListChanged))
        rebuildTiles();
}
