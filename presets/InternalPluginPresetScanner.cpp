#include "presets/InternalPluginPresetScanner.h"

#include "content/DownloadLocations.h"
#include "content/LibraryManager.h"
#include "content/MediaUpload.h"
#include "presets/PresetFiles.h"
#include "base/SharedFolders.h"
#include "base/ToastMessage.h"
#include "base/ThreadChecks.h"

#include <memory>

namespace
{
constexpr int zipCompressionLevel = 9;
constexpr int zipBufferBytes = 16384;

// Copies through a temporary file in the target's folder, so a target exists only when complete.
bool copyWhole (const juce::File& source, const juce::File& target)
{
    if (!target.getParentDirectory().createDirectory())
        return false;
    juce::TemporaryFile temporary (target);
    return source.copyFileTo (temporary.getFile()) && temporary.overwriteTargetFileWithTemporary();
}

// The root a preset or medium file lies in (the user's or the factory's content root), so that its
// path relative to that root mirrors the installed layout; an empty file when it lies in neither.
juce::File contentRootOf (const juce::File& file)
{
    for (const auto& root : { userRootFolder(), commonRootFolder() })
        if (file.isAChildOf (root))
            return root;
    return {};
}

juce::String percentText (int k, int n)
{
    return juce::String ((double) k * 100.0 / (double) n, 1);
}
} // namespace

std::atomic<int> InternalPlugin::Preset_Scanner::pollIntervalMs{ 100 };

InternalPlugin::Preset_Scanner::Preset_Scanner (InternalPlugin& owner)
    : juce::Thread ("QM Content RESCANNER")
    , processor (owner)
    , exportRoot (juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("pack_installers"))
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    apiAdaptor.setUserData (owner.sharedData->getUserData());
    // A stop cuts the scanner's own synchronous requests (uploads among them) where they stand.
    apiAdaptor.setSynchronousAbortCheck ([this] { return threadShouldExit(); });
}

InternalPlugin::Preset_Scanner::~Preset_Scanner()
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    // Never JUCE's forced kill: every wait of a job is bounded and checks the stop flag, and the
    // requests it makes have their own time-outs.
    stopJob (-1);
}

bool InternalPlugin::Preset_Scanner::stopJob (int timeoutMs)
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    signalThreadShouldExit();
    apiAdaptor.cancelSynchronousRequests();
    notify();
    return waitForThreadToExit (timeoutMs);
}

juce::File InternalPlugin::Preset_Scanner::getProductFolder() const
{
    return exportRoot.getChildFile (processor.getName().replace (" ", "_"));
}

bool InternalPlugin::Preset_Scanner::onMessageThread (std::function<void (InternalPlugin&)> function)
{
    auto done = std::make_shared<juce::WaitableEvent>();
    juce::WeakReference<InternalPlugin> target (&processor);

    if (!juce::MessageManager::callAsync (
            [target, function = std::move (function), done]
            {
                if (auto* p = target.get())
                    function (*p);
                done->signal();
            }))
        return false;

    while (!done->wait (50))
        if (threadShouldExit())
            return false;
    return true;
}

bool InternalPlugin::Preset_Scanner::isProcessorBusy()
{
    return processor.isLoading() || processor.isSaving();
}

void InternalPlugin::Preset_Scanner::toast (const juce::String& text)
{
    showToastMessage (text);
}

void InternalPlugin::Preset_Scanner::waitForIdle()
{
    for (int waitedMs = 0; waitedMs < maxIdleWaitMs && !threadShouldExit(); waitedMs += idlePollMs)
    {
        if (!isProcessorBusy() && !processor.apiAdaptor->isBusy())
            return;
        wait (idlePollMs);
    }
}

// ---- Jobs --------------------------------------------------------------------------------------

void InternalPlugin::Preset_Scanner::run()
{
    switch (mode.load())
    {
        case refreshCurrentPreset:
            refreshStoreData();
            break;
        case refreshAllPresets:
            refreshAll();
            break;
        case downloadAllPackPresets:
            downloadPackPresets();
            break;
        case exportCurrent:
        {
            auto name = std::make_shared<juce::String>();
            if (onMessageThread ([name] (InternalPlugin& p) { *name = p.getPresetName(); }))
                exportPreset (*name);
            break;
        }
        case exportAllPacks:
            exportPacks();
            break;
        default:
            break;
    }
}

void InternalPlugin::Preset_Scanner::refreshStoreData()
{
    // The queued forms on the message thread: their answers come back through the processor's
    // client and are merged there, and the message thread never blocks on the network.
    if (!onMessageThread (
            [] (InternalPlugin& p)
            {
                p.requestPresetInfo (false);
                p.refreshAssetInfo (false);
            }))
        return;
    waitForIdle();
}

void InternalPlugin::Preset_Scanner::refreshAll()
{
    // A copy: the preset searcher may rebuild the list meanwhile.
    auto names = std::make_shared<juce::StringArray>();
    if (!onMessageThread ([names] (InternalPlugin& p) { *names = p.getPresetNames(); }))
        return;

    const int n = names->size();
    juce::String last;

    for (int k = 1; k <= n; ++k)
    {
        if (threadShouldExit())
            return;

        const auto name = (*names)[k - 1];
        toast ("REFRESH - " + name + " " + percentText (k, n));

        if (name.isNotEmpty() && name != last)
        {
            last = name;
            loadAndWait (name);
            refreshStoreData();
            saveAndUpload (true);
        }
    }
}

void InternalPlugin::Preset_Scanner::downloadPackPresets()
{
    auto pack = std::make_shared<juce::String>();
    if (!onMessageThread ([pack] (InternalPlugin& p) { *pack = p.getPresetMeta()["pack"].toString(); }))
        return;

    const auto reply = apiAdaptor.sendRequest (API_Adaptor::makeRequestUrl ("presets/get_pack/")
                                                   .withParameter ("product_name", processor.getName())
                                                   .withParameter ("pack_name", *pack),
                                               true);
    const auto presets = reply.response.getChildWithName ("presets");

    for (int i = 0; i < presets.getNumProperties() && !threadShouldExit(); ++i)
    {
        const auto name = presets[presets.getPropertyName (i)].toString();
        waitForIdle();
        loadAndWait (name);
        waitForIdle();
        refreshStoreData();
        waitForIdle();
    }
}

void InternalPlugin::Preset_Scanner::exportPacks()
{
    auto packs = std::make_shared<juce::StringArray>();
    if (!onMessageThread (
            [packs] (InternalPlugin& p)
            {
                for (const auto& child : p.getPacksTree())
                    packs->add (child["name"].toString());
            }))
        return;

    auto& library = processor.sharedData->getLibraryManager();

    for (const auto& pack : *packs)
    {
        if (pack == "User" || pack.isEmpty())
            continue;

        const auto names = library.getPresetNames (processor.getName(), pack);
        for (int k = 0; k < names.size(); ++k)
        {
            if (threadShouldExit())
                return;
            toast ("EXPORT - " + pack + " : " + names[k] + " " + percentText (k, names.size()) + "%");
            exportPreset (names[k]);
        }
    }

    zipExports();
}

// ---- Steps -------------------------------------------------------------------------------------

void InternalPlugin::Preset_Scanner::loadAndWait (const juce::String& name)
{
    if (!onMessageThread ([name] (InternalPlugin& p) { p.loadPresetByName (name, false); }))
        return;

    // The load may start later (after the fade) or never (no file and no store answer).
    bool hasStarted = false;
    for (int polls = 0; polls < pollsForLoadToStart && !threadShouldExit(); ++polls)
    {
        if ((hasStarted = isProcessorBusy()))
            break;
        wait (pollIntervalMs);
    }
    if (!hasStarted)
        return;

    for (int polls = 0; polls < maxPollsPerWait && isProcessorBusy() && !threadShouldExit(); ++polls)
        wait (pollIntervalMs);

    // Finished once nothing loads, saves or downloads for a while.
    int quiet = 0;
    for (int polls = 0; polls < maxPollsPerWait && quiet < quietPollsForLoadToEnd; ++polls)
    {
        if (!isProcessorBusy() && !processor.apiAdaptor->isDownloading ({}))
            ++quiet;
        else if (threadShouldExit())
            return;
        else
            quiet = 1;
        wait (pollIntervalMs);
    }
}

void InternalPlugin::Preset_Scanner::saveAndUpload (bool upload)
{
    struct Saved
    {
        juce::ValueTree meta;
        juce::File file;
    };
    auto saved = std::make_shared<Saved>();

    // The media go first, so that the saved preset names their store record. An upload the service
    // may take many seconds to accept waits here, on the scanner's thread, never on the message thread.
    if (upload)
    {
        // The account is read where the window changes it, with the media.
        auto media = std::make_shared<InternalPlugin::MediaToUpload>();
        auto accountId = std::make_shared<int> (-1);
        if (!onMessageThread (
                [media, accountId] (InternalPlugin& p)
                {
                    *media = p.getMediaToUpload();
                    *accountId = p.sharedData->getUserId();
                }))
            return;
        if (media->file != juce::File())
        {
            const auto outcome = MediaUpload::run (apiAdaptor, media->file, media->pack, *accountId);
            if (threadShouldExit())
                return;
            if (!outcome.wasTaken())
                toast ("The media of this preset could not be uploaded (" + outcome.problem + ")");
            else if (!onMessageThread ([media, clip = outcome.clip] (InternalPlugin& p)
                                       { p.takeUploadedMedia (*media, clip); }))
                return;
        }
    }
    if (threadShouldExit())
        return;

    if (!onMessageThread (
            [saved] (InternalPlugin& p)
            {
                p.savePresetFile();
                saved->meta = p.getPresetMeta().createCopy();
                saved->file = findPresetFileByName (&p, p.getPresetName());
            }))
        return;

    // The service decides whether this account may publish into the pack.
    if (upload && saved->file.existsAsFile())
        processor.apiAdaptor->uploadPreset (saved->meta, saved->file, true);
}

void InternalPlugin::Preset_Scanner::exportPreset (const juce::String& name)
{
    struct Found
    {
        juce::File file;
        juce::String entryPack;
        juce::String link;
        int assetId = -1;
    };
    auto found = std::make_shared<Found>();

    if (!onMessageThread (
            [name, found] (InternalPlugin& p)
            {
                auto entry = p.getPresetEntry (name);
                const auto asset = entry.getOrCreateChildWithName ("asset", nullptr);
                found->file = findPresetFile (p.getName(), name);
                found->entryPack = entry.getProperty ("pack", "User").toString();
                found->link = asset["download_link"].toString();
                found->assetId = asset.getProperty ("id", -1);
            }))
        return;

    const auto& file = found->file;
    const auto root = contentRootOf (file);
    const auto folder = file.getParentDirectory().getFileName();

    // Factory files are mirrored from the factory root like user files from theirs, so every target
    // lies inside the product folder; a file in neither root is not exported.
    if (!file.existsAsFile() || root == juce::File() || folder.isEmpty() || folder == "User" ||
        folder == processor.getName())
        return;

    const auto packFolder = getProductFolder().getChildFile (folder);
    const auto target = packFolder.getChildFile (file.getRelativePathFrom (root));
    if (!target.isAChildOf (packFolder) || target.existsAsFile())
        return;

    if (found->entryPack.isEmpty() || found->entryPack != folder)
    {
        loadAndWait (name);
        auto pack = std::make_shared<juce::String>();
        if (!onMessageThread ([pack] (InternalPlugin& p)
                              { *pack = p.getPresetMeta().getProperty ("pack", "User").toString(); }))
            return;

        if (pack->isEmpty() || *pack != folder)
        {
            // The preset file then records the pack folder it lies in.
            if (!onMessageThread (
                    [folder] (InternalPlugin& p)
                    {
                        const juce::ScopedLock tl (p.treeLock);
                        p.metaTree.setProperty ("pack", folder, nullptr);
                    }))
                return;
            saveAndUpload (false);
        }
    }

    copyWhole (file, target);

    // The preset's medium, mirrored the same way.
    const auto link = API_Adaptor::linkFromReply (found->link);
    if (link.toString (false).isEmpty())
        return;

    auto local = juce::File (urlToLocalFile (link));
    if (local == juce::File())
        return;
    if (!local.existsAsFile())
        processor.apiAdaptor->downloadClip (found->assetId, {}, true);

    if (const auto mediaRoot = contentRootOf (local); local.existsAsFile() && mediaRoot != juce::File())
        if (const auto mediaTarget = packFolder.getChildFile (local.getRelativePathFrom (mediaRoot));
            mediaTarget.isAChildOf (packFolder) && !mediaTarget.existsAsFile())
            copyWhole (local, mediaTarget);
}

void InternalPlugin::Preset_Scanner::zipExports()
{
    const auto productFolder = getProductFolder();
    if (!productFolder.createDirectory())
        return;

    for (const auto& packFolder : productFolder.findChildFiles (juce::File::findDirectories, false))
    {
        juce::ZipFile::Builder builder;
        for (const auto& file : packFolder.findChildFiles (juce::File::findFiles, true))
            builder.addFile (file, zipCompressionLevel, file.getRelativePathFrom (packFolder).replace ("\\", "/"));

        const auto archive = productFolder.getChildFile (packFolder.getFileName() + ".zip");
        juce::TemporaryFile temporary (archive);
        bool isWritten = false;
        {
            juce::FileOutputStream out (temporary.getFile(), zipBufferBytes);
            isWritten = out.openedOk() && builder.writeToStream (out, nullptr);
            out.flush();
            isWritten = isWritten && out.getStatus().wasOk();
        }
        if (isWritten)
            temporary.overwriteTargetFileWithTemporary();
    }
}
