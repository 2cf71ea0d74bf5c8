#pragma once

#include "content/API_Adaptor.h"

#include <functional>

// The upload of a file of a processor's own (a deck's clip, an impulse of the user's) that a shared
// preset needs the store to hold. The file goes up as an audio clip; once the store has taken it,
// the file is also kept as that clip's local copy (where fetching the clip's link would put it), so
// that nothing fetches back what was just sent, and a preset naming the clip finds it here.
//
// Threads: run waits for the service on the calling thread, up to the upload's time-out (a worker's
// thread or a client's request thread, never the message thread); start runs it on the client's
// request thread. The account the upload is for is read on the message thread, where the window
// changes the account tree, before the upload starts.
class MediaUpload
{
public:
    struct Outcome
    {
        // The store's record of the new clip (its own copy); invalid when the upload failed.
        juce::ValueTree clip;
        // Why it failed, in words for the user.
        juce::String problem;

        bool wasTaken() const { return clip.isValid(); }
    };

    // Waits for the service. accountId: the account's id as the message thread read it
    // (API_Adaptor::accountId). A file that is gone, too large or refused gives the reason instead.
    // A stop of the calling thread (its client going) ends the local copy where it stands, leaving
    // no part of it.
    static Outcome run (API_Adaptor& client, const juce::File& file, const juce::String& pack, int accountId);

    // Message thread, where it reads the account. The upload waits its turn among the client's
    // requests; onDone gets the outcome on the message thread. Destroying the client cuts the upload
    // (and the local copy after it), whose outcome is then a failure (onDone still runs unless the
    // message loop has stopped: a caller that may be gone by then guards itself, say with a
    // SafePointer).
    static void start (API_Adaptor& client, const juce::File& file, const juce::String& pack,
                       std::function<void (Outcome)> onDone);

    // Pure: the clip record in an upload's reply (the reply itself, or its one child), or an invalid
    // tree when the reply holds none.
    static juce::ValueTree clipOf (const juce::ValueTree& reply);

private:
    // The uploaded file becomes the clip's local copy, written under another name and renamed, unless
    // a copy is there already. False (logged) when it could not be kept or the thread was asked to
    // stop; nothing else depends on it.
    static bool keepLocalCopy (const juce::File& file, const juce::ValueTree& clip);
    // Copies in pieces of copyPieceBytes, so that a stop of the calling thread ends a copy of up to
    // 200 MB within one piece. False when stopped or when the copy is not whole.
    static bool copyUnlessStopped (const juce::File& source, const juce::File& destination);
    static constexpr int copyPieceBytes = 1 << 20;
};
