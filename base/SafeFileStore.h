#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

// Reads and writes the program's settings-like files (the user file, per-name settings, the
// known-plug-in list) so that a crash or a full disk never leaves a half-written file behind, and a
// file that cannot be read is kept for the user to recover instead of being overwritten.
//
// Writes go to a temporary file in the target's folder, are flushed and checked, and only then
// renamed over the target. Not for the audio thread (file I/O); any other thread.
class SafeFileStore
{
public:
    // Writes the bytes to file through a temporary sibling; false (target untouched) on failure.
    // With ownerOnly, the file is readable and writable by its owner alone from before its first
    // byte is written (for files that hold account data).
    static bool writeAtomically (const juce::File& file, const void* data, size_t numBytes, bool ownerOnly = false);
    static bool writeAtomically (const juce::File& file, const juce::String& text);
    // A binary value tree (juce::ValueTree::writeToStream).
    static bool writeTree (const juce::File& file, const juce::ValueTree& tree, bool ownerOnly = false);

    // A binary value tree; an invalid tree when the file is missing or empty. A file that exists
    // but does not hold a tree of the expected type (any type when empty) is moved aside (setAside)
    // and an invalid tree is returned.
    static juce::ValueTree readTree (const juce::File& file, const juce::Identifier& expectedType = {});

    // Makes the folder and any missing parents; true once it is a folder. A folder that another
    // writer (another thread or process) makes at the same moment counts as made: juce::File's
    // creation looks whether the folder exists and then makes it, and fails when someone made it in
    // between.
    static bool createFolder (const juce::File& folder);

    // Renames an unreadable file to "<name>.<label>-<timestamp>" in the same folder, so that later
    // writes do not overwrite what it held. Returns the new location (or the file itself when it
    // could not be moved).
    static juce::File setAside (const juce::File& file, const juce::String& label = "unreadable");
};
