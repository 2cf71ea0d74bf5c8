/*
 * Answers thread questions from two sources: a per-thread block depth, and JUCE's message manager,
 * which is looked up without being created. Violations go through one atomic function pointer, so
 * the handler can be swapped while other threads report.
 */
#include "base/ThreadChecks.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace
{
void raiseJuceAssertion (const char* contract, const char* file, int line)
{
    juce::ignoreUnused (contract, file, line);
    // JUCE defines its assertion log only where assertions are logged.
#if JUCE_LOG_ASSERTIONS || JUCE_DEBUG
    juce::logAssertion (file, line);
#endif
    if (juce::juce_isRunningUnderDebugger())
        JUCE_BREAK_IN_DEBUGGER;
}

// Never null: it starts at the default and setViolationHandler replaces null, so reportViolation
// calls it unchecked.
std::atomic<ThreadChecks::ViolationHandler> violationHandler{ raiseJuceAssertion };

// Plain thread_local int: constant-initialised, so reading it never allocates or locks.
thread_local int audioBlockDepth = 0;
} // namespace

bool ThreadChecks::isInAudioBlock() noexcept
{
    return audioBlockDepth > 0;
}

ThreadChecks::ScopedAudioBlock::ScopedAudioBlock() noexcept
{
    // A count rather than a flag, so leaving an inner scope (2 to 1) keeps the thread inside its
    // outer block. Each scope must end on the thread that began it.
    ++audioBlockDepth;
}

ThreadChecks::ScopedAudioBlock::~ScopedAudioBlock()
{
    --audioBlockDepth;
}

bool ThreadChecks::isMessageThread() noexcept
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

bool ThreadChecks::mayUseMessageThreadState() noexcept
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm == nullptr || mm->currentThreadHasLockedMessageManager();
}

ThreadChecks::ViolationHandler ThreadChecks::setViolationHandler (ViolationHandler handler) noexcept
{
    return violationHandler.exchange (handler != nullptr ? handler : raiseJuceAssertion);
}

void ThreadChecks::reportViolation (const char* contract, const char* file, int line) noexcept
{
    violationHandler.load() (contract, file, line);
}
