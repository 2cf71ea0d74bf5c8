#include "support/FolderMeeting.h"

#include <atomic>
#include <chrono>
#include <cerrno>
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
    std::mutex lock;
    std::condition_variable arrived;
    std::map<std::string, int> arrivals;
    int refused = 0;
};

namespace
{
std::atomic<ScopedFolderMeeting::Meeting*> activeMeeting{ nullptr };

bool isAtOrBelow (const std::string& path, const std::string& root)
{
    return path.compare (0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}
} // namespace

struct FolderMeetingCaller
{
    static int create (const char* path, mode_t mode)
    {
        auto* m = activeMeeting.load();
        if (m == nullptr || path == nullptr || !isAtOrBelow (path, m->root))
            return __real_mkdir (path, mode);

        {
            std::unique_lock<std::mutex> hold (m->lock);
            const std::string folder (path);
            ++m->arrivals[folder];
            m->arrived.notify_all();
            m->arrived.wait_for (hold, std::chrono::milliseconds (m->timeoutMs),
                                 [&] { return m->arrivals[folder] >= m->creators; });
        }
        const int result = __real_mkdir (path, mode);
        const int error = errno;
        if (result != 0 && error == EEXIST)
        {
            const std::lock_guard<std::mutex> hold (m->lock);
            ++m->refused;
        }
        errno = error;
        return result;
    }
};

ScopedFolderMeeting::ScopedFolderMeeting (const juce::File& root, int creators, int timeoutMs)
    : meeting (std::make_unique<Meeting>())
{
    meeting->root = root.getFullPathName().toStdString();
    meeting->creators = creators;
    meeting->timeoutMs = timeoutMs;
    ScopedFolderMeeting::Meeting* none = nullptr;
    const bool installed = activeMeeting.compare_exchange_strong (none, meeting.get());
    jassert (installed);
    juce::ignoreUnused (installed);
}

ScopedFolderMeeting::~ScopedFolderMeeting()
{
    activeMeeting.store (nullptr);
}

int ScopedFolderMeeting::getCreationsRefused() const
{
    const std::lock_guard<std::mutex> hold (meeting->lock);
    return meeting->refused;
}
} // namespace parvane::test

// The linker sends every call of mkdir here (--wrap, see tests/CMakeLists.txt), and __real_mkdir to
// the function the call would have reached.
extern "C" int __wrap_mkdir (const char* path, mode_t mode)
{
    return parvane::test::FolderMeetingCaller::create (path, mode);
}
