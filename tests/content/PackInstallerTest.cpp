// Pack archives install on a worker thread and report on the message thread; their owner may go at
// any moment.

#include "content/PackInstaller.h"
#include "support/MessageLoop.h"
#include "support/TestEnvironment.h"
#include "support/ZipFixtures.h"

#include <gtest/gtest.h>

namespace
{
using parvane::test::runUntil;

class PackInstallerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = parvane::test::scratchDirectory().getNonexistentChildFile ("pack-installer", "");
        root = folder.getChildFile ("root");
        ASSERT_TRUE (root.createDirectory().wasOk());
    }
    void TearDown() override { folder.deleteRecursively (false); }

    // A pack of stored (uncompressed) noise, large enough that unpacking it takes a while.
    juce::File largePack (const juce::String& name, int numFiles)
    {
        juce::ZipFile::Builder builder;
        juce::Random random (1);
        for (int i = 0; i < numFiles; ++i)
        {
            juce::MemoryBlock noise (1 << 20);
            random.fillBitsRandomly (noise.getData(), noise.getSize());
            builder.addEntry (new juce::MemoryInputStream (noise, true), 0,
                              "Presets/Parvane/" + name + "/" + juce::String (i) + ".fx", juce::Time());
        }
        const auto zip = folder.getChildFile (name + ".zip");
        juce::FileOutputStream out (zip);
        EXPECT_TRUE (builder.writeToStream (out, nullptr));
        return zip;
    }

    struct Report
    {
        juce::File zip;
        bool isOk = false;
        bool isOnMessageThread = false;
    };

    PackInstaller::Finished recordInto (std::vector<Report>& reports)
    {
        return [&reports] (const juce::File& zip, const juce::Result& result) {
            reports.push_back ({ zip, result.wasOk(), juce::MessageManager::getInstance()->isThisTheMessageThread() });
        };
    }

    juce::File folder, root;
};

TEST_F (PackInstallerTest, InstallsOffTheMessageThreadAndReportsEachArchiveOnIt)
{
    const auto good = largePack ("Big", 8);
    const auto bad = folder.getChildFile ("bad.zip");
    parvane::test::writeZip (bad, { { "Settings/user", "planted" } });

    std::vector<Report> reports;
    PackInstaller installer (root, recordInto (reports));
    installer.install (good);
    installer.install (good); // asked twice while it waits or runs: installed once
    installer.install (bad);

    // The message loop keeps turning while the worker unpacks.
    int turns = 0;
    juce::Timer::callAfterDelay (1, [&] { ++turns; });
    ASSERT_TRUE (runUntil ([&] { return reports.size() == 2 && !installer.isBusy(); }, 60000));
    EXPECT_EQ (turns, 1);

    EXPECT_EQ (reports[0].zip, good);
    EXPECT_TRUE (reports[0].isOk);
    EXPECT_EQ (reports[1].zip, bad);
    EXPECT_FALSE (reports[1].isOk);
    for (const auto& report : reports)
        EXPECT_TRUE (report.isOnMessageThread);
    EXPECT_EQ (root.getChildFile ("Presets/Parvane/Big").getNumberOfChildFiles (juce::File::findFiles, "*.fx"), 8);
    EXPECT_FALSE (root.getChildFile ("Settings/user").exists());
}

// Destroyed at any point of an install: the thread ends without being forced, no report comes
// afterwards, and the pack is either wholly in place or not at all.
TEST_F (PackInstallerTest, DestroyedMidInstallIsSafe)
{
    const auto zip = largePack ("Big", 16);
    std::vector<Report> reports;
    for (const int delayMs : { 0, 5, 50 })
    {
        {
            PackInstaller installer (root, recordInto (reports));
            installer.install (zip);
            juce::Thread::sleep (delayMs);
        }
        runUntil ([] { return false; }, 50);
        EXPECT_TRUE (reports.empty());

        const auto pack = root.getChildFile ("Presets/Parvane/Big");
        // A whole pack also holds the record of the files it installed.
        const auto numPresets = pack.getNumberOfChildFiles (juce::File::findFiles, "*.fx");
        EXPECT_TRUE (numPresets == 0 || numPresets == 16) << numPresets;
        EXPECT_TRUE (root.findChildFiles (juce::File::findDirectories, false, ".pack-install-*").isEmpty());
        pack.deleteRecursively (false);
    }
}
} // namespace
