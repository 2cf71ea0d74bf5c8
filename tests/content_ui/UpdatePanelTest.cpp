/*
 * Checks the panel that compares installed products with the versions a service offers, gives each
 * row an action and clears out installers that are no longer needed. The fixture runs on a local
 * content service, replaces the function that opens web pages with one that records addresses, and
 * empties the updates folder before and after each test. Some tests wait for the panel's own
 * request to be answered; others hand a list straight to showAvailable and check the rows at once.
 * Version and name rules are tested as static functions without a panel.
 */
#include "content_ui/UpdatePanel.h"

#include "base/SharedFolders.h"
#include "content/API_Adaptor.h"
#include "content/LoopbackContentService.h"
#include "context/MySharedData.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

namespace
{
// Builds one row as the service would send it. "download" is set even when empty, so the property
// is present in every row.
juce::ValueTree product (const juce::String& name, const juce::String& version, const juce::String& download = {})
{
    juce::ValueTree row ("object");
    row.setProperty ("product", name, nullptr);
    row.setProperty ("version", version, nullptr);
    row.setProperty ("download", download, nullptr);
    return row;
}

// Each product key becomes the type name of a child, so it has to be a valid JUCE identifier. The
// version is a juce::var because it may be stored as a number or as text.
juce::ValueTree installedList (std::initializer_list<std::pair<const char*, juce::var>> products)
{
    juce::ValueTree list ("userData");
    for (const auto& [key, version] : products)
        list.appendChild (juce::ValueTree (key).setProperty ("version", version, nullptr), nullptr);
    return list;
}

class UpdatePanelTest : public LoopbackContentService
{
protected:
    void SetUp() override
    {
        LoopbackContentService::SetUp();
        savedOpener = MySharedData::pageOpener();
        // The opener is shared by the whole process, so the old one is saved first. Returning true
        // reports the page as opened while no browser starts.
        MySharedData::pageOpener() = [this] (const juce::URL& url)
        {
            opened.add (url.toString (true));
            return true;
        };
        // Deleted and created again, so each test starts with a folder that exists and is empty.
        userUpdatesFolder().deleteRecursively();
        ASSERT_TRUE (userUpdatesFolder().createDirectory());
    }

    void TearDown() override
    {
        // The replacement captures this fixture, so it has to be taken out before the fixture is
        // destroyed. GoogleTest calls TearDown after a failed assertion as well.
        MySharedData::pageOpener() = savedOpener;
        userUpdatesFolder().deleteRecursively();
        LoopbackContentService::TearDown();
    }

    // Sets up JUCE's message handling as a member, so it is ready before a test body builds a
    // panel and lasts longer than that panel.
    juce::ScopedJuceInitialiser_GUI gui;
    std::function<bool (const juce::URL&)> savedOpener;
    juce::StringArray opened;
};

struct VersionCase
{
    bool isInstalled;
    // May be a number, a text or nothing at all, just as the installed list may hold it.
    juce::var installed;
    const char* available;
    bool hasInstaller;
    UpdatePanel::Action expected;
};

class UpdateActions : public ::testing::TestWithParam<VersionCase>
{
};

// Each row calls the rule directly, with no panel and no service involved in the comparison.
TEST_P (UpdateActions, CompareVersionsAsShown)
{
    const auto& c = GetParam();
    EXPECT_EQ (UpdatePanel::actionFor (c.isInstalled, c.installed, c.available, c.hasInstaller), c.expected);
}

// Versions compare as decimal numbers, not as dotted parts: 1.3 is newer than "1.25", though 25 is
// more than 3. A missing installed version equals "0". An offered "nan" must not show up as an
// update. For a product that is not installed, an installer already on disk turns download into
// install.
INSTANTIATE_TEST_SUITE_P (
    Versions, UpdateActions,
    ::testing::Values (VersionCase{ true, 1.2, "1.25", false, UpdatePanel::Action::getUpdate },
                       VersionCase{ true, 1.2, "1.2", false, UpdatePanel::Action::upToDate },
                       // A float stored and a text read: still equal.
                       VersionCase{ true, (double) 1.2f, "1.20", false, UpdatePanel::Action::upToDate },
                       VersionCase{ true, "1.3", "1.25", false, UpdatePanel::Action::newer },
                       VersionCase{ true, juce::var(), "0", false, UpdatePanel::Action::upToDate },
                       VersionCase{ false, juce::var(), "1.0", false, UpdatePanel::Action::download },
                       VersionCase{ false, juce::var(), "1.0", true, UpdatePanel::Action::install },
                       VersionCase{ true, 1.0, "nan", false, UpdatePanel::Action::newer }));

TEST (UpdatePanelNames, ProductKeysAndInstallerNames)
{
    // The key keeps letters and digits only, so the space and the exclamation mark go. The product
    // page address is built from the same key.
    EXPECT_EQ (UpdatePanel::productKey ("Parvane FX!"), "ParvaneFX");
    EXPECT_EQ (UpdatePanel::productPage ("Parvane FX!"), juce::String (MySharedData::productsPageUrl) + "ParvaneFX");

    const auto folder = parvane::test::scratchDirectory().getChildFile ("Updates");
    // The name is the last part of the address with its escapes decoded. Decoding is also why the
    // names below are refused: %2E%2E becomes "..", %2F a slash and %5C a backslash.
    EXPECT_EQ (UpdatePanel::installerFile ("https://example.test/get/Parvane%20Setup.exe", folder),
               folder.getChildFile ("Parvane Setup.exe"));
    // Names from the service that are no plain file name give no file at all.
    for (const auto* address :
         { "https://example.test/get/..", "https://example.test/get/%2E%2E", "https://example.test/get/..%2F..%2Fuser",
           "https://example.test/get/", "https://example.test/get/a%5Cb.exe", "https://example.test/get/." })
        EXPECT_EQ (UpdatePanel::installerFile (address, folder), juce::File()) << address;
}

TEST_F (UpdatePanelTest, InstallersOlderThanThreeDaysAreDeletedAndNothingElse)
{
    const auto now = juce::Time::getCurrentTime();
    const auto folder = userUpdatesFolder();
    const auto old = folder.getChildFile ("sub/old.exe");
    const auto young = folder.getChildFile ("sub/young.exe");
    // As old as the stale installer but not an .exe, so it has to stay. The two installers lie in
    // a subfolder, which shows that the clean-up also looks below the top folder.
    const auto oldOther = folder.getChildFile ("notes.txt");
    for (const auto& file : { old, young, oldOther })
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText ("x"));
    }

    // File times come from the function passed in, so no real timestamps need changing: the young
    // installer counts as 2 days old, everything else as 4, on either side of the limit of three
    // days.
    UpdatePanel::deleteStaleInstallers (folder, now,
                                        [&] (const juce::File& file) {
                                            return file == young ? now - juce::RelativeTime::days (2)
                                                                 : now - juce::RelativeTime::days (4);
                                        });
    EXPECT_FALSE (old.exists());
    EXPECT_TRUE (young.exists());
    EXPECT_TRUE (oldOther.exists());
}

TEST_F (UpdatePanelTest, ShowsTheServicesVersionsAndOpensTheProductPage)
{
    UpdatePanel panel (installedList ({ { "Parvane", 1.0 } }));
    // The panel asks the service by itself when built; the row appears once the local service has
    // answered.
    ASSERT_TRUE (runUntil ([&] { return panel.getNumRows() == 1; }));
    EXPECT_EQ (fieldsOf (requestsTo ("updates/get_all_current_versions/")[0]), juce::StringArray ("OS=Linux"));
    EXPECT_EQ (panel.getActionButton (0)->getButtonText(), "Get Update");
    EXPECT_EQ (panel.getLink (0)->getButtonText(), "Parvane");

    // Shown first, so that the check for a hidden panel after the click means something.
    panel.setVisible (true);
    // Calls the handler directly, so the page address is recorded and the panel hidden before the
    // next line runs.
    panel.buttonClicked (panel.getActionButton (0));
    EXPECT_EQ (opened, juce::StringArray (juce::String (MySharedData::productsPageUrl) + "Parvane"));
    EXPECT_FALSE (panel.isVisible());
}

TEST_F (UpdatePanelTest, UpToDateRowsDeleteTheirInstallerButNeverAFolder)
{
    const auto installer = userUpdatesFolder().getChildFile ("Parvane Setup.exe");
    ASSERT_TRUE (installer.replaceWithText ("x"));
    const auto keep = userUpdatesFolder().getChildFile ("keep/inside.txt");
    ASSERT_TRUE (keep.getParentDirectory().createDirectory());
    ASSERT_TRUE (keep.replaceWithText ("x"));
    // A folder outside the updates folder, which the "..%2FPresets" address of the third product
    // points at.
    const auto outside = userRootFolder().getChildFile ("Presets");
    ASSERT_TRUE (outside.createDirectory());

    // All three are installed in exactly the version offered, so each row is up to date and each
    // tries the clean-up. "Parvane" names a real file, which goes; "Other" names the folder
    // "keep", and "Third" decodes to a path that leaves the updates folder.
    UpdatePanel panel (installedList ({ { "Parvane", 1.2 }, { "Other", 1.0 }, { "Third", 1.0 } }));
    juce::ValueTree list ("response");
    list.appendChild (product ("Parvane", "1.2", "https://example.test/get/Parvane%20Setup.exe"), nullptr);
    list.appendChild (product ("Other", "1.0", "https://example.test/get/keep"), nullptr);
    list.appendChild (product ("Third", "1.0", "https://example.test/get/..%2FPresets"), nullptr);
    panel.showAvailable (list);

    EXPECT_EQ (panel.getActionButton (0)->getButtonText(), "Up To Date");
    EXPECT_FALSE (panel.getActionButton (0)->isEnabled());
    EXPECT_FALSE (installer.exists());
    EXPECT_TRUE (keep.existsAsFile());
    EXPECT_TRUE (outside.isDirectory());
}

TEST_F (UpdatePanelTest, RowsFollowTheNewestListAndThePanelGrowsForThem)
{
    UpdatePanel panel (installedList ({}));
    panel.setSize (500, 550);
    juce::ValueTree list ("response");
    for (int i = 0; i < 23; ++i)
        list.appendChild (product ("Product " + juce::String (i), "1.0"), nullptr);
    panel.showAvailable (list);
    // 23 rows do not fit into the 550 set above, so the panel has to make itself higher.
    EXPECT_EQ (panel.getHeight(), 585);
    EXPECT_EQ (panel.getActionButton (22)->getButtonText(), "Download");

    juce::ValueTree shorter ("response");
    for (int i = 0; i < 11; ++i)
        shorter.appendChild (product ("Product " + juce::String (i), "1.0"), nullptr);
    panel.showAvailable (shorter);
    EXPECT_EQ (panel.getNumRows(), 11);
    // Two components for each of the 11 rows. A larger number would mean that parts of the 23
    // earlier rows were left behind.
    EXPECT_EQ (panel.getNumChildComponents(), 22);
}

// JUCE reports a failed assertion on the error stream of a debug build; this watches for the one an
// empty identifier raises.
class IdentifierAssertionWatch
{
public:
    // Diverts std::cerr into a string. Both members are initialised before this body runs, so the
    // buffer is ready to take output.
    IdentifierAssertionWatch() { previous = std::cerr.rdbuf (captured.rdbuf()); }
    // Restores the stream before the captured buffer is destroyed; otherwise std::cerr would keep
    // a dangling pointer.
    ~IdentifierAssertionWatch() { std::cerr.rdbuf (previous); }
    // The assertion text names the source file that raised it, so finding that file name is
    // enough.
    bool hasAsserted() const { return captured.str().find ("juce_Identifier.cpp") != std::string::npos; }
    std::string text() const { return captured.str(); }

private:
    std::ostringstream captured;
    std::streambuf* previous = nullptr;
};

// A service's product whose name keeps no letter or digit has no key: the row is shown, and the panel
// never asks the installed list for a product of an empty name (an identifier JUCE refuses).
TEST_F (UpdatePanelTest, AProductWithoutAKeyIsPaintedWithoutAnEmptyIdentifier)
{
    UpdatePanel panel (installedList ({ { "Parvane", 1.0 } }));
    panel.setSize (500, 550);
    juce::ValueTree list ("response");
    // Neither of the two names has a letter or digit, so both rows end up with an empty key.
    list.appendChild (product ("!!!", "1.0"), nullptr);
    list.appendChild (product ("", "2.0"), nullptr);

    // Created after the panel and the list, so only output from filling and painting the rows is
    // captured.
    IdentifierAssertionWatch watch;
    panel.showAvailable (list);
    juce::Image out (juce::Image::ARGB, 500, 550, true);
    {
        juce::Graphics g (out);
        // Painting into an image runs the paint code of the panel and its children without a
        // window on screen.
        panel.paintEntireComponent (g, true);
    }
    EXPECT_FALSE (watch.hasAsserted()) << watch.text();
    // Without a key the product cannot be found in the installed list, so it counts as not
    // installed.
    EXPECT_EQ (panel.getActionButton (0)->getButtonText(), "Download");
}

TEST_F (UpdatePanelTest, AnUnusableReplyKeepsCheckingAndAskingAgain)
{
    // The JSON breaks off in the middle, so the first reply cannot be parsed.
    scriptReply ("updates/get_all_current_versions/", "{\"broken\": ");
    UpdatePanel panel (installedList ({}));
    panel.setVisible (true);
    // A second request proves that the panel asked again by itself. The usual answer of the
    // service then fills the single row.
    ASSERT_TRUE (runUntil ([&] { return requestsTo ("updates/get_all_current_versions/").size() >= 2; }));
    ASSERT_TRUE (runUntil ([&] { return panel.getNumRows() == 1; }));

    // Hiding the panel has to stop its timer at once, so nothing is waited for before the check.
    panel.setVisible (false);
    EXPECT_FALSE (panel.isTimerRunning());
}
} // namespace
