#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <limits>

// Reads a value tree from JUCE's binary stream format (juce::ValueTree::writeToStream) when the
// bytes come from outside: host state, legacy hexadecimal sessions, settings files.
//
// JUCE's own reader trusts the counts it finds in the data: a damaged or hostile blob with a huge
// property, child or array count makes it loop for billions of steps or reserve gigabytes before it
// notices the data has ended, and deeply nested children exhaust the stack. This reader walks the
// bytes first and accepts them only when every count and length fits in what remains, every string
// ends inside the data and nesting stays within maxDepth; only then does JUCE build the tree.
//
// Counts are bounded too, because JUCE builds a tree in quadratic time in two places: a tree's
// properties are a list searched on every insert, and every new property or type name is sorted
// into one process-wide identifier pool. A tree may hold at most maxPropertiesPerTree properties
// and maxChildrenPerTree children, and the whole data at most maxDistinctNames different property
// and type names. As each tree of n properties costs n * (n - 1) / 2 searches to build, the trees
// together may cost at most maxPropertySearches, so that many trees of many properties each cannot
// add up to seconds; real states stay far below all four.
// Trailing bytes after the root tree are allowed (hosts may pad the block).
//
// What a tree costs JUCE to build follows its structure (names, counts, numbers): a child of four
// bytes of data becomes a node of a hundred bytes and more, while the texts and binary blocks its
// values carry are copied once. So a read may bound the structure more tightly than the whole (see
// Limits): a host state holds a whole project's hosted plug-in states as text (PluginEffect), far
// more than a file of settings ever needs, but no more structure than one.
//
// Any thread; no shared state.
class BoundedTreeReader
{
public:
    static constexpr size_t defaultMaxBytes = 32u * 1024u * 1024u;
    static constexpr int defaultMaxDepth = 128;
    static constexpr int maxPropertiesPerTree = 4096;
    static constexpr int maxChildrenPerTree = 100000;
    static constexpr int maxDistinctNames = 16384;
    // As much as four trees of maxPropertiesPerTree properties each take.
    static constexpr juce::int64 maxPropertySearches = juce::int64 (2) * maxPropertiesPerTree * maxPropertiesPerTree;

    struct Limits
    {
        // The whole tree.
        size_t maxBytes;
        // The tree without the texts and binary blocks of its values.
        size_t maxStructureBytes;
        int maxDepth;
    };

    // A processor's state as a host gives it back, and a session inside one. What the processor wrote
    // must read back: each hosted plug-in's state is written as text of three characters per byte,
    // and real ones reach tens of megabytes (an impulse response, a sampled instrument, an amp
    // model), now and then hundreds. So the whole is bounded only by what a host can hand over at
    // all (setStateInformation takes an int; JUCE's VST3 wrapper passes blocks up to that): the host
    // holds those bytes in memory already, every length is checked against the bytes present before
    // anything is made, texts and blocks are copied once, and everything else stays within
    // defaultMaxBytes, as for any other tree.
    static constexpr size_t maxHostStateBytes = (size_t) std::numeric_limits<int>::max();
    static constexpr Limits hostStateLimits{ maxHostStateBytes, defaultMaxBytes, defaultMaxDepth };

    // True when the bytes hold one well-formed tree within the limits. problem (when given) receives
    // a short description of the first fault found.
    static bool isWellFormed (const void* data, size_t numBytes, juce::String* problem = nullptr,
                              size_t maxBytes = defaultMaxBytes, int maxDepth = defaultMaxDepth);

    // The number of bytes the root tree takes (trailing bytes not counted), or 0 when the bytes are
    // not well formed (see isWellFormed).
    static size_t treeLength (const void* data, size_t numBytes, juce::String* problem = nullptr,
                              size_t maxBytes = defaultMaxBytes, int maxDepth = defaultMaxDepth);

    // The tree, or an invalid tree when the bytes are not well formed (see isWellFormed).
    static juce::ValueTree read (const void* data, size_t numBytes, juce::String* problem = nullptr,
                                 size_t maxBytes = defaultMaxBytes, int maxDepth = defaultMaxDepth);
    static juce::ValueTree read (const void* data, size_t numBytes, juce::String* problem, const Limits& limits);

    // Decodes text of two hexadecimal digits per byte (as juce::MemoryBlock::loadFromHexString
    // reads it) and reads the tree; an invalid tree for text longer than twice maxBytes, text with
    // anything but hex digits and white space, or bytes that are not well formed.
    static juce::ValueTree readHex (const juce::String& hexText, juce::String* problem = nullptr,
                                    size_t maxBytes = defaultMaxBytes);
    static juce::ValueTree readHex (const juce::String& hexText, juce::String* problem, const Limits& limits);
};
