#pragma once

#include "support/MessageLoop.h"
#include "widgets/Screen.h"
#include "widgets/SettingsWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <vector>

// What journey tests use to act as a user: find a component by its name, choose from the menus it
// opens, and find the windows an act opened.
namespace parvane::test
{
// The first component under root (root included, depth first) with this name and type, or null.
template <typename Type = juce::Component>
Type* findComponent (juce::Component& root, const juce::String& name)
{
    if (root.getName() == name)
        if (auto* found = dynamic_cast<Type*> (&root))
            return found;
    for (auto* child : root.getChildren())
        if (auto* found = findComponent<Type> (*child, name))
            return found;
    return nullptr;
}

// Every component under root (root included, depth first) with this name and type, in order.
template <typename Type = juce::Component>
std::vector<Type*> findComponents (juce::Component& root, const juce::String& name)
{
    std::vector<Type*> found;
    if (root.getName() == name)
        if (auto* c = dynamic_cast<Type*> (&root))
            found.push_back (c);
    for (auto* child : root.getChildren())
        for (auto* c : findComponents<Type> (*child, name))
            found.push_back (c);
    return found;
}

// The open overlays whose settings window has this title, with what each window holds.
template <typename Content>
std::vector<Content*> openWindows (const juce::String& title)
{
    std::vector<Content*> found;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* s = dynamic_cast<Screen*> (desktop.getComponent (i)); s != nullptr && !s->isClosing())
            if (auto* w = dynamic_cast<SettingsWindow*> (s->getContent()); w != nullptr && w->getTitle() == title)
                found.push_back (dynamic_cast<Content*> (w->getContent()));
    return found;
}

// Chooses an item of the pop-up menu that is open, as a keyboard or screen-reader user chooses it:
// each title of the path but the last opens the submenu of that title, the last presses the item.
// The menu then closes and hands the item's result to the callback it was shown with, as a mouse
// click would; the message loop runs until the menu has gone. False when an item is not there.
//
// Message thread.
inline bool chooseFromOpenMenu (const juce::StringArray& path)
{
    // The newest modal component is the menu (or the newest submenu).
    const auto openMenu = [] { return juce::ModalComponentManager::getInstance()->getModalComponent (0); };
    runUntil ([&] { return openMenu() != nullptr; }, 2000);

    for (int level = 0; level < path.size(); ++level)
    {
        auto* window = openMenu();
        if (window == nullptr)
            return false;
        juce::AccessibilityHandler* item = nullptr;
        for (auto* child : window->getChildren())
            if (auto* handler = child->getAccessibilityHandler();
                handler != nullptr && handler->getTitle() == path[level])
                item = handler;
        if (item == nullptr)
            return false;

        if (level < path.size() - 1)
        {
            if (!item->getActions().invoke (juce::AccessibilityActionType::showMenu) || openMenu() == window)
                return false;
            continue;
        }
        if (!item->getActions().invoke (juce::AccessibilityActionType::press))
            return false;
        // The menu leaves the modal stack at once; its callback follows as a posted message.
        const bool closed = runUntil ([&] { return openMenu() == nullptr; }, 2000);
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        return closed;
    }
    return false;
}

// The titles of the open menu's items (submenus included), in order; empty when none is open.
inline juce::StringArray openMenuTitles()
{
    juce::StringArray titles;
    if (auto* window = juce::ModalComponentManager::getInstance()->getModalComponent (0))
        for (auto* child : window->getChildren())
            if (auto* handler = child->getAccessibilityHandler())
                titles.add (handler->getTitle());
    return titles;
}

// A sine clip (both channels) of that many samples, for a deck whose waveform a journey presses.
inline juce::AudioBuffer<float> sineClipOf (int length)
{
    juce::AudioBuffer<float> audio (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            audio.setSample (c, i, 0.5f * std::sin (0.05f * (float) i));
    return audio;
}
} // namespace parvane::test
