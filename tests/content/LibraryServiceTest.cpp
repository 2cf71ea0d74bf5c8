// The library's store look-ups reach the content service through the library's own client.

#include "content/LibraryManager.h"

#include "LoopbackContentService.h"

namespace
{
class LibraryService : public LoopbackContentService
{
protected:
    void SetUp() override
    {
        LoopbackContentService::SetUp();
        root =
            juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("library-service", "");
    }
    void TearDown() override
    {
        root.deleteRecursively (false);
        LoopbackContentService::TearDown();
    }
    juce::File root;
};

TEST_F (LibraryService, LookupsAskTheServiceOnceThroughTheLibrarysClient)
{
    LibraryManager manager ({ root.getChildFile ("user"), root.getChildFile ("factory") });
    ASSERT_TRUE (manager.waitUntilLoaded (10000));

    manager.getPackById ("Parvane", 11);
    manager.getPackById ("Parvane", 11);
    manager.getAudioPack ("street_drums");

    ASSERT_TRUE (runUntil (
        [] { return requestsTo ("presets/get_pack/").size() == 1 && requestsTo ("clip/get_pack_info/").size() == 1; }));
    EXPECT_EQ (fieldsOf (requestsTo ("presets/get_pack/")[0]), (juce::StringArray{ "id=11" }));
    EXPECT_EQ (fieldsOf (requestsTo ("clip/get_pack_info/")[0]), (juce::StringArray{ "name=street_drums" }));
}
} // namespace
