#pragma once

#include <juce_core/juce_core.h>

// The check a host's VST3 state block passes before JUCE's VST3 wrapper reads it.
//
// JUCE's wrapper ends every state it writes with a trailer of its own: an 8-byte zero, its private
// data (a value tree), the private data's size as an 8-byte little-endian number and the text
// "JUCEPrivateData". On the way back it trusts that size: a block whose trailer claims more bytes
// than the block holds makes it read (and parse as a value tree) memory far outside the block. The
// plug-in builds a copy of the wrapper that hands every block here first and drops a refused one,
// so the processor keeps its state and goes on playing.
//
// Host's thread (the wrapper's setState); no shared state.
class Vst3StateGate
{
public:
    static constexpr const char* trailerMagic = "JUCEPrivateData";

    // True when the block may go on to the wrapper: it has no trailer, or its trailer and private
    // data lie inside it and the private data is a well-formed tree. Otherwise false, with the
    // reason in problem (when given).
    static bool accepts (const void* data, int sizeInBytes, juce::String* problem = nullptr);
};

// The wrapper's hook (declared in the wrapper copy the build makes): accepts, and a log line naming
// the reason of a refusal.
bool parvaneAcceptsVst3State (const void* data, int size);
