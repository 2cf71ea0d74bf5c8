#pragma once

#include "content/API_Adaptor.h"

#include <atomic>
#include <functional>

class LibraryManager;

// Downloads every preset of a store pack, with its audio, on its thread "Pack Downloader"; one per
// library manager, with a content-service client of its own.
//
// The run works from the pack's preset list as it is at the start: for each preset it asks the store
// for the preset's record (synchronously), and when the record belongs to the pack it starts the
// preset's download and fetches its clip. It keeps at most ten requests and downloads in flight, and
// at the end waits for its downloads to finish before telling the manager.
//
// Stopping is cooperative and prompt: a stop request cuts the store request in progress, so the
// owner's wait ends within a few milliseconds and the thread is never forced down.
//
// When the client finishes a file named "<preset>_sample.flac", the preset of that name in the "SFZ"
// product's "User" pack is fetched as well (once per finished file).
class PackDownloader : private juce::Thread, public juce::ChangeListener
{
public:
    static constexpr int maxInFlight = 10;
    static constexpr int pollIntervalMs = 100;

    // Message thread; the manager must outlive the downloader.
    explicit PackDownloader (LibraryManager& owner);
    // Stops the run and waits for it.
    ~PackDownloader() override;

    // Message thread. Stops a running download, then downloads the presets of the pack (a "pack" node
    // of the library, read under the library lock). An invalid pack only stops.
    void download (const juce::ValueTree& pack);

    // Any thread but the downloader's. Asks the run to end and waits for it (briefly: see above).
    void stop();

    // Any thread. True while the run goes on for the pack with this id.
    bool isDownloading (int packId) const;
    // Any thread. k / n after k of n presets were handled; keeps its last value after the run.
    float getProgress() const noexcept { return progress.load(); }

    // The downloader's own client (message thread for its broadcasts).
    API_Adaptor& getClient() noexcept { return client; }

    // Message thread: finished downloads of the client.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    void run() override;
    // Sleeps in poll steps while the condition holds; false when asked to exit meanwhile.
    bool waitWhile (const std::function<bool()>& condition);

    LibraryManager& manager;
    API_Adaptor client;
    juce::ValueTree pack; // set only while the thread is stopped
    std::atomic<int> packId{ -1 };
    std::atomic<float> progress{ 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PackDownloader)
};
