/*
 * Records how two trees differ at the top level: whether their types differ, which properties
 * differ and which child types differ. compareAll rebuilds the result, while the other two methods
 * each refresh a single entry, adding or removing it.
 */
#include "base/TreeDifference.h"

void TreeDifference::compareAll (const juce::ValueTree& a, const juce::ValueTree& b)
{
    typesDiffer = a.getType() != b.getType();
    children.clearQuick();
    properties.clearQuick();
    juce::Array<juce::Identifier> compared;
    // Both trees are walked so that names present in only one are found; a property in both is
    // compared twice without being listed twice.
    for (const auto* tree : { &a, &b })
    {
        for (int i = 0; i < tree->getNumProperties(); ++i)
            compareProperty (a, b, tree->getPropertyName (i));
        for (const auto& child : *tree)
            if (compared.addIfNotAlreadyThere (child.getType()))
                compareChildren (a, b, child.getType());
    }
}

void TreeDifference::compareChildren (const juce::ValueTree& a, const juce::ValueTree& b, const juce::Identifier& type)
{
    bool same = true;
    // Pairs the nth child of this type in a with the nth in b, skipping other types. Children X1,
    // Y, X2 against X1, X2 therefore match for type X, but X2, X1 would not.
    for (int inA = 0, inB = 0;; ++inA, ++inB)
    {
        while (inA < a.getNumChildren() && !a.getChild (inA).hasType (type))
            ++inA;
        while (inB < b.getNumChildren() && !b.getChild (inB).hasType (type))
            ++inB;
        const bool aEnded = inA >= a.getNumChildren();
        const bool bEnded = inB >= b.getNumChildren();
        if (aEnded || bEnded)
        {
            same = aEnded && bEnded;
            break;
        }
        if (!a.getChild (inA).isEquivalentTo (b.getChild (inB)))
        {
            same = false;
            break;
        }
    }
    if (same)
        children.removeFirstMatchingValue (type);
    else
        children.addIfNotAlreadyThere (type);
}

void TreeDifference::compareProperty (const juce::ValueTree& a, const juce::ValueTree& b, const juce::Identifier& name)
{
    const auto* inA = a.getPropertyPointer (name);
    const auto* inB = b.getPropertyPointer (name);
    // A property missing from both counts as the same; one present on a single side differs, even
    // if its value is void.
    const bool same = inA == nullptr ? inB == nullptr : inB != nullptr && *inA == *inB;
    if (same)
        properties.removeFirstMatchingValue (name);
    else
        properties.addIfNotAlreadyThere (name);
}
