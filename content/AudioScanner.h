#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <set>
#include <utility>

class LibraryScanning;

// Indexes the audio files below a list of folders into the library's "Samples" (shorter than a
// minute) and "Tracks", on its thread "Audio Scanner". One scanner per scan; the manager replaces it.
//
// The scan waits until the library files are loaded, so neither overwrites the other. It walks and
// reads files without the library lock and hands its findings to the manager in small batches, so
// the lock is held for milliseconds at a time and the user interface never waits for a whole scan.
// Symbolic links are followed, but every folder is entered once per scan (by its device and inode),
// so link cycles end and a folder reachable along several paths is scanned once.
class AudioScanner : private juce::Thread
{
public:
    // Files handed over per merge under the lock.
    static constexpr int batchSize = 64;
    // How long a stop waits before it logs that the scan is late.
    static constexpr int stopWaitMs = 2000;

    // Any thread; the manager must outlive the scanner.
    // With shouldReplaceScannedNodes, the run first removes the scanned nodes (once the library files
    // are loaded, so that the load cannot bring them back).
    AudioScanner (LibraryScanning& owner, const juce::StringArray& foldersToScan,
                  bool shouldReplaceScannedNodes = false);
    // Stops the scan cooperatively and waits for it.
    ~AudioScanner() override;

    // Message thread.
    void start() { startThread(); }
    // Any thread but the scanner's: asks the run to end between two files and waits for it. The
    // nodes added so far stay.
    void stop();
    bool isRunning() const { return isThreadRunning(); }
    bool waitUntilFinished (int timeoutMs) const { return waitForThreadToExit (timeoutMs); }

    // Any thread. Calls the visitor with every file below the folder, following symbolic links and
    // entering each folder once (the set of entered folders is shared across calls through `visited`).
    // Ends early when shouldStop returns true.
    using FolderIdentities = std::set<std::pair<juce::uint64, juce::uint64>>; // device, inode
    static void walkFiles (const juce::File& folder, FolderIdentities& visited, const std::function<bool()>& shouldStop,
                           const std::function<void (const juce::File&)>& visitor);

private:
    void run() override;

    LibraryScanning& manager;
    const juce::StringArray folders;
    const bool replacesScannedNodes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioScanner)
};
