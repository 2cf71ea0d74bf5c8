#pragma once

#include "context/MySharedData.h"
#include "support/MessageLoop.h"

namespace parvane::test
{
// Runs the message loop until nobody holds the process's shared data; false when someone still
// did after the time-out. What an earlier test made may hold it until a queued message lets it go
// (a window closed by hiding its panel is deleted by a message; a background job's call to the
// message thread carries what it captured), and a test that never runs the loop leaves those
// messages waiting for the next one that does.
inline bool sharedDataIsReleased (int timeoutMs = 5000)
{
    return runUntil ([] { return MySharedData::getExisting() == nullptr; }, timeoutMs);
}
} // namespace parvane::test
