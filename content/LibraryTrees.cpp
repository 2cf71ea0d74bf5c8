#include "content/LibraryTrees.h"

#include <algorithm>
#include <vector>

namespace
{
const juce::Identifier pathId ("path");
const juce::Identifier audioFileId ("audioFile");
const juce::Identifier nameId ("name");
const juce::Identifier checkedServerId ("checkedServer");

juce::ValueTree findPreOrder (const juce::ValueTree& node, const juce::Identifier& property, const juce::String& value)
{
    if (node.hasProperty (property) && node[property].toString() == value)
        return node;
    for (const auto& child : node)
        if (auto found = findPreOrder (child, property, value); found.isValid())
            return found;
    return {};
}
} // namespace

LibraryTrees::LibraryTrees()
{
    // Inserted at the front one by one: the root ends up "AudioPacks", "Packs", "Presets", "Samples", "Tracks".
    for (auto* category : { &tracks, &samples, &presets, &packs, &audioPacks })
        libraryRoot.addChild (*category, 0, nullptr);
}

juce::ValueTree LibraryTrees::getSample (int index)
{
    const juce::ScopedLock lock (libraryLock);
    return samples.getChild (index);
}

juce::ValueTree LibraryTrees::findItemForFile (const juce::String& path)
{
    const juce::ScopedLock lock (libraryLock);
    if (auto found = findPreOrder (libraryRoot, pathId, path); found.isValid())
        return found;
    return findPreOrder (libraryRoot, audioFileId, path);
}

juce::ValueTree LibraryTrees::getProductTree (const juce::String& productName)
{
    const juce::ScopedLock lock (libraryLock);
    if (productName == samplePlayerProduct)
        return samples;
    if (productName.isEmpty())
        return {};
    return presets.getOrCreateChildWithName (productName, nullptr);
}

juce::ValueTree LibraryTrees::findPack (const juce::String& productName, const juce::String& itemName)
{
    const juce::ScopedLock lock (libraryLock);
    const auto product = getProductTree (productName);
    return product.isValid() ? product.getChildWithProperty (nameId, itemName) : juce::ValueTree();
}

int LibraryTrees::ItemSorter::compareElements (const juce::ValueTree& first, const juce::ValueTree& second) const
{
    if (primary.isNull())
        return 0;
    const int order = first[primary].toString().compareNatural (second[primary].toString());
    if (order != 0 || secondary.isNull())
        return order;
    return first[secondary].toString().compareNatural (second[secondary].toString());
}

void LibraryTrees::sortInPlace (juce::ValueTree& category, const ItemSorter& sorter)
{
    std::vector<juce::ValueTree> nodes;
    nodes.reserve ((size_t) category.getNumChildren());
    for (const auto& child : category)
        nodes.push_back (child);

    // Stable, so equal entries keep their places and the menu does not shuffle between builds.
    std::stable_sort (nodes.begin(), nodes.end(),
                      [&sorter] (const juce::ValueTree& a, const juce::ValueTree& b)
                      { return sorter.compareElements (a, b) < 0; });

    bool isSorted = true;
    for (size_t i = 0; i < nodes.size() && isSorted; ++i)
        isSorted = category.getChild ((int) i) == nodes[i];
    if (isSorted)
        return;

    // The same nodes again in the new order. juce::ValueTree::sort moves one child at a time with a
    // search for each (quadratic: seconds for a large library, on the message thread, under the lock).
    category.removeAllChildren (nullptr);
    for (const auto& node : nodes)
        category.appendChild (node, nullptr);
}

void LibraryTrees::clearCheckedServer (juce::ValueTree tree)
{
    tree.removeProperty (checkedServerId, nullptr);
    for (auto child : tree)
        clearCheckedServer (child);
}

juce::ValueTree LibraryTrees::findChildWithProperty (const juce::ValueTree& parent, const juce::Identifier& name,
                                                     const juce::var& value) const
{
    // Only nodes that carry the key: a scanned sample has no "id", which must not read as id 0.
    for (const auto& child : parent)
        if (child.hasProperty (name) && child[name] == value)
            return child;
    return {};
}
