#pragma once

#include "context/MySharedData.h"
#include "support/MessageLoop.h"
#include "support/ThreadCensus.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <typeinfo>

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

// For the message of a failed sharedDataIsReleased: how many others hold the shared data, the
// process's other threads and the windows on the desktop, the usual places of a holder.
inline std::string sharedDataHolders()
{
    juce::String text;
    if (auto held = MySharedData::getExisting())
        text << (int) held.use_count() - 1 << " holder(s)";
    else
        text << "no holder now";
    text << "; threads: " << otherLiveThreads().joinIntoString (", ") << "; windows:";
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i))
            text << " " << typeid (*window).name() << " \"" << window->getName() << "\"";
    return text.toStdString();
}
} // namespace parvane::test
