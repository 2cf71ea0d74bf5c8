#pragma once

#include <atomic>
#include <functional>

// Work that a thread which must neither wait, allocate nor post a message (the audio thread) leaves
// for the message thread: the asking thread raises the hand-off's flag and, when it was down, links
// the hand-off into one process-wide lock-free list; a timer on the message thread takes the whole
// list every pollIntervalMs and runs each waiting hand-off's work once, however often it was asked
// for since. The work reads what the asking thread left in atomics and acts on it: tells listeners,
// tells the host, sends change messages, writes value trees.
//
// Why not JUCE's AsyncUpdater or a posted message: posting takes the message queue's lock and may
// allocate (JUCE's Linux queue grows an array under a mutex).
//
// Why the work sees what was left for it: request raises the flag with an exchange (a release), and
// the message thread lowers it with an exchange (an acquire) just before it runs the work. Whatever
// was stored before a request that found the flag raised is seen by the run that lowers it; a
// request after the lowering links the hand-off again, for the next run.
//
// Lifetime: made off the audio thread. The owner calls cancel first thing in its destructor, while
// everything the work touches is whole and once nothing can request any more (its processing has
// stopped). cancel unlinks the hand-off and waits for a run of its work in progress on another
// thread; afterwards the work never runs again and request does nothing. The destructor cancels too.
//
// Threads: request on any thread, lock-free (a flag exchange and, at most, one compare-and-swap
// loop), never allocating or waiting. Construction, cancel and destruction on any thread but an
// audio thread. runPending on the message thread.
class MessageThreadHandOff
{
public:
    static constexpr int pollIntervalMs = 10;

    explicit MessageThreadHandOff (std::function<void()> work);
    ~MessageThreadHandOff();

    MessageThreadHandOff (const MessageThreadHandOff&) = delete;
    MessageThreadHandOff& operator= (const MessageThreadHandOff&) = delete;

    // Any thread: the work runs on the message thread at its next poll.
    void request() noexcept;
    // Any thread: a run was asked for and has not started yet (true for good after cancel).
    bool isRequested() const noexcept { return requested.load (std::memory_order_acquire); }
    // Any thread but an audio thread. See Lifetime above. Calling it again does nothing.
    void cancel();

    // Message thread: runs the work of every waiting hand-off now, in the order they were first
    // asked for (the poll timer does this; a session load's end and tests call it to act at once).
    // A call made from inside such work does nothing.
    static void runPending();

private:
    struct Registry;
    class Poller;
    static Registry& registry();
    // Under the registry's lock: a taken list in the opposite order.
    static MessageThreadHandOff* reversed (MessageThreadHandOff* list) noexcept;
    void link() noexcept;

    const std::function<void()> work;
    std::atomic<bool> requested{ false };
    // The next hand-off in whichever list holds this one. Written only while this hand-off is not
    // in a list (by the thread that links it) or under the registry's lock.
    std::atomic<MessageThreadHandOff*> next{ nullptr };
};
