/*
 * Tests the data that one process shares: account, settings, known plug-ins, library, play head
 * and commands. The holders of a shared pointer keep a single instance alive; it reads its files
 * when created and saves the account when the last holder lets go, so tests use inner blocks to
 * end one session and start the next. Tests that depend on the files first make sure that no
 * instance is left. Further groups cover safe file writing, packs dropped into the content folder,
 * clearing old updates, and the crash log.
 */
#include "context/MySharedData.h"

#include "content/API_Adaptor.h"
#include "content/LibraryManager.h"
#include "hosting/InternalEffectFactory.h"
#include "widgets/StyleSheet.h"
#include "base/SafeFileStore.h"
#include "base/SharedFolders.h"
#include "presets/PresetTestSupport.h"
#include "support/SharedDataRelease.h"
#include "support/TestEnvironment.h"
#include "support/ZipFixtures.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// A host play head with a fixed tempo and metre.
class FixedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

juce::File userFile()
{
    return userSettingsFolder().getChildFile ("user");
}

// The suffix after "unreadable-" varies, hence the wildcard. Copies from earlier runs may still
// lie there, so callers compare the count before and after instead of expecting a fixed number.
int countAsideFiles (const juce::File& file)
{
    return file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles,
                                                            file.getFileName() + ".unreadable-*");
}

// Each test starts without an instance and without the files it writes.
class MySharedDataFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        // An instance still alive would be handed out again with its old state instead of reading
        // the files, and would save its account over them when released. The check therefore comes
        // before the files are deleted.
        ASSERT_TRUE (parvane::test::sharedDataIsReleased())
            << "another test still holds the shared data: " << parvane::test::sharedDataHolders();
        userFile().deleteFile();
        MySharedData::getKnownPluginsFile().deleteFile();
    }
};
} // namespace

TEST (MySharedData, TwoThreadsGetOneInstance)
{
    std::shared_ptr<MySharedData> a, b;
    // Both threads may arrive while no instance exists yet, which is the moment when two could be
    // created.
    std::thread t1 ([&] { a = MySharedData::getInstance(); });
    std::thread t2 ([&] { b = MySharedData::getInstance(); });
    t1.join();
    t2.join();
    ASSERT_NE (a, nullptr);
    EXPECT_EQ (a, b);

    // Released on a worker thread, the last holder destroys it there.
    std::weak_ptr<MySharedData> weak = a;
    b.reset();
    // The pointer is moved into the thread, not copied: a copy would leave a holder here, and the
    // instance would outlive the thread. The lambda is mutable so that it can reset what it
    // captured.
    std::thread t3 ([held = std::move (a)]() mutable { held.reset(); });
    t3.join();
    EXPECT_TRUE (weak.expired());
}

// An instance that an earlier test left to a queued message is let go before a test that needs a
// fresh one starts, even when the tests in between never ran the message loop.
TEST (MySharedData, AHolderLeftToAQueuedMessageIsLetGoBeforeTheNextFreshInstance)
{
    ASSERT_TRUE (parvane::test::sharedDataIsReleased());
    // The queued lambda owns a holder, so the instance lives until the message is run or dropped,
    // although no variable here refers to it.
    juce::MessageManager::callAsync ([held = MySharedData::getInstance()] { juce::ignoreUnused (held); });
    // getExisting is used because getInstance would create an instance and make the check
    // meaningless.
    ASSERT_NE (MySharedData::getExisting(), nullptr);

    // This is more than a query: it lets the queued message go before it answers, which the next
    // check relies on.
    EXPECT_TRUE (parvane::test::sharedDataIsReleased());
    EXPECT_EQ (MySharedData::getExisting(), nullptr);
}

TEST_F (MySharedDataFiles, AFreshInstanceReadsTheFilesAgain)
{
    {
        auto shared = MySharedData::getInstance();
        // The id is what makes the account count as logged in; the look at the second instance
        // below confirms that it came back from the file.
        shared->mergeUserInfo (juce::ValueTree ("reply", { { "id", 42 }, { "email", "a@b.c" } }));
        shared->getAppSettings ("Tester").setProperty ("colour", "teal", nullptr);
        EXPECT_TRUE (shared->saveAppSettings ("Tester"));
        // This test makes no explicit call to save the list, unlike the app settings above. The
        // entry must still be there in the next session.
        shared->knownPlugins.addType (
            []
            {
                juce::PluginDescription d;
                d.name = d.fileOrIdentifier = "Outside";
                d.pluginFormatName = "VST3";
                d.uniqueId = 7;
                return d;
            }());
    }
    EXPECT_TRUE (userFile().existsAsFile());

    auto shared = MySharedData::getInstance();
    EXPECT_EQ (shared->getUserId(), 42);
    EXPECT_TRUE (shared->isLoggedIn());
    EXPECT_EQ (shared->getUserEmail(), "a@b.c");
    EXPECT_EQ (shared->getAppSettings ("Tester")["colour"].toString(), "teal");
    // The built-in effects are always in the list, so the one added plug-in makes it one longer
    // than they are.
    EXPECT_EQ (shared->knownPlugins.getNumTypes(), (int) numNativeEffectListEntries + 1);
    EXPECT_EQ (shared->getUserData()["directory"].toString(), shared->contentDirectory.getFullPathName());

    shared->logout();
    EXPECT_FALSE (shared->isLoggedIn());
    // After a logout the address is a fixed placeholder, so callers should compare with that
    // constant and not with an empty string.
    EXPECT_EQ (shared->getUserEmail(), MySharedData::notLoggedInEmail);
}

// The known-plug-ins list comes back from "plugins.xml" in the order it was saved in, however often
// it is read and written again.
TEST_F (MySharedDataFiles, TheKnownPluginsKeepTheirOrderAcrossSessions)
{
    juce::StringArray saved;
    {
        auto shared = MySharedData::getInstance();
        for (auto [name, id] : { std::pair<const char*, int>{ "Outside A", 7 }, { "Outside B", 8 } })
        {
            juce::PluginDescription d;
            d.name = d.fileOrIdentifier = name;
            d.pluginFormatName = "VST3";
            d.uniqueId = id;
            shared->knownPlugins.addType (d);
        }
        // The expected order is read back from the list itself, so the test holds whatever order
        // the list gives its entries when they are added.
        for (const auto& d : shared->knownPlugins.getTypes())
            saved.add (d.name);
        ASSERT_TRUE (shared->saveKnownPlugins());
    }
    // The first round reads the file written above, the second the one the first round wrote, so a
    // change made by reading and saving again would show as well.
    for (int session = 0; session < 2; ++session)
    {
        auto shared = MySharedData::getInstance();
        juce::StringArray read;
        for (const auto& d : shared->knownPlugins.getTypes())
            read.add (d.name);
        EXPECT_EQ (read.joinIntoString ("|"), saved.joinIntoString ("|")) << "session " << session;
        ASSERT_TRUE (shared->saveKnownPlugins());
    }
}

// The library's menus head each artist's group with the look and feel's icon: samples the icon 11,
// tracks the icon 41.
TEST (MySharedData, TheLibrarysMenusCarryTheLookAndFeelsIcons)
{
    auto shared = MySharedData::getInstance();
    // The icons come from the installed look and feel, so it has to be in place before the menus
    // are built.
    shared->installStyleSheet();
    auto& library = shared->getLibraryManager();
    const auto root = library.getLibraryRoot();
    // The artist is the same in both entries and becomes the group title searched for below. The
    // paths lead nowhere: the menus are built without the files.
    juce::ValueTree sample ("Sample", { { "artist", "Icon Test" }, { "title", "one" }, { "path", "/nowhere/a.wav" } });
    juce::ValueTree track ("Track", { { "artist", "Icon Test" }, { "title", "two" }, { "path", "/nowhere/b.wav" } });
    root.getChildWithName ("Samples").appendChild (sample, nullptr);
    root.getChildWithName ("Tracks").appendChild (track, nullptr);

    for (const auto& [menu, icon] :
         { std::pair (library.getSamplesMenu(), 11), std::pair (library.getTracksMenu(), 41) })
    {
        // Without this flag a menu that lacks the group would pass, because the checks inside the
        // loop would not run.
        bool found = false;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == "Icon Test")
            {
                found = true;
                auto* image = dynamic_cast<juce::DrawablePath*> (it.getItem().image.get());
                ASSERT_NE (image, nullptr) << icon;
                // The menu item holds a copy of the icon, so the outlines are compared as text and
                // not the objects by address.
                EXPECT_EQ (image->getPath().toString(), StyleSheet::copyDefaultIcon (icon)->getPath().toString())
                    << icon;
            }
        EXPECT_TRUE (found) << icon;
    }
    // The library belongs to the shared instance, which others may still hold, so the entries
    // added for this test are taken out again.
    root.getChildWithName ("Samples").removeChild (sample, nullptr);
    root.getChildWithName ("Tracks").removeChild (track, nullptr);
}

TEST_F (MySharedDataFiles, UserDataIsSavedWhenTheLastHolderLetsGo)
{
    {
        auto shared = MySharedData::getInstance();
        // Adding a child does not save by itself.
        shared->getUserData().appendChild (juce::ValueTree ("favourites", { { "n", 3 } }), nullptr);
    }
    // The block above released the last holder, so this is a new instance and the child can only
    // have come from the file.
    auto shared = MySharedData::getInstance();
    EXPECT_EQ ((int) shared->getUserData().getChildWithName ("favourites")["n"], 3);
}

TEST_F (MySharedDataFiles, UnreadableFilesAreKeptAsideAndDefaultsUsed)
{
    // The settings folder may not exist yet, and replaceWithText needs it.
    ASSERT_TRUE (userFile().getParentDirectory().createDirectory());
    ASSERT_TRUE (userFile().replaceWithText ("this is not a tree"));
    ASSERT_TRUE (MySharedData::getKnownPluginsFile().replaceWithText ("<KNOWNPLUGINS><unterminated"));
    const int userAside = countAsideFiles (userFile());
    const int pluginsAside = countAsideFiles (MySharedData::getKnownPluginsFile());

    auto shared = MySharedData::getInstance();
    EXPECT_FALSE (shared->isLoggedIn());
    // An unreadable account file yields an empty tree of the usual type, not an invalid one, so
    // later writes to it still work.
    EXPECT_EQ (shared->getUserData().getType().toString(), "userData");
    EXPECT_EQ (shared->knownPlugins.getNumTypes(), (int) numNativeEffectListEntries);
    // Exactly one more than before: the bad file was moved aside once, not copied again or
    // dropped.
    EXPECT_EQ (countAsideFiles (userFile()), userAside + 1);
    EXPECT_EQ (countAsideFiles (MySharedData::getKnownPluginsFile()), pluginsAside + 1);
}

// The known plug-ins list is read at every start: one nested past what a reader may meet was handed
// to JUCE's recursive reader, and ended every start with a stack overflow.
TEST_F (MySharedDataFiles, AKnownPluginsListNestedPastTheLimitIsKeptAsideAndTheStartGoesOn)
{
    // Opening and closing tags match, so the text is well-formed XML. The depth of 100,000 is the
    // reason to refuse it, not the syntax.
    const auto text = "<KNOWNPLUGINS>" + juce::String::repeatedString ("<PLUGIN>", 100000) +
                      juce::String::repeatedString ("</PLUGIN>", 100000) + "</KNOWNPLUGINS>";
    ASSERT_TRUE (MySharedData::getKnownPluginsFile().getParentDirectory().createDirectory());
    ASSERT_TRUE (MySharedData::getKnownPluginsFile().replaceWithText (text));
    const int pluginsAside = countAsideFiles (MySharedData::getKnownPluginsFile());

    auto shared = MySharedData::getInstance();
    EXPECT_EQ (shared->knownPlugins.getNumTypes(), (int) numNativeEffectListEntries);
    EXPECT_EQ (countAsideFiles (MySharedData::getKnownPluginsFile()), pluginsAside + 1);
}

// The audio device's state is XML text in a settings file, read when the standalone program opens
// its device: one nested past what a reader may meet is passed over, and the device opens as it would
// without a saved state.
TEST_F (MySharedDataFiles, AnAudioDeviceStateNestedPastTheLimitIsPassedOver)
{
    // The processor's name is the key of its settings, so a name of its own keeps this state apart
    // from other tests' settings.
    parvane::test::PresetProcessor selected ("Deep Device State");
    auto shared = MySharedData::getInstance();
    shared->setSelectedPlugin (&selected);
    shared->getAppSettings (selected.getName())
        .setProperty ("audioDevice",
                      "<DEVICESETUP>" + juce::String::repeatedString ("<a>", 100000) +
                          juce::String::repeatedString ("</a>", 100000) + "</DEVICESETUP>",
                      nullptr);

    shared->initAudioDevice (0, 2);

    // Passed over does not mean removed: the saved state is still in the settings after the device
    // has been opened.
    EXPECT_TRUE (shared->getAppSettings (selected.getName()).hasProperty ("audioDevice"));
    // The processor is a local variable, so the shared data must let go of it before the test
    // ends.
    shared->setSelectedPlugin (nullptr);
}

TEST_F (MySharedDataFiles, RepeatedUserInfoRepliesDoNotGrowTheAccount)
{
    auto shared = MySharedData::getInstance();
    juce::ValueTree reply ("reply", { { "balance", 5 } });
    reply.appendChild (juce::ValueTree ("favourites", { { "n", 1 } }), nullptr);
    shared->mergeUserInfo (reply);
    // The value changes between the two merges, so the check below can tell replacing the child
    // from keeping the first one.
    reply.getChild (0).setProperty ("n", 2, nullptr);
    shared->mergeUserInfo (reply);
    // A child whose type is already present is replaced. Appending it would add one more with
    // every reply, and the account file would grow with each.
    EXPECT_EQ (shared->getUserData().getNumChildren(), 1);
    EXPECT_EQ ((int) shared->getUserData().getChild (0)["n"], 2);
    EXPECT_EQ ((int) shared->getUserData()["balance"], 5);
}

TEST (MySharedData, DeveloperRightsComeFromTheSettingNotFromASubstring)
{
    auto shared = MySharedData::getInstance();
    // The tree is a handle to the shared settings, so changing it here takes effect without
    // saving.
    auto settings = shared->getAppSettings ("Parvane");
    // This address begins with the whole developer address, so a search for that text inside it
    // would succeed. The comparison has to cover the entire address.
    shared->mergeUserInfo (juce::ValueTree ("reply", { { "id", 1 }, { "email", "dev@maker.example.evil.com" } }));
    settings.setProperty ("developerAccounts", "dev@maker.example", nullptr);
    EXPECT_FALSE (shared->hasDeveloperRights());
    // Only the address is sent, in other letter case: the id from the first reply stays, and case
    // is ignored.
    shared->mergeUserInfo (juce::ValueTree ("reply", { { "email", "DEV@maker.example" } }));
    EXPECT_TRUE (shared->hasDeveloperRights());
    settings.removeProperty ("developerAccounts", nullptr);
    // With the setting gone the same account loses its rights at once, so the answer is worked out
    // on each call and has no built-in list behind it.
    EXPECT_FALSE (shared->hasDeveloperRights());
    // Leaves no test account behind for other holders or for the saved file.
    shared->logout();
}

struct BarCase
{
    double rate;
    double bpm;                 // 0: none
    int numerator, denominator; // 0: no time signature
    int expected;
};

class MySharedDataBars : public testing::TestWithParam<BarCase>
{
};

TEST_P (MySharedDataBars, SamplesPerBar)
{
    const auto c = GetParam();
    auto shared = MySharedData::getInstance();
    // The instance may outlive this case, so the rate is remembered here and put back at the end,
    // and the tempo is returned to 120.
    const double oldRate = shared->getSampleRate();
    shared->setSampleRateAndBlockSize (c.rate, 512);

    FixedPlayHead host;
    host.info.setBpm (c.bpm);
    host.info.setTimeInSamples (0);
    if (c.numerator > 0)
        host.info.setTimeSignature (juce::AudioPlayHead::TimeSignature{ c.numerator, c.denominator });
    else
        host.info.setTimeSignature (juce::AudioPlayHead::TimeSignature{ 4, 4 });
    // The bar length depends on two sources: the sample rate set above, and the tempo and metre
    // that reach the play head through this call.
    shared->playHead.syncFromHost (&host);

    EXPECT_EQ (shared->getSamplesPerBar(), c.expected);
    shared->setSampleRateAndBlockSize (oldRate, 512);
    host.info.setBpm (120.0);
    shared->playHead.syncFromHost (&host);
}

// The length is rate x 60 / tempo x numerator x 4 / denominator. For 7/8 at 128 and 48000: a
// quarter note is 22500 samples, the bar has 3.5 of them, so 78750. For 6/8 at 120 and 44100:
// 22050 x 3 = 66150. The last four cases show the limits: the numerator is held between 2 and 20,
// so 32/4 gives 20 x 24000 = 480000, and a tempo or rate of 0 is replaced by a default.
INSTANTIATE_TEST_SUITE_P (Cases, MySharedDataBars,
                          testing::Values (BarCase{ 48000.0, 128.0, 7, 8, 78750 },
                                           BarCase{ 48000.0, 120.0, 4, 4, 96000 },
                                           BarCase{ 44100.0, 120.0, 6, 8, 66150 },
                                           BarCase{ 48000.0, 120.0, 1, 4, 48000 },   // numerator 1 counts as 2
                                           BarCase{ 48000.0, 120.0, 32, 4, 480000 }, // 32 counts as 20
                                           BarCase{ 48000.0, 0.0, 4, 4, 96000 },     // tempo 0 counts as 120
                                           BarCase{ 0.0, 120.0, 4, 4, 88200 }));     // rate 0 counts as 44100

TEST (MySharedData, RecentMidiKeepsTheLastTwentyShortMessages)
{
    auto shared = MySharedData::getInstance();
    // Controller values 0 to 24 go in and twenty are kept, so 0 to 4 drop out and 5 to 24 remain,
    // oldest first.
    for (int i = 0; i < 25; ++i)
        shared->recordRecentMidi (juce::MidiMessage::controllerEvent (1, 10, i));
    // The long message comes last on purpose: if it were stored, it would push out value 5 and
    // shift the whole list.
    shared->recordRecentMidi (juce::MidiMessage::createSysExMessage ("0123456789", 10));

    const auto recent = shared->getRecentMidi();
    ASSERT_EQ (recent.size(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (recent[i].getControllerValue(), 5 + i);
}

TEST (SafeFileStore, WritesThroughATemporaryFileAndKeepsUnreadableFiles)
{
    // createTempFile only picks an unused name, so the folder still has to be created.
    const auto folder = juce::File::createTempFile ("store");
    ASSERT_TRUE (folder.createDirectory());
    const auto target = folder.getChildFile ("a.settings");

    ASSERT_TRUE (SafeFileStore::writeTree (target, juce::ValueTree ("A", { { "x", 1 } })));
    EXPECT_EQ ((int) SafeFileStore::readTree (target, "A")["x"], 1);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 1); // no temporary left

    // A file of another type is kept aside, not overwritten.
    EXPECT_FALSE (SafeFileStore::readTree (target, "B").isValid());
    // Reading has a side effect: a file whose type does not match is renamed by readTree itself,
    // so nothing is left under the old name.
    EXPECT_FALSE (target.exists());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "a.settings.unreadable-*"), 1);

    // A target that is a folder cannot be replaced: the write fails and reports it.
    ASSERT_TRUE (folder.getChildFile ("dir").getChildFile ("inside").create());
    // The file inside keeps the folder from being empty, so it cannot simply be removed to make
    // way for the new file.
    EXPECT_FALSE (SafeFileStore::writeTree (folder.getChildFile ("dir"), juce::ValueTree ("A")));
    folder.deleteRecursively();
}

namespace
{
using parvane::test::writeZip;

// Gives each test a folder that stands in for the content root. The name is chosen when the
// fixture object is built, and is one not in use, so tests do not meet each other's packs.
class MySharedDataPacks : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (root.createDirectory()); }
    void TearDown() override { root.deleteRecursively(); }
    juce::File root = parvane::test::scratchDirectory().getNonexistentChildFile ("packs", "");
};
} // namespace

TEST_F (MySharedDataPacks, InstalledOnceThenSetAsideSoLaterEditsStay)
{
    const auto zip = root.getChildFile ("pack.zip");
    writeZip (zip, { { "Presets/Parvane/Pack/a.preset", "factory" } });

    // The result is a list of problems, one for each refused zip. Empty means that nothing went
    // wrong, not that nothing was installed.
    EXPECT_TRUE (MySharedData::installPendingZips (root).isEmpty());
    const auto installed = root.getChildFile ("Presets/Parvane/Pack/a.preset");
    EXPECT_EQ (installed.loadFileAsString(), "factory");
    EXPECT_FALSE (zip.exists());
    // The new name no longer ends in ".zip", and that is how the next start knows the pack is
    // done.
    EXPECT_TRUE (root.getChildFile ("pack.zip.installed").existsAsFile());

    ASSERT_TRUE (installed.replaceWithText ("edited"));
    EXPECT_TRUE (MySharedData::installPendingZips (root).isEmpty());
    // Installing the pack again would have brought back "factory".
    EXPECT_EQ (installed.loadFileAsString(), "edited");
}

TEST_F (MySharedDataPacks, EscapingOrUnreadableZipsInstallNothingAndAreKept)
{
    const auto escaping = root.getChildFile ("escape.zip");
    // A harmless entry comes first, so the test also shows that every name is checked before
    // anything is unpacked. The second entry would land beside the root folder.
    writeZip (escaping, { { "Presets/Parvane/Pack/inside.txt", "x" }, { "../outside.txt", "x" } });
    const auto broken = root.getChildFile ("broken.zip");
    ASSERT_TRUE (broken.replaceWithText ("not a zip"));

    // One problem for each of the two zips: the refusal of one does not end the search for others.
    EXPECT_EQ (MySharedData::installPendingZips (root).size(), 2);
    EXPECT_FALSE (root.getChildFile ("Presets/Parvane/Pack/inside.txt").exists());
    EXPECT_FALSE (root.getSiblingFile ("outside.txt").exists());
    // Refused zips keep their names, so they are still there to be looked at and are tried again
    // next time.
    EXPECT_TRUE (escaping.existsAsFile());
    EXPECT_TRUE (broken.existsAsFile());
}

TEST_F (MySharedDataPacks, DroppedPackCannotReplaceTheAccountFile)
{
    const auto account = root.getChildFile ("Settings/user");
    ASSERT_TRUE (account.create().wasOk());
    ASSERT_TRUE (account.replaceWithText ("mine"));
    const auto zip = root.getChildFile ("pack.zip");
    // The preset is acceptable by itself, but it shares the pack with an entry for the account
    // file, and one such entry refuses them all.
    writeZip (zip, { { "Presets/Parvane/Pack/a.preset", "x" }, { "Settings/user", "planted" } });

    EXPECT_EQ (MySharedData::installPendingZips (root).size(), 1);
    EXPECT_EQ (account.loadFileAsString(), "mine");
    EXPECT_FALSE (root.getChildFile ("Presets/Parvane/Pack/a.preset").exists());
    EXPECT_TRUE (zip.existsAsFile());
}

// A pack left in the content root that names the folder of the user's own presets is refused whole
// at start: the user's preset stays as it was, and so does the zip.
TEST_F (MySharedDataPacks, ADroppedPackNeverReplacesTheUsersOwnPresets)
{
    const auto mine = root.getChildFile ("Presets/Parvane/User/Plain.fx");
    ASSERT_TRUE (mine.create().wasOk());
    ASSERT_TRUE (mine.replaceWithText ("my own preset"));
    const auto zip = root.getChildFile ("pack.zip");
    writeZip (zip, { { "Presets/Parvane/User/Plain.fx", "planted" } });

    const auto problems = MySharedData::installPendingZips (root);
    ASSERT_EQ (problems.size(), 1);
    // The problem text has to tell the user why the pack was refused, so part of its wording is
    // fixed here.
    EXPECT_TRUE (problems[0].contains ("your own presets")) << problems[0];
    EXPECT_EQ (mine.loadFileAsString(), "my own preset");
    EXPECT_TRUE (zip.existsAsFile());
}

// Nor does it replace a file in its own folder that it did not put there (a preset downloaded from the
// store into that pack's folder, say); its other files are installed.
TEST_F (MySharedDataPacks, ADroppedPackKeepsFilesItDidNotPutThere)
{
    const auto downloaded = root.getChildFile ("Presets/Parvane/Pack/Dark Pad.fx");
    ASSERT_TRUE (downloaded.create().wasOk());
    ASSERT_TRUE (downloaded.replaceWithText ("downloaded"));
    writeZip (root.getChildFile ("pack.zip"),
              { { "Presets/Parvane/Pack/Dark Pad.fx", "packed" }, { "Presets/Parvane/Pack/Wide.fx", "wide" } });

    // Keeping a file that was already there is not a problem to report, unlike a pack that aims at
    // the user's own folder.
    EXPECT_TRUE (MySharedData::installPendingZips (root).isEmpty());
    EXPECT_EQ (downloaded.loadFileAsString(), "downloaded");
    EXPECT_EQ (root.getChildFile ("Presets/Parvane/Pack/Wide.fx").loadFileAsString(), "wide");
}

TEST_F (MySharedDataPacks, UpperCaseExtensionIsLeftAlone)
{
    const auto zip = root.getChildFile ("pack.ZIP");
    writeZip (zip, { { "Presets/Parvane/Pack/a.txt", "x" } });
    // The search for packs matches ".zip" in lower case only. Other spellings are passed over
    // silently, without a problem in the list.
    EXPECT_TRUE (MySharedData::installPendingZips (root).isEmpty());
    EXPECT_FALSE (root.getChildFile ("Presets/Parvane/Pack/a.txt").exists());
    EXPECT_TRUE (zip.existsAsFile());
}

TEST_F (MySharedDataPacks, OnlyStaleUpdatesAreDeleted)
{
    const auto stale = root.getChildFile ("old.installer");
    const auto fresh = root.getChildFile ("downloading.installer");
    ASSERT_TRUE (stale.replaceWithText ("x"));
    ASSERT_TRUE (fresh.replaceWithText ("x"));
    // One hour is well past the limit of ten minutes used below. The other file has just been
    // written, like an update still being downloaded.
    ASSERT_TRUE (stale.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));

    MySharedData::clearStaleUpdates (root, juce::RelativeTime::minutes (10));
    EXPECT_FALSE (stale.exists());
    EXPECT_TRUE (fresh.existsAsFile());
}

TEST_F (MySharedDataPacks, StaleUpdatesAreNeverDeletedThroughLinks)
{
    const auto elsewhere = root.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    const auto precious = elsewhere.getChildFile ("precious.txt");
    ASSERT_TRUE (precious.replaceWithText ("x"));
    // Thirty days old, so its age alone would make it a candidate and just the link can save it.
    ASSERT_TRUE (precious.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::days (30)));

    const auto linkedFolder = root.getChildFile ("Updates");
    // The object is what the link points to, and the argument is where the link is made.
    ASSERT_TRUE (elsewhere.createSymbolicLink (linkedFolder, false));
    // First way in: the updates folder itself is a link, so clearing its contents would delete
    // files that live elsewhere.
    MySharedData::clearStaleUpdates (linkedFolder, juce::RelativeTime::minutes (10));
    EXPECT_TRUE (precious.existsAsFile());

    const auto realFolder = root.getChildFile ("RealUpdates");
    ASSERT_TRUE (realFolder.createDirectory());
    const auto linkedFile = realFolder.getChildFile ("old.installer");
    ASSERT_TRUE (precious.createSymbolicLink (linkedFile, false));
    // Second way in: the folder is real but an entry in it is a link. The file it points to must
    // survive, whatever happens to the link.
    MySharedData::clearStaleUpdates (realFolder, juce::RelativeTime::minutes (10));
    EXPECT_TRUE (precious.existsAsFile());
}

TEST (MySharedData, CrashLogIsWhatTheContentClientUploads)
{
    auto shared = MySharedData::getInstance();
    const auto log = API_Adaptor::crashLogFile();
    // The writer and the uploader must agree on one path, or the upload would find no log.
    EXPECT_EQ (log, MySharedData::getCrashLogFile());
    // A log from an earlier run could satisfy the checks below, so it is removed before writing.
    log.deleteFile();

    MySharedData::writeCrashLog (nullptr);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (log.loadFileAsData (bytes));
    const auto text = bytes.toString();
    EXPECT_TRUE (text.isNotEmpty());
    EXPECT_NE (text.indexOf ("\r\n"), -1);
    // Taking out every CR LF pair must leave neither character behind; a remaining one would be a
    // line end written on its own.
    EXPECT_EQ (text.replace ("\r\n", "").indexOfAnyOf ("\r\n"), -1) << "every line ends in CRLF";
    // A UTF-8 byte-order mark begins with the byte 0xef, so looking at the first byte is enough.
    // The cast avoids comparing a signed char with 239.
    EXPECT_NE ((juce::uint8) bytes[0], 0xef) << "no byte-order mark";
    log.deleteFile();
}

TEST (MySharedData, CommandsAndOneLibraryPerProcess)
{
    auto shared = MySharedData::getInstance();
    EXPECT_TRUE (shared->hasLibraryManager());
    // Compares addresses: a second getInstance has to lead to the same library object, not to an
    // equal one.
    EXPECT_EQ (&shared->getLibraryManager(), &MySharedData::getInstance()->getLibraryManager());

    auto* commands = shared->getCommandManager();
    ASSERT_NE (commands, nullptr);
    EXPECT_EQ (commands->getNameOfCommand (MySharedData::managePluginsCommand), "Manage Plugins");
    EXPECT_EQ (commands->getNameOfCommand (MySharedData::downloadPluginsCommand), "Download Plugins");

    // The page opener is replaced, so no browser starts and nothing is sent.
    juce::String opened;
    // pageOpener returns a reference to a function that the whole process shares, so the old one
    // is saved here for putting back.
    auto saved = MySharedData::pageOpener();
    MySharedData::pageOpener() = [&] (const juce::URL& url)
    {
        opened = url.toString (false);
        return true;
    };
    // The false asks for the command to run at once and not through the message queue, so the
    // address has been recorded when the call returns.
    EXPECT_TRUE (commands->invokeDirectly (MySharedData::downloadPluginsCommand, false));
    // The replacement refers to the local string, so it has to be gone before this test ends;
    // otherwise a later command would write to a dead variable.
    MySharedData::pageOpener() = saved;
    EXPECT_TRUE (opened.endsWith ("/products/"));
}
