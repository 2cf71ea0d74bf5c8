/*
 * Keeps a preset selector's text and popup menu in step with a plug-in. Change notices from the
 * processor, the slot or its hosted effect end in refresh, which settles which effect is shown and
 * then rebuilds text and menu from its presets, or from an external plug-in's programs. A mouse
 * press refreshes once more and opens the menu, whose result loads the entry at result minus one.
 * The text doubles as the key that tells whether a rebuild is needed, and menuPending overrides
 * it. Beside this, GestureEnds reports finished mouse and key gestures to SessionEdits.
 */
#include "widgets/PresetsComboBox.h"

#include "context/MySharedData.h"
#include "frame/InternalPlugin.h"
#include "hosting/PluginEffect.h"
#include "hosting/PluginReferencer.h"
#include "parameters/SessionEdits.h"
#include "widgets/StyleSheet.h"

namespace
{
const juce::Colour itemColour (0xffadd8e6);
}

// A null owner registers nothing, since the cast of null yields null too. An external plug-in
// leaves internal null and gets just the processor listener; an InternalPlugin is followed through
// its change and unsaved-mark notices as well.
PresetsComboBox::PresetsComboBox (juce::AudioProcessor* owner)
    : processor (owner)
    , internal (dynamic_cast<InternalPlugin*> (owner))
    , shared (MySharedData::getInstance())
{
    if (processor != nullptr)
        processor->addListener (this);
    if (internal != nullptr)
    {
        internal->addChangeListener (this);
        internal->addUnsavedMarkListener (this);
    }
    refresh();
}

PresetsComboBox::PresetsComboBox (PluginReferencer* referencer)
    : slot (referencer)
    , shared (MySharedData::getInstance())
{
    if (slot != nullptr)
        slot->addChangeListener (this);
    refresh();
}

// Undoes the registrations that are still live. slotEffect may have emptied itself when the slot
// deleted its effect, and then there is nothing to unregister from.
PresetsComboBox::~PresetsComboBox()
{
    if (internal != nullptr)
    {
        internal->removeChangeListener (this);
        internal->removeUnsavedMarkListener (this);
    }
    if (slot != nullptr)
        slot->removeChangeListener (this);
    if (auto* effect = slotEffect.get())
    {
        effect->removeChangeListener (this);
        effect->removeUnsavedMarkListener (this);
    }
    if (processor != nullptr)
        processor->removeListener (this);
}

PresetsComboBox::GestureEnds::GestureEnds()
{
    auto& desktop = juce::Desktop::getInstance();
    desktop.addGlobalMouseListener (this);
    desktop.addFocusChangeListener (this);
    // Focus notices tell only of later changes, so the window that already has the keyboard is
    // picked up here.
    followKeysOf (juce::Component::getCurrentlyFocusedComponent());
}

PresetsComboBox::GestureEnds::~GestureEnds()
{
    followKeysOf (nullptr);
    auto& desktop = juce::Desktop::getInstance();
    desktop.removeFocusChangeListener (this);
    desktop.removeGlobalMouseListener (this);
}

void PresetsComboBox::GestureEnds::mouseUp (const juce::MouseEvent&)
{
    SessionEdits::noteUnknown();
}

void PresetsComboBox::GestureEnds::globalFocusChanged (juce::Component* focusedComponent)
{
    followKeysOf (focusedComponent);
}

bool PresetsComboBox::GestureEnds::keyStateChanged (bool isKeyDown, juce::Component*)
{
    // Key presses arrive here too and are passed over. Returning false lets the key go on to other
    // handlers.
    if (!isKeyDown)
        SessionEdits::noteUnknown();
    return false;
}

// Focus moving between two controls of one window changes nothing, so the listener is not moved
// needlessly. A followed window that was deleted reads as null through the SafePointer and needs
// no removal.
void PresetsComboBox::GestureEnds::followKeysOf (juce::Component* component)
{
    auto* window = component != nullptr ? component->getTopLevelComponent() : nullptr;
    if (window == keysWindow.getComponent())
        return;
    if (auto* previous = keysWindow.getComponent())
        previous->removeKeyListener (this);
    keysWindow = window;
    if (window != nullptr)
        window->addKeyListener (this);
}

void PresetsComboBox::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

void PresetsComboBox::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    juce::Component::SafePointer<PresetsComboBox> self (this);
    juce::MessageManager::callAsync (
        [self]
        {
            if (auto* box = self.getComponent())
                box->refresh();
        });
}

void PresetsComboBox::refresh()
{
    // This must come before shownEffect, which returns what followSlotEffect stored. An
    // InternalPlugin given as processor takes the first branch below, so programs are listed just
    // for external plug-ins. With an empty slot neither branch runs, and the box stays as
    // followSlotEffect cleared it.
    if (slot != nullptr)
        followSlotEffect();
    if (auto* effect = shownEffect())
        refreshInternal (*effect);
    else if (processor != nullptr)
        refreshExternal (*processor);
}

InternalPlugin* PresetsComboBox::shownEffect() const
{
    return slot != nullptr ? slotEffect.get() : internal;
}

void PresetsComboBox::followSlotEffect()
{
    auto* effect = slot->getEffect();
    auto* hosted = effect != nullptr ? effect->getNativeEffect() : nullptr;
    // The weak reference empties itself when the slot deletes its effect; the flag still tells that
    // the box showed one.
    if (hosted == slotEffect.get() && (hosted != nullptr) == showsSlotEffect)
        return;
    if (auto* previous = slotEffect.get())
    {
        previous->removeChangeListener (this);
        previous->removeUnsavedMarkListener (this);
    }
    slotEffect = hosted;
    showsSlotEffect = hosted != nullptr;
    if (hosted != nullptr)
    {
        hosted->addChangeListener (this);
        hosted->addUnsavedMarkListener (this);
    }
    // Another effect (or none): what the box showed belongs to the last one.
    text = {};
    versionSuffix = {};
    menu.clear();
    // The text is now empty, so an effect whose preset name is also empty would look unchanged to
    // refreshInternal; the flag makes it build the menu anyway.
    menuPending = hosted != nullptr;
    repaint();
}

void PresetsComboBox::refreshInternal (InternalPlugin& plugin)
{
    auto name = plugin.getPresetName();
    if (plugin.hasUnsavedChanges())
        name = "*" + name + "*";
    // A preset Pad reads *Pad* after an edit, so gaining or losing the mark also counts as a
    // change.
    if (name == text && !menuPending)
        return;

    text = name;
    menu.clear();
    setEnabled (true);

    const juce::ScopedTryLock lock (plugin.loadSaveLock);
    if (!lock.isLocked())
    {
        menuPending = true;
        repaint();
        return;
    }
    menuPending = false;

    // The version is shown beside the name, never made part of it: the name stays the key that
    // finds the ticked entry and tells whether anything changed.
    versionSuffix = shared->showDebug.load() ? " - " + plugin.getPresetMeta().getProperty ("product_version").toString()
                                             : juce::String();

    const auto all = plugin.getPresetNameList();
    // With asterisks the text matches no plain preset name, so current is -1 and nothing is
    // ticked; entries with a negative index are skipped below.
    const int current = all.indexOf (text);
    auto packs = plugin.getPackNames();
    packs.add ({});

    if (packs.size() > 1)
    {
        for (int i = 0; i < packs.size(); ++i)
        {
            const auto names = plugin.getPackPresetNames (packs[i]);
            juce::PopupMenu sub;
            for (const auto& entry : names)
            {
                const int u = all.indexOf (entry, true);
                if (u < 0)
                    continue;
                // The id comes from the position in the whole preset list, not in the pack,
                // because handleMenuResult has only the id to go by: index 4 becomes id 5 in
                // whichever submenu it appears. The added 1 keeps index 0 apart from the 0 of a
                // dismissed menu.
                sub.addColouredItem (u + 1, entry, itemColour.withRotatedHue ((float) i / 500.0f), true, u == current);
            }
            if (!names.isEmpty())
                menu.addSubMenu (packs[i].isEmpty() ? juce::String ("No Pack") : packs[i], sub, true,
                                 StyleSheet::copyDefaultIcon (StyleSheet::copyIcon), false);
        }
    }
    repaint();
}

void PresetsComboBox::refreshExternal (juce::AudioProcessor& plugin)
{
    const int cur = plugin.getCurrentProgram();
    const auto name = plugin.getProgramName (cur);
    if (name == text)
        return;

    text = name;
    menu.clear();
    setEnabled (true);
    for (int i = 0; i < plugin.getNumPrograms(); ++i)
    {
        auto itemText = plugin.getProgramName (i);
        if (itemText.isEmpty())
            itemText = "program";
        menu.addColouredItem (i + 1, itemText, itemColour.withRotatedHue ((float) i / 500.0f), true, i == cur);
    }
    repaint();
}

void PresetsComboBox::handleMenuResult (int result)
{
    if (result < 1)
        return;
    if (auto* effect = shownEffect())
        effect->loadPresetAtIndex (result - 1);
    else if (processor != nullptr)
        processor->setCurrentProgram (result - 1);
    repaint();
}

void PresetsComboBox::mouseDown (const juce::MouseEvent&)
{
    // If the last refresh found the preset lock busy the menu is still empty; this tries again
    // just before showing it.
    refresh();
    juce::Component::SafePointer<PresetsComboBox> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (this)
                            .withMinimumWidth (getWidth())
                            .withMaximumNumColumns (1)
                            .withStandardItemHeight (juce::jlimit (12, 24, getHeight())),
                        [self] (int result)
                        {
                            if (auto* box = self.getComponent())
                                box->handleMenuResult (result);
                        });
}

juce::String PresetsComboBox::getDisplayText() const
{
    if ((processor == nullptr && shownEffect() == nullptr) || text.isEmpty())
        return placeholder;
    return text + versionSuffix;
}

void PresetsComboBox::paint (juce::Graphics& g)
{
    shiftColours();
    const int width = getWidth();
    const int height = getHeight();

    g.setColour (findColour (StyleSheet::insetColourId).withAlpha (0.25f));
    g.fillRect (getLocalBounds());

    const auto fill = findColour (StyleSheet::fillColourId);
    g.setGradientFill (
        juce::ColourGradient (fill.withAlpha (0.0f), 0.0f, 0.0f, fill.withAlpha (0.9f), 0.0f, (float) height, false));
    g.drawRect (getLocalBounds(), 1);

    auto colour = findColour (StyleSheet::foregroundColourId);
    const auto shown = getDisplayText();
    if ((processor == nullptr && shownEffect() == nullptr) || text.isEmpty())
        g.setFont (juce::Font (12.0f, juce::Font::italic));
    else if (isModifiedText())
        colour = colour.withRotatedHue (0.1f);
    g.setColour (colour);
    g.drawText (shown, 4, 3, width - 8, height - 6, juce::Justification::centred, true);

    // The arrow sits in a square at the right end, as wide as the shorter side. On a 100 by 20 box
    // m is 20 and left is 80, so the tip is at (90, 13) below a base from 86 to 94 at y 9.
    const float m = (float) juce::jmin (width, height);
    const float left = (float) width - m;
    juce::Path arrow;
    arrow.addTriangle (left + 0.5f * m, 0.65f * m, left + 0.7f * m, 0.45f * m, left + 0.3f * m, 0.45f * m);
    g.setColour (findColour (StyleSheet::foregroundColourId).withAlpha (isEnabled() ? 0.15f : 0.15f * 0.3f));
    g.fillPath (arrow);
}

void PresetsComboBox::resized()
{
    // Caps the height at half the width. A 100 by 80 box becomes 100 by 50; the nested resized
    // call then finds 50 not above 50 and stops.
    if ((float) getHeight() > (float) getWidth() * 0.5f)
        setSize (getWidth(), (int) ((float) getWidth() * 0.5f));
}
