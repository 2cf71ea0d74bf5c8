#include "base/MessageThreadLock.h"

MessageThreadLock::MessageThreadLock (juce::Thread* threadToCheck)
{
    const auto shouldExit = [threadToCheck] { return threadToCheck != nullptr && threadToCheck->threadShouldExit(); };
    // Without a message manager there is no message thread to keep out (start-up, shut-down,
    // command-line tools), as ThreadChecks holds too.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->currentThreadHasLockedMessageManager())
    {
        locked = !shouldExit();
        return;
    }

    lock = std::make_unique<juce::MessageManager::Lock>();
    if (threadToCheck != nullptr)
        threadToCheck->addListener (this);

    // A try may fail without an exit (an abort meant for an earlier try arriving late), so it is
    // tried again. Once the message loop is stopping no message is posted any more: no try can
    // succeed.
    bool gained = false;
    while (!gained && !shouldExit() && !mm->hasStopMessageBeenSent())
        gained = lock->tryEnter();

    if (threadToCheck != nullptr)
        threadToCheck->removeListener (this);

    if (!gained)
    {
        // A refused try has cut its message off from the lock (JUCE clears the message's owner under
        // the message's own lock), so nothing on the message thread can reach it any more.
        lock.reset();
        return;
    }

    locked = !shouldExit();
    if (!locked)
        release();
}

MessageThreadLock::~MessageThreadLock()
{
    release();
}

void MessageThreadLock::exitSignalSent()
{
    lock->abort();
}

void MessageThreadLock::release()
{
    if (lock == nullptr)
        return;
    lock->exit();
    locked = false;

    // The granting callback may still be signalling the lock (an exit woke this thread first).
    // Posted now, the deletion runs after that callback has returned. Should the post fail (no
    // message manager, or its loop was asked to stop), the message is dropped here and the lock
    // deleted at once: only a grant among the loop's last messages meeting an exit at that very
    // moment is left to JUCE's race.
    std::shared_ptr<juce::MessageManager::Lock> retired (std::move (lock));
    juce::MessageManager::callAsync ([retired = std::move (retired)]() mutable { retired.reset(); });
}
