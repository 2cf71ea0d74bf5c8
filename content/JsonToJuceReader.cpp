/*
 * Converts JSON text, or an already parsed value, into nested value trees, refusing text that
 * would be too deep or too costly to convert. parse reads the text through the bounded reader,
 * measures its arrays with arraysFitInTrees, and only then lets objectToTree and arrayToTree call
 * each other down the value. Because these checks come before the first change, text they refuse
 * leaves the caller's tree as it was. The public converters start at depth 0 with a value that has
 * not been through them, so there only the depth guard applies.
 */
#include "content/JsonToJuceReader.h"

#include "base/BoundedJsonReader.h"
#include "base/BoundedTreeReader.h"

namespace
{
// An array's scalars become properties ("0", "1" ...) of one tree, each set after a search of those
// set before: they are held to the limits of a state's trees (BoundedTreeReader), as an object's keys
// are while they are read, before anything is converted. (An array of a million numbers took hours.)
bool arraysFitInTrees (const juce::var& value, juce::int64& searches)
{
    if (const auto* elements = value.getArray())
    {
        juce::int64 scalars = 0;
        for (const auto& element : *elements)
        {
            if (element.isArray() || element.getDynamicObject() != nullptr)
            {
                if (!arraysFitInTrees (element, searches))
                    return false;
            }
            else
            {
                ++scalars;
            }
        }
        // The nth scalar is searched for among the n - 1 before it, so 4 scalars cost 0 + 1 + 2 +
        // 3 = 6 searches. The total runs on through the whole value, so many medium arrays can
        // exceed it together.
        searches += scalars * (scalars - 1) / 2;
        return scalars <= BoundedTreeReader::maxPropertiesPerTree && searches <= BoundedTreeReader::maxPropertySearches;
    }
    if (auto* object = value.getDynamicObject())
        for (const auto& property : object->getProperties())
            if (!arraysFitInTrees (property.value, searches))
                return false;
    return true;
}

juce::Identifier keyToIdentifier (const juce::Identifier& key)
{
    return key.isValid() && key.toString().isNotEmpty() ? key : juce::Identifier (JsonToJuceReader::emptyKeyName);
}
} // namespace

bool JsonToJuceReader::parse (const juce::String& jsonText, juce::ValueTree target)
{
    // A ValueTree is a handle to a shared node, so what is added to the member also appears in the
    // caller's tree.
    tree = target;

    BoundedJsonReader::Options options;
    options.maxDepth = maxDepth;
    options.maxBytes = maxTextBytes;
    options.emptyKeyName = emptyKeyName;

    juce::var value;

    if (!BoundedJsonReader::read (jsonText, value, nullptr, options))
        return false;

    if (juce::int64 searches = 0; !arraysFitInTrees (value, searches))
        return false;

    parsed = value;

    if (parsed.isVoid())
        return true;

    return objectToTree (parsed, tree, 0);
}

bool JsonToJuceReader::objectToTree (const juce::var& value, juce::ValueTree target)
{
    return objectToTree (value, target, 0);
}

bool JsonToJuceReader::arrayToTree (const juce::var& value, juce::ValueTree target)
{
    return arrayToTree (value, target, 0);
}

bool JsonToJuceReader::objectToTree (const juce::var& value, juce::ValueTree& target, int depth)
{
    if (depth > maxDepth)
        return false;

    // juce::var counts an array as an object too, so arrays are tested first.
    if (value.isArray())
        return arrayToTree (value, target, depth);

    auto* object = value.getDynamicObject();

    if (object == nullptr)
        return false;

    const auto& properties = object->getProperties();

    // Going backwards is part of the result: {"a": {}, "b": {}} gives the children b, then a.
    for (int i = properties.size(); --i >= 0;)
    {
        const auto key = keyToIdentifier (properties.getName (i));
        const auto& element = properties.getValueAt (i);

        if (element.isArray())
        {
            juce::ValueTree child (key);
            // The child is attached while still empty; child remains a handle to the same node, so
            // the recursive call fills it in place.
            target.appendChild (child, nullptr);
            arrayToTree (element, child, depth + 1);
        }
        else if (element.getDynamicObject() != nullptr)
        {
            juce::ValueTree child (key);
            target.appendChild (child, nullptr);
            objectToTree (element, child, depth + 1);
        }
        else
        {
            // The value keeps its JSON type here, whereas arrayToTree stores text.
            target.setProperty (key, element, nullptr);
        }
    }

    return true;
}

bool JsonToJuceReader::arrayToTree (const juce::var& value, juce::ValueTree& target, int depth)
{
    if (depth > maxDepth)
        return true;

    if (auto* elements = value.getArray())
    {
        for (int index = 0; index < elements->size(); ++index)
        {
            const auto& element = elements->getReference (index);

            if (element.isArray())
            {
                juce::ValueTree child ("array");
                target.appendChild (child, nullptr);
                arrayToTree (element, child, depth + 1);
            }
            else if (element.getDynamicObject() != nullptr)
            {
                juce::ValueTree child ("object");
                target.appendChild (child, nullptr);
                objectToTree (element, child, depth + 1);
            }
            else
            {
                // The index counts nested elements too: [5, {}, 7] gives the properties "0" = "5"
                // and "2" = "7" beside one "object" child.
                target.setProperty (juce::String (index), element.toString(), nullptr);
            }
        }
    }

    return true;
}
