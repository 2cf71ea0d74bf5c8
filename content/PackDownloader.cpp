#include "content/PackDownloader.h"

#include "base/ThreadChecks.h"
#include "content/LibraryManager.h"

#include <cstring>

namespace
{
// The store names a bank's audio "<preset>_sample.flac"; local file names carry blanks for "_".
juce::String presetOfSampleBank (const juce::String& fileName)
{
    for (const auto* suffix : { "_sample.flac", " sample.flac" })
        if (fileName.endsWith (suffix))
            return fileName.dropLastCharacters ((int) std::strlen (suffix));
    return {};
}
} // namespace

PackDownloader::PackDownloader (LibraryManager& owner)
    : juce::Thread ("Pack Downloader")
    , manager (owner)
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    client.setSynchronousAbortCheck ([this] { return threadShouldExit(); });
    client.addChangeListener (this);
}

PackDownloader::~PackDownloader()
{
    stop();
    client.removeChangeListener (this);
}

void PackDownloader::download (const juce::ValueTree& packToDownload)
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    JUCE_ASSERT_MESSAGE_THREAD
    stop();
    if (!packToDownload.isValid())
        return;

    {
        const juce::ScopedLock lock (manager.getLibraryLock());
        pack = packToDownload;
        packId = static_cast<int> (pack.getProperty ("id", -1));
    }
    startThread();
}

void PackDownloader::stop()
{
    signalThreadShouldExit();
    // The store request in progress is cut, and the abort check keeps a new one from starting, so
    // the run notices the request within a poll step; hence no time-out (and never a forced kill).
    client.cancelSynchronousRequests();
    waitForThreadToExit (-1);
}

bool PackDownloader::isDownloading (int id) const
{
    return isThreadRunning() && packId.load() == id;
}

bool PackDownloader::waitWhile (const std::function<bool()>& condition)
{
    while (condition())
    {
        if (threadShouldExit())
            return false;
        wait (pollIntervalMs);
    }
    return !threadShouldExit();
}

void PackDownloader::run()
{
    juce::String product;
    int id = -1;
    juce::ValueTree presets;
    {
        const juce::ScopedLock lock (manager.getLibraryLock());
        if (!pack.isValid())
            return;
        product = pack["plugin"].toString();
        id = static_cast<int> (pack.getProperty ("id", -1));
        presets = pack.getChildWithName ("presets").createCopy();
    }

    progress = 0.0f;
    const int numPresets = presets.getNumChildren();
    const auto inFlight = [this] { return client.getNumQueuedRequests() + client.getNumUnfinishedDownloads(); };

    for (int k = 0; k < numPresets; ++k)
    {
        progress = static_cast<float> (k) / static_cast<float> (numPresets);
        if (threadShouldExit())
        {
            client.clearRequests();
            return;
        }

        const auto presetName = presets.getChild (k)["name"].toString();
        const auto reply = client.getPreset (product, presetName, true);
        const auto record = reply.response.getChild (0);

        // A record of another pack (or none: the store does not know the preset) is skipped.
        if (record.hasProperty ("pack_id") && static_cast<int> (record["pack_id"]) == id && !threadShouldExit())
        {
            client.downloadPreset (presetName, product, record["pack"].toString());
            client.downloadClip (static_cast<int> (record.getProperty ("asset_id", -1)), {}, false);
        }

        if (!waitWhile ([&] { return inFlight() > maxInFlight; }))
        {
            client.clearRequests();
            return;
        }
    }

    if (!waitWhile ([this] { return client.isDownloading ({}) || client.getNumQueuedRequests() > maxInFlight; }))
        return;

    manager.sendChangeMessage();
}

void PackDownloader::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &client)
        return;

    const auto replies = client.getReplies();
    for (int i = replies.size(); --i >= 0;)
    {
        const auto& reply = replies.getReference (i);
        if (!reply.url.toString (false).startsWith ("file"))
            continue;

        // Handled once: the reply goes, so a later broadcast does not fetch the preset again (and
        // again, for as long as the reply would otherwise be kept).
        client.removeReply (reply);

        if (!juce::File::isAbsolutePath (reply.text))
            continue;
        if (const auto presetName = presetOfSampleBank (juce::File (reply.text).getFileName()); presetName.isNotEmpty())
            client.downloadPreset (presetName, "SFZ", "User");
    }
}
