#pragma once

#include "content/API_Adaptor.h"
#include "frame/InternalPlugin.h"

#include <juce_core/juce_core.h>

namespace parvane::test
{
// The processor's client has recorded a finished download; the processor hears of it when the
// message loop runs next, so this looks without running it.
inline bool hasFinishedDownload (InternalPlugin& p)
{
    for (const auto& reply : p.apiAdaptor->getReplies())
        if (reply.isDownload && reply.url.getScheme() == "file")
            return true;
    return false;
}

// Waits, without running the message loop, until the client has recorded a finished download;
// false when none finished within the time.
inline bool downloadFinishes (InternalPlugin& p, int timeoutMs = 10000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (!hasFinishedDownload (p))
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (5);
    }
    return true;
}
} // namespace parvane::test
