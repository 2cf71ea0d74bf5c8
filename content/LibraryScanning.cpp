/*
 * Finds out what audio files hold and records them as nodes in the library's samples and tracks
 * trees. A scan request collects its folders under the library lock, releases it, and starts an
 * AudioScanner in place of the previous one. probeAudioFile turns a file into facts without
 * touching the trees, and applyScannedFiles merges facts in batches under the lock. Single files
 * added or analysed on request take the same two steps, probing first and locking afterwards. The
 * scanner pointer has its own lock, so asking about a scan does not involve the library lock.
 */
#include "content/LibraryScanning.h"

#include "content/AudioFileHeader.h"
#include "content/AudioScanner.h"
#include "content/EndDetectingStream.h"
#include "content/MpegFrameChecker.h"
#include "base/RegularFile.h"

#include <algorithm>

namespace
{
const juce::Identifier pathId ("path");
const juce::Identifier nameId ("name");
const juce::Identifier artistId ("artist");
const juce::Identifier titleId ("title");
const juce::Identifier directoriesId ("directories");

// Paths are stored with the platform's separators already; on POSIX systems there is nothing to do
// (putting a drive letter in front of "/home/..." would make every stored path unusable).
juce::String makeNativePath (const juce::String& path)
{
#if JUCE_WINDOWS
    auto native = path.replaceCharacter ('/', '\\');
    // A path with a root but no drive gets one: "/Music/a.wav" becomes "C:\Music\a.wav". A network
    // path such as "\\server\share" already names its place and is kept.
    if (native.startsWithChar ('\\') && !native.startsWith ("\\\\"))
        native = "C:" + native;
    return native;
#else
    return path;
#endif
}

// A property that is present counts as set even when its value is empty, so it is kept.
void setIfMissing (juce::ValueTree& node, const juce::Identifier& name, const juce::var& value)
{
    if (!node.hasProperty (name))
        node.setProperty (name, value, nullptr);
}
} // namespace

// The handles share their nodes with root, so what is added through them appears in the library.
// Root must already have its "Samples" and "Tracks" children, otherwise the handles are invalid.
LibraryScanning::LibraryScanning (juce::CriticalSection& lock, juce::ValueTree root, juce::WaitableEvent& loaded,
                                  juce::ChangeBroadcaster& changeAnnouncer)
    : libraryLock (lock)
    , libraryRoot (root)
    , samples (root.getChildWithName ("Samples"))
    , tracks (root.getChildWithName ("Tracks"))
    , loadFinished (loaded)
    , announcer (changeAnnouncer)
{
    audioFormats.registerBasicFormats();
}

LibraryScanning::~LibraryScanning()
{
    // The scanner was given a reference to this object, so its run has to end before the members
    // go.
    stopScan();
}

// Records the folder once, then scans all recorded folders that exist now. A folder that is
// absent, say on an unplugged drive, stays recorded for a later call. The lock is released before
// startScan, which may have to wait for a scan that needs it.
void LibraryScanning::startDefaultScan (const juce::File& defaultFolder, const juce::File& downloadsFolder)
{
    juce::StringArray folders;
    {
        const juce::ScopedLock lock (libraryLock);
        auto directories = libraryRoot.getOrCreateChildWithName (directoriesId, nullptr);
        const auto path = defaultFolder.getFullPathName();
        if (!directories.getChildWithProperty (pathId, path).isValid())
            directories.appendChild (juce::ValueTree ("dir", { { pathId, path } }), nullptr);

        for (const auto& dir : directories)
        {
            const auto folder = dir[pathId].toString();
            if (juce::File::isAbsolutePath (folder) && juce::File (folder).isDirectory())
                folders.addIfNotAlreadyThere (folder);
        }
    }
    // The downloads folder is scanned but not recorded in "directories".
    if (downloadsFolder.isDirectory())
        folders.addIfNotAlreadyThere (downloadsFolder.getFullPathName());

    startScan (folders);
}

void LibraryScanning::scanFolders (const juce::FileSearchPath& folders)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // The previous scan ends first, so it cannot add nodes to the trees being emptied.
    stopScan();

    juce::StringArray list;
    {
        const juce::ScopedLock lock (libraryLock);
        auto directories = libraryRoot.getOrCreateChildWithName (directoriesId, nullptr);
        for (int i = 0; i < folders.getNumPaths(); ++i)
        {
            const auto path = folders[i].getFullPathName();
            if (path.isEmpty())
                continue;
            // Only the folders given now are scanned. Entries recorded earlier stay in
            // "directories", where startDefaultScan picks them up again.
            list.addIfNotAlreadyThere (path);
            if (!directories.getChildWithProperty (pathId, path).isValid())
                directories.appendChild (juce::ValueTree ("dir", { { pathId, path } }), nullptr);
        }
    }
    // The new scan empties the trees once the library files are loaded: emptied before, they would
    // be filled again by the load.
    startScan (list, true);
}

void LibraryScanning::removeScannedNodes()
{
    const juce::ScopedLock lock (libraryLock);
    // Only the scanner's own nodes go; store clips ("sample") keep their owned flags.
    for (auto* category : { &samples, &tracks })
        for (int i = category->getNumChildren(); --i >= 0;)
        {
            // The loop runs backwards so that a removal does not shift the children still to be
            // visited. The comparison is case-sensitive, which is what tells "Sample" from the
            // store's "sample".
            const auto type = category->getChild (i).getType().toString();
            if (type == "Sample" || type == "Track")
                category->removeChild (i, nullptr);
        }
}

void LibraryScanning::startScan (const juce::StringArray& folders, bool shouldReplaceScannedNodes)
{
    // The old run ends before the new one starts, so two scanners do not work on the trees at
    // once.
    stopScan();
    auto next = std::make_unique<AudioScanner> (*this, folders, shouldReplaceScannedNodes);
    next->start();

    // Declared outside the locked block, so the old scanner is destroyed after scannerLock is
    // released and its clean-up does not hold up isScanning on other threads.
    std::unique_ptr<AudioScanner> previous;
    {
        const juce::ScopedLock lock (scannerLock);
        previous = std::exchange (scanner, std::move (next));
    }
}

void LibraryScanning::stopScan()
{
    // The scanner is only replaced on the message thread, which is the caller, so it stays alive here.
    AudioScanner* current = nullptr;
    {
        // The lock covers only the reading of the pointer; stop is called without it, so that
        // other threads can still ask about the scan while it winds down.
        const juce::ScopedLock lock (scannerLock);
        current = scanner.get();
    }
    if (current != nullptr)
        current->stop();
}

bool LibraryScanning::isScanning() const
{
    const juce::ScopedLock lock (scannerLock);
    return scanner != nullptr && scanner->isRunning();
}

bool LibraryScanning::waitForScanToFinish (int timeoutMs) const
{
    // Held during the wait, so startScan cannot replace and delete the scanner that is being
    // waited for. Without a scanner the answer is true at once.
    const juce::ScopedLock lock (scannerLock);
    return scanner == nullptr || scanner->waitUntilFinished (timeoutMs);
}

// Every early return leaves isReadable unset and only the file filled in. The checks build on each
// other: the frame layout and length must be known to be usable before the last frame is read.
LibraryScanning::AudioFileFacts LibraryScanning::probeAudioFile (const juce::File& file) const
{
    AudioFileFacts facts;
    facts.file = file;

    // Listed only what the clip loader will load: a regular file (a FIFO would block the scan in
    // open()), read by the format its name gives, holding audio all the way to its announced end.
    juce::String whyNot;
    auto* format = audioFormats.findFormatForFileExtension (file.getFileExtension());
    auto stream = format != nullptr ? RegularFile::openForReading (file, whyNot) : nullptr;
    // A name with no known audio extension, or a file that cannot be opened, is passed over
    // without a log entry.
    if (stream == nullptr)
        return facts;

    // A file named as audio that is left out is named in the log, so that a user who misses it can
    // find out why.
    const auto leaveOut = [&file, &facts] (const juce::String& why)
    {
        juce::Logger::writeToLog ("Library scan: \"" + file.getFullPathName() + "\" is left out: " + why);
        return facts;
    };

    // The reader takes ownership of the stream, also when creating it fails. The plain pointer is
    // kept to query the stream later and is valid only while audio lives.
    auto* checked = new EndDetectingStream (std::move (stream));
    std::unique_ptr<juce::AudioFormatReader> audio (format->createReaderFor (checked, true));
    if (audio == nullptr)
        return leaveOut ("it is not readable audio.");
    // Before the last frame is read below: a header claiming thousands of channels or a frame the
    // reader cannot take would keep that read (and the whole scan, under the library's lock) going
    // for ever, or end the program.
    if (const auto problem = AudioFileHeader::checkFrame (*audio); problem.isNotEmpty())
        return leaveOut (problem);
    // Written as a negated comparison so that a sample rate that is not a number is refused too.
    if (!(audio->sampleRate > 0.0) || audio->lengthInSamples <= 0)
        return leaveOut ("the file holds no audio.");

    auto lengthSamples = audio->lengthInSamples;
    if (dynamic_cast<juce::MP3AudioFormat*> (format) != nullptr)
    {
        const auto frames = MpegFrameChecker::check (file);
        if (frames.result != MpegFrameChecker::Result::complete)
            return leaveOut ("the file is truncated or damaged.");
        // The smaller count wins: with 2,650,000 samples from the reader and 2,640,000 from the
        // frames, 2,640,000 is used. A count of zero leaves the reader's length as it is.
        if (frames.lengthSamples > 0)
            lengthSamples = std::min (lengthSamples, frames.lengthSamples);
    }
    else if (dynamic_cast<juce::WavAudioFormat*> (format) != nullptr ||
             dynamic_cast<juce::AiffAudioFormat*> (format) != nullptr)
    {
        // The last frame must be there: a cut file reads short.
        juce::AudioBuffer<float> lastFrame ((int) audio->numChannels, 1);
        // Flags raised while the header was parsed are cleared, so the check below judges only the
        // read of the last frame.
        checked->resetFlags();
        audio->read (&lastFrame, 0, 1, lengthSamples - 1, true, true);
        if (checked->hasMissingData (*format))
            return leaveOut ("the file is truncated.");
    }

    facts.isReadable = true;
    facts.lengthSeconds = static_cast<double> (static_cast<float> (lengthSamples) / audio->sampleRate);
    // Whole seconds are cut, not rounded. At 44100 Hz, 2,645,999 samples give 59 and make a
    // sample, while 2,646,000 give 60 and make a track.
    const auto wholeSeconds = static_cast<juce::int64> (static_cast<double> (lengthSamples) / audio->sampleRate);
    facts.isTrack = wholeSeconds >= 60;
    return facts;
}

void LibraryScanning::fillMissingFromFacts (juce::ValueTree& node, const AudioFileFacts& facts)
{
    if (!facts.isReadable)
        return;
    // The defaults come from the file's place: "/Music/Drums/kick.wav" gets the title "kick" and
    // the artist "Drums".
    const auto name = facts.file.getFileNameWithoutExtension();
    setIfMissing (node, "filename", name);
    setIfMissing (node, nameId, name);
    setIfMissing (node, titleId, name);
    setIfMissing (node, "source", facts.file.getFullPathName());
    setIfMissing (node, "length", facts.lengthSeconds);
    setIfMissing (node, "duration", facts.lengthSeconds);
    setIfMissing (node, artistId, facts.file.getParentDirectory().getFileName());
}

// Title, file name, paths and artist are overwritten at each call, whereas name, length and
// duration are only filled in when missing, so a known length survives a new probe.
void LibraryScanning::applySampleFacts (juce::ValueTree& node, const AudioFileFacts& facts)
{
    // Characters not allowed in file names are dropped: "kick#1.wav" gets the title "kick1", while
    // a missing "name" is filled with "kick#1".
    const auto legalName = juce::File::createLegalFileName (facts.file.getFileNameWithoutExtension());
    const auto path = facts.file.getFullPathName();
    node.setProperty (titleId, legalName, nullptr);
    node.setProperty ("filename", legalName, nullptr);
    node.setProperty (pathId, path, nullptr);
    node.setProperty ("source", path, nullptr);
    node.setProperty ("originalFile", path, nullptr);
    node.setProperty (artistId, facts.file.getParentDirectory().getFileName(), nullptr);
    fillMissingFromFacts (node, facts);
}

// Unlike for samples, an existing title is kept here; the paths and the artist are overwritten.
void LibraryScanning::applyTrackFacts (juce::ValueTree& node, const AudioFileFacts& facts)
{
    const auto path = facts.file.getFullPathName();
    node.setProperty (pathId, path, nullptr);
    node.setProperty ("originalFile", path, nullptr);
    fillMissingFromFacts (node, facts);
    node.setProperty (artistId, facts.file.getParentDirectory().getFileName(), nullptr);
}

void LibraryScanning::applyScannedFiles (const juce::Array<AudioFileFacts>& batch, ScanIndex& index)
{
    const juce::ScopedLock lock (libraryLock);

    // Kept across batches, so a large library's merge stays linear and each hold of the lock short.
    const auto refresh =
        [] (const juce::ValueTree& category, std::unordered_map<juce::String, juce::ValueTree>& map, int& count)
    {
        // An unchanged child count means the map from the last batch is used again. Any other
        // count means nodes were added or removed elsewhere, and the map is rebuilt.
        if (count == category.getNumChildren())
            return;
        map.clear();
        map.reserve ((size_t) category.getNumChildren());
        for (const auto& child : category)
            if (child.hasProperty (pathId))
                map.emplace (child[pathId].toString(), child);
        count = category.getNumChildren();
    };
    refresh (samples, index.samples, index.samplesCount);
    refresh (tracks, index.tracks, index.tracksCount);

    for (const auto& facts : batch)
    {
        auto& map = facts.isTrack ? index.tracks : index.samples;
        auto& category = facts.isTrack ? tracks : samples;
        const auto path = facts.file.getFullPathName();

        juce::ValueTree node;
        // Equal counts can hide a removal paired with an addition, so a hit is used only if the
        // node still sits in this category with this path. Otherwise a new node is made and
        // replaces the stale map entry.
        if (auto found = map.find (path);
            found != map.end() && found->second.getParent() == category && found->second[pathId].toString() == path)
            node = found->second;
        else
        {
            node = juce::ValueTree (facts.isTrack ? "Track" : "Sample");
            category.appendChild (node, nullptr);
            map[path] = node;
        }

        if (facts.isTrack)
            applyTrackFacts (node, facts);
        else
            applySampleFacts (node, facts);
    }
    // Counts this batch's own additions. If 500 samples grow to 520 here, the next batch finds 520
    // and skips the rebuild; if another thread adds one more, it finds 521 and rebuilds.
    index.samplesCount = samples.getNumChildren();
    index.tracksCount = tracks.getNumChildren();
}

juce::ValueTree LibraryScanning::addSampleFile (const juce::File& file)
{
    if (!file.existsAsFile())
        return {};
    // Probing reads the disk, so it is done before the lock is taken. Search and append then share
    // one hold of the lock, so two threads adding the same file end up with one node.
    const auto facts = probeAudioFile (file);

    const juce::ScopedLock lock (libraryLock);
    auto node = samples.getChildWithProperty (pathId, file.getFullPathName());
    if (!node.isValid())
    {
        node = juce::ValueTree ("Sample");
        samples.appendChild (node, nullptr);
    }
    // An unreadable file still gets a node with its title, paths and artist, but nothing is filled
    // in for its length.
    applySampleFacts (node, facts);
    announcer.sendChangeMessage();
    return node;
}

juce::ValueTree LibraryScanning::addTrackFile (const juce::File& file)
{
    if (!file.existsAsFile())
        return {};
    const auto facts = probeAudioFile (file);
    // A track must be readable to be added, and the check comes before the tree is touched.
    if (!facts.isReadable)
        return {};

    const juce::ScopedLock lock (libraryLock);
    auto node = tracks.getChildWithProperty (pathId, file.getFullPathName());
    if (!node.isValid())
    {
        node = juce::ValueTree ("Track");
        tracks.appendChild (node, nullptr);
    }
    applyTrackFacts (node, facts);
    return node;
}

// The node is a handle, so the properties filled in here show up in the tree it belongs to. The
// lock is taken twice, for reading the path and for writing the results, and is free during the
// probe.
void LibraryScanning::analyseAudioFile (juce::ValueTree node)
{
    juce::String path;
    {
        const juce::ScopedLock lock (libraryLock);
        path = makeNativePath (node[pathId].toString());
    }
    // A node without a path yields an empty string, which is not absolute, so it is left
    // unchanged.
    if (!juce::File::isAbsolutePath (path))
        return;

    const auto facts = probeAudioFile (juce::File (path));
    const juce::ScopedLock lock (libraryLock);
    fillMissingFromFacts (node, facts);
}

// Registered windows are deleted by closeScanWindows, so they must be created with new. Entries
// whose window has already gone read as null and are dropped first.
void LibraryScanning::registerScanWindow (juce::Component* window)
{
    JUCE_ASSERT_MESSAGE_THREAD
    scanWindows.removeAllInstancesOf (nullptr);
    scanWindows.add (window);
}

void LibraryScanning::closeScanWindows()
{
    // A window closed earlier reads as null here, and deleting null does nothing.
    for (auto& window : scanWindows)
        delete window.getComponent();
    scanWindows.clear();
}
