#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <condition_variable>
#include <memory>
#include <mutex>

// The custom scanner of the shared known-plug-in list: JUCE's scanner asks it to probe one file at
// a time. In the standalone program it probes in a worker process (this same executable started
// with "--QmScanner:<pipe>", served by PluginScannerWorker), so that a plug-in that crashes or hangs
// while being probed cannot take the program down; in the plug-in builds, where there is no
// application object, it probes in this process.
//
// A worker lives across the files of one scan and is ended when the scan finishes, when it cannot
// be reached, when it dies or overruns the per-file time limit, or when the scan is stopped. A file
// whose probe fails is reported as failed, so the known list puts it on its blacklist.
//
// The link to the worker is private to the user: its pipes live in a folder only the user can open.
class CustomPluginScanner final : public juce::KnownPluginList::CustomScanner
{
public:
    enum class ProbeMode
    {
        automatic, // a worker process when an application object exists, else in process
        inProcess,
        worker
    };

    struct Options
    {
        ProbeMode mode = ProbeMode::automatic;
        // The executable started as the worker; it must call runPluginScannerWorker first thing.
        juce::File workerExecutable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
        // A worker that gives no answer for one file within this time is ended and the file fails.
        int probeTimeLimitMs = 30000;
    };

    // Any thread. No worker is started until the first probe.
    CustomPluginScanner();
    explicit CustomPluginScanner (Options options);
    // Any thread not probing: ends any worker.
    ~CustomPluginScanner() override;

    // Any thread (JUCE's scanning threads; probes are served one at a time). True when the probe
    // ended normally or the scan is being stopped; false when the worker could not be reached, died,
    // overran the time limit or sent a reply that is not a plug-in list.
    bool findPluginTypesFor (juce::AudioPluginFormat& format, juce::OwnedArray<juce::PluginDescription>& result,
                             const juce::String& fileOrIdentifier) override;

    // Any thread, at the end of a scan: ends the worker.
    void scanFinished() override;

    // Any thread. The identifier both sides of the worker link use on the command line.
    static juce::String workerIdentifier();

    // Any thread. Adds the descriptions of a worker's reply (UTF-8 XML text, root "LIST", one
    // PluginDescription element per type) to result; false, adding nothing, when the text is not
    // such a list.
    static bool readReply (const juce::MemoryBlock& reply, juce::OwnedArray<juce::PluginDescription>& result);

    class Superprocess;

private:
    bool probeInWorker (juce::AudioPluginFormat& format, juce::OwnedArray<juce::PluginDescription>& result,
                        const juce::String& fileOrIdentifier);
    void dropWorker();

    // Called by the worker link on its connection thread.
    void storeReply (const juce::MemoryBlock& reply);
    void recordLoss();

    const Options options;

    // One probe at a time; also guards the worker link.
    std::mutex probeMutex;
    std::unique_ptr<Superprocess> workerLink;

    // Hand-over of a reply (or of the loss of the worker) from the connection thread.
    std::mutex replyMutex;
    std::condition_variable replyArrived;
    juce::MemoryBlock reply;
    bool hasReply = false;
    bool isWorkerLost = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPluginScanner)
};
