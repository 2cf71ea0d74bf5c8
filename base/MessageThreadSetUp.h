#pragma once

#include <functional>
#include <vector>

// Set-up that belongs to the message thread (registering with broadcasters whose listener lists the
// message thread walks, selecting an object shown by the editors) for objects that a host may build
// on a thread of its own: a VST3 host builds the processor on whatever thread calls its factory.
//
// Where the building thread may do the message thread's work (it is the message thread or holds its
// lock, or no message manager exists), the set-up runs at once. Elsewhere it is collected while a
// Batch lives on the building thread, and the whole batch is posted to the message thread when the
// Batch ends, once everything it sets up is whole: the message thread never meets a half-built
// object. Set-up asked for outside a Batch on such a thread is posted at once.
//
// Each set-up checks for itself that its object still exists when it runs (by a weak reference):
// the object may be gone before the message thread gets to it.
//
// Threads: run and Batch on any thread but the audio thread.
class MessageThreadSetUp
{
public:
    static void run (std::function<void()> setUp);

    class Batch
    {
    public:
        Batch();
        ~Batch();

        Batch (const Batch&) = delete;
        Batch& operator= (const Batch&) = delete;

    private:
        friend class MessageThreadSetUp;
        Batch* outer;
        std::vector<std::function<void()>> setUps;
    };
};
