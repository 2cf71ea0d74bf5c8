#pragma once

#include <juce_core/juce_core.h>

#include "base/BoundedTreeReader.h"

// Reads JSON that comes from outside (every reply of the content service) into the juce::var that
// juce::JSON::parse would make of it, without ever handing the text to JUCE's parser.
//
// JUCE's parser recurses once per nesting level, so a deep enough text exhausts the stack, and a
// count of brackets run over the text in front of it has to know every kind of string JUCE's parser
// takes (it takes single quotes too) or a hostile text hides its brackets from it. Here nlohmann's
// JSON reader, which keeps its nesting on the heap, reads the text through its event interface, and
// the value is built from the events with a stack of its own that refuses a container nested deeper
// than Options::maxDepth where it opens, and an object of more keys than Options allow where the key
// is met, so that a reply of millions of keys (which took JUCE's parser hours, an object's keys being
// searched on every insert) is refused as it is read. The reader follows RFC 8259 strictly, so what JUCE's
// lenient parser accepts beyond JSON (strings in single quotes, raw control characters in strings,
// the escapes "\a" and "\'", commas before a closing bracket, white space after a minus sign, lone
// UTF-16 surrogates, bytes that are not UTF-8) is refused; an escaped surrogate pair becomes the
// character it stands for, where JUCE's parser wrote each half as a character of its own. The text is
// read as bytes, never through JUCE's string functions, which step past the end of a damaged text.
//
// What it keeps of JUCE's parser: the text must start (after white space) with "{" or "[", and
// whatever follows the closing bracket is ignored; text of white space alone gives a void value;
// objects keep their keys in the order of the text (a repeated key replaces the value in its first
// place); an integer whose digits fit in 31 bits becomes an int, a larger one an int64 (wrapping as
// JUCE's did past 64 bits), a number with a fraction or an exponent a double read by JUCE's own
// conversion (but for an exponent of ten digits or more, whose digits overflow that conversion: such
// a number is zero, or refused as past the largest double); a string holding "\u0000" refuses the
// text, as JUCE's parser did.
//
// Any thread; no shared state but JUCE's identifier pool.
struct BoundedJsonReaderOptions
{
    int maxDepth = 128;
    size_t maxBytes = 64u * 1024u * 1024u;
    // An object's keys are set one by one, each after a search of those set before (an object of n
    // costs n * (n - 1) / 2), and each new key is sorted into JUCE's process-wide identifier pool:
    // the limits of a state's trees (BoundedTreeReader) bound both.
    int maxKeysPerObject = BoundedTreeReader::maxPropertiesPerTree;
    juce::int64 maxKeySearches = BoundedTreeReader::maxPropertySearches;
    int maxDistinctKeys = BoundedTreeReader::maxDistinctNames;
    // The key that an empty key is read as; when empty, an empty key refuses the text (JUCE's parser
    // refuses it, as no identifier may be empty).
    juce::String emptyKeyName;
};

class BoundedJsonReader
{
public:
    using Options = BoundedJsonReaderOptions;

    // True when the text holds one JSON object or array (the value in result) or only white space
    // (result void); otherwise false, result untouched and the reason in problem.
    static bool read (const juce::String& text, juce::var& result, juce::String* problem = nullptr,
                      const Options& options = {});
};
