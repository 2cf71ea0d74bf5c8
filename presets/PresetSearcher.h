#pragma once

#include "frame/InternalPlugin.h"
#include "presets/PresetFiles.h"

#include <atomic>

// The processor's preset indexer, thread "Preset Searching". It runs one pass per start:
//
// - the index pass (started by startPresetSearch) walks the factory and the user preset folders of
//   the product, renames files to the display form of their names (never over another file), and
//   hands the names found, with the library's, to the processor (adoptLibraryPresets);
// - the merge pass (started once by its own 400 ms timer, and only for a top-level processor) fills
//   the library's entries of local presets from their files and removes broken, stray and duplicate
//   entries. The store assets those files carry go to the processor (its library of samples, and
//   the current preset's asset when it has none) from the timer, on the message thread: the pass
//   never writes the processor's preset trees or starts downloads from its own thread.
//
// Owned by its processor alone, which stops it (cooperatively, waiting for it) before anything the
// passes touch goes. Library entries are only changed under the library lock; the processor's name
// lists are built apart and swapped in under its list lock.
class InternalPlugin::PresetSearcher : public juce::Thread, private juce::Timer
{
public:
    enum Mode
    {
        idleMode = 0,
        indexMode = 1,
        mergeMode = 2,
        indexDoneMode = 3
    };

    // Message thread: the thread is not started; the timer runs every 400 ms.
    explicit PresetSearcher (InternalPlugin& owner);
    // Message thread: stops the timer and the thread (cooperatively, however long the pass takes).
    ~PresetSearcher() override;

    // Message thread. Starts an index pass unless a pass runs; false when one runs.
    bool startIndexPass();
    // Any thread: asks a running pass to stop and waits until it has.
    void stop();

    // Message thread: the passes run on the calling thread (tests, benchmarks).
    void runIndexPassNow();
    void runMergePassNow();
    // Message thread: what the timer does on one tick.
    void timerTick() { timerCallback(); }

    int getMode() const noexcept { return mode.load(); }
    bool isMergeDone() const noexcept { return mergeDone.load(); }

    static constexpr int timerIntervalMs = 400;

private:
    void run() override;
    void timerCallback() override;

    // Message thread, before a pass: what the pass needs of the processor and the shared data.
    bool preparePass();
    void indexPass();
    void mergePass();
    // False when asked to stop.
    bool folderStep (const juce::File& folder, juce::StringArray& names);
    void renameToDisplayName (const juce::File& file, const juce::String& displayName);
    void fillEntryFromFile (juce::ValueTree entry, const PresetFileIndex& files);
    // Message thread: hands the assets the merge pass found to the processor, oldest first. False
    // when some must wait (a load or save pass holds the processor's lock) for a later tick.
    bool handOverAssets (InternalPlugin& owner);
    bool cleanLibraryPresets();
    void deleteStrayPresetFile (const juce::String& path);

    juce::WeakReference<InternalPlugin> processor;
    std::shared_ptr<MySharedData> sharedData;
    std::atomic<int> mode{ idleMode };
    std::atomic<bool> mergeDone{ false };
    // Taken on the message thread before each pass, so the pass never calls the processor's
    // virtual functions while a subclass may be going away.
    juce::String product;
    LibraryManager* library = nullptr;
    // Found by the merge pass, waiting for the message thread.
    juce::CriticalSection assetsLock;
    juce::Array<juce::ValueTree> foundAssets; // guarded by assetsLock

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSearcher)
};
