#pragma once

#include "content/API_Adaptor.h"
#include "frame/InternalPlugin.h"
#include "context/MySharedData.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

class SamplePlayer;

// A maintenance tool of the maker's developer accounts: loads every audio file of the folder
// "Sample Player" on the user's desktop (subfolders included) into a player, uploads it to the
// content store into the pack "Sample Player" and publishes a preset for it. Files whose path below
// that folder contains "loop" are published as Track-mode loops. Each outcome is shown as a toast.
//
// Who may run it: the logged-in account must be one of the developer identities of the settings
// (MySharedData::hasDeveloperRights; none by default). That is only the client's courtesy check,
// made on an editable local e-mail: the content service decides whether an account may upload.
//
// Threads. It runs once, on its own thread "SP Scanner", started by the constructor. The player
// belongs to the message thread, so every step that reads or changes it (loading a file, its mode,
// its preset trees and files) is posted there and waited for; uploads and waits run on the
// scanner's thread. Every wait is bounded and ends early when the thread is asked to stop, and a
// stop cuts the synchronous request in progress, so a stop is always cooperative and prompt. The
// player owns its uploader and stops it first thing in its destructor.
class ScannerPresetUploader : public juce::Thread, public juce::ChangeBroadcaster
{
public:
    static constexpr const char* scanFolderName = "Sample Player";
    static constexpr const char* uploadPackName = "Sample Player";
    static constexpr const char* filePatterns = "*.wav;*.mp3;*.aif;*.aiff";
    // A file still loading after this long counts as failed.
    static constexpr int loadPollMs = 50;
    static constexpr int maxLoadWaitMs = 60000;

    // Message thread. Starts the scan.
    explicit ScannerPresetUploader (SamplePlayer& player);
    // Message thread: stop().
    ~ScannerPresetUploader() override;

    // Any thread but the scanner's: asks the scan to stop, cuts its request in progress and waits
    // until the thread has ended.
    void stop();

    // Any thread: "Sample Player" on the user's desktop.
    static juce::File getScanFolder();

    // The uploader's own client (its account tree is the shared data's).
    API_Adaptor apiAdaptor;
    std::shared_ptr<MySharedData> sharedData;
    SamplePlayer& player;

private:
    // Made on the message thread (a weak reference's first use must not race another thread's).
    juce::WeakReference<InternalPlugin> playerReference;

    void run() override;
    void scanFile (const juce::File& file, const juce::File& folder);

    // Runs the function on the message thread and waits for it; false when the thread was asked to
    // stop first (the function may still run later: it holds only copies and shared state, and runs
    // only while the player exists).
    bool onMessageThread (std::function<void (SamplePlayer&)> function);
    // Waits while the player loads (a file or a session), polling every loadPollMs, at most
    // maxLoadWaitMs. False on the time-out or a stop request.
    bool waitWhileLoading();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScannerPresetUploader)
};
