#include "base/MessageThreadSetUp.h"

#include "base/ThreadChecks.h"

#include <juce_events/juce_events.h>

namespace
{
thread_local MessageThreadSetUp::Batch* currentBatch = nullptr;

void post (std::function<void()> work)
{
    if (!juce::MessageManager::callAsync (std::move (work)))
        jassertfalse; // no message loop will ever run it
}
} // namespace

void MessageThreadSetUp::run (std::function<void()> setUp)
{
    if (setUp == nullptr)
        return;
    if (ThreadChecks::mayUseMessageThreadState())
        setUp();
    else if (auto* batch = currentBatch)
        batch->setUps.push_back (std::move (setUp));
    else
        post (std::move (setUp));
}

MessageThreadSetUp::Batch::Batch()
    : outer (currentBatch)
{
    currentBatch = this;
}

MessageThreadSetUp::Batch::~Batch()
{
    currentBatch = outer;
    if (setUps.empty())
        return;
    // An enclosing batch takes them over: what it builds is not whole before it ends.
    if (outer != nullptr)
    {
        for (auto& s : setUps)
            outer->setUps.push_back (std::move (s));
        return;
    }
    post (
        [work = std::move (setUps)]
        {
            for (const auto& s : work)
                s();
        });
}
