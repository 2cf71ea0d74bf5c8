#include "content/AudioScanner.h"

#include "content/LibraryScanning.h"

#if !JUCE_WINDOWS
    #include <sys/stat.h>
#endif

namespace
{
// The folder's identity after following links: the same folder reached along two paths (or through
// a link back to an ancestor) gives the same identity. False when the folder cannot be examined.
bool folderIdentity (const juce::File& folder, std::pair<juce::uint64, juce::uint64>& identity)
{
#if JUCE_WINDOWS
    // Junctions resolve through getLinkedTarget; paths compare without letter case.
    if (!folder.isDirectory())
        return false;
    const auto resolved = folder.getLinkedTarget().getFullPathName().toLowerCase();
    identity = { static_cast<juce::uint64> (resolved.hashCode64()), static_cast<juce::uint64> (resolved.length()) };
    return true;
#else
    struct stat info;
    if (::stat (folder.getFullPathName().toRawUTF8(), &info) != 0 || !S_ISDIR (info.st_mode))
        return false;
    identity = { static_cast<juce::uint64> (info.st_dev), static_cast<juce::uint64> (info.st_ino) };
    return true;
#endif
}

bool isPreviewFile (const juce::File& file)
{
    return file.getFileNameWithoutExtension().endsWith ("_p");
}
} // namespace

AudioScanner::AudioScanner (LibraryScanning& owner, const juce::StringArray& foldersToScan,
                            bool shouldReplaceScannedNodes)
    : juce::Thread ("Audio Scanner")
    , manager (owner)
    , folders (foldersToScan)
    , replacesScannedNodes (shouldReplaceScannedNodes)
{
}

AudioScanner::~AudioScanner()
{
    stop();
}

void AudioScanner::stop()
{
    signalThreadShouldExit();
    // The run checks between files and opens only regular files, so it leaves within one file. It is
    // never killed (that could leave the library lock held); a late one is logged and waited for.
    if (!waitForThreadToExit (stopWaitMs))
    {
        juce::Logger::writeToLog ("The audio scanner did not stop within " + juce::String (stopWaitMs) +
                                  " ms; waiting for its file read to return.");
        waitForThreadToExit (-1);
    }
}

void AudioScanner::walkFiles (const juce::File& folder, FolderIdentities& visited,
                              const std::function<bool()>& shouldStop,
                              const std::function<void (const juce::File&)>& visitor)
{
    // An explicit stack: deep trees cannot overflow the thread's stack.
    juce::Array<juce::File> pending{ folder };

    while (!pending.isEmpty())
    {
        if (shouldStop())
            return;

        const auto current = pending.removeAndReturn (pending.size() - 1);
        std::pair<juce::uint64, juce::uint64> identity;
        if (!folderIdentity (current, identity) || !visited.insert (identity).second)
            continue;

        juce::Array<juce::File> subFolders;
        for (const auto& entry :
             juce::RangedDirectoryIterator (current, false, "*", juce::File::findFilesAndDirectories))
        {
            if (shouldStop())
                return;

            if (entry.isDirectory())
                subFolders.add (entry.getFile());
            else
                visitor (entry.getFile());
        }

        // Reversed onto the stack so that sub-folders are entered in listing order.
        for (int i = subFolders.size(); --i >= 0;)
            pending.add (subFolders.getReference (i));
    }
}

void AudioScanner::run()
{
    // A scan that merged before the load would be wiped by it; one that waits cannot be.
    while (!manager.waitForLoad (20))
        if (threadShouldExit())
            return;

    if (replacesScannedNodes)
        manager.removeScannedNodes();

    const auto& formats = manager.getAudioFormats();
    juce::Array<LibraryScanning::AudioFileFacts> batch;
    FolderIdentities visited;
    LibraryScanning::ScanIndex index;

    const auto shouldStop = [this] { return threadShouldExit(); };
    const auto visit = [&] (const juce::File& file)
    {
        if (formats.findFormatForFileExtension (file.getFileExtension()) == nullptr)
            return;
        if (file.getParentDirectory().getFileName() == "Kastrel")
            return;
        if (isPreviewFile (file))
            return;

        auto facts = manager.probeAudioFile (file);
        if (!facts.isReadable)
            return;

        batch.add (std::move (facts));
        if (batch.size() >= batchSize)
        {
            manager.applyScannedFiles (batch, index);
            batch.clearQuick();
        }
    };

    for (const auto& path : folders)
    {
        if (threadShouldExit())
            break;
        if (juce::File::isAbsolutePath (path))
            walkFiles (juce::File (path), visited, shouldStop, visit);
    }

    // Also after a stop request: what was found so far stays.
    if (!batch.isEmpty())
        manager.applyScannedFiles (batch, index);
}
