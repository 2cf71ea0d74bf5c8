// Whole packs onto the machine: the pack downloader fetches every preset of a store pack, and pack
// archives are downloaded and installed into their pack folder. Against the loopback service.

#include "content/LibraryManager.h"
#include "content/PackDownloader.h"
#include "base/SharedFolders.h"
#include "base/ToastMessage.h"

#include "LoopbackContentService.h"
#include "support/TestEnvironment.h"
#include "support/ZipFixtures.h"

namespace
{
struct ChangeCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

class PackDownloads : public LoopbackContentService
{
protected:
    void SetUp() override
    {
        LoopbackContentService::SetUp();
        root = parvane::test::scratchDirectory().getNonexistentChildFile ("pack-downloads", "");
        manager = std::make_unique<LibraryManager> (
            LibraryManager::Locations{ root.getChildFile ("user"), root.getChildFile ("factory") });
        ASSERT_TRUE (manager->waitUntilLoaded (10000));
        ToastMessage::clearRecentTexts();
    }

    void TearDown() override
    {
        manager.reset();
        root.deleteRecursively (false);
        userDownloadsFolder().deleteRecursively (false);
        userPresetsFolder().deleteRecursively (false);
        LoopbackContentService::TearDown();
    }

    juce::ValueTree packWithId (int id)
    {
        return manager->getLibraryRoot().getChildWithName ("Packs").getChildWithName ("Parvane").getChildWithProperty (
            "id", id);
    }

    juce::File root;
    std::unique_ptr<LibraryManager> manager;
};

TEST_F (PackDownloads, EveryPresetOfThePackIsAskedForAndThePacksFilesArrive)
{
    // The store's preset list of the pack first.
    manager->getPackById ("Parvane", 11);
    ASSERT_TRUE (runUntil ([&] { return packWithId (11).getChildWithName ("presets").getNumChildren() == 3; }));

    ChangeCounter changes;
    manager->addChangeListener (&changes);
    manager->downloadPack ("Parvane", 11);

    ASSERT_TRUE (runUntil ([&] { return !manager->isDownloadingPack (11) && changes.count > 0; }, 20000));
    manager->removeChangeListener (&changes);

    juce::StringArray asked;
    for (const auto& request : requestsTo ("presets/get_preset/"))
        asked.add (fieldsOf (request).joinIntoString ("&"));
    EXPECT_EQ (asked, (juce::StringArray{ "preset_name=Dark Pad&product_name=Parvane",
                                          "preset_name=Wide Lift&product_name=Parvane",
                                          "preset_name=Gold Master&product_name=Parvane" }));
    // The preset list is refreshed by name for later runs. The library's own client asks for it,
    // apart from the downloader's: it may reach the service after the presets have arrived.
    ASSERT_TRUE (runUntil ([&] { return requestsTo ("presets/get_pack/").size() >= 2; }));
    EXPECT_EQ (fieldsOf (requestsTo ("presets/get_pack/").getLast()),
               (juce::StringArray{ "product_name=Parvane", "pack_name=Dark Textures" }));
    // Only "Dark Pad" has a file on the service; the others fail and leave nothing behind.
    const auto packFolder = userPresetsFolder().getChildFile ("Parvane/Dark Textures");
    EXPECT_TRUE (packFolder.getChildFile ("Dark Pad.fx").existsAsFile());
    EXPECT_EQ (packFolder.getNumberOfChildFiles (juce::File::findFiles), 1);
    EXPECT_FLOAT_EQ (manager->getDownloadProgress(), 2.0f / 3.0f);
    // The records carry no clip, so no clip was asked for.
    EXPECT_TRUE (requestsTo ("clip/get_audio_info/").isEmpty());
}

TEST_F (PackDownloads, PackWithoutPresetsEndsAtOnceAndANewDownloadStopsTheRunningOne)
{
    ChangeCounter changes;
    manager->addChangeListener (&changes);
    manager->downloadPack ("Parvane", 99); // unknown to the store: no presets
    ASSERT_TRUE (runUntil ([&] { return !manager->isDownloadingPack (99) && changes.count > 0; }));
    manager->removeChangeListener (&changes);
    EXPECT_TRUE (requestsTo ("presets/get_preset/").isEmpty());

    // Nothing is downloaded for an empty product or an id the library cannot hold.
    manager->downloadPack ({}, 11);
    manager->downloadPack ("Parvane", -1);
    EXPECT_FALSE (manager->isDownloadingPack (11));
    EXPECT_FALSE (manager->isDownloadingPack (-1));

    manager->getPackById ("Parvane", 11);
    ASSERT_TRUE (runUntil ([&] { return packWithId (11).getChildWithName ("presets").getNumChildren() == 3; }));
    manager->downloadPack ("Parvane", 11);
    manager->downloadPack ("Parvane", 99);
    EXPECT_FALSE (manager->isDownloadingPack (11));
    manager->cancelPackDownload();
    EXPECT_FALSE (manager->isDownloadingPack (99));
}

TEST_F (PackDownloads, FinishedSampleBankAsksOnceForItsPreset)
{
    auto& client = manager->getPackDownloader().getClient();
    const auto bank = userDownloadsFolder().getChildFile ("API/Media/1/Dark Pad sample.flac");
    client.recordReply (juce::URL (bank), bank.getFullPathName(), true);
    manager->getPackDownloader().changeListenerCallback (&client);

    const auto preset = userPresetsFolder().getChildFile ("SFZ/User/Dark Pad.fx");
    ASSERT_TRUE (runUntil ([&] { return preset.existsAsFile(); }));
    // Later broadcasts (while the finished download's reply would still be kept) ask nothing more.
    manager->getPackDownloader().changeListenerCallback (&client);
    runUntil ([] { return false; }, 300);
    const auto downloads = requestsTo ("presets/download_preset/");
    ASSERT_EQ (downloads.size(), 1);
    EXPECT_EQ (fieldsOf (downloads[0]), (juce::StringArray{ "preset_name=Dark Pad", "product_name=SFZ" }));
}

TEST_F (PackDownloads, PackArchivesAreInstalledIntoTheirPackFolderAndDeleted)
{
    const auto link = [] (const char* name) { return juce::URL (baseAddress() + "API/Media/1/" + name); };
    const auto installed = root.getChildFile ("user/Presets/Parvane/Starter/Wide Room.fx");
    ChangeCounter changes;
    manager->addChangeListener (&changes);

    manager->installPack (link ("starter.zip"));
    ASSERT_TRUE (runUntil ([&] { return ToastMessage::getRecentTexts().contains ("New Presets Installed"); }));
    EXPECT_EQ (installed.loadFileAsString(), "<preset name=\"Wide Room\"/>\n");
    EXPECT_FALSE (userDownloadsFolder().getChildFile ("API/Media/1/starter.zip").exists());
    // The library finds the pack and its preset, and says so.
    EXPECT_TRUE (manager->getPackFolderNames ("Parvane").contains ("Starter"));
    EXPECT_EQ (manager->getPresetNames ("Parvane", "Starter"), juce::StringArray{ "Wide Room" });
    EXPECT_GT (changes.count, 0);
    manager->removeChangeListener (&changes);

    manager->installPack (link ("broken.zip"));
    ASSERT_TRUE (runUntil ([&] { return ToastMessage::getRecentTexts().contains ("Install Failed"); }));
    EXPECT_FALSE (userDownloadsFolder().getChildFile ("API/Media/1/broken.zip").exists());

    // A pack that would also replace the account file: refused whole, the installed pack as it was.
    ToastMessage::clearRecentTexts();
    const auto account = root.getChildFile ("user/Settings/user");
    ASSERT_TRUE (account.create().wasOk());
    ASSERT_TRUE (account.replaceWithText ("mine"));
    manager->installPack (link ("escape.zip"));
    ASSERT_TRUE (runUntil ([&] { return ToastMessage::getRecentTexts().contains ("Install Failed"); }));
    EXPECT_EQ (account.loadFileAsString(), "mine");
    EXPECT_EQ (installed.loadFileAsString(), "<preset name=\"Wide Room\"/>\n");
    EXPECT_FALSE (userDownloadsFolder().getChildFile ("API/Media/1/escape.zip").exists());

    // Not a web address: nothing is fetched.
    const auto requestsBefore = requestLog().size();
    manager->installPack (juce::URL ("starter.zip"));
    EXPECT_EQ (requestLog().size(), requestsBefore);
}

// A pack served by a hostile service whose only entry is a preset in the folder of the user's own
// presets: refused whole, the user's preset as it was, the archive not kept.
TEST_F (PackDownloads, APackOverTheUsersOwnPresetsIsRefusedAndTheirPresetStays)
{
    const auto mine = root.getChildFile ("user/Presets/Parvane/User/Plain.fx");
    ASSERT_TRUE (mine.create().wasOk());
    ASSERT_TRUE (mine.replaceWithText ("my own preset"));
    const auto archive = root.getChildFile ("over-user.zip");
    parvane::test::writeZip (archive, { { "Presets/Parvane/User/Plain.fx", "planted" } });
    juce::MemoryBlock bytes;
    ASSERT_TRUE (archive.loadFileAsData (bytes));
    serveFile ("API/Media/1/over-user.zip", bytes);

    // Log lines may come from any thread.
    struct Capture : juce::Logger
    {
        void logMessage (const juce::String& message) override
        {
            const juce::ScopedLock sl (lock);
            lines.add (message);
        }
        juce::String text() const
        {
            const juce::ScopedLock sl (lock);
            return lines.joinIntoString ("\n");
        }
        juce::CriticalSection lock;
        juce::StringArray lines;
    } capture;
    juce::Logger::setCurrentLogger (&capture);

    ASSERT_TRUE (manager->installPack (juce::URL (baseAddress() + "API/Media/1/over-user.zip")).wasOk());
    const auto failed = runUntil ([] { return ToastMessage::getRecentTexts().contains ("Install Failed"); }, 10000);
    juce::Logger::setCurrentLogger (nullptr);

    ASSERT_TRUE (failed);
    EXPECT_EQ (mine.loadFileAsString(), "my own preset");
    EXPECT_TRUE (capture.text().contains ("your own presets")) << capture.text();
    EXPECT_FALSE (userDownloadsFolder().getChildFile ("API/Media/1/over-user.zip").exists());
}

// The manager may go while an archive downloads or is being unpacked: nothing is reported afterwards.
// (Unpacking at length is stopped mid-way in PackInstallerTest.)
TEST_F (PackDownloads, ManagerDestroyedWhileAPackArrivesIsSafe)
{
    manager->installPack (juce::URL (baseAddress() + "API/Media/1/starter.zip"));
    runUntil ([&] { return manager->isInstallingPack() || !ToastMessage::getRecentTexts().isEmpty(); });
    const auto toastsBefore = ToastMessage::getRecentTexts();
    manager.reset();
    runUntil ([] { return false; }, 100);
    EXPECT_EQ (ToastMessage::getRecentTexts(), toastsBefore);
}
} // namespace
