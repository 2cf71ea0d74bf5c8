/*
 * Holds mkdir calls at or below a chosen folder until enough of them for the same path have
 * arrived, then passes them to the real function. The wrapped entry point hands its calls to
 * createFolder, which counts arrivals in the active Meeting and waits on a condition variable
 * shared with release and the destructor. One mutex guards the active pointer, the counts and the
 * released flag.
 */
#include "support/FolderMeeting.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>

extern "C" int __real_mkdir (const char* path, mode_t mode);

namespace parvane::test
{
struct ScopedFolderMeeting::Meeting
{
    std::string root;
    int creators = 0;
    int timeoutMs = 0;
    // Keyed by path and never lowered: with two creators the first call waits, the second frees
    // both, and a third passes at once.
    std::map<std::string, int> arrivals;
    int refused = 0;
    bool released = false;
};

namespace
{
// One lock for the meeting in place and every creation passing through it, so that a meeting ends
// only once no creation is inside it.
std::mutex meetingLock;
std::condition_variable meetingChanged;
ScopedFolderMeeting::Meeting* activeMeeting = nullptr;
int creationsInside = 0;

bool isAtOrBelow (const std::string& path, const std::string& root)
{
    // The separator test keeps siblings out: root "/tmp/a" takes "/tmp/a/b" but not "/tmp/ab".
    return path.compare (0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

int createFolder (const char* path, mode_t mode)
{
    std::unique_lock<std::mutex> hold (meetingLock);
    auto* m = activeMeeting;
    if (m == nullptr || path == nullptr || !isAtOrBelow (path, m->root))
    {
        hold.unlock();
        return __real_mkdir (path, mode);
    }

    ++creationsInside;
    const std::string folder (path);
    ++m->arrivals[folder];
    meetingChanged.notify_all();
    // Gives up the lock while waiting; a timeout is no error, the creation just goes ahead.
    meetingChanged.wait_for (hold, std::chrono::milliseconds (m->timeoutMs),
                             [&] { return m->released || m->arrivals[folder] >= m->creators; });
    // Made without the lock, so that the creators freed together really run at once.
    hold.unlock();

    const int result = __real_mkdir (path, mode);
    // Saved because the locking and notifying below may change errno, which mkdir's caller reads.
    const int error = errno;

    hold.lock();
    if (result != 0 && error == EEXIST)
        ++m->refused;
    --creationsInside;
    meetingChanged.notify_all();
    hold.unlock();
    errno = error;
    return result;
}
} // namespace

ScopedFolderMeeting::ScopedFolderMeeting (const juce::File& root, int creators, int timeoutMs)
    : meeting (std::make_unique<Meeting>())
{
    meeting->root = root.getFullPathName().toStdString();
    meeting->creators = creators;
    meeting->timeoutMs = timeoutMs;
    const std::lock_guard<std::mutex> hold (meetingLock);
    jassert (activeMeeting == nullptr);
    activeMeeting = meeting.get();
}

ScopedFolderMeeting::~ScopedFolderMeeting()
{
    std::unique_lock<std::mutex> hold (meetingLock);
    // Set while the meeting is still active, so that a creation arriving during the wait below
    // passes without blocking; the Meeting is freed only after the count reaches zero.
    meeting->released = true;
    meetingChanged.notify_all();
    meetingChanged.wait (hold, [] { return creationsInside == 0; });
    activeMeeting = nullptr;
}

void ScopedFolderMeeting::release()
{
    const std::lock_guard<std::mutex> hold (meetingLock);
    meeting->released = true;
    meetingChanged.notify_all();
}

int ScopedFolderMeeting::getCreationsRefused() const
{
    const std::lock_guard<std::mutex> hold (meetingLock);
    return meeting->refused;
}
} // namespace parvane::test

// The linker sends every call of mkdir here (--wrap, see tests/CMakeLists.txt), and __real_mkdir to
// the function the call would have reached.
extern "C" int __wrap_mkdir (const char* path, mode_t mode)
{
    return parvane::test::createFolder (path, mode);
}
