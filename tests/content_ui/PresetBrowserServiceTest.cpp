#include "content_ui/SearchLayout.h"

#include "content/LibraryManager.h"
#include "content/LoopbackContentService.h"
#include "context/MySharedData.h"
#include "presets/PresetTestSupport.h"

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
        LoopbackContentService::TearDown();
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

// Both pages of the store's presets and its preset pack reach the columns.
TEST_F (PresetBrowserService, AnOnlineSearchShowsTheStoresPresetsAndPacks)
{
    SearchLayout layout (processor);
    layout.setSize (550, 560);
    layout.startSearch (true);
    auto& columns = layout.getColumns();
    const juce::StringArray expected ({ "Dark Pad", "Gold Master", "Wide Lift" });
    ASSERT_TRUE (runUntil (
        [&] { return rowNames (columns) == expected && cardNames (columns).contains ("Dark Textures"); }, 10000))
        << rowNames (columns).joinIntoString (", ") << " / " << cardNames (columns).joinIntoString (", ");
    EXPECT_EQ (requestsTo ("presets/get_presets/").size(), 2);
}

// Replies that are not what the service promises (broken JSON, wrong types, paging numbers beyond
// any int) add nothing and ask for no further page.
TEST_F (PresetBrowserService, HostileRepliesChangeNothing)
{
    scriptReply ("presets/get_presets/", "{ \"presets\": [ {\"name\": ");
    scriptReply ("presets/search_packs/", R"({"packs": "none", "pagination": {"page": 1e12, "pages": 1e12}})");
    SearchLayout layout (processor);
    layout.setSize (550, 560);
    layout.startSearch (true);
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
} // namespace
