#pragma once

#include <juce_core/juce_core.h>

// Notes which files the program is reading, so that a file whose read never finished (the process
// ended in the middle of it) is set aside at the next start instead of being read again. A start
// reads the "Default" preset, and a session names a preset it reads too: without this, a file that
// ends the process while it is read would end every start from then on. With it, one bad file costs
// one start at most.
//
// Each process keeps one note file in folder(), named after its process id and a token of its own,
// listing the files it is reading; the note is written before a read and rewritten when the read
// ends (removed when none is left). setAsideUnfinished, at a start, looks at the notes of processes
// that no longer run and sets aside every file named in them.
//
// Any thread but the audio thread (file I/O).
class UnfinishedReads
{
public:
    // Notes the file as being read for the scope's life.
    class Scope
    {
    public:
        explicit Scope (const juce::File& fileBeingRead);
        ~Scope();

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

    private:
        juce::File file;
    };

    // Sets aside each file that a process which no longer runs was reading when it ended: it is
    // renamed to "<name>.unfinished-<time>" beside itself (so no search finds it, and the user can
    // still recover it), a notice says so, and the notes are removed. Notes of processes that still
    // run (another instance of the program) are left alone. Returns the new places of the files set
    // aside.
    static juce::Array<juce::File> setAsideUnfinished();

    // Where the notes are kept.
    static juce::File folder();
};
