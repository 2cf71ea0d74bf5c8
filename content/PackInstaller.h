#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

// Installs downloaded pack archives (see ZipInstaller::installPack) on its own thread "Pack
// Installer", one after the other, so that a large pack never holds the message thread up.
//
// Each finished install is reported on the message thread through the callback, with the archive and
// the result. Stopping is cooperative: the destructor asks the install in progress to end (it then
// changes nothing) and waits for it; the thread is never forced down, and no report is made after
// the destructor began.
class PackInstaller : private juce::Thread, private juce::AsyncUpdater
{
public:
    using Finished = std::function<void (const juce::File& zipFile, const juce::Result& result)>;

    // Message thread. Archives install into the content root.
    PackInstaller (const juce::File& contentRoot, Finished onFinished);
    // Message thread.
    ~PackInstaller() override;

    // Message thread. Queues the archive; the same archive queued twice is installed once.
    void install (const juce::File& zipFile);

    // Any thread. True while an archive waits or is being installed (its report may still be on its
    // way to the message thread).
    bool isBusy() const;
    // Any thread. True while this archive waits or is being installed.
    bool isHandling (const juce::File& zipFile) const;

private:
    void run() override;
    void handleAsyncUpdate() override;

    const juce::File root;
    const Finished onFinished;

    juce::CriticalSection lock; // guards the two lists and current
    std::deque<juce::File> waiting;
    juce::File current;
    std::vector<std::pair<juce::File, juce::Result>> finished;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PackInstaller)
};
