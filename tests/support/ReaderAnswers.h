#pragma once

// What a reader gave, in a form that tells two answers apart wherever they differ at all, for
// comparing the program's readers of outside text with JUCE's own. Header only, on JUCE alone: the
// fuzz targets (tools/fuzz) use it too.

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstring>

namespace parvane::test
{
// A tree in JUCE's binary form: two trees with the same bytes have the same types, names, order and
// values, binary ones included.
inline juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

// A picture of a value with every type and every bit: i int, l int64, d double (its bits), b bool,
// s string (quoted and escaped as JSON writes it), v void, {key=...} objects in their order, [...]
// arrays.
inline juce::String pictureOf (const juce::var& v)
{
    if (v.isVoid())
        return "v";
    if (v.isInt())
        return "i" + juce::String ((int) v);
    if (v.isInt64())
        return "l" + juce::String ((juce::int64) v);
    if (v.isBool())
        return (bool) v ? "b1" : "b0";
    if (v.isDouble())
    {
        const auto value = (double) v;
        juce::int64 bits = 0;
        std::memcpy (&bits, &value, sizeof (bits));
        return "d" + juce::String::toHexString (bits);
    }
    if (v.isString())
        return "s" + juce::JSON::toString (v);
    if (const auto* array = v.getArray())
    {
        juce::StringArray items;
        for (const auto& item : *array)
            items.add (pictureOf (item));
        return "[" + items.joinIntoString (",") + "]";
    }
    if (auto* object = v.getDynamicObject())
    {
        juce::StringArray items;
        for (const auto& property : object->getProperties())
            items.add (property.name.toString() + "=" + pictureOf (property.value));
        return "{" + items.joinIntoString (",") + "}";
    }
    return "?";
}
} // namespace parvane::test
