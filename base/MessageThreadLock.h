#pragma once

#include <juce_events/juce_events.h>

#include <memory>

// Locks the message thread for the scope's life unless the given thread is asked to exit first:
// juce::MessageManagerLock (Thread*) made safe against an exit asked for just as the lock is granted.
//
// Why not JUCE's: its MessageManager::Lock is granted by a message whose callback, on the message
// thread, marks the lock gained and only then signals the waiting thread, through the lock's own
// event. An exit asked for in between wakes the waiting thread, which sees the lock gained, does
// its work and destroys the lock (on its stack) while the message thread is still signalling it.
// A load pass restarted because a newer state arrived is exactly such an exit.
//
// Here JUCE's lock lives on the heap. A lock that was granted is released on the calling thread,
// but deleted by a message posted after that: the message thread runs its messages in order, so
// the deletion comes after the granting callback has returned. JUCE's lock stays underneath, so
// nested locks and MessageManager::currentThreadHasLockedMessageManager keep working.
//
// Threads: construction and destruction on one thread, any but an audio thread (it may wait, and
// it allocates and posts a message). On the message thread, or on a thread holding the lock
// already, it is gained at once.
class MessageThreadLock : private juce::Thread::Listener
{
public:
    // Waits for the message thread until it is locked or threadToCheck (when not null) is asked to
    // exit, or the message loop is stopping. Gained at once where no message manager exists.
    explicit MessageThreadLock (juce::Thread* threadToCheck);
    ~MessageThreadLock() override;

    MessageThreadLock (const MessageThreadLock&) = delete;
    MessageThreadLock& operator= (const MessageThreadLock&) = delete;

    // False when the thread was asked to exit (whether or not the lock came meanwhile): the caller
    // then leaves the message thread's objects alone.
    bool lockWasGained() const noexcept { return locked; }

private:
    // Any thread: the checked thread was asked to exit; cuts a wait for the lock short.
    void exitSignalSent() override;
    void release();

    // The lock being waited for, and held while locked: set before the exit listener is added and
    // kept until it is removed, which waits for a call of the listener in progress.
    std::unique_ptr<juce::MessageManager::Lock> lock;
    bool locked = false;
};
