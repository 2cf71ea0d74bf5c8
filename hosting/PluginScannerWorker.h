#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <mutex>

// The worker side of plug-in scanning: a process started by CustomPluginScanner with the command
// line "--QmScanner:<pipe>" that probes one plug-in file per request and answers with the types it
// found. A request is two null-terminated UTF-8 strings, the format name ("VST3") and the file or
// identifier; the answer is the XML text of an element "LIST" holding one PluginDescription element
// per type, in the order the format reported them (empty when nothing was found or the format is
// not available here: VST2 cannot be hosted, so a "VST" request finds nothing).
class PluginScannerWorker final : public juce::ChildProcessWorker
{
public:
    // Message thread.
    PluginScannerWorker();
    ~PluginScannerWorker() override;

    // Connection thread. Serves one request at a time; the probe itself runs on the message thread,
    // where plug-ins expect to be loaded. Empty messages are ignored.
    void handleMessageFromCoordinator (const juce::MemoryBlock& message) override;

    // Message or connection thread: the coordinator is gone, so the worker's message loop ends.
    void handleConnectionLost() override;

    // Any thread. The answer for a probe's results, as sent to the coordinator.
    static juce::MemoryBlock makeReply (const juce::OwnedArray<juce::PluginDescription>& found);

private:
    std::mutex requestMutex;
    // Shared with probes posted to the message thread, which may outlive a request that gave up.
    std::shared_ptr<juce::AudioPluginFormatManager> formats;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginScannerWorker)
};

// Message thread, first thing at program start, with the program's command line. True when this
// process was started as a scan worker: the worker is then connected and kept until
// endPluginScannerWorker, and the program must only run its message loop (it is stopped when the
// coordinator goes). False when the command line is not a worker's: the program starts normally.
bool runPluginScannerWorker (const juce::String& commandLine);

// Message thread, after the message loop of a worker process has ended: disconnects and deletes the
// worker before JUCE shuts down.
void endPluginScannerWorker();
