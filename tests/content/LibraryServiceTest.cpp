// The library's store look-ups reach the content service through the library's own client, and the
// service's pack replies come back into the library.

#include "content/LibraryManager.h"

#include "LoopbackContentService.h"
#include "support/TestEnvironment.h"

#include <functional>
#include <ostream>

namespace
{
class LibraryService : public LoopbackContentService
{
protected:
    void SetUp() override
    {
        LoopbackContentService::SetUp();
        root = parvane::test::scratchDirectory().getNonexistentChildFile ("library-service", "");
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

struct PackReplyCase
{
    const char* label;
    std::function<juce::ValueTree (LibraryManager&)> lookUp;
    const char* listPath; // the pack list under the library root, folders joined by "/"
    int packId;
    const char* packName;
    const char* presetNames; // joined by "|", in the order of the store's reply
};

void PrintTo (const PackReplyCase& c, std::ostream* os)
{
    *os << c.label;
}

class LibraryPackReplies : public LibraryService, public ::testing::WithParamInterface<PackReplyCase>
{
};

// A look-up that starts without the store's record ends with it merged into the library: the
// lookup's placeholder gives way to one node carrying the store's id, name and preset names.
TEST_P (LibraryPackReplies, ThePacksReplyIsMergedIntoTheLibrary)
{
    const auto& param = GetParam();
    LibraryManager manager ({ root.getChildFile ("user"), root.getChildFile ("factory") });
    ASSERT_TRUE (manager.waitUntilLoaded (10000));

    param.lookUp (manager);

    auto list = manager.getLibraryRoot();
    for (const auto& folder : juce::StringArray::fromTokens (param.listPath, "/", {}))
        list = list.getChildWithName (folder);
    const auto merged = [&] { return list.getChildWithProperty ("id", param.packId); };

    ASSERT_TRUE (runUntil ([&] { return merged().hasProperty ("name"); }));
    const auto pack = merged();
    EXPECT_EQ (pack["name"].toString(), param.packName);
    EXPECT_FALSE (pack.hasProperty ("checkedServer"));
    EXPECT_EQ (pack["producer"].toString(), "Quenmoor");

    juce::StringArray presetNames;
    for (const auto& preset : pack.getChildWithName ("presets"))
        presetNames.add (preset["name"].toString());
    EXPECT_EQ (presetNames.joinIntoString ("|"), param.presetNames);

    int packsNamedSo = 0;
    for (const auto& child : list)
        packsNamedSo += child["name"].toString() == juce::String (param.packName) ? 1 : 0;
    EXPECT_EQ (packsNamedSo, 1);
}

constexpr auto darkTexturesPresets = "Dark Pad|Wide Lift|Gold Master";

INSTANTIATE_TEST_SUITE_P (
    Lookups, LibraryPackReplies,
    ::testing::Values (
        PackReplyCase{ "PresetPackById", [] (LibraryManager& m) { return m.getPackById ("Parvane", 11); },
                       "Packs/Parvane", 11, "Dark Textures", darkTexturesPresets },
        PackReplyCase{ "PresetPackByName", [] (LibraryManager& m) { return m.getPack ("Parvane", "Dark Textures"); },
                       "Packs/Parvane", 11, "Dark Textures", darkTexturesPresets },
        PackReplyCase{ "ClipPackById", [] (LibraryManager& m) { return m.getAudioPackById (12); }, "AudioPacks", 12,
                       "Street Drums", "" },
        PackReplyCase{ "ClipPackByName", [] (LibraryManager& m) { return m.getAudioPack ("Street Drums"); },
                       "AudioPacks", 12, "Street Drums", "" }),
    [] (const ::testing::TestParamInfo<PackReplyCase>& info) { return std::string (info.param.label); });

// A clip-purchase reply stays in the client for five seconds and comes past at every change message
// of it: the library asks the store about a clip it does not know once, not at every message (each
// answer being another message, that went on for the reply's whole life).
TEST_F (LibraryService, AStoredClipPurchaseAsksAboutTheClipOnce)
{
    LibraryManager manager ({ root.getChildFile ("user"), root.getChildFile ("factory") });
    ASSERT_TRUE (manager.waitUntilLoaded (10000));
    auto& client = manager.apiAdaptor;

    client.recordReply (client.makeRequestUrl ("clip/purchase/").withParameter ("clip_id", "301"),
                        R"({"balance": 5, "clip_id": 301})");
    client.sendChangeMessage();
    ASSERT_TRUE (runUntil ([&] { return requestsTo ("clip/get_audio_info/").size() == 1 && !client.isBusy(); }));

    struct Rounds : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } rounds;
    client.addChangeListener (&rounds);
    for (int round = 1; round <= 5; ++round)
    {
        client.sendChangeMessage();
        ASSERT_TRUE (runUntil ([&] { return rounds.count >= round; }));
        ASSERT_TRUE (runUntil ([&] { return !client.isBusy(); }));
    }
    client.removeChangeListener (&rounds);
    EXPECT_EQ (requestsTo ("clip/get_audio_info/").size(), 1);
    EXPECT_EQ (fieldsOf (requestsTo ("clip/get_audio_info/")[0])[0], "id=301");
}
} // namespace
