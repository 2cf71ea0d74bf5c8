#pragma once

#include "content/API_Adaptor.h"
#include "frame/InternalPlugin.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

// The content maintenance tool of a processor, for the maker's developer accounts: refreshes presets
// from the store, downloads every preset of a pack, re-saves and re-uploads presets, and exports
// packs (preset files with their media) into installer folders on the desktop, zipped per pack.
//
// Each job runs once on the thread "QM Content RESCANNER" at low priority and ends. The processor's
// trees belong to the message thread, so every step that reads or changes them is posted there and
// waited for; network requests, file copies and waits run on the scanner's thread. Every wait is
// bounded and ends early when the thread is asked to stop, so a stop is always cooperative.
class InternalPlugin::Preset_Scanner : public juce::Thread
{
public:
    enum Job
    {
        refreshCurrentPreset = 0,
        refreshAllPresets = 1,
        downloadAllPackPresets = 2,
        exportCurrent = 3,
        exportAllPacks = 4
    };

    // Message thread. The owner owns the scanner and outlives it.
    explicit Preset_Scanner (InternalPlugin& owner);
    // Message thread: asks the job to stop and waits for it (every wait inside a job is bounded).
    ~Preset_Scanner() override;

    // Message thread: asks a running job to stop and waits up to the time; true when no job runs.
    bool stopJob (int timeoutMs);

    // Scanner thread: the job of `mode`.
    void run() override;

    // Scanner thread: the steps the jobs are made of.
    void loadAndWait (const juce::String& name);
    void saveAndUpload (bool upload);
    void exportPreset (const juce::String& name);
    void zipExports();

    // Any thread: exportRoot / the processor's name with blanks as "_".
    juce::File getProductFolder() const;

    InternalPlugin& processor;
    // The scanner's own client, for the pack listing.
    API_Adaptor apiAdaptor;
    juce::File exportRoot;
    std::atomic<int> mode{ refreshCurrentPreset };

    // The poll interval of loadAndWait, 100 ms, for every scanner of the process; tests shorten it.
    static std::atomic<int> pollIntervalMs;

    // Bounds of the waits, in polls.
    static constexpr int pollsForLoadToStart = 31;
    static constexpr int quietPollsForLoadToEnd = 25;
    static constexpr int maxPollsPerWait = 1200;
    static constexpr int idlePollMs = 30;
    static constexpr int maxIdleWaitMs = 60000;

private:
    // Runs the function on the message thread and waits for it; false when the thread was asked to
    // stop first (the function may still run later; it holds only copies and shared state, and runs
    // only while the processor exists).
    bool onMessageThread (std::function<void (InternalPlugin&)> function);
    bool isProcessorBusy();
    // Waits until the processor neither loads nor saves and its client has no request waiting,
    // polling every idlePollMs, at most maxIdleWaitMs.
    void waitForIdle();
    // Asks the store again for the current preset's record and its asset, and waits for the answers.
    void refreshStoreData();
    void toast (const juce::String& text);

    void refreshAll();
    void downloadPackPresets();
    void exportPacks();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Preset_Scanner)
};
