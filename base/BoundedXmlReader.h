#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include "base/BoundedTreeReader.h"

#include <memory>

// Reads XML that comes from outside (preset files, downloaded presets, the known plug-ins list, a
// settings file's audio device state, the plug-in scanner's reply) into the trees JUCE's own reader
// and juce::ValueTree::fromXml would make of it, without ever handing the text to JUCE's reader.
//
// JUCE's reader recurses once per nesting level, so a deep enough text exhausts the stack, and a
// count run over the text in front of it follows a grammar of its own, which a hostile text can make
// disagree with JUCE's (a character one of them skips and the other does not). This reader follows
// JUCE's grammar step for step, with the recursion taken out: it keeps the open elements on a stack of
// its own, and checks every limit where the element, attribute or name is met, so whatever the text
// holds, what is counted is what is built. (A conforming XML reader such as expat cannot stand in for
// it: the program's own presets hold names XML forbids, such as the element "0Band31" a graphic
// equaliser's band is saved under, and JUCE's reader reads them.)
//
// A text is refused, with the reason, at the first of:
// - more than Limits::maxBytes bytes, or bytes that are not UTF-8 (JUCE's string functions take their
//   text for valid UTF-8, and some write past their end on a damaged sequence; JUCE's writer writes
//   every character beyond ASCII as a character reference);
// - an element nested deeper than Limits::maxDepth (the root is at depth 1);
// - more than Limits::maxElements elements (the root included; every text element JUCE's reader
//   would make, a CDATA section's too, counts as one, whether or not a tree keeps it);
// - more than Limits::maxAttributes attributes in all;
// - an element of more than Limits::maxAttributesPerElement attributes, or elements whose attributes
//   together cost more than Limits::maxAttributeSearches searches to set (an element of n costs
//   n * (n - 1) / 2: JUCE searches an element's list on every insert);
// - more than Limits::maxDistinctNames different element and attribute names (each new one is
//   sorted into JUCE's process-wide identifier pool, in time that grows with the pool);
// - in a tree, a binary ("base64:") attribute that claims more bytes than its characters hold (JUCE's
//   decoder reserves what the claim says before it reads a character);
// - what JUCE's reader refuses, or where it would go wrong: a document type declaration (whose
//   entities JUCE's reader expands one inside another without a bound), an entity in text that
//   starts with "<" (which JUCE's reader reads as markup of its own), an attribute named twice,
//   whatever its values (which JUCE's reader keeps twice, and no tree can hold; in a tree, two names
//   that make one property as well: "a" and a "base64:a" whose value decodes), a character reference
//   outside Unicode (past U+10FFFF, which JUCE's reader puts into the text as it stands: UTF-8
//   cannot carry it, and every state saved with it would hold a text no reader of states takes
//   back).
// Where JUCE's reader turns round one spot for ever (text that starts with a processing instruction)
// the instruction is passed over.
//
// The limits are those of preset files, the largest XML the program reads; the last three are
// BoundedTreeReader's, so that a tree read here can be stored in a session and read back. A text is
// refused as it is read, so refusing one costs at most what reading the largest accepted text costs,
// and reading takes time linear in the text's length, whatever it is made of.
//
// Any thread; no shared state but JUCE's identifier pool.
struct BoundedXmlReaderLimits
{
    size_t maxBytes = 32u * 1024u * 1024u;
    int maxDepth = 256;
    juce::int64 maxElements = 100000;
    juce::int64 maxAttributes = 1000000;
    int maxAttributesPerElement = BoundedTreeReader::maxPropertiesPerTree;
    juce::int64 maxAttributeSearches = BoundedTreeReader::maxPropertySearches;
    int maxDistinctNames = BoundedTreeReader::maxDistinctNames;
};

class BoundedXmlReader
{
public:
    using Limits = BoundedXmlReaderLimits;

    // The value tree of the text's root element, as juce::ValueTree::fromXml makes it (every attribute
    // a string property, a "base64:" attribute a binary property under the rest of its name, text
    // left out; an attribute named "base64:" and nothing more stays a text property, of which
    // juce::ValueTree::fromXml makes a property without a name); an invalid tree when the text is
    // refused, with the reason in problem.
    static juce::ValueTree readTree (const juce::String& text, juce::String* problem = nullptr,
                                     const Limits& limits = {});

    // The root element as juce::XmlDocument makes it (text elements for text that is not all white
    // space and for every CDATA section; text split where a processing instruction stands, joined
    // across a comment); null when the text is refused, with the reason in problem.
    static std::unique_ptr<juce::XmlElement> readElement (const juce::String& text, juce::String* problem = nullptr,
                                                          const Limits& limits = {});

    // The same for a file's text (a byte-order mark of UTF-8 or UTF-16 is followed). A file larger
    // than Limits::maxBytes is refused before it is loaded.
    static juce::ValueTree readTree (const juce::File& file, juce::String* problem = nullptr,
                                     const Limits& limits = {});
    static std::unique_ptr<juce::XmlElement> readElement (const juce::File& file, juce::String* problem = nullptr,
                                                          const Limits& limits = {});
};
