#pragma once

#include <atomic>
#include <cstdint>

// Where edits of what a session save writes happen, for the unsaved marks (UnsavedChangesMark),
// which compare a part of a session again only when an edit touched it. Each processor's session is
// a part. A processor held by another, whose session its holder's save carries, counts its edits
// for the holder too: as the holder's own data (an effect in a slot of the holder's chain, a filter
// inside an effect), or as a part the holder compares apart (a deck of the top processor).
//
// What an edit changes learns its part when a mark's comparison writes it: the comparison names the
// part it writes (ScopedWriter), and a parameter's value, a modulator list or a slot written under
// it takes that part (attribute); a processor written inside another's comparison takes the writer
// as its holder. What has not been written yet by any comparison has no part: its edits are edits
// of unknown place, which every mark takes as an edit of every part it compares.
//
// Parts are numbers into a fixed, process-wide table of counters that is never freed: a value object
// that outlives its processor, or an audio thread that noted a part just as it went, bumps a counter
// that is still there, and at worst makes whoever took the number over compare once more.
//
// Threads: the notes, counts and attribute any thread, the audio thread included; all are wait-free
// and allocate nothing. Making and ending a part (the processor's construction and destruction) and
// setting a holder: any thread but the audio thread.
class SessionEdits
{
public:
    using Part = int;
    // No part: an edit of unknown place.
    static constexpr Part unknownPart = 0;

    // Takes a part of its own (unknownPart when the table is full, which costs only comparisons).
    SessionEdits();
    ~SessionEdits();
    Part getPart() const noexcept { return part; }

    // ---- Edits (any thread, wait-free) ------------------------------------------------------------
    // An edit of the part's own data: a control that is no host parameter of its processor, a
    // modulation depth, a modulator added, a cue moved, a plug-in's own report of a change, a move of
    // a hosted plug-in's parameter.
    static void note (Part part) noexcept;
    // A move of a host parameter of the part's processor, which the processor follows itself (its
    // "state" tree takes the value): only the parts holding it count it as an edit.
    static void noteFollowedMove (Part part) noexcept;
    // An edit whose part nobody knows (a gesture of the user's in a window that may have edited
    // anything without saying so).
    static void noteUnknown() noexcept;

    // Edits of the part's own data, and of the parts it holds and its followed moves besides.
    static std::uint64_t getOwnEdits (Part part) noexcept;
    static std::uint64_t getAllEdits (Part part) noexcept;
    static std::uint64_t getUnknownEdits() noexcept;

    // ---- Holders (any thread but the audio thread) ---------------------------------------------
    // holder's session carries this part, as its own data or as a part it compares apart.
    void setHolder (Part holder, bool isHoldersOwnData) noexcept;
    // Inside a comparison that writes another part: that part becomes the holder (as its own data)
    // when this part has none yet.
    void attachToWriter() noexcept;

    // ---- Which part a comparison writes (the thread that compares) -------------------------------
    class ScopedWriter
    {
    public:
        explicit ScopedWriter (Part writtenPart) noexcept;
        ~ScopedWriter();
        ScopedWriter (const ScopedWriter&) = delete;
        ScopedWriter& operator= (const ScopedWriter&) = delete;

    private:
        const Part previous;
    };
    // The part a comparison writes on the calling thread; unknownPart outside one.
    static Part getWriter() noexcept;
    // Any thread but the audio thread, inside a comparison: slot takes the part being written when it
    // has none, or when the part it has holds the one being written (the innermost wins, so that a
    // parameter shared by an effect and its slot belongs to the effect). Nothing outside one.
    static void attribute (std::atomic<Part>& slot) noexcept;

private:
    const Part part;

    SessionEdits (const SessionEdits&) = delete;
    SessionEdits& operator= (const SessionEdits&) = delete;
};
