#include "support/ThreadCensus.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace parvane::test
{
namespace
{
std::atomic<std::uint64_t> standardStarts{ 0 };
} // namespace

std::uint64_t standardThreadsStarted() noexcept
{
    return standardStarts.load (std::memory_order_relaxed);
}

juce::StringArray otherLiveThreads()
{
    const auto self = juce::String ((juce::int64)::syscall (SYS_gettid));
    juce::StringArray names;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getFileName() != self)
            names.add (task.getChildFile ("comm").loadFileAsString().trim());
    names.sort (true);
    return names;
}

juce::StringArray awaitTheOtherThreadsEnding()
{
    // Generous: a sanitised process on a loaded machine may take long to schedule an ending thread.
    const auto giveUpAt = juce::Time::getMillisecondCounter() + 60000;
    auto left = otherLiveThreads();
    while (!left.isEmpty() && juce::Time::getMillisecondCounter() < giveUpAt)
    {
        juce::Thread::sleep (1);
        left = otherLiveThreads();
    }
    return left;
}
} // namespace parvane::test

// The linker sends every call of std::thread's start here (--wrap, see tests/CMakeLists.txt), and
// the __real_ name to the standard library's function. It is a member function taking the thread,
// the thread's state (a unique_ptr, passed by address) and a function pointer, each handed on
// unchanged.
extern "C"
{
    void __real__ZNSt6thread15_M_start_threadESt10unique_ptrINS_6_StateESt14default_deleteIS1_EEPFvvE (
        void* thread, void* state, void (*depend)());

    void __wrap__ZNSt6thread15_M_start_threadESt10unique_ptrINS_6_StateESt14default_deleteIS1_EEPFvvE (void* thread,
                                                                                                       void* state,
                                                                                                       void (*depend)())
    {
        parvane::test::standardStarts.fetch_add (1, std::memory_order_relaxed);
        __real__ZNSt6thread15_M_start_threadESt10unique_ptrINS_6_StateESt14default_deleteIS1_EEPFvvE (thread, state,
                                                                                                      depend);
    }
}
