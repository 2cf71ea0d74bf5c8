/*
 * Runs a background thread that walks a folder on the desktop and, for each matching audio file,
 * loads it into the player, uploads the audio, saves a preset tied to the returned clip id,
 * uploads that preset and adds it to the player's presets. The thread starts in the constructor
 * and works through the files one at a time. Changes to the player are posted to the message
 * thread through onMessageThread, while the uploads block the scan thread itself. A file that
 * fails is skipped and the scan goes on; a stop request ends it at the next check.
 */
#include "engine/ScannerPresetUploader.h"

#include "engine/SamplePlayer.h"
#include "presets/PresetFiles.h"
#include "base/ToastMessage.h"

ScannerPresetUploader::ScannerPresetUploader (SamplePlayer& p)
    : juce::Thread ("SP Scanner")
    , sharedData (MySharedData::getInstance())
    , player (p)
    , playerReference (&p)
{
    apiAdaptor.setUserData (sharedData->getUserData());
    apiAdaptor.setSynchronousAbortCheck ([this] { return threadShouldExit(); });
    // Started last, because run() uses the user data and abort check set above.
    startThread();
}

ScannerPresetUploader::~ScannerPresetUploader()
{
    stop();
}

// The flag must be set first, so that a wait or request ended by the next two calls finds it set.
// The final wait has no time limit, yet can be made from the message thread, since onMessageThread
// polls the flag instead of blocking on its callback.
void ScannerPresetUploader::stop()
{
    // Never JUCE's forced kill: every wait of the scan is bounded and checks the stop flag, and the
    // request in progress is cut here.
    signalThreadShouldExit();
    apiAdaptor.cancelSynchronousRequests();
    notify();
    waitForThreadToExit (-1);
}

juce::File ScannerPresetUploader::getScanFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile (scanFolderName);
}

// Returns true once the callback has been handled, false if it could not be posted or the thread
// is stopping. A posted callback may still run after a false return, so callers pass results in
// shared pointers, not references to locals.
bool ScannerPresetUploader::onMessageThread (std::function<void (SamplePlayer&)> function)
{
    auto done = std::make_shared<juce::WaitableEvent>();
    auto target = playerReference;

    if (!juce::MessageManager::callAsync (
            [target, function = std::move (function), done]
            {
                // With no player left the function is skipped but the event is still signalled, so
                // callers get true and must give their results safe defaults.
                if (auto* plugin = target.get())
                    function (*static_cast<SamplePlayer*> (plugin));
                done->signal();
            }))
        return false;

    while (!done->wait (loadPollMs))
        if (threadShouldExit())
            return false;
    return !threadShouldExit();
}

// False means either a stop or a timeout; callers tell them apart with threadShouldExit().
bool ScannerPresetUploader::waitWhileLoading()
{
    for (int waitedMs = 0; waitedMs < maxLoadWaitMs; waitedMs += loadPollMs)
    {
        if (threadShouldExit())
            return false;
        if (!player.isLoading() && !player.isSessionLoadOutstanding())
            return true;
        wait (loadPollMs);
    }
    return false;
}

void ScannerPresetUploader::run()
{
    auto isDeveloper = std::make_shared<bool> (false);
    if (!onMessageThread ([shared = sharedData, isDeveloper] (SamplePlayer&)
                          { *isDeveloper = shared->hasDeveloperRights(); }))
        return;

    if (!*isDeveloper)
    {
        showToastMessage ("Not Logged in");
        sendChangeMessage();
        return;
    }

    const auto folder = getScanFolder();
    if (!folder.isDirectory())
    {
        showToastMessage ("NO SCAN DIR");
        sendChangeMessage();
        return;
    }

    auto files = folder.findChildFiles (juce::File::findFiles, true, filePatterns);
    // Sorting makes the processing order repeatable, as the directory search promises none.
    files.sort();

    for (const auto& file : files)
    {
        if (threadShouldExit())
            return;
        scanFile (file, folder);
    }

    // Listeners are also notified on the two refusals above, but not when the scan is stopped
    // early.
    sendChangeMessage();
}

void ScannerPresetUploader::scanFile (const juce::File& file, const juce::File& folder)
{
    if (!onMessageThread ([file] (SamplePlayer& p) { p.loadMediaFile (file); }))
        return;

    // Read on the message thread, after the clip's own change message has been handled. A file that
    // could not be read leaves the previous file's audio in the clip: that is a failure too.
    auto hasLoaded = std::make_shared<bool> (false);
    // On a timeout the second call is skipped and hasLoaded stays false, so the file is reported
    // as failed below.
    if (waitWhileLoading() &&
        !onMessageThread ([hasLoaded] (SamplePlayer& p)
                          { *hasLoaded = p.clip.getNumSamples() > 0 && p.clip.getLastError().isEmpty(); }))
        return;

    if (!*hasLoaded)
    {
        if (threadShouldExit())
            return;
        showToastMessage ("FAILED to load");
        return;
    }

    // Only the path below the scan folder counts: the folders above it are not the maker's naming.
    const bool isLoop = file.getRelativePathFrom (folder).contains ("loop");
    if (isLoop)
        showToastMessage ("LOOP FOUND ");
    // The account is read where the window changes it.
    auto accountId = std::make_shared<int> (-1);
    if (!onMessageThread (
            [isLoop, accountId] (SamplePlayer& p)
            {
                p.setTrackMode (isLoop);
                *accountId = p.sharedData->getUserId();
            }))
        return;

    const auto title = file.getFileNameWithoutExtension();
    showToastMessage ("Uploading " + title);

    const auto reply = apiAdaptor.uploadAudio (file, uploadPackName, true, *accountId);
    // The clip record's id, at the top of the reply or in its "clip" record.
    auto clipId = reply.getProperty ("id");
    if (clipId.isVoid())
        clipId = reply.getChildWithName ("clip").getProperty ("id");

    if (clipId.isVoid())
    {
        if (!threadShouldExit())
            showToastMessage ("FAILED " + file.getFileName());
        return;
    }

    struct Published
    {
        juce::ValueTree meta;
        juce::File file;
    };
    auto published = std::make_shared<Published>();
    // Characters illegal in file names are dropped, so "A#1" becomes "A1". The same name is used
    // to save, find and reload the preset.
    const auto presetName = juce::File::createLegalFileName (title);

    if (!onMessageThread (
            [presetName, clipId, published] (SamplePlayer& p)
            {
                {
                    // Held only for the property writes and released before the preset is loaded
                    // and saved.
                    const juce::ScopedLock lock (p.treeLock);
                    p.metaTree.setProperty ("name", presetName, nullptr)
                        .setProperty ("preset_name", presetName, nullptr)
                        .setProperty ("id", clipId, nullptr)
                        .setProperty ("tags", "clean", nullptr)
                        .setProperty ("preset_group", "default", nullptr)
                        .setProperty ("product_name", p.getName(), nullptr)
                        .setProperty ("product_version", juce::String (p.getVersion(), 2), nullptr);
                }
                p.loadPresetFromReply (p.getPresetMeta(), true);
                // A failed save leaves published->file empty, which ends this file's work at the
                // check after the callback.
                if (!p.savePresetFile())
                    return;
                published->meta = p.getPresetMeta();
                published->file = findPresetFile (p.getName(), presetName);
            }))
        return;

    if (!published->file.existsAsFile())
        return;

    apiAdaptor.uploadPreset (published->meta, published->file, true);
    if (threadShouldExit())
        return;

    if (!onMessageThread (
            [presetName, file = published->file] (SamplePlayer& p)
            {
                p.addPresetFromFile (file);
                p.startPresetSearch();
                p.loadPresetByName (presetName, false);
            }))
        return;

    // The next file must not be loaded under the session load just asked for.
    waitWhileLoading();
}
