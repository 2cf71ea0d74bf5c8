#include "support/ThreadCensus.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace parvane::test
{
namespace
{
std::atomic<std::uint64_t> standardStarts{ 0 };
// Written once in main before any other thread runs, read afterwards.
juce::StringArray sanitizersThreads;

juce::StringArray liveThreadIds()
{
    const auto self = juce::String ((juce::int64)::syscall (SYS_gettid));
    juce::StringArray ids;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getFileName() != self && !sanitizersThreads.contains (task.getFileName()))
            ids.add (task.getFileName());
    return ids;
}
} // namespace

void noteTheSanitizersOwnThreads()
{
#if defined(__SANITIZE_THREAD__)
    constexpr bool threadSanitizer = true;
#elif defined(__has_feature)
    constexpr bool threadSanitizer = __has_feature (thread_sanitizer);
#else
    constexpr bool threadSanitizer = false;
#endif
    if (!threadSanitizer)
        return;

    std::thread ([] {}).join();
    // The joined thread may linger in the list for a moment; the runtime's stays.
    auto found = liveThreadIds();
    for (int round = 0; round < 1000 && found.size() > 1; ++round)
    {
        juce::Thread::sleep (1);
        found = liveThreadIds();
    }
    sanitizersThreads = found;
}

std::uint64_t standardThreadsStarted() noexcept
{
    return standardStarts.load (std::memory_order_relaxed);
}

juce::StringArray otherLiveThreads()
{
    juce::StringArray names;
    for (const auto& id : liveThreadIds())
        names.add (juce::File ("/proc/self/task").getChildFile (id).getChildFile ("comm").loadFileAsString().trim());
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
