#include "base/MessageThreadHandOff.h"

#include <juce_events/juce_events.h>

#include <mutex>

// The list that requests link into, and what the message thread and cancel share. Made once and
// never destroyed: hand-offs in objects that outlive static destruction (JUCE's singletons) may
// still cancel.
struct MessageThreadHandOff::Registry
{
    std::atomic<MessageThreadHandOff*> waiting{ nullptr };

    // Guards everything below. Recursive: work run by runPending may cancel hand-offs (a listener
    // deleting an object), on the same thread.
    std::recursive_mutex mutex;
    // The list runPending took and is working through: cancel takes a hand-off out of it.
    MessageThreadHandOff* running = nullptr;
    bool isRunning = false;
    Poller* poller = nullptr;
};

// Runs the waiting work every pollIntervalMs on the message thread. One per message manager:
// JUCE deletes it with the message manager (a plug-in's JUCE shuts down when its last instance goes
// and starts again with the next), and the next hand-off made makes another.
class MessageThreadHandOff::Poller : private juce::Timer, private juce::DeletedAtShutdown
{
public:
    // Under the registry's lock.
    static void ensureRunning (Registry& r)
    {
        if (r.poller == nullptr && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            r.poller = new Poller();
    }

    ~Poller() override
    {
        stopTimer();
        auto& r = registry();
        const std::lock_guard<std::recursive_mutex> lock (r.mutex);
        if (r.poller == this)
            r.poller = nullptr;
    }

private:
    // JUCE's timers may be started from any thread.
    Poller() { startTimer (pollIntervalMs); }

    void timerCallback() override { runPending(); }
};

MessageThreadHandOff* MessageThreadHandOff::reversed (MessageThreadHandOff* list) noexcept
{
    MessageThreadHandOff* result = nullptr;
    while (list != nullptr)
    {
        auto* following = list->next.load (std::memory_order_relaxed);
        list->next.store (result, std::memory_order_relaxed);
        result = list;
        list = following;
    }
    return result;
}

MessageThreadHandOff::Registry& MessageThreadHandOff::registry()
{
    static auto* r = new Registry();
    return *r;
}

MessageThreadHandOff::MessageThreadHandOff (std::function<void()> w)
    : work (std::move (w))
{
    auto& r = registry();
    const std::lock_guard<std::recursive_mutex> lock (r.mutex);
    Poller::ensureRunning (r);
}

MessageThreadHandOff::~MessageThreadHandOff()
{
    cancel();
}

void MessageThreadHandOff::request() noexcept
{
    if (!requested.exchange (true, std::memory_order_acq_rel))
        link();
}

void MessageThreadHandOff::link() noexcept
{
    auto& waiting = registry().waiting;
    auto* first = waiting.load (std::memory_order_relaxed);
    do
        next.store (first, std::memory_order_relaxed);
    while (!waiting.compare_exchange_weak (first, this, std::memory_order_release, std::memory_order_relaxed));
}

void MessageThreadHandOff::cancel()
{
    auto& r = registry();
    const std::lock_guard<std::recursive_mutex> lock (r.mutex);

    // Raised for good: a request from now on links nothing.
    if (requested.exchange (true, std::memory_order_acq_rel))
    {
        // Waiting in the list runPending is working through...
        MessageThreadHandOff* previous = nullptr;
        for (auto* h = r.running; h != nullptr; previous = h, h = h->next.load (std::memory_order_relaxed))
        {
            if (h != this)
                continue;
            auto* following = next.load (std::memory_order_relaxed);
            if (previous == nullptr)
                r.running = following;
            else
                previous->next.store (following, std::memory_order_relaxed);
            break;
        }

        // ...or in the list requests link into: take that list and link the others back, oldest
        // first, so that they keep their order.
        auto* oldestFirst = reversed (r.waiting.exchange (nullptr, std::memory_order_acquire));
        while (oldestFirst != nullptr)
        {
            auto* handOff = oldestFirst;
            oldestFirst = handOff->next.load (std::memory_order_relaxed);
            if (handOff != this)
                handOff->link();
        }
    }
}

void MessageThreadHandOff::runPending()
{
    auto& r = registry();
    const std::lock_guard<std::recursive_mutex> lock (r.mutex);
    if (r.isRunning || r.waiting.load (std::memory_order_relaxed) == nullptr)
        return;

    // Linked newest first: turned round, so that work runs in the order it was first asked for.
    r.isRunning = true;
    r.running = reversed (r.waiting.exchange (nullptr, std::memory_order_acquire));
    while (auto* handOff = r.running)
    {
        r.running = handOff->next.load (std::memory_order_relaxed);
        handOff->requested.exchange (false, std::memory_order_acq_rel);
        // A copy: the work may delete the hand-off's owner, and with it the hand-off.
        const auto task = handOff->work;
        if (task)
            task();
    }
    r.isRunning = false;
}
