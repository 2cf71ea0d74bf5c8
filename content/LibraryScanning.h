#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <unordered_map>

class AudioScanner;

// The audio scanning of the local library: the scanner that indexes the scan folders into "Samples"
// and "Tracks", single audio files added or analysed on request, and the scan windows that show it.
//
// It works on handles of the library's own trees under the library's lock, and a scan walks only
// after the library files were loaded (loadFinished), so a load can never wipe what a scan found.
class LibraryScanning
{
public:
    // The lock, the root (with its "Samples" and "Tracks"), the load event and the announcer (told of
    // single files added) are the library's and must outlive the scanning.
    LibraryScanning (juce::CriticalSection& libraryLock, juce::ValueTree libraryRoot, juce::WaitableEvent& loadFinished,
                     juce::ChangeBroadcaster& announcer);
    ~LibraryScanning();

    // Message thread. Records the folder in "directories" and scans the recorded folders that exist
    // plus the download folder.
    void startDefaultScan (const juce::File& defaultFolder, const juce::File& downloadsFolder);
    // Message thread, not under the library lock (it waits for a running scan to end, and the scan may
    // be waiting for the lock). Ends a running scan and scans the folders; the new scan first removes
    // the scanned nodes ("Sample" and "Track"; store clips keep their owned flags), once the library
    // files are loaded.
    void scanFolders (const juce::FileSearchPath& folders);
    // Any thread but the scanner's: asks a running scan to end and waits for it.
    void stopScan();

    // Any thread. Add or update the node of an audio file; invalid when the file does not exist (a
    // track also when it cannot be read). The node returned is the one in the tree.
    juce::ValueTree addSampleFile (const juce::File& file);
    juce::ValueTree addTrackFile (const juce::File& file);
    // Any thread. Fills the node's missing properties from the audio file at its "path".
    void analyseAudioFile (juce::ValueTree node);

    // Any thread.
    bool isScanning() const;
    // Any thread except the scanner's. True when no scan runs (any more) within the time.
    bool waitForScanToFinish (int timeoutMs) const;

    // Message thread: the scan windows showing this library, closed by closeScanWindows.
    void registerScanWindow (juce::Component* window);
    void closeScanWindows();

    // The audio format manager the scanner reads with (basic formats). Registered before any thread
    // starts and never changed, so it is read from any thread.
    const juce::AudioFormatManager& getAudioFormats() const noexcept { return audioFormats; }

private:
    friend class AudioScanner;

    // What a scan learns of one audio file, without holding the lock.
    struct AudioFileFacts
    {
        juce::File file;
        bool isReadable = false;
        double lengthSeconds = 0.0; // single-precision sample count over the rate, as stored
        bool isTrack = false;       // a minute or longer in whole seconds
    };
    AudioFileFacts probeAudioFile (const juce::File& file) const;
    // The scanner's index of the scanned nodes by "path", kept across its batches. Rebuilt when a
    // category's size differs from what the scanner left, i.e. when someone else changed it.
    struct ScanIndex
    {
        std::unordered_map<juce::String, juce::ValueTree> samples, tracks;
        int samplesCount = -1, tracksCount = -1;
    };
    // Under the lock: the scanner hands its findings over in batches.
    void applyScannedFiles (const juce::Array<AudioFileFacts>& batch, ScanIndex& index);
    static void applySampleFacts (juce::ValueTree& node, const AudioFileFacts& facts);
    static void applyTrackFacts (juce::ValueTree& node, const AudioFileFacts& facts);
    static void fillMissingFromFacts (juce::ValueTree& node, const AudioFileFacts& facts);

    void startScan (const juce::StringArray& folders, bool shouldReplaceScannedNodes = false);
    // Scanner thread, before its walk: removes the scanned nodes ("Sample" and "Track") under the lock.
    void removeScannedNodes();
    // Scanner thread: waits for the library files to be loaded; false when the time ran out.
    bool waitForLoad (int timeoutMs) const { return loadFinished.wait (timeoutMs); }

    juce::CriticalSection& libraryLock;
    juce::ValueTree libraryRoot, samples, tracks;
    juce::WaitableEvent& loadFinished;
    juce::ChangeBroadcaster& announcer;

    // createReaderFor is not const, but it only reads the registered formats.
    mutable juce::AudioFormatManager audioFormats;

    juce::Array<juce::Component::SafePointer<juce::Component>> scanWindows;

    // Replaced on every scan (message thread); read by isScanning under scannerLock.
    mutable juce::CriticalSection scannerLock;
    std::unique_ptr<AudioScanner> scanner;

    JUCE_DECLARE_NON_COPYABLE (LibraryScanning)
};
