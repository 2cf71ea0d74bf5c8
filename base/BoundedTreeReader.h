#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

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

    // Decodes text of two hexadecimal digits per byte (as juce::MemoryBlock::loadFromHexString
    // reads it) and reads the tree; an invalid tree for text longer than twice maxBytes, text with
    // anything but hex digits and white space, or bytes that are not well formed.
    static juce::ValueTree readHex (const juce::String& hexText, juce::String* problem = nullptr,
                                    size_t maxBytes = defaultMaxBytes);
};
