#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The library's samples and tracks menus, grouped by artist. Built on the message thread from the
// library trees without ever waiting for the library lock: when the lock is busy, a menu shows the
// category as it was at the last build that got the lock.
class LibraryMenus
{
public:
    static constexpr int firstSampleMenuId = 100000;
    static constexpr int samplesIconNumber = 11;
    static constexpr int tracksIconNumber = 41;

    using IconSource = std::function<std::unique_ptr<juce::Drawable> (int iconNumber)>;

    // The lock and the category handles are the library's; the icon source is read at every build
    // (unset gives submenus without image). All must outlive the menus.
    LibraryMenus (juce::CriticalSection& libraryLock, juce::ValueTree samples, juce::ValueTree tracks,
                  const IconSource& iconSource);

    // Message thread. Sample ids are 100000 + index, track ids 1 + index. shown (when given) receives
    // the items the menu lists, at their ids' indices: a choice is resolved against what the menu
    // showed, never against the library's tree, which a scan may have changed since.
    juce::PopupMenu getSamplesMenu (juce::ValueTree* shown = nullptr);
    juce::PopupMenu getTracksMenu (juce::ValueTree* shown = nullptr);

private:
    juce::PopupMenu buildMenu (juce::ValueTree& category, juce::ValueTree& cache, int firstId, juce::Colour colour,
                               int iconNumber, juce::ValueTree* shown);

    juce::CriticalSection& libraryLock;
    juce::ValueTree samples, tracks;
    const IconSource& menuIconSource;

    // Message thread only: the menus' last complete views. A build that gets the lock replaces a
    // view by a new copy and never changes one that a shown menu's owner may still hold.
    juce::ValueTree samplesMenuCache{ "Samples" };
    juce::ValueTree tracksMenuCache{ "Tracks" };

    JUCE_DECLARE_NON_COPYABLE (LibraryMenus)
};
