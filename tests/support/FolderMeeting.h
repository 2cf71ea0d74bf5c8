#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace parvane::test
{
// Makes writers that create one folder at the same moment certain to race: while it lives, each
// creation (mkdir) of the folder root or of a folder below it waits until that many creations of
// the same folder have been asked for (or until timeoutMs passes), and only then is made. So every
// writer has found the folder missing before any of them makes it, and all but one are told it
// exists already.
//
// The test program is linked with mkdir wrapped (see tests/CMakeLists.txt). One meeting at a time;
// creations on any thread meet. It ends once the creations waiting in it have gone on.
class ScopedFolderMeeting
{
public:
    ScopedFolderMeeting (const juce::File& root, int creators, int timeoutMs = 2000);
    ~ScopedFolderMeeting();

    ScopedFolderMeeting (const ScopedFolderMeeting&) = delete;
    ScopedFolderMeeting& operator= (const ScopedFolderMeeting&) = delete;

    // Creations of a folder that found it made already by another (EEXIST), over the meeting.
    int getCreationsRefused() const;
    // Any thread: the creations waiting, and all later ones, go on at once. With a count of
    // creators that never comes, the meeting holds every creation until then: a gate.
    void release();

    struct Meeting;

private:
    std::unique_ptr<Meeting> meeting;
};
} // namespace parvane::test
