/*
 * Tests how audio files on disk become entries in the library tree: which files are listed,
 * whether they land under Samples or Tracks, and what a later scan keeps or drops. The tests build
 * real folders with generated WAVs, links and a FIFO, run them through a LibraryManager, and read
 * the resulting nodes back from its tree. A scan asked for with scanFolders finishes on its own
 * time, so waitForScanToFinish has to come before the tree is read. Two node types share the
 * Samples branch, "Sample" for scanned files and "sample" for store clips, and several tests
 * depend on the scan treating them differently.
 */
#include "content/AudioScanner.h"
#include "content/LibraryFiles.h"
#include "content/LibraryManager.h"
#include "content/ScanForAudioWindow.h"

#include "LibraryTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using parvane::test::childValues;
using parvane::test::LibraryFolderTest;
using parvane::test::writeWav;

class AudioScannerTest : public LibraryFolderTest
{
protected:
    // Duplicates stay in the path as given, which lets a test list one folder twice.
    juce::FileSearchPath pathOf (std::initializer_list<juce::File> folders)
    {
        juce::FileSearchPath path;
        for (const auto& folder : folders)
            path.add (folder);
        return path;
    }

    // A failed ASSERT here returns from this helper only; the calling test is marked as failed but
    // carries on with its next line.
    void scan (LibraryManager& manager, const juce::FileSearchPath& folders)
    {
        manager.scanFolders (folders);
        ASSERT_TRUE (manager.waitForScanToFinish (20000));
    }

    // A ValueTree is a handle on shared data, so the result follows later changes to the library.
    // A missing branch would give an invalid tree, which counts no children.
    static juce::ValueTree samplesOf (LibraryManager& m) { return m.getLibraryRoot().getChildWithName ("Samples"); }
    static juce::ValueTree tracksOf (LibraryManager& m) { return m.getLibraryRoot().getChildWithName ("Tracks"); }
};

TEST_F (AudioScannerTest, SortsFilesIntoSamplesAndTracksAndSkipsPreviewsAndKastrelFiles)
{
    const auto music = root.getChildFile ("music");
    // The second argument counts hundredths of a second: 5990 is 59.9 s and 6000 is 60 s. The pair
    // straddles the limit between samples and tracks, and exactly 60 s is already a track.
    writeWav (music.getChildFile ("Band/short #1.wav"), 5990); // 59.9 s
    writeWav (music.getChildFile ("Band/long #1.wav"), 6000);  // 60 s
    writeWav (music.getChildFile ("Band/clip_p.wav"), 10);     // store preview
    // The preview suffix is matched by case: "_P" is listed where "_p" is skipped. The two names
    // need a case-sensitive file system to be separate files.
    writeWav (music.getChildFile ("Band/clip_P.wav"), 10);
    writeWav (music.getChildFile ("Kastrel/hidden.wav"), 10);
    // Only files directly inside a Kastrel folder are passed over; a folder below it is still
    // scanned, so this one must appear.
    writeWav (music.getChildFile ("Kastrel/Inner/visible.wav"), 10);
    ASSERT_TRUE (music.getChildFile ("Band/broken.wav").replaceWithText ("RIFF but not audio"));
    ASSERT_TRUE (music.getChildFile ("Band/notes.txt").replaceWithText ("text"));

    auto manager = makeManager();
    scan (*manager, pathOf ({ music }));

    const auto samples = samplesOf (*manager);
    auto titles = childValues (samples, "title");
    // Sorted because the order in which a folder's files are found is not part of what is tested.
    titles.sort (false);
    EXPECT_EQ (titles, (juce::StringArray{ "clip_P", "short 1", "visible" }));

    const auto shortNode =
        samples.getChildWithProperty ("path", music.getChildFile ("Band/short #1.wav").getFullPathName());
    ASSERT_TRUE (shortNode.isValid());
    EXPECT_EQ (shortNode.getType().toString(), "Sample");
    // For a sample, the "#" is dropped from "title" and "filename" while "name" keeps it. The
    // track below keeps the "#" in its title.
    EXPECT_EQ (shortNode["filename"].toString(), "short 1");
    EXPECT_EQ (shortNode["name"].toString(), "short #1");
    EXPECT_EQ (shortNode["artist"].toString(), "Band");
    // 59.9 has no exact binary form, hence the tolerance; 60 has one, so the track's length is
    // compared exactly.
    EXPECT_NEAR (static_cast<double> (shortNode["length"]), 59.9, 1e-4);
    EXPECT_EQ (static_cast<double> (shortNode["duration"]), static_cast<double> (shortNode["length"]));

    const auto tracks = tracksOf (*manager);
    ASSERT_EQ (tracks.getNumChildren(), 1);
    const auto track = tracks.getChild (0);
    EXPECT_EQ (track.getType().toString(), "Track");
    EXPECT_EQ (track["title"].toString(), "long #1");
    EXPECT_EQ (track["artist"].toString(), "Band");
    EXPECT_EQ (static_cast<double> (track["length"]), 60.0);
}

// Listed is only what the clip loader can load; a FIFO named like audio neither blocks the scan
// nor is listed.
TEST_F (AudioScannerTest, ListsOnlyReadableAudioAndPassesFifos)
{
    const auto music = root.getChildFile ("music");
    writeWav (music.getChildFile ("ok.wav"), 100);
    // No frames at all: a valid header alone is not enough to be listed.
    writeWav (music.getChildFile ("header only.wav"), 0);
    writeWav (music.getChildFile ("whole.wav"), 2000);
    juce::MemoryBlock whole;
    ASSERT_TRUE (music.getChildFile ("whole.wav").loadFileAsData (whole));
    // Three bytes short of what its header claims. The complete file is deleted next, so that it
    // cannot be listed itself.
    ASSERT_TRUE (music.getChildFile ("truncated.wav").replaceWithData (whole.getData(), whole.getSize() - 3));
    ASSERT_TRUE (music.getChildFile ("whole.wav").deleteFile());
    // WAV data under an MP3 name. At 70 s it would land in Tracks if it were accepted, which is
    // why the track count is checked too.
    writeWav (music.getChildFile ("wav inside.mp3"), 7000);
    juce::MemoryBlock junk (8192);
    // The fixed seed gives the same junk on every run.
    juce::Random (5).fillBitsRandomly (junk.getData(), junk.getSize());
    ASSERT_TRUE (music.getChildFile ("junk.mp3").replaceWithData (junk.getData(), junk.getSize()));
    const auto fifo = music.getChildFile ("take.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    auto manager = makeManager();
    // scan() is not used here, because its assertion would come before the FIFO can be released.
    manager->scanFolders (pathOf ({ music }));
    const bool isFinished = manager->waitForScanToFinish (10000);
    if (!isFinished)
    {
        // Releases a scan blocked on the FIFO, so that a failure ends instead of hanging the run.
        const int writer = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        // Opening a FIFO for reading blocks until a writer appears, so this open lets a stuck scan
        // go on, and closing it gives the reader end of file. With O_NONBLOCK the open fails at
        // once when nobody is reading, so the test cannot block here itself.
        if (writer >= 0)
            ::close (writer);
    }
    ASSERT_TRUE (isFinished) << "the scan is blocked on the FIFO";

    EXPECT_EQ (childValues (samplesOf (*manager), "title"), juce::StringArray{ "ok" });
    EXPECT_EQ (tracksOf (*manager).getNumChildren(), 0);
}

TEST_F (AudioScannerTest, SymbolicLinkLoopsEndAndEachFolderIsScannedOnce)
{
    const auto music = root.getChildFile ("music");
    writeWav (music.getChildFile ("a/one.wav"), 10);
    writeWav (music.getChildFile ("a/b/two.wav"), 10);
    // Two links back to ancestors in one folder: without cycle protection the walk never ends (and
    // would grow exponentially with the depth).
    ASSERT_EQ (
        ::symlink (music.getFullPathName().toRawUTF8(), music.getChildFile ("a/b/up").getFullPathName().toRawUTF8()),
        0);
    // A relative target is resolved from the link's own folder: from a/b, "../.." is music again,
    // the same folder that "up" names absolutely.
    ASSERT_EQ (::symlink ("../..", music.getChildFile ("a/b/up2").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("loop", music.getChildFile ("a/loop").getFullPathName().toRawUTF8()), 0); // self-loop

    AudioScanner::FolderIdentities visited;
    juce::StringArray found;
    AudioScanner::walkFiles (
        music, visited, [] { return false; }, [&] (const juce::File& f) { found.add (f.getFileName()); });
    found.sort (false);
    // walkFiles does not filter by type: the self-loop leads to no folder and is reported like a
    // file. The library scan below leaves it out and lists two samples.
    EXPECT_EQ (found, (juce::StringArray{ "loop", "one.wav", "two.wav" }));

    // Through the library, with the folder listed twice and a link to it as a third entry.
    const auto alias = root.getChildFile ("alias");
    ASSERT_EQ (::symlink (music.getFullPathName().toRawUTF8(), alias.getFullPathName().toRawUTF8()), 0);
    auto manager = makeManager();
    // All three entries lead to one folder, so its two files must give two samples, not six.
    scan (*manager, pathOf ({ music, music, alias }));
    EXPECT_EQ (samplesOf (*manager).getNumChildren(), 2);
    int dirsForMusic = 0;
    for (const auto& dir : manager->getLibraryRoot().getChildWithName ("directories"))
        dirsForMusic += dir["path"].toString() == music.getFullPathName() ? 1 : 0;
    EXPECT_EQ (dirsForMusic, 1);
}

TEST_F (AudioScannerTest, RescanKeepsLengthAndStoreClipsKeepTheirOwnedFlag)
{
    const auto file = root.getChildFile ("music/Band/a.wav");
    writeWav (file, 50);
    auto manager = makeManager();
    // The lower-case type marks a store clip, which has an id and no path.
    manager->addOrUpdateSample (
        juce::ValueTree ("sample", { { "id", 12 }, { "owned", 1 }, { "title", "Store clip" } }));
    scan (*manager, pathOf ({ file.getParentDirectory() }));

    auto node = manager->findItemForFile (file.getFullPathName());
    ASSERT_TRUE (node.isValid());
    // These edits tell apart what re-adding the file preserves and what it derives again: the
    // length stays 99, while the title goes back to "a" from the file's name.
    node.setProperty ("length", 99.0, nullptr);
    node.setProperty ("title", "edited", nullptr);

    const auto again = manager->addSampleFile (file);
    EXPECT_EQ (again, node); // the node in the tree, not a detached copy
    EXPECT_EQ (static_cast<double> (node["length"]), 99.0);
    EXPECT_EQ (node["title"].toString(), "a");

    // A new scan replaces the scanned nodes; the store clip and its flag stay.
    scan (*manager, {});
    // The empty folder list removed the node for a.wav, so the one child left is the store clip.
    EXPECT_EQ (samplesOf (*manager).getNumChildren(), 1);
    EXPECT_TRUE (manager->isSampleOwned (12));
    // None of this may have sent the store a request.
    EXPECT_TRUE (requests.isEmpty());
}

TEST_F (AudioScannerTest, StartupScanMergesWithTheLoadedLibraryWhateverTheTiming)
{
    // A large library file makes the load slow, and a start-up scan that merged before it would be
    // wiped by the load.
    juce::ValueTree samples ("Samples");
    // The test never creates these files. Their entries must survive all the same, since the
    // start-up scan adds to the library instead of replacing its scanned nodes.
    for (int i = 0; i < 2000; ++i)
        samples.appendChild (juce::ValueTree ("Sample", { { "path", "/old/" + juce::String (i) + ".wav" } }), nullptr);
    ASSERT_TRUE (LibraryFiles::write (libraryFile ("Samples"), samples).wasOk());
    writeWav (locations.sampleDownloadsFolder().getChildFile ("fresh.wav"), 10);

    auto manager = makeManager();
    const auto loaded = samplesOf (*manager);
    // The 2000 stored entries plus fresh.wav. There is no wait before this check, so it relies on
    // makeManager returning with both load and scan done.
    EXPECT_EQ (loaded.getNumChildren(), 2001);
    EXPECT_TRUE (
        manager->findItemForFile (locations.sampleDownloadsFolder().getChildFile ("fresh.wav").getFullPathName())
            .isValid());
    EXPECT_TRUE (manager->findItemForFile ("/old/1999.wav").isValid());
}

TEST_F (AudioScannerTest, ScanAskedForBeforeTheLoadEndsIsNotUndoneByTheLoad)
{
    // A large library file keeps the reader busy while the user's scan is asked for.
    juce::ValueTree samples ("Samples");
    for (int i = 0; i < 5000; ++i)
        samples.appendChild (juce::ValueTree ("Sample", { { "path", "/old/" + juce::String (i) + ".wav" } }), nullptr);
    samples.appendChild (juce::ValueTree ("sample", { { "id", 5 }, { "owned", 1 } }), nullptr);
    ASSERT_TRUE (LibraryFiles::write (libraryFile ("Samples"), samples).wasOk());

    // Constructed directly so that the scan can be requested before anything waits for the load.
    LibraryManager manager (locations, std::make_unique<parvane::test::RecordingStore> (requests));
    manager.scanFolders ({}); // an empty list: afterwards only the store clip may be left
    ASSERT_TRUE (manager.waitUntilLoaded (20000));
    ASSERT_TRUE (manager.waitForScanToFinish (20000));

    const auto loaded = samplesOf (manager);
    // If the load's result arrived after the scan's, all 5001 stored entries would be back.
    ASSERT_EQ (loaded.getNumChildren(), 1);
    EXPECT_EQ (loaded.getChild (0).getType().toString(), "sample");
}

TEST_F (AudioScannerTest, ScanPanelShowsTheFoldersAndItsWindowsCloseWithTheManager)
{
    const auto music = root.getChildFile ("music");
    writeWav (music.getChildFile ("x.wav"), 10);
    auto manager = makeManager();
    manager->searchPath = pathOf ({ music });

    {
        // The panel holds a reference to the manager, so this scope ends its life before the
        // manager is reset below.
        ScanForAudioUI panel (*manager);
        EXPECT_EQ (panel.getFolderList().getPath().toString(), music.getFullPathName());
        panel.buttonClicked (&panel.getScanButton());
        ASSERT_TRUE (manager->waitForScanToFinish (20000));
        EXPECT_EQ (samplesOf (*manager).getNumChildren(), 1);
    }

    // A desktop window needs a full X server; the manager's handling of its windows does not.
    juce::Component::SafePointer<juce::Component> window (new juce::Component());
    // From here on the manager owns the window; the test never deletes it. The SafePointer turns
    // null when the component is destroyed, which shows that resetting the manager did so.
    manager->registerScanWindow (window.getComponent());
    ASSERT_NE (window.getComponent(), nullptr);
    manager.reset();
    EXPECT_EQ (window.getComponent(), nullptr);
}
} // namespace
