#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Turns the content service's JSON replies into value trees by fixed rules that every consumer of a
// reply relies on: an object's keys become children (for objects and arrays) or typed properties
// (for scalars), visited from the last key to the first; array elements become children "object" or
// "array", or text properties named by their index ("0", "1", ...).
//
// Replies come from the network, so the text is read by BoundedJsonReader, never by JUCE's recursive
// parser: text nested deeper than maxDepth (this converter recurses too) or longer than maxTextBytes
// is refused as it is read, and so are objects of more keys, and arrays of more scalars, than the
// limits of a state's trees (BoundedTreeReader) let a tree hold properties; no tree type or property
// name is built from an empty key (such keys become emptyKeyName).
//
// A short-lived local object; any thread, as long as the target tree is not shared with another thread
// during the conversion.
class JsonToJuceReader
{
public:
    static constexpr int maxDepth = 128;
    static constexpr size_t maxTextBytes = 64u * 1024u * 1024u;
    static constexpr const char* emptyKeyName = "_";

    // Parses the text and converts it into the target. Empty or white-space-only text gives true and adds
    // nothing; text that is not one JSON object or array, is nested too deeply or is too long gives false
    // and leaves the target unchanged.
    bool parse (const juce::String& jsonText, juce::ValueTree target);

    // The value the last successful parse converted (void for empty text).
    const juce::var& getParsed() const noexcept { return parsed; }

    // Converts an object, or failing that an array, into the tree; false (tree unchanged) for anything else.
    bool objectToTree (const juce::var& value, juce::ValueTree tree);

    // Converts the array's elements into the tree; true.
    bool arrayToTree (const juce::var& value, juce::ValueTree tree);

private:
    bool objectToTree (const juce::var& value, juce::ValueTree& tree, int depth);
    bool arrayToTree (const juce::var& value, juce::ValueTree& tree, int depth);

    juce::ValueTree tree;
    juce::var parsed;
};
