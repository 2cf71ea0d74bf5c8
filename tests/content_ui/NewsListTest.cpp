#include "content_ui/NewsList.h"

#include "base/SharedFolders.h"
#include "base/ToastMessage.h"
#include "content/API_Adaptor.h"
#include "content/LibraryManager.h"
#include "content/LoopbackContentService.h"
#include "context/MySharedData.h"
#include "effects/MirebellProcessor.h"
#include "presets/PresetFiles.h"
#include "support/TestEnvironment.h"
#include "support/ZipFixtures.h"
#include "widgets/ColorShiftingComponent.h"

#include <gtest/gtest.h>

namespace
{
class NewsListTest : public LoopbackContentService
{
protected:
    void SetUp() override
    {
        LoopbackContentService::SetUp();
        ToastMessage::clearRecentTexts();
        savedOpener = MySharedData::pageOpener();
        MySharedData::pageOpener() = [this] (const juce::URL& url)
        {
            opened.add (url.toString (true));
            return true;
        };
    }

    void TearDown() override
    {
        MySharedData::pageOpener() = savedOpener;
        userDownloadsFolder().deleteRecursively();
        userPresetsFolder().getChildFile ("Parvane/Starter").deleteRecursively();
        userPresetsFolder().getChildFile ("Parvane/Shadow").deleteRecursively();
        userPresetsFolder().getChildFile ("Parvane/User/Mine.fx").deleteFile();
        LoopbackContentService::TearDown();
    }

    static juce::ValueTree entry (const juce::String& action, const juce::String& address)
    {
        juce::ValueTree result ("object");
        result.setProperty ("headline", "Headline", nullptr);
        result.setProperty ("action", action, nullptr);
        result.setProperty ("action_url", address, nullptr);
        return result;
    }

    // Shows the service's news, presses the second card's "Install" (the starter pack) and waits for
    // the library to say the pack is installed.
    static testing::AssertionResult installTheSecondCardsPack (NewsList& page)
    {
        page.setSize (380, 372);
        if (!runUntil ([&] { return page.getItems().size() == 3; }))
            return testing::AssertionFailure() << "the news showed " << page.getItems().size() << " cards";
        auto& card = *page.getItems()[1];
        card.buttonClicked (&card.actionButton);
        if (!runUntil ([] { return ToastMessage::getRecentTexts().contains ("New Presets Installed"); }, 10000))
            return testing::AssertionFailure()
                   << "no word of the install: " << ToastMessage::getRecentTexts().joinIntoString (" | ");
        return testing::AssertionSuccess();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    std::function<bool (const juce::URL&)> savedOpener;
    juce::StringArray opened;
};

TEST_F (NewsListTest, AsksForTheRunningPlatformsNewsAndShowsACardPerEntry)
{
    NewsList page;
    page.setSize (380, 372);
    ASSERT_TRUE (runUntil ([&] { return page.getItems().size() == 3; }));
    EXPECT_EQ (fieldsOf (requestsTo ("marketing/get_news/")[0]), juce::StringArray ("OS=Linux"));

    const auto& items = page.getItems();
    EXPECT_EQ (items[0]->entry["headline"].toString(), "Welcome to Parvane");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (items[i]->getBounds(), juce::Rectangle<int> (2, 2 + 152 * i, 366, 150));
    EXPECT_EQ (page.getHeight(), 460);

    auto& card = *items[0];
    EXPECT_EQ (card.picture.getBounds(), juce::Rectangle<int> (8, 8, 134, 134));
    EXPECT_EQ (card.getHeadlineArea(), juce::Rectangle<int> (158, 4, 192, 46));
    EXPECT_EQ (card.getBodyArea(), juce::Rectangle<int> (158, 54, 192, 92));
    EXPECT_EQ (card.actionButton.getBounds(), juce::Rectangle<int> (256, 120, 100, 25));
    EXPECT_TRUE (card.actionButton.isVisible());
    EXPECT_FALSE (items[2]->actionButton.isVisible()); // no action

    // The reply was taken: later messages of the client rebuild nothing.
    auto* first = items[0];
    page.getClient().sendChangeMessage();
    runUntil ([] { return false; }, 100);
    EXPECT_EQ (page.getItems()[0], first);
}

TEST_F (NewsListTest, MalformedOrEmptyRepliesShowNoCards)
{
    scriptReply ("marketing/get_news/", "[{\"headline\": ");
    NewsList page;
    page.setSize (380, 372);
    ASSERT_TRUE (runUntil ([&] { return page.getClient().getReplies().isEmpty() && !page.getClient().isBusy(); }));
    runUntil ([] { return false; }, 100);
    EXPECT_TRUE (page.getItems().isEmpty());
}

TEST_F (NewsListTest, AHugeReplyIsRefusedAndShowsNoCards)
{
    // Valid JSON, but far beyond what a page of news needs.
    const auto entryText =
        juce::String (R"({"headline": "x", "body": ")") + juce::String::repeatedString ("y", 4000) + "\"}";
    juce::StringArray entries;
    for (int i = 0; i < 400; ++i)
        entries.add (entryText);
    scriptReply ("marketing/get_news/", "[" + entries.joinIntoString (",") + "]");

    NewsList page;
    page.setSize (380, 372);
    ASSERT_TRUE (
        runUntil ([&] { return requestsTo ("marketing/get_news/").size() == 1 && !page.getClient().isBusy(); }));
    runUntil ([] { return false; }, 100);
    EXPECT_TRUE (page.getItems().isEmpty());
}

struct ActionCase
{
    const char* name;
    const char* address;
    bool opensPage;
    bool isRefused;
};

class NewsActions : public NewsListTest, public ::testing::WithParamInterface<ActionCase>
{
};

TEST_P (NewsActions, OpenOnlyPlainWebAddresses)
{
    NewsList page;
    page.setSize (380, 372);
    juce::ValueTree news ("response");
    news.appendChild (entry ("Go", GetParam().address), nullptr);
    page.showNews (news);
    ASSERT_EQ (page.getItems().size(), 1);
    page.getItems()[0]->buttonClicked (&page.getItems()[0]->actionButton);

    EXPECT_EQ (opened.size(), GetParam().opensPage ? 1 : 0);
    EXPECT_EQ (ToastMessage::getRecentTexts().contains ("This link cannot be opened"), GetParam().isRefused);
}

INSTANTIATE_TEST_SUITE_P (
    Addresses, NewsActions,
    ::testing::Values (ActionCase{ "https", "https://example.test/news/1", true, false },
                       ActionCase{ "capitalZipOpensInTheBrowser", "https://example.test/pack.ZIP", true, false },
                       ActionCase{ "file", "file:///etc/passwd", false, true },
                       ActionCase{ "executable", "/usr/bin/xterm", false, true },
                       ActionCase{ "shellQuote", "https://example.test/\"$(touch x)\"", false, true },
                       ActionCase{ "zipOverFile", "file:///tmp/pack.zip", false, true },
                       ActionCase{ "empty", "", false, true }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (NewsListTest, AZipActionInstallsThePackIntoTheLibrary)
{
    ToastMessage::clearRecentTexts();
    NewsList page;
    ASSERT_TRUE (installTheSecondCardsPack (page));
    EXPECT_TRUE (page.getItems()[1]->entry["action_url"].toString().endsWith ("starter.zip"));
    EXPECT_TRUE (userPresetsFolder().getChildFile ("Parvane/Starter/Wide Room.fx").existsAsFile());
    EXPECT_TRUE (opened.isEmpty());
}

// Every browser shares the library's client with the library itself: a browser open meanwhile (the
// impulse reverb's panel holds one) takes only the downloads it asked for, so the pack's archive
// still reaches the library, which installs it, tells the user and removes the archive.
TEST_F (NewsListTest, AZipActionInstallsThePackWhileAPanelWithABrowserIsOpen)
{
    MySharedData::getInstance()->installStyleSheet();
    MirebellProcessor reverb;
    std::unique_ptr<ColorShiftingComponent> panel (reverb.createInternalUI());
    ASSERT_NE (panel, nullptr);

    NewsList page;
    ASSERT_TRUE (installTheSecondCardsPack (page));
    EXPECT_TRUE (userPresetsFolder().getChildFile ("Parvane/Starter/Wide Room.fx").existsAsFile());
    EXPECT_TRUE (userDownloadsFolder().findChildFiles (juce::File::findFiles, true, "*.zip").isEmpty());
}

// A pack holding a preset of the same name as one of the user's own installs beside it, and the
// name still finds the user's own.
TEST_F (NewsListTest, AnInstalledPackNeverShadowsTheUsersOwnPreset)
{
    const auto own = userPresetsFolder().getChildFile ("Parvane/User/Mine.fx");
    ASSERT_TRUE (own.getParentDirectory().createDirectory());
    ASSERT_TRUE (own.replaceWithText ("<Preset name=\"Mine\" pack=\"User\"><asset/><Parvane/></Preset>"));
    own.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::days (30));

    // The news' pack, holding a preset of the same name.
    const auto zip = parvane::test::scratchDirectory().getChildFile ("shadow.zip");
    parvane::test::writeZip (zip, { { "Presets/Parvane/Shadow/Mine.fx",
                                      "<Preset name=\"Mine\" pack=\"Shadow\"><asset/><Parvane/></Preset>" } });
    juce::MemoryBlock bytes;
    ASSERT_TRUE (zip.loadFileAsData (bytes));
    serveFile ("API/Media/1/starter.zip", bytes);

    NewsList page;
    ASSERT_TRUE (installTheSecondCardsPack (page));
    ASSERT_TRUE (userPresetsFolder().getChildFile ("Parvane/Shadow/Mine.fx").existsAsFile());

    EXPECT_EQ (findPresetFile ("Parvane", "Mine"), own);
    EXPECT_EQ (readPresetFile (findPresetFile ("Parvane", "Mine"))["pack"].toString(), "User");
    PresetFileIndex index;
    index.build ("Parvane");
    EXPECT_EQ (index.find ("Mine"), own);
}

// A pack offered over plain http (to a host that is not this computer) could be swapped on its way;
// it is refused, and the user is told why rather than nothing happening.
TEST_F (NewsListTest, APackOverPlainHttpIsRefusedWithTheReason)
{
    NewsList page;
    page.setSize (380, 372);
    juce::ValueTree news ("response");
    news.appendChild (entry ("Install", "http://packs.example.test/pack.zip"), nullptr);
    page.showNews (news);
    auto& card = *page.getItems()[0];
    card.buttonClicked (&card.actionButton);

    EXPECT_TRUE (ToastMessage::getRecentTexts().joinIntoString ("\n").contains ("https"))
        << ToastMessage::getRecentTexts().joinIntoString ("\n") << " gets "
        << requestsTo ("API/Media/1/shadow.zip").size() << " files "
        << userDownloadsFolder().findChildFiles (juce::File::findFiles, true, "*")[0].getFullPathName()
        << " installing " << MySharedData::getInstance()->getLibraryManager().isInstallingPack() << " replies "
        << MySharedData::getInstance()->getLibraryManager().apiAdaptor.getReplies().size() << " "
        << MySharedData::getInstance()->getLibraryManager().apiAdaptor.getReplies()[0].text;
    EXPECT_TRUE (opened.isEmpty());
    EXPECT_FALSE (MySharedData::getInstance()->getLibraryManager().isInstallingPack());
}

int numberOfThreads()
{
    return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
}

// A hostile service answers the news with thousands of cards whose pictures never finish: the page
// shows the first maxCards and fetches their pictures a few at a time through one client, so the
// threads and the time to close stay those of a few downloads, not of thousands.
TEST_F (NewsListTest, ThousandsOfCardsWithHeldPicturesStayBounded)
{
    const auto pictureRequests = []
    {
        int count = 0;
        for (const auto& request : requestLog())
            count += request["path"].toString().startsWith ("API/Media/5462/hostile/") ? 1 : 0;
        return count;
    };
    setHostileMode ("news_cards", "5000");
    setHostileMode ("news_images", "held");
    const auto threadsBefore = numberOfThreads();

    auto page = std::make_unique<NewsList>();
    page->setSize (380, 372);
    ASSERT_TRUE (runUntil ([&] { return page->getItems().size() == NewsList::maxCards; }, 10000));
    // Every card asked for its picture at once; only the first few are fetched.
    ASSERT_TRUE (runUntil ([&] { return pictureRequests() == PictureFetcher::maxDownloads; }));

    EXPECT_EQ (pictureRequests(), PictureFetcher::maxDownloads);
    EXPECT_EQ (page->getPictureFetcher().getClient().getNumUnfinishedDownloads(), PictureFetcher::maxDownloads);
    EXPECT_LE (numberOfThreads() - threadsBefore, PictureFetcher::maxDownloads + 4);
    EXPECT_TRUE (page->getItems()[0]->picture.isLoading());

    page.reset();
    EXPECT_LE (numberOfThreads() - threadsBefore, 4);
}
} // namespace
