#pragma once

#include "content/API_Adaptor.h"
#include "content/LibraryMenus.h"
#include "content/LibraryScanning.h"
#include "content/LibraryTrees.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>

class LibraryReader;
class PackDownloader;
class PackInstaller;

// The local content library: value trees of everything known about the user's samples, tracks,
// presets and packs, found on disk or learnt from the content store.
//
// Owners. There is one manager per process, owned by the process-wide shared data; everything else
// reaches it there. A manager that is created while another is alive still loads the library, but it
// neither runs the start-up scan nor writes the library files, so two managers can never write their
// different views over each other's files (writesLibraryFiles tells which one writes).
//
// Threads. The library lock (re-entrant) guards every category tree. The reader and the scanner hold
// it only for short merges of work they did without it, so every lookup here takes it and still
// returns promptly; the menus only try it and never wait. The scan starts walking only after the
// reader has finished, so a load can never wipe what a scan found, nor a scan race a load.
//
// Packs. The pack downloader (its own thread and client) fetches whole store packs; installPack
// fetches pack archives, which the pack installer (its own thread) checks and unpacks into the pack's
// own folder below the user content root (see ZipInstaller).
//
// Files. The category files are written at destruction, each to a temporary name that is renamed
// over the old file; a category whose file could not be loaded and not be kept aside is not written,
// and neither is any category when the load never completed (see LibraryReader).
//
// Parts. The trees and their lookups are the LibraryTrees it is built on; the samples and tracks
// menus are a LibraryMenus and the audio scanning a LibraryScanning, both working on the same trees
// under the same lock. This class keeps the library files, the store entries and the packs.
class LibraryManager : public juce::ChangeBroadcaster,
                       public juce::ChangeListener,
                       public juce::ValueTree::Listener,
                       public juce::ComponentListener,
                       public LibraryTrees
{
public:
    // Where the library lives. The standard locations are the shared folders; tests give their own.
    struct Locations
    {
        juce::File userRoot;    // the user content root
        juce::File factoryRoot; // the factory content root

        static Locations standard();

        juce::File libraryFolder() const { return userRoot.getChildFile ("Library"); }
        juce::File userPresetsFolder() const { return userRoot.getChildFile ("Presets"); }
        juce::File factoryPresetsFolder() const { return factoryRoot.getChildFile ("Presets"); }
        juce::File samplesFolder() const { return userRoot.getChildFile ("Samples"); }
        juce::File sampleDownloadsFolder() const { return samplesFolder().getChildFile ("Downloads"); }
        juce::File userDownloadsFolder() const { return userRoot.getChildFile ("Downloads"); }
    };

    // The store requests the library queues. The standard implementation queues them on the library's
    // own client; tests record them instead.
    class StoreRequests
    {
    public:
        virtual ~StoreRequests() = default;
        virtual void getAudioInfo (int clipId) = 0;                        // "clip/get_audio_info/"
        virtual void getPackInfo (int packId) = 0;                         // "clip/get_pack_info/"
        virtual void getPackInfoByName (const juce::String& packName) = 0; // "clip/get_pack_info/"
        virtual void getPack (int packId) = 0;                             // "presets/get_pack/"
        virtual void getPackByName (const juce::String& product,
                                    const juce::String& packName) = 0; // "presets/get_pack/"
    };

    // The category names, in the order they are read and written.
    static const juce::StringArray& categoryNames();
    static constexpr const char* settingsFileName = "Settings";

    // Message thread. Creates the folders, starts the reader, reads the scan folders and (for the one
    // writing manager) starts the start-up scan. Null store requests select the standard ones.
    explicit LibraryManager (Locations locations = Locations::standard(), std::unique_ptr<StoreRequests> store = {});

    // Message thread, not under the library lock. Stops the scanner and the reader (cooperatively,
    // waiting for them), closes the scan windows and writes the library files.
    ~LibraryManager() override;

    //------------------------------------------------------------------------------------------------
    // Local lookups (any thread; they take the library lock unless said otherwise)

    // getSample, findItemForFile, getProductTree and findPack: see LibraryTrees.

    // Any thread, no lock (they read folders, not trees). Factory folder first, then the user's;
    // each name once; natural order ignoring case.
    juce::StringArray getPackFolderNames (const juce::String& productName) const;
    juce::StringArray getPresetNames (const juce::String& productName, const juce::String& packName) const;

    // Message thread. Never wait for the lock: when it is busy, the menu shows the samples (tracks) as
    // they were at the last build that got the lock. Sample ids are 100000 + index, track ids 1 + index.
    juce::PopupMenu getSamplesMenu (juce::ValueTree* shown = nullptr) { return menus.getSamplesMenu (shown); }
    juce::PopupMenu getTracksMenu (juce::ValueTree* shown = nullptr) { return menus.getTracksMenu (shown); }
    static constexpr int firstSampleMenuId = LibraryMenus::firstSampleMenuId;
    static constexpr int samplesIconNumber = LibraryMenus::samplesIconNumber;
    static constexpr int tracksIconNumber = LibraryMenus::tracksIconNumber;
    // Message thread. The submenu images by icon number; unset gives submenus without image.
    // TODO(issue 13): point it at the look and feel's numbered icons once the style sheet has them.
    std::function<std::unique_ptr<juce::Drawable> (int iconNumber)> menuIconSource;

    //------------------------------------------------------------------------------------------------
    // Audio scanning

    // Message thread. Records the folder in "directories" and scans the recorded folders that exist
    // plus the user download folder.
    void startDefaultScan (const juce::File& defaultFolder);
    // Message thread, not under the library lock (it waits for a running scan to end, and the scan may
    // be waiting for the lock). Stores the folders as the user's scan folders, ends a running scan and
    // scans the folders; the new scan first removes the scanned nodes ("Sample" and "Track"; store
    // clips keep their owned flags), once the library files are loaded.
    void scanFolders (const juce::FileSearchPath& folders);
    // Any thread. Add or update the node of an audio file; invalid when the file does not exist (a
    // track also when it cannot be read). The node returned is the one in the tree.
    juce::ValueTree addSampleFile (const juce::File& file) { return scanning.addSampleFile (file); }
    juce::ValueTree addTrackFile (const juce::File& file) { return scanning.addTrackFile (file); }
    // Any thread. Fills the node's missing properties from the audio file at its "path".
    void analyseAudioFile (juce::ValueTree node) { scanning.analyseAudioFile (node); }

    // Any thread.
    bool isScanning() const { return scanning.isScanning(); }
    // Any thread except the scanner's. True when no scan runs (any more) within the time.
    bool waitForScanToFinish (int timeoutMs) const { return scanning.waitForScanToFinish (timeoutMs); }

    //------------------------------------------------------------------------------------------------
    // Library files

    // Any thread. True once the reader has loaded the library files.
    bool isLoaded() const noexcept { return loaded.load(); }
    // Any thread except the reader's. True when loaded within the time.
    bool waitUntilLoaded (int timeoutMs) const;
    // Any thread. Whether this manager writes the library files at destruction (see the class comment).
    bool writesLibraryFiles() const noexcept { return isWritingManager; }

    // Message thread. Turns a settings tree into searchPath, and back.
    void readScanFolders (juce::ValueTree settings);
    void writeScanFolders (juce::ValueTree settings) const;

    //------------------------------------------------------------------------------------------------
    // Store entries (any thread; they take the library lock)

    juce::ValueTree getSampleById (int clipId);
    bool isSampleOwned (int clipId);
    void addOrUpdateSample (const juce::ValueTree& storeItem);
    juce::ValueTree getAudioPackById (int packId);
    juce::ValueTree getAudioPack (const juce::String& packName);
    juce::ValueTree getPack (const juce::String& productName, const juce::String& packName);
    juce::ValueTree getPackById (const juce::String& productName, int packId);
    void addClipPackInfo (const juce::ValueTree& record);
    void addServerPack (const juce::String& productName, const juce::ValueTree& record);

    // Message thread. Merges the pack and purchase replies of the library's client.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    //------------------------------------------------------------------------------------------------
    // Pack downloads and installs

    // Message thread. Stops a running pack download; then, for a product, looks the pack up by id,
    // asks the store for its current preset list and downloads every preset of the pack.
    void downloadPack (const juce::String& productName, int packId);
    // Message thread. Stops a running pack download (promptly; it is never forced down).
    void cancelPackDownload();
    // Any thread.
    bool isDownloadingPack (int packId) const;
    float getDownloadProgress() const;
    // Message thread. Downloads a pack archive from a web address into the download folder; when it
    // arrives it is installed off the message thread into its pack folder (see ZipInstaller) and
    // deleted, with the notice "New Presets Installed" or "Install Failed" and a change message. Only
    // archives asked for here are installed. A refusal (an address that is not https, or whose file
    // would leave the download folder) says why.
    juce::Result installPack (const juce::URL& address);
    // Any thread. True while an archive asked for by installPack is being installed.
    bool isInstallingPack() const;
    PackDownloader& getPackDownloader() noexcept { return *packDownloader; }

    //------------------------------------------------------------------------------------------------
    const Locations& getLocations() const noexcept { return locations; }
    // The folders of the scan window.
    juce::FileSearchPath searchPath; // message thread

    // The library's content-service client.
    API_Adaptor apiAdaptor;

    // Message thread: the scan windows showing this manager, closed at destruction.
    void registerScanWindow (juce::Component* window) { scanning.registerScanWindow (window); }

    // The audio format manager the scanner reads with (basic formats). Any thread.
    const juce::AudioFormatManager& getAudioFormats() const noexcept { return scanning.getAudioFormats(); }

private:
    friend class LibraryReader;

    juce::ValueTree packListFor (const juce::String& productName);
    juce::ValueTree findOrCreateNamedPack (juce::ValueTree list, const juce::String& packName, bool& shouldAsk);
    void mergePackRecord (juce::ValueTree list, const juce::ValueTree& record);

    // Message thread: a finished download of the library's client, and its install.
    void installFinishedPack (const API_Adaptor::Response& reply);
    void packInstalled (const juce::File& zipFile, const juce::Result& result);
    void readSettingsFile();
    void writeLibraryFiles();

    // Called by the reader with the trees it read (invalid: keep the category as it is).
    void finishLoad (const std::array<juce::ValueTree, 5>& trees, const std::array<bool, 5>& writable);

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { sendChangeMessage(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { sendChangeMessage(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { sendChangeMessage(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { sendChangeMessage(); }
    void valueTreeParentChanged (juce::ValueTree&) override { sendChangeMessage(); }
    void valueTreeRedirected (juce::ValueTree&) override { sendChangeMessage(); }

    const Locations locations;
    std::unique_ptr<StoreRequests> storeRequests;
    bool isWritingManager = false;

    std::atomic<bool> loaded{ false };
    // Set when the reader ends, loaded or stopped; the scanner waits for it before walking.
    juce::WaitableEvent readerFinished{ true };
    std::array<std::atomic<bool>, 5> categoryIsWritable{};

    LibraryMenus menus{ libraryLock, samples, tracks, menuIconSource };
    LibraryScanning scanning{ libraryLock, libraryRoot, readerFinished, *this };

    // Message thread: the local files of the archives installPack asked for.
    juce::StringArray pendingInstalls;
    // Message thread: the newest clip-purchase reply taken. A reply stays in the client for seconds
    // and comes past again with every change message; taken once, a purchase of a clip the library
    // does not know asks the store about it once, not at every message.
    int lastPurchaseReplyId = 0;

    std::unique_ptr<PackDownloader> packDownloader;
    std::unique_ptr<PackInstaller> packInstaller;
    std::unique_ptr<LibraryReader> reader;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LibraryManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryManager)
};
