#include "content/JsonToJuceReader.h"

namespace
{
// Follows a JSON text character by character and tells whether each lies inside a string literal.
// A caller that meets an opening quote outside strings sets isInString itself.
struct StringTracker
{
    bool isInString = false, isEscaped = false;

    // False for a character inside a string, its closing quote included.
    bool isOutside (juce::juce_wchar c) noexcept
    {
        if (!isInString)
            return true;
        if (isEscaped)
            isEscaped = false;
        else if (c == '\\')
            isEscaped = true;
        else if (c == '"')
            isInString = false;
        return false;
    }
};

// Deepest bracket nesting of the text, counting only brackets outside strings. Run before JUCE's
// recursive parser so that a hostile reply cannot exhaust the stack.
int nestingDepthOf (const juce::String& text)
{
    int depth = 0, deepest = 0;
    StringTracker strings;

    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (!strings.isOutside (c))
            continue;

        if (c == '"')
            strings.isInString = true;
        else if (c == '{' || c == '[')
            deepest = juce::jmax (deepest, ++depth);
        else if (c == '}' || c == ']')
            --depth;
    }

    return deepest;
}

// JUCE's parser makes an identifier of every key, and an identifier may not be empty: an empty key
// ("" followed by a colon, outside any string) is renamed before the text reaches it.
juce::String withEmptyKeysRenamed (const juce::String& text)
{
    juce::String result;
    StringTracker strings;
    bool isRenamed = false;
    auto copiedUpTo = text.getCharPointer();

    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (!strings.isOutside (c))
            continue;

        if (c != '"')
            continue;

        auto next = p + 1;
        if (*next != '"')
        {
            strings.isInString = true;
            continue;
        }

        auto after = next + 1;
        while (juce::CharacterFunctions::isWhitespace (*after))
            ++after;
        if (*after == ':')
        {
            result += juce::String (copiedUpTo, p);
            result += juce::String ("\"") + JsonToJuceReader::emptyKeyName + "\"";
            copiedUpTo = next + 1;
            isRenamed = true;
        }
        p = next; // the empty string ends here
    }

    if (!isRenamed)
        return text;
    result += juce::String (copiedUpTo);
    return result;
}

juce::Identifier keyToIdentifier (const juce::Identifier& key)
{
    return key.isValid() && key.toString().isNotEmpty() ? key : juce::Identifier (JsonToJuceReader::emptyKeyName);
}
} // namespace

bool JsonToJuceReader::parse (const juce::String& jsonText, juce::ValueTree target)
{
    tree = target;

    if (jsonText.getNumBytesAsUTF8() > maxTextBytes || nestingDepthOf (jsonText) > maxDepth)
        return false;

    juce::var value;

    if (juce::JSON::parse (withEmptyKeysRenamed (jsonText), value).failed())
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

    for (int i = properties.size(); --i >= 0;)
    {
        const auto key = keyToIdentifier (properties.getName (i));
        const auto& element = properties.getValueAt (i);

        if (element.isArray())
        {
            juce::ValueTree child (key);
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
                target.setProperty (juce::String (index), element.toString(), nullptr);
            }
        }
    }

    return true;
}
