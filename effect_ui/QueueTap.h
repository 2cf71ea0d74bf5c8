#pragma once

#include "base/LockFreeQueue.h"

#include <memory>

// The one reader of a display queue on behalf of every view that shows it. A display queue has a
// single consumer, so two views reading it directly (an effect shown in its slot row and in a
// floating window) would split its samples between them. The tap drains the queue into a history of
// its own and numbers the samples; each view asks for what it has not seen yet.
//
// The tap keeps its queue alive, so views may outlive the processor that fills it.
//
// Threads: message thread only.
class QueueTap
{
public:
    static constexpr int historySize = 4096;

    // The tap of a queue, shared by every view of it (made on first use); null for a null queue.
    static std::shared_ptr<QueueTap> forQueue (LockFreeQueue::Ptr queue);

    explicit QueueTap (LockFreeQueue::Ptr queue);

    // Drains the queue, then writes the samples newer than seen into ring at writeIndex (wrapping),
    // at most the ring's size of the newest; advances writeIndex and seen. Returns the number written.
    int readNew (juce::Array<float>& ring, int& writeIndex, juce::uint64& seen);

    // Drains the queue and returns how many samples are newer than seen, reading none of them.
    juce::uint64 countUnseen (juce::uint64 seen);
    // The same count without draining the queue: a view that stands still leaves the samples where
    // they wait.
    juce::uint64 countWaiting (juce::uint64 seen) const;

    juce::uint64 getTotal() const noexcept { return total; }

private:
    void drain();

    LockFreeQueue::Ptr queue;
    juce::Array<float> history;
    int historyWrite = 0;
    juce::uint64 total = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QueueTap)
};
