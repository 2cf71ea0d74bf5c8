#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace juce
{
// JUCE's Linux message loop step: dispatches one pending message (or, when asked, returns at once
// when there is none). Tests use it to pump the message thread they run on.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace parvane::test
{
// Runs the message loop until the condition holds; false when it did not within the time.
inline bool runUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        juce::Thread::sleep (2);
    }
    return true;
}
} // namespace parvane::test
