#pragma once

#include <cstdint>

// A process-wide count of edits that may change what a processor's session save writes: a control
// moved by the user or by MIDI, a modulation depth, a modulator added or retyped, an effect loaded
// into a slot, a clip loaded into a deck. It tells a processor's unsaved mark that a comparison of
// its session with the one last loaded or saved is worth making again; it says nothing of which
// processor changed (every one compares its own), and a host's automation, which only moves host
// parameters, is told to each processor through its parameter listeners instead.
//
// Threads: any, the audio thread included; both calls are wait-free.
class SessionEdits
{
public:
    static void note() noexcept;
    static std::uint64_t count() noexcept;
};
