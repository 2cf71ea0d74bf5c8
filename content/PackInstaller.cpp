/*
 * Moves each archive through three stages under one lock: the waiting queue, the one being
 * installed and the list of finished results. The message thread fills the queue and wakes the
 * worker, which installs outside the lock and then hands the results back through an async update.
 */
#include "content/PackInstaller.h"

#include "base/ThreadChecks.h"
#include "content/ZipInstaller.h"

#include <algorithm>

PackInstaller::PackInstaller (const juce::File& contentRoot, Finished whenFinished)
    : juce::Thread ("Pack Installer")
    , root (contentRoot)
    , onFinished (std::move (whenFinished))
{
    PARVANE_ASSERT_MESSAGE_THREAD();
}

PackInstaller::~PackInstaller()
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    signalThreadShouldExit();
    // An idle worker sleeps without a time-out, and the exit flag alone does not wake it.
    notify();
    // The install in progress checks the request between every few kilobytes, so this wait is short;
    // hence no time-out (a forced kill could leave half a pack in place).
    waitForThreadToExit (-1);
    // Comes after the thread has ended, since the worker could trigger another update until then.
    cancelPendingUpdate();
}

void PackInstaller::install (const juce::File& zipFile)
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    if (isHandling (zipFile))
        return;
    {
        const juce::ScopedLock scoped (lock);
        waiting.push_back (zipFile);
    }
    if (!isThreadRunning())
        startThread();
    // A wake-up sent before the worker reaches its wait is kept, so a new archive is not slept
    // through.
    notify();
}

bool PackInstaller::isBusy() const
{
    const juce::ScopedLock scoped (lock);
    return !waiting.empty() || current != juce::File() || !finished.empty();
}

bool PackInstaller::isHandling (const juce::File& zipFile) const
{
    const juce::ScopedLock scoped (lock);
    return zipFile == current || std::find (waiting.begin(), waiting.end(), zipFile) != waiting.end();
}

void PackInstaller::run()
{
    while (!threadShouldExit())
    {
        juce::File zipFile;
        {
            const juce::ScopedLock scoped (lock);
            if (!waiting.empty())
            {
                zipFile = waiting.front();
                waiting.pop_front();
                // Set in the same locked step as the removal, so isHandling() never finds the
                // archive in neither place.
                current = zipFile;
            }
        }
        if (zipFile == juce::File())
        {
            wait (-1);
            continue;
        }

        const auto result = ZipInstaller::installPack (zipFile, root, [this] { return threadShouldExit(); });
        {
            const juce::ScopedLock scoped (lock);
            current = juce::File();
            finished.emplace_back (zipFile, result);
        }
        // Triggers may merge into one update, so handleAsyncUpdate() takes the whole list.
        triggerAsyncUpdate();
    }
}

void PackInstaller::handleAsyncUpdate()
{
    std::vector<std::pair<juce::File, juce::Result>> reports;
    {
        const juce::ScopedLock scoped (lock);
        reports.swap (finished);
    }
    for (const auto& [zipFile, result] : reports)
        onFinished (zipFile, result);
}
