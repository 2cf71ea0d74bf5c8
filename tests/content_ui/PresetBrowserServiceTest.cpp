#include "content_ui/SearchLayout.h"

#include "base/ToastMessage.h"
#include "content/LibraryManager.h"
#include "content/LoopbackContentService.h"
#include "context/MySharedData.h"
#include "presets/PresetTestSupport.h"
#include "base/SharedFolders.h"

#include <gtest/gtest.h>

namespace
{
// The browser of a product the service sells, searching the store only.
class PresetBrowserService : public LoopbackContentService
{
protected:
    void SetUp() override
    {
        LoopbackContentService::SetUp();
        setOnline (true);
    }

    void TearDown() override
    {
        client().clearRequests();
        setOnline (false);
        auto account = processor.sharedData->getUserData();
        account.removeProperty ("id", nullptr);
        account.removeProperty ("email", nullptr);
        API_Adaptor::clearSessionToken();
        LoopbackContentService::TearDown();
    }

    // Logs the fixture's customer in (the service's session token and the shared account tree).
    void logIn()
    {
        ASSERT_EQ ((int) client().login (loopbackAccounts::adaEmail, loopbackAccounts::adaPassword)["id"], 7);
        auto account = processor.sharedData->getUserData();
        account.setProperty ("id", 7, nullptr);
        account.setProperty ("email", loopbackAccounts::adaEmail, nullptr);
    }

    // The card of a store pack once the store's pack record has reached it (a card made for the
    // pack of a listed preset has no id until then).
    SearchCols::PackColumn::PackItem* waitForCard (SearchCols& columns, const juce::String& name)
    {
        SearchCols::PackColumn::PackItem* found = nullptr;
        runUntil (
            [&]
            {
                const juce::ScopedLock sl (SearchLayout::getResultsLock());
                for (int i = 0; i < columns.getPackColumn().getNumCards(); ++i)
                    if (auto* card = columns.getPackColumn().getCard (i);
                        card->node.getProperty ("name") == name && SearchLayout::itemId (card->node["id"]) > 0)
                        found = card;
                return found != nullptr;
            },
            10000);
        return found;
    }

    static bool isOwned (SearchCols::PackColumn::PackItem& card)
    {
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        return (bool) card.node.getProperty ("owned", false);
    }

    void setOnline (bool online)
    {
        auto query = client().getSearchQuery();
        query.searchOnline = online;
        query.searchLocal = !online;
        query.search = {};
        query.page = 1;
        query.pages = 1;
        query.packId = -1;
        query.packName = {};
        query.searchType = ApiSearchQuery::presetsAndPresetPacks;
        client().setSearchQuery (query);
    }

    API_Adaptor& client() { return processor.sharedData->getLibraryManager().apiAdaptor; }

    static juce::StringArray rowNames (SearchCols& columns)
    {
        juce::StringArray names;
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        for (int i = 0; i < columns.getPresetColumn().getNumRows(); ++i)
            names.add (columns.getPresetColumn().getNode (i).getProperty ("name").toString());
        names.sort (true);
        return names;
    }

    static juce::StringArray cardNames (SearchCols& columns)
    {
        juce::StringArray names;
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        for (int i = 0; i < columns.getPackColumn().getNumCards(); ++i)
            names.add (columns.getPackColumn().getCard (i)->node.getProperty ("name").toString());
        return names;
    }

    // The product of the service's presets.
    parvane::test::PresetProcessor processor{ "Parvane" };
};

// Both pages of the store's presets and its preset pack reach the columns, each asked for once.
TEST_F (PresetBrowserService, AnOnlineSearchShowsTheStoresPresetsAndPacks)
{
    // The browser searches as it opens; a second search here would race the first one's request.
    SearchLayout layout (processor);
    layout.setSize (550, 560);
    auto& columns = layout.getColumns();
    const juce::StringArray expected ({ "Dark Pad", "Gold Master", "Wide Lift" });
    ASSERT_TRUE (runUntil (
        [&] { return rowNames (columns) == expected && cardNames (columns).contains ("Dark Textures"); }, 10000))
        << rowNames (columns).joinIntoString (", ") << " / " << cardNames (columns).joinIntoString (", ");
    // How many lists are fetched depends on the order the replies arrive in (a pack card shown before
    // its rows lists the pack itself), but the browser never asks the same thing twice.
    juce::StringArray asked;
    for (const auto& request : requestsTo ("presets/get_presets/"))
    {
        const auto fields = fieldsOf (request).joinIntoString ("&");
        EXPECT_FALSE (asked.contains (fields)) << fields;
        asked.add (fields);
    }
}

// Replies that are not what the service promises (broken JSON, wrong types, paging numbers beyond
// any int) add nothing and ask for no further page.
TEST_F (PresetBrowserService, HostileRepliesChangeNothing)
{
    scriptReply ("presets/get_presets/", "{ \"presets\": [ {\"name\": ");
    scriptReply ("presets/search_packs/", R"({"packs": "none", "pagination": {"page": 1e12, "pages": 1e12}})");
    SearchLayout layout (processor);
    layout.setSize (550, 560);
    ASSERT_TRUE (runUntil (
        [&]
        {
            return !requestsTo ("presets/get_presets/").isEmpty() && !requestsTo ("presets/search_packs/").isEmpty() &&
                   !layout.isSearching() && !client().isBusy();
        },
        10000));
    runUntil ([] { return false; }, 200);
    auto& columns = layout.getColumns();
    EXPECT_TRUE (rowNames (columns).isEmpty()) << rowNames (columns).joinIntoString (", ");
    for (const auto& name : cardNames (columns))
        EXPECT_TRUE (name == "All" || name == "User") << name;
    EXPECT_EQ (requestsTo ("presets/search_packs/").size(), 1);
}

// Buying a pack asks first; only the user's yes spends credit. The purchase runs off the message
// thread, and its outcome marks the pack owned and takes the new balance into the account.
TEST_F (PresetBrowserService, BuyingAPackAsksFirstThenMarksItOwned)
{
    logIn();
    ToastMessage::clearRecentTexts();
    SearchLayout layout (processor);
    layout.setSize (550, 560);
    auto& columns = layout.getColumns();
    juce::StringArray asked;
    std::function<void()> agree;
    columns.askToBuy = [&] (const juce::String& what, std::function<void()> buy)
    {
        asked.add (what);
        agree = std::move (buy);
    };
    juce::Component::SafePointer<SearchCols::PackColumn::PackItem> safeCard (waitForCard (columns, "Dark Textures"));
    ASSERT_NE (safeCard, nullptr);

    safeCard->buyButton.onClick();
    EXPECT_EQ (asked, juce::StringArray ({ "Dark Textures" }));
    runUntil ([] { return false; }, 100);
    EXPECT_TRUE (requestsTo ("presets/purchase_pack/").isEmpty()) << "nothing is bought before the user agrees";

    ASSERT_TRUE (agree != nullptr && safeCard != nullptr);
    agree();
    EXPECT_FALSE (isOwned (*safeCard)) << "the purchase never runs on the message thread";
    ASSERT_TRUE (runUntil ([&] { return safeCard != nullptr && isOwned (*safeCard); }, 10000))
        << ToastMessage::getRecentTexts().joinIntoString ("|");
    EXPECT_EQ (requestsTo ("presets/purchase_pack/").size(), 1);
    EXPECT_TRUE (ToastMessage::getRecentTexts().contains ("Purchase Complete!"));
    EXPECT_FLOAT_EQ ((float) processor.sharedData->getUserData().getProperty ("balance"), 15.0f);
}

// A refused purchase says why and marks nothing; a search the user starts meanwhile (which clears
// the client's waiting searches) never drops the purchase the user agreed to.
TEST_F (PresetBrowserService, ARefusedPackPurchaseSaysWhyAndSurvivesANewSearch)
{
    logIn();
    ToastMessage::clearRecentTexts();
    scriptReply ("presets/purchase_pack/", R"({"error_message": "Card declined"})");
    SearchLayout layout (processor);
    layout.setSize (550, 560);
    auto& columns = layout.getColumns();
    std::function<void()> agree;
    columns.askToBuy = [&] (const juce::String&, std::function<void()> buy) { agree = std::move (buy); };
    auto* card = waitForCard (columns, "Dark Textures");
    ASSERT_NE (card, nullptr);
    juce::Component::SafePointer<SearchCols::PackColumn::PackItem> safeCard (card);

    card->buyButton.onClick();
    ASSERT_TRUE (agree != nullptr);
    agree();
    layout.getSearchBox().setText ("dark", juce::sendNotificationSync);

    ASSERT_TRUE (runUntil ([] { return ToastMessage::getRecentTexts().contains ("Card declined"); }, 10000))
        << ToastMessage::getRecentTexts().joinIntoString ("|");
    EXPECT_EQ (requestsTo ("presets/purchase_pack/").size(), 1);
    EXPECT_FALSE (ToastMessage::getRecentTexts().contains ("Purchase Complete!"));
    if (safeCard != nullptr)
        EXPECT_FALSE (isOwned (*safeCard));
}

// A new user's way to a store preset: search, double-click its row; the preset is not here yet, so it
// is fetched from the store, and it loads into the effect once the download has landed.
TEST_F (PresetBrowserService, ADoubleClickedStorePresetDownloadsAndLoads)
{
    SearchLayout layout (processor);
    layout.setSize (550, 560);
    auto& rows = layout.getColumns().getPresetColumn();
    int darkPad = -1;
    ASSERT_TRUE (runUntil (
        [&]
        {
            const juce::ScopedLock sl (SearchLayout::getResultsLock());
            for (int i = 0; i < rows.getNumRows(); ++i)
                if (rows.getNode (i).getProperty ("name") == "Dark Pad" && rows.getRow (i) != nullptr)
                    darkPad = i;
            return darkPad >= 0;
        },
        10000));
    const auto local =
        processor.sharedData->getLibraryManager().getLocations().userPresetsFolder().getChildFile ("Parvane");
    // A copy left by an earlier run of this process would load without any download.
    const auto removeDownloads = [&local]
    {
        for (const auto& file : local.findChildFiles (juce::File::findFiles, true, "Dark Pad.fx"))
            file.deleteFile();
    };
    removeDownloads();

    auto& row = *rows.getRow (darkPad);
    const juce::Point<float> at (10.0f, 10.0f);
    layout.getColumns().mouseDoubleClick (
        juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &row,
                          &row, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 2, false));

    ASSERT_TRUE (runUntil (
        [&]
        {
            return processor.getPresetName() == "Dark Pad" &&
                   !local.findChildFiles (juce::File::findFiles, true, "Dark Pad.fx").isEmpty();
        },
        10000))
        << processor.getPresetName().quoted();
    EXPECT_EQ (requestsTo ("presets/download_preset/").size(), 1);
    removeDownloads();
}

// A processor that notes the finished files its browser hands it.
class FileTakingProcessor : public parvane::test::PresetProcessor
{
public:
    using PresetProcessor::PresetProcessor;
    void handleDownloadReply (ApiReply reply) override { taken.add (reply.text); }
    juce::StringArray taken;
};

// Two browsers share the library's client: when both ask for the same item while it downloads, the
// file is fetched once and each asker is handed it.
TEST_F (PresetBrowserService, TwoBrowsersFetchingTheSameFileAtOnceEachGetIt)
{
    setOnline (false);
    serveFile ("API/Media/5462/shared_take.wav", juce::MemoryBlock (20000, true));
    // A second or so: the second asker comes while the first asker's download runs.
    setHostileMode ("download_rate", "20000");
    const auto local = userDownloadsFolder().getChildFile ("API/Media/1/shared take.wav");
    local.deleteFile();

    FileTakingProcessor first (parvane::test::uniqueProductName ("First Browser"));
    FileTakingProcessor second (parvane::test::uniqueProductName ("Second Browser"));
    SearchLayout firstBrowser (first), secondBrowser (second);
    juce::ValueTree item ("preset");
    item.setProperty ("name", "Shared Take", nullptr);
    item.setProperty ("preview_link", baseAddress() + "API/Media/5462/shared_take.wav", nullptr);

    firstBrowser.getColumns().cacheItemFile (item);
    secondBrowser.getColumns().cacheItemFile (item);

    EXPECT_TRUE (runUntil ([&] { return first.taken.size() == 1 && second.taken.size() == 1; }, 10000))
        << first.taken.size() << " and " << second.taken.size();
    EXPECT_EQ (first.taken, juce::StringArray (local.getFullPathName()));
    EXPECT_EQ (second.taken, juce::StringArray (local.getFullPathName()));
    EXPECT_EQ (requestsTo ("API/Media/5462/shared_take.wav").size(), 1);
    local.deleteFile();
}
} // namespace
