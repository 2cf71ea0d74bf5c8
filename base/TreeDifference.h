#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Where two value trees differ, at the top level: the children's types and the properties' names
// whose content is not the same in both, kept up to date key by key. A tree of which one child
// changed is compared again by that child alone, however large the rest (a session holding a
// hosted plug-in's state of megabytes) may be.
//
// Children of different types may stand in any order (the trees compared are read by type);
// children of one type are compared in their order, with juce::ValueTree::isEquivalentTo.
//
// Not thread-safe: the owner guards it together with the trees it compares.
class TreeDifference
{
public:
    // Compares every key of both trees, and their types.
    void compareAll (const juce::ValueTree& a, const juce::ValueTree& b);
    // Compares the children of one type, or one property, again.
    void compareChildren (const juce::ValueTree& a, const juce::ValueTree& b, const juce::Identifier& type);
    void compareProperty (const juce::ValueTree& a, const juce::ValueTree& b, const juce::Identifier& name);

    // Whether the trees differed where they were last compared.
    bool differs() const noexcept { return typesDiffer || !children.isEmpty() || !properties.isEmpty(); }

private:
    juce::Array<juce::Identifier> children, properties;
    bool typesDiffer = false;
};
