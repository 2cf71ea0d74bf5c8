#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The category trees of the local library ("Samples", "Tracks", "Presets", "Packs", "AudioPacks"
// under one "Library" root) with the re-entrant library lock that guards them, and the lookups over
// them. The library manager is built on it; its menus and its scanning get handles on the same trees.
//
// Threads: every lookup takes the library lock, which holders keep briefly.
class LibraryTrees
{
public:
    // The product whose items are samples and whose packs are clip packs.
    static constexpr const char* samplePlayerProduct = "Sample Player";

    // Builds the root with its categories, in the order "AudioPacks", "Packs", "Presets", "Samples",
    // "Tracks".
    LibraryTrees();
    virtual ~LibraryTrees() = default;

    // Any thread; they take the library lock.
    juce::ValueTree getSample (int index);
    // Pre-order over the whole library: the first node whose "path" equals the text, else the first
    // whose "audioFile" does.
    juce::ValueTree findItemForFile (const juce::String& path);
    // "Samples" for "Sample Player", else the "Presets" child named after the product (created).
    // Invalid for an empty product name.
    juce::ValueTree getProductTree (const juce::String& productName);
    juce::ValueTree findPack (const juce::String& productName, const juce::String& itemName);

    // Orders nodes by a primary and then a secondary property, as text in natural order ignoring case.
    // A missing property counts as empty text, so the order is a strict weak ordering for any nodes.
    struct ItemSorter
    {
        juce::Identifier primary, secondary;
        int compareElements (const juce::ValueTree& first, const juce::ValueTree& second) const;
    };
    // Under the lock: reorders the category's children by the sorter (stable).
    static void sortInPlace (juce::ValueTree& category, const ItemSorter& sorter);

    // Any thread; the caller holds the lock when the tree is shared. Removes "checkedServer" at any depth.
    static void clearCheckedServer (juce::ValueTree tree);

    // The library lock: re-entrant. Holders keep it briefly; browsers take their results lock first.
    juce::CriticalSection& getLibraryLock() noexcept { return libraryLock; }
    // The library root. Read it under the lock.
    juce::ValueTree getLibraryRoot() const { return libraryRoot; }

protected:
    // The first child carrying the property with that value (nodes without it never match).
    juce::ValueTree findChildWithProperty (const juce::ValueTree& parent, const juce::Identifier& name,
                                           const juce::var& value) const;

    juce::ValueTree libraryRoot{ "Library" };
    juce::ValueTree samples{ "Samples" };
    juce::ValueTree tracks{ "Tracks" };
    juce::ValueTree presets{ "Presets" };
    juce::ValueTree packs{ "Packs" };
    juce::ValueTree audioPacks{ "AudioPacks" };

    juce::CriticalSection libraryLock;

    JUCE_DECLARE_NON_COPYABLE (LibraryTrees)
};
