#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace parvane::test
{
// How many std::threads code linked into the test program has started since the process began. The
// program is linked with std::thread's start wrapped (see tests/CMakeLists.txt), so each start passes
// through the count on its way to the real function. Any thread.
std::uint64_t standardThreadsStarted() noexcept;

// ThreadSanitizer's runtime starts a thread of its own with the program's first thread and keeps it
// to the end. Call once at the start of main, before any other thread: in a ThreadSanitizer build it
// starts and ends a thread, and the runtime's threads then found are left out of the lists below.
void noteTheSanitizersOwnThreads();

// The names of this process's threads other than the calling one (and the sanitiser's own), as the
// system lists them.
juce::StringArray otherLiveThreads();

// Waits until the calling thread is the process's only one, and returns the names of any threads
// still running when it gives up (after many seconds). LeakSanitizer's exit-time check stops every
// thread to scan memory, and its thread stopper can crash on a thread that is ending meanwhile.
// JUCE's threads are detached: once stopThread has returned, the system thread may still be
// running its last instructions. Call at the end of main, after JUCE has shut down.
juce::StringArray awaitTheOtherThreadsEnding();
} // namespace parvane::test
