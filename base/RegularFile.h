#pragma once

#include <juce_core/juce_core.h>

// The gate in front of every read of a file whose name came from a folder listing, a saved state or
// a link: only a regular file (after following links) is opened. Opening a FIFO, a device or a
// socket named like an audio file would block the reading thread until another process writes to
// it, so a thread that is asked to stop could never finish.
//
// Any thread but the audio thread (it asks the file system).
class RegularFile
{
public:
    // True when the path names a regular file, following links.
    static bool isRegular (const juce::File& file);

    // An input stream on a regular file; null (with the reason in whyNot) for anything else or when
    // it cannot be opened.
    static std::unique_ptr<juce::FileInputStream> openForReading (const juce::File& file, juce::String& whyNot);
};
