/*
 * Turns a queue that can be read once into one that many views can read at their own pace.
 * Draining moves samples into a ring of the newest 4096 and raises a running total; each view
 * holds only its own seen count, and the distance to that total tells it what is left to fetch.
 */
#include "effect_ui/QueueTap.h"

#include <juce_events/juce_events.h>

#include <map>

std::shared_ptr<QueueTap> QueueTap::forQueue (LockFreeQueue::Ptr queue)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (queue == nullptr)
        return nullptr;
    // A live tap holds its queue, so no other queue can take that address while the entry lives.
    static std::map<const LockFreeQueue*, std::weak_ptr<QueueTap>> taps;
    // Sweeps out the entries whose last view has gone, so the map does not grow with every queue
    // ever shown.
    for (auto it = taps.begin(); it != taps.end();)
        it = it->second.expired() ? taps.erase (it) : std::next (it);

    auto& entry = taps[queue.get()];
    auto tap = entry.lock();
    if (tap == nullptr)
    {
        tap = std::make_shared<QueueTap> (queue);
        entry = tap;
    }
    return tap;
}

QueueTap::QueueTap (LockFreeQueue::Ptr q)
    : queue (std::move (q))
{
    history.insertMultiple (0, 0.0f, historySize);
}

void QueueTap::drain()
{
    if (queue != nullptr && queue->getNumReady() > 0)
    {
        const int n = queue->readIntoRing (history, historyWrite);
        historyWrite = (historyWrite + n) % historySize;
        total += (juce::uint64) n;
    }
}

juce::uint64 QueueTap::countUnseen (juce::uint64 seen)
{
    drain();
    return seen < total ? total - seen : 0;
}

juce::uint64 QueueTap::countWaiting (juce::uint64 seen) const
{
    const auto queued = queue != nullptr ? (juce::uint64) queue->getNumReady() : 0;
    return queued + (seen < total ? total - seen : 0);
}

int QueueTap::readNew (juce::Array<float>& ring, int& writeIndex, juce::uint64& seen)
{
    drain();

    const int size = ring.size();
    if (size <= 0 || seen >= total)
    {
        seen = juce::jmin (seen, total);
        return 0;
    }
    // A view that fell behind gets only the newest samples: seen 1000, total 6000 and a ring of
    // 1024 give 1024 samples, and the older 3976 are skipped for good because seen then jumps to
    // total.
    const juce::uint64 unseen = total - seen, room = (juce::uint64) juce::jmin (size, historySize);
    const int count = (int) (unseen < room ? unseen : room);
    writeIndex = ((writeIndex % size) + size) % size;
    for (int i = 0; i < count; ++i)
    {
        // The start can lie before index 0: with historyWrite 10 and count 100 it is -90, which
        // wraps to 4006.
        const int from = ((historyWrite - count + i) % historySize + historySize) % historySize;
        ring.set (writeIndex, history[from]);
        writeIndex = (writeIndex + 1) % size;
    }
    seen = total;
    return count;
}
