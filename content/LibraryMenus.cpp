/*
 * Builds the samples and tracks menus as one coloured submenu per artist, both through buildMenu
 * with their own cache and first id. When the library lock is free, the category is sorted in
 * place and copied into the cache; the menu is then laid out from the cache alone, with no lock
 * held. The caller can receive that same cached tree to turn a chosen id back into an item.
 */
#include "content/LibraryMenus.h"

#include "content/LibraryTrees.h"

namespace
{
const juce::Identifier artistId ("artist");
const juce::Identifier titleId ("title");
} // namespace

LibraryMenus::LibraryMenus (juce::CriticalSection& lock, juce::ValueTree samplesTree, juce::ValueTree tracksTree,
                            const IconSource& iconSource)
    : libraryLock (lock)
    , samples (samplesTree)
    , tracks (tracksTree)
    , menuIconSource (iconSource)
{
}

juce::PopupMenu LibraryMenus::getSamplesMenu (juce::ValueTree* shown)
{
    return buildMenu (samples, samplesMenuCache, firstSampleMenuId, juce::Colours::lightblue, samplesIconNumber, shown);
}

juce::PopupMenu LibraryMenus::getTracksMenu (juce::ValueTree* shown)
{
    // Track ids start at 1 because JUCE reports a dismissed menu as 0.
    return buildMenu (tracks, tracksMenuCache, 1, juce::Colours::lightseagreen, tracksIconNumber, shown);
}

juce::PopupMenu LibraryMenus::buildMenu (juce::ValueTree& category, juce::ValueTree& cache, int firstId,
                                         juce::Colour colour, int iconNumber, juce::ValueTree* shown)
{
    JUCE_ASSERT_MESSAGE_THREAD
    {
        const juce::ScopedTryLock lock (libraryLock);
        if (lock.isLocked())
        {
            // The grouping below relies on this order: items of one artist must be adjacent, or
            // that artist would get several submenus.
            LibraryTrees::sortInPlace (category, LibraryTrees::ItemSorter{ artistId, titleId });
            cache = category.createCopy();
        }
    }

    // From here on only the message thread's own copy is read.
    if (shown != nullptr)
        *shown = cache;
    juce::PopupMenu menu, pending;
    juce::String currentArtist;

    // Closes the group collected so far. For the artists A, A, B it does nothing at the first
    // item, adds submenu A at the third, and the call after the loop adds B.
    const auto flush = [&]
    {
        if (pending.getNumItems() == 0)
            return;
        std::unique_ptr<juce::Drawable> image;
        if (menuIconSource != nullptr)
            image = menuIconSource (iconNumber);
        menu.addSubMenu (currentArtist, pending, true, std::move (image), false);
        pending = juce::PopupMenu();
    };

    for (int i = 0; i < cache.getNumChildren(); ++i)
    {
        const auto child = cache.getChild (i);
        const auto artist = child[artistId].toString();
        if (artist != currentArtist)
            flush();
        currentArtist = artist;
        // The id carries the index in the cache: the third sample gets 100002 and is child 2 of
        // shown. The hue turns by a thousandth of the circle per item, so item 250 is a quarter
        // turn away from the base colour.
        pending.addColouredItem (firstId + i, child[titleId].toString(),
                                 colour.withRotatedHue (static_cast<float> (i) / 1000.0f), true, false);
    }
    flush();
    return menu;
}
