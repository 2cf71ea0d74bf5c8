#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Reading and writing the library's files: each holds one value tree in JUCE's binary value-tree
// stream form.
//
// Reading checks the whole structure of the bytes before JUCE's parser sees them: JUCE trusts the
// counts it reads, so a damaged file could make it allocate gigabytes, loop for minutes or come back
// with a silently shortened tree. A file that fails the check is "unreadable"; callers keep it aside
// (keepAside) instead of deleting it, so a file from a newer version or a damaged one is never lost.
//
// Writing goes to a temporary file in the same folder, is flushed and then renamed over the target,
// so a crash or power loss leaves either the old or the new file, never half of one.
//
// All functions are static and may run on any thread; they touch only the files they are given.
class LibraryFiles
{
public:
    static constexpr int bufferSizeBytes = 16384;
    static constexpr int maxTreeDepth = 256;
    static constexpr juce::int64 maxFileBytes = juce::int64 (1) << 30;

    enum class ReadStatus
    {
        missing,   // no file, or an empty one: nothing to load and nothing to lose
        loaded,    // the tree is valid
        unreadable // the file exists but cannot be opened or holds no well-formed tree
    };

    struct ReadResult
    {
        ReadStatus status = ReadStatus::missing;
        juce::ValueTree tree;
    };

    // Any thread.
    static ReadResult read (const juce::File& file);

    // Any thread. True when the bytes hold exactly one well-formed value tree and nothing after it.
    static bool isWellFormed (const void* data, size_t numBytes);

    // Any thread. Writes the tree to a temporary sibling, flushes it and renames it over the target,
    // creating the parent folder when missing. The target is untouched when anything fails.
    static juce::Result write (const juce::File& target, const juce::ValueTree& tree);

    // Any thread. Renames the file to "<name>.unreadable" (or a numbered variant when that exists).
    // Returns the new file, or an invalid file when the rename failed.
    static juce::File keepAside (const juce::File& file);
};
