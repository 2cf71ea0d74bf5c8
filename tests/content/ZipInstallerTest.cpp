/*
 * Runs the zip installer against a scratch target folder and compares the whole tree before and
 * after, so that a refused or stopped install must leave everything as it was. The fixture builds
 * the target and records it as text; each test then writes an archive beside the target, installs
 * it and compares. The earlier tests use install, which takes entries for anywhere below the
 * target, and the later ones installPack, which accepts one pack folder below Presets/Parvane and
 * keeps files the pack did not install. A test that adds to the target after the set-up has to
 * take its snapshot again before comparing.
 */
#include "content/ZipInstaller.h"
#include "support/ZipFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
using Entry = std::pair<juce::String, juce::String>;
using parvane::test::writeZip;

class ZipInstallerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The archive and the target share a fresh parent folder, so an entry that climbs one
        // level out of the target lands where a test can look for it and where the clean-up
        // removes it.
        folder = parvane::test::scratchDirectory().getNonexistentChildFile ("zip-install", "");
        target = folder.getChildFile ("root");
        zip = folder.getChildFile ("pack.zip");
        // This also creates the parent folder, which the archive is later written into.
        ASSERT_TRUE (target.createDirectory().wasOk());
        // An installed pack and a file of the user's own.
        ASSERT_TRUE (target.getChildFile ("Presets/Pack/a.fx").create().wasOk());
        ASSERT_TRUE (target.getChildFile ("Presets/Pack/a.fx").replaceWithText ("old a"));
        ASSERT_TRUE (target.getChildFile ("Presets/Pack/mine.fx").replaceWithText ("mine"));
        before = snapshot();
    }
    // The false means that links are not followed: the tests link to /etc and to a folder outside
    // the target, and only the links themselves may be deleted.
    void TearDown() override { folder.deleteRecursively (false); }

    // Every file and folder below the target (links not followed) with the files' text.
    juce::StringArray snapshot() const
    {
        // A file becomes "Presets/Pack/a.fx=old a" and a folder "Presets/Pack/", so a changed
        // text, a new empty folder and a leftover temporary folder all show up as a difference.
        juce::StringArray lines;
        for (const auto& entry : juce::RangedDirectoryIterator (target, true, "*", juce::File::findFilesAndDirectories,
                                                                juce::File::FollowSymlinks::no))
        {
            const auto file = entry.getFile();
            lines.add (file.getRelativePathFrom (target) + (file.existsAsFile() ? "=" + file.loadFileAsString() : "/"));
        }
        // The order in which a directory is listed is not fixed, so the lines are sorted to make
        // two snapshots comparable.
        lines.sort (false);
        return lines;
    }

    juce::File folder;
    juce::File target, zip; // inside the folder, set up with it
    // The target's state that a refused install must leave. SetUp fills it, and tests that add
    // files of their own take it again.
    juce::StringArray before;
};

TEST_F (ZipInstallerTest, ReplacesThePacksFilesAndKeepsEverythingElse)
{
    // The name ending in a slash is a folder entry. It has to create "Samples/" as well as
    // "Samples/New/", though the archive has no entry for the parent.
    writeZip (zip, { { "Presets/Pack/a.fx", "new a" }, { "Presets/Pack/b.fx", "b" }, { "Samples/New/", "" } });

    ASSERT_TRUE (ZipInstaller::install (zip, target).wasOk());

    EXPECT_EQ (snapshot(),
               (juce::StringArray{ "Presets/", "Presets/Pack/", "Presets/Pack/a.fx=new a", "Presets/Pack/b.fx=b",
                                   "Presets/Pack/mine.fx=mine", "Samples/", "Samples/New/" }));
    // Nothing is made executable, and the temporary folder is gone.
    EXPECT_NE (::access (target.getChildFile ("Presets/Pack/b.fx").getFullPathName().toRawUTF8(), X_OK), 0);
    EXPECT_TRUE (target.findChildFiles (juce::File::findDirectories, false, ".pack-install-*").isEmpty());
}

struct RefusedCase
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique in the table.
    const char* name;
    std::vector<Entry> entries;
};

// Adds the parameter to the existing fixture through WithParamInterface, so these cases start from
// the same installed pack as the plain tests.
class RefusedZips : public ZipInstallerTest, public ::testing::WithParamInterface<RefusedCase>
{
};

// Whatever is wrong with one entry, nothing at all is installed (not even the good entries before it).
TEST_P (RefusedZips, ChangeNothing)
{
    auto entries = GetParam().entries;
    // The good entry goes first, so an installer that wrote entries as it met them would already
    // have changed a.fx to "new a" before reaching the bad one.
    entries.insert (entries.begin(), { "Presets/Pack/a.fx", "new a" });
    writeZip (zip, entries);

    EXPECT_TRUE (ZipInstaller::install (zip, target).failed());
    EXPECT_EQ (snapshot(), before);
    // The snapshot covers only what is below the target, so the place outside it needs its own
    // check. From "root", the entry "Presets/../../outside.txt" goes down one level and up two,
    // which is this file.
    EXPECT_FALSE (folder.getChildFile ("outside.txt").exists());
}

// The last two cases have harmless paths but clash: "Presets/Pack" would be a file where a folder
// already stands, and "Samples/x" would have to be a file and a folder at once.
INSTANTIATE_TEST_SUITE_P (
    Entries, RefusedZips,
    ::testing::Values (RefusedCase{ "parentFolder", { { "../outside.txt", "x" } } },
                       RefusedCase{ "parentInside", { { "Presets/../../outside.txt", "x" } } },
                       RefusedCase{ "backslashParent", { { "Presets\\..\\..\\outside.txt", "x" } } },
                       RefusedCase{ "absolute", { { "/tmp/outside.txt", "x" } } },
                       RefusedCase{ "driveLetter", { { "C:/outside.txt", "x" } } },
                       RefusedCase{ "emptyComponent", { { "Presets//x.fx", "x" } } },
                       RefusedCase{ "fileOverFolder", { { "Presets/Pack", "x" } } },
                       RefusedCase{ "fileAndFolderOfOneName", { { "Samples/x", "x" }, { "Samples/x/y", "y" } } }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (ZipInstallerTest, LinksInTheArchiveOrInTheTargetAreRefused)
{
    // A link entry (JUCE stores a link's target as its data).
    const auto link = folder.getChildFile ("link");
    ASSERT_EQ (::symlink ("/etc", link.getFullPathName().toRawUTF8()), 0);
    {
        // The inner block closes the stream at its end, so the archive is completely written to
        // disk before install reads it.
        juce::ZipFile::Builder builder;
        builder.addFile (link, 0, "Presets/escape");
        juce::FileOutputStream out (zip);
        ASSERT_TRUE (builder.writeToStream (out, nullptr));
    }
    EXPECT_TRUE (ZipInstaller::install (zip, target).failed());
    EXPECT_EQ (snapshot(), before);

    // A link already in the target is not written through.
    const auto outside = folder.getChildFile ("elsewhere");
    ASSERT_TRUE (outside.createDirectory().wasOk());
    ASSERT_EQ (
        ::symlink (outside.getFullPathName().toRawUTF8(), target.getChildFile ("Out").getFullPathName().toRawUTF8()),
        0);
    // The set-up's snapshot has no "Out/" line, so the comparison needs one taken after the link
    // was made.
    const auto withLink = snapshot();
    writeZip (zip, { { "Presets/Pack/a.fx", "new a" }, { "Out/x.fx", "x" } });
    EXPECT_TRUE (ZipInstaller::install (zip, target).failed());
    EXPECT_EQ (snapshot(), withLink);
    // The snapshot doesn't follow links, so a file written through "Out" would be missing from it;
    // the link's destination is checked directly.
    EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (ZipInstallerTest, DamagedOversizedOrUnreadableArchivesChangeNothing)
{
    // The second entry claims more bytes than its data holds: found only while unpacking, after the
    // first entry is out.
    writeZip (zip,
              { { "Presets/Pack/a.fx", "new a" }, { "Presets/Pack/b.fx", juce::String::repeatedString ("b", 4000) } });
    juce::MemoryBlock bytes;
    ASSERT_TRUE (zip.loadFileAsData (bytes));
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    // Finds the last central directory header by its signature, "PK" followed by 1 and 2. Headers
    // stand there in entry order, so the last one belongs to b.fx. Zero can stand for "not found",
    // because the entries' own data comes before the directory.
    size_t lastCentralEntry = 0;
    for (size_t i = 0; i + 4 <= bytes.getSize(); ++i)
        if (data[i] == 'P' && data[i + 1] == 'K' && data[i + 2] == 1 && data[i + 3] == 2)
            lastCentralEntry = i;
    ASSERT_GT (lastCentralEntry, 0u);
    // The uncompressed size is a four-byte little-endian number 24 bytes into the header. Here
    // 4000 becomes 4010, written back lowest byte first as AA 0F 00 00 in hexadecimal, while the
    // entry's data stays as it was.
    const auto claimed = juce::ByteOrder::littleEndianInt (data + lastCentralEntry + 24) + 10;
    for (int b = 0; b < 4; ++b)
        data[lastCentralEntry + 24 + (size_t) b] = (juce::uint8) (claimed >> (8 * b));
    ASSERT_TRUE (zip.replaceWithData (bytes.getData(), bytes.getSize()));
    EXPECT_TRUE (ZipInstaller::install (zip, target).failed());
    EXPECT_EQ (snapshot(), before);

    // Larger than allowed.
    writeZip (zip, { { "Presets/Pack/a.fx", juce::String::repeatedString ("a", 1000) } });
    ZipInstaller::Limits small;
    // The single entry unpacks to 1000 bytes, ten times this limit.
    small.maxTotalBytes = 100;
    EXPECT_TRUE (ZipInstaller::install (zip, target, small).failed());
    EXPECT_EQ (snapshot(), before);

    // Not a zip at all.
    ASSERT_TRUE (zip.replaceWithText ("not a zip"));
    EXPECT_TRUE (ZipInstaller::install (zip, target).failed());
    EXPECT_EQ (snapshot(), before);
}
// The parameter is a path relative to the target, used twice: as a file that already exists there
// and as the archive entry that would replace it.
class PacksOverProgramState : public ZipInstallerTest, public ::testing::WithParamInterface<const char*>
{
};

// A pack brings its own presets only; an entry beside them would replace the program's own files, or
// another pack's.
TEST_P (PacksOverProgramState, AreRefusedWholeAndChangeNothing)
{
    ASSERT_TRUE (target.getChildFile (GetParam()).create().wasOk());
    ASSERT_TRUE (target.getChildFile (GetParam()).replaceWithText ("program state"));
    // Taken again because the file just created is not in the set-up's snapshot.
    before = snapshot();
    writeZip (zip, { { "Presets/Parvane/Pack/a.fx", "new a" }, { GetParam(), "planted" } });

    const auto result = ZipInstaller::installPack (zip, target);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains (GetParam())) << result.getErrorMessage();
    EXPECT_EQ (snapshot(), before);
}

// The first entry makes Presets/Parvane/Pack the archive's pack folder. These paths lie outside
// Presets, in a second pack folder, below a different folder of Presets, or loose beside the pack
// folders.
INSTANTIATE_TEST_SUITE_P (Entries, PacksOverProgramState,
                          ::testing::Values ("Settings/user", "plugins.xml", "crashLog", "Library/Samples",
                                             "Updates/setup.exe", "Downloads/API/Media/1/kick.wav",
                                             "Presets/Parvane/Other/b.fx", "Presets/Drums/Pack/b.fx",
                                             "Presets/Parvane/loose.fx", "Presets/loose.fx"),
                          [] (const auto& info)
                          {
                              // Test names can't hold slashes or dots, so these become underscores
                              // and other characters, digits included, are dropped:
                              // "Presets/Parvane/loose.fx" gives "Presets_Parvane_loose_fx". Paths
                              // that differ only in dropped characters would get the same name.
                              return juce::String (info.param)
                                  .replaceCharacters ("/.", "__")
                                  .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_")
                                  .toStdString();
                          });

TEST_F (ZipInstallerTest, PackInstallsIntoItsOwnFolderBesideTheUsersFiles)
{
    const auto pack = target.getChildFile ("Presets/Parvane/Pack");
    ASSERT_TRUE (pack.getChildFile ("mine.fx").create().wasOk());
    ASSERT_TRUE (pack.getChildFile ("mine.fx").replaceWithText ("mine"));
    // Entries for the bare parent folders are accepted as long as the archive also brings a pack
    // folder.
    writeZip (zip, { { "Presets/", "" },
                     { "Presets/Parvane/", "" },
                     { "Presets/Parvane/Pack/a.fx", "new a" },
                     { "Presets/Parvane/Pack/Sub/b.fx", "b" } });

    ASSERT_TRUE (ZipInstaller::installPack (zip, target).wasOk());
    EXPECT_EQ (pack.getChildFile ("a.fx").loadFileAsString(), "new a");
    EXPECT_EQ (pack.getChildFile ("Sub/b.fx").loadFileAsString(), "b");
    EXPECT_EQ (pack.getChildFile ("mine.fx").loadFileAsString(), "mine");
    EXPECT_TRUE (target.findChildFiles (juce::File::findDirectories, false, ".pack-install-*").isEmpty());
}

// A pack replaces the files it installed itself, and never one that came from anywhere else: the
// user's, a store download's, another archive's. Those are kept and named.
TEST_F (ZipInstallerTest, APackReplacesOnlyTheFilesItPutThereBefore)
{
    const auto pack = target.getChildFile ("Presets/Parvane/Pack");
    writeZip (zip, { { "Presets/Parvane/Pack/a.fx", "a 1" } });
    ASSERT_TRUE (ZipInstaller::installPack (zip, target).wasOk());
    // Written between two installs and by neither, so the pack has no claim to b.fx although the
    // next archive contains one.
    ASSERT_TRUE (pack.getChildFile ("b.fx").replaceWithText ("the user's b"));

    writeZip (zip, { { "Presets/Parvane/Pack/a.fx", "a 2" },
                     { "Presets/Parvane/Pack/b.fx", "the pack's b" },
                     { "Presets/Parvane/Pack/c.fx", "c 2" } });
    juce::StringArray kept;
    // The empty braces pass no stop question. The last argument receives the paths, relative to
    // the target, of the files that were left alone; keeping a file still counts as success.
    ASSERT_TRUE (ZipInstaller::installPack (zip, target, {}, &kept).wasOk());
    EXPECT_EQ (pack.getChildFile ("a.fx").loadFileAsString(), "a 2");
    EXPECT_EQ (pack.getChildFile ("b.fx").loadFileAsString(), "the user's b");
    EXPECT_EQ (pack.getChildFile ("c.fx").loadFileAsString(), "c 2");
    EXPECT_EQ (kept, juce::StringArray ("Presets/Parvane/Pack/b.fx"));

    // What it installed the second time is its own the third time; the user's file still is not.
    writeZip (zip, { { "Presets/Parvane/Pack/b.fx", "the pack's b 3" }, { "Presets/Parvane/Pack/c.fx", "c 3" } });
    ASSERT_TRUE (ZipInstaller::installPack (zip, target, {}, &kept).wasOk());
    EXPECT_EQ (pack.getChildFile ("b.fx").loadFileAsString(), "the user's b");
    EXPECT_EQ (pack.getChildFile ("c.fx").loadFileAsString(), "c 3");
    // The third archive has no a.fx, and the one from the second install stays: a file absent from
    // a newer archive is not removed.
    EXPECT_EQ (pack.getChildFile ("a.fx").loadFileAsString(), "a 2");
}

// "User" is the folder the user's own presets are saved into: no pack writes there, in any letter
// case, nor brings a record of its own installs.
TEST_F (ZipInstallerTest, APackNeverWritesIntoTheUsersOwnPresets)
{
    const auto mine = target.getChildFile ("Presets/Parvane/User/Plain.fx");
    ASSERT_TRUE (mine.create().wasOk());
    ASSERT_TRUE (mine.replaceWithText ("my own preset"));
    before = snapshot();

    // Each entry is tried in an archive of its own, so each must be refused by itself, the bare
    // folder entry included.
    for (const auto* entry : { "Presets/Parvane/User/Plain.fx", "Presets/Parvane/user/Plain.fx",
                               "Presets/Parvane/User/", "Presets/Parvane/Pack/.installed-files" })
    {
        writeZip (zip, { { entry, "planted" } });
        const auto result = ZipInstaller::installPack (zip, target);
        EXPECT_TRUE (result.failed()) << entry;
        EXPECT_TRUE (result.getErrorMessage().contains (entry)) << result.getErrorMessage();
        EXPECT_EQ (snapshot(), before) << entry;
    }
}

TEST_F (ZipInstallerTest, ArchiveWithoutAPackFolderInstallsNothing)
{
    // In turn: parent folders without a pack, a file outside any pack folder, and a proper pack
    // spoiled by one folder entry beside Presets/Parvane.
    for (const auto& entries : { std::vector<Entry>{ { "Presets/", "" }, { "Presets/Parvane/", "" } },
                                 std::vector<Entry>{ { "Presets/Parvane/loose.fx", "x" } },
                                 std::vector<Entry>{ { "Presets/Parvane/Pack/a.fx", "a" }, { "Presets/Drums/", "" } } })
    {
        writeZip (zip, entries);
        EXPECT_TRUE (ZipInstaller::installPack (zip, target).failed());
        EXPECT_EQ (snapshot(), before);
    }
}

// Stopped while it unpacks (the owner going away), an install leaves the old pack as it was.
TEST_F (ZipInstallerTest, StoppedInstallLeavesTheOldPack)
{
    const auto pack = target.getChildFile ("Presets/Parvane/Pack");
    ASSERT_TRUE (pack.getChildFile ("a.fx").create().wasOk());
    ASSERT_TRUE (pack.getChildFile ("a.fx").replaceWithText ("old a"));
    before = snapshot();
    writeZip (zip, { { "Presets/Parvane/Pack/a.fx", "new a" },
                     { "Presets/Parvane/Pack/b.fx", juce::String::repeatedString ("b", 300000) } });

    int questions = 0;
    // The installer asks this question repeatedly while it works. The first two answers are no and
    // the third is yes, so the large second entry gives it enough work to ask again before it is
    // done.
    const auto result = ZipInstaller::installPack (zip, target, [&] { return ++questions > 2; });
    EXPECT_TRUE (result.failed());
    EXPECT_EQ (snapshot(), before);
    EXPECT_TRUE (target.findChildFiles (juce::File::findDirectories, false, ".pack-install-*").isEmpty());
}
} // namespace
