#include "content/LibraryManager.h"

#include "LibraryTestSupport.h"
#include "support/ZipFixtures.h"

namespace
{
using parvane::test::childValues;
using parvane::test::LibraryFolderTest;

class LibraryStoreEntriesTest : public LibraryFolderTest
{
protected:
    void SetUp() override
    {
        LibraryFolderTest::SetUp();
        manager = makeManager();
    }
    void TearDown() override
    {
        manager.reset();
        LibraryFolderTest::TearDown();
    }

    // Records a reply on the library's client and lets the library merge it.
    void reply (const juce::String& path, const juce::String& json)
    {
        manager->apiAdaptor.recordReply (API_Adaptor::makeRequestUrl (path).withParameter ("id", "1"), json);
        manager->changeListenerCallback (&manager->apiAdaptor);
    }

    juce::ValueTree packsOf (const juce::String& product)
    {
        return manager->getLibraryRoot().getChildWithName ("Packs").getChildWithName (product);
    }

    std::unique_ptr<LibraryManager> manager;
};

TEST_F (LibraryStoreEntriesTest, PackKnownByNameIsReplacedByTheStoreRecord)
{
    const auto byName = manager->getPack ("Space Delay", "deep_space");
    EXPECT_EQ (byName["name"].toString(), "Deep Space");
    EXPECT_TRUE (byName["checkedServer"]);
    // Asked once after the load, with the name as given.
    manager->getPack ("Space Delay", "deep_space");
    manager->getPack ("Space Delay", "Deep Space");
    EXPECT_EQ (requests, (juce::StringArray{ "packByName Space Delay/deep_space" }));

    manager->getPack ("Space Delay", "Other");
    reply ("presets/get_pack/", R"({"id": 5, "name": "Deep Space", "plugin": "Space Delay", "presets": ["P1", "P2"]})");
    reply ("presets/get_pack/", R"({"id": 6, "name": "Renamed", "plugin": "Space Delay"})");

    const auto list = packsOf ("Space Delay");
    EXPECT_FALSE (byName.getParent().isValid()); // the name-keyed node left the list
    const auto merged = list.getChildWithProperty ("id", 5);
    ASSERT_TRUE (merged.isValid());
    EXPECT_FALSE (merged.hasProperty ("checkedServer"));
    EXPECT_EQ (childValues (merged.getChildWithName ("presets"), "name"), (juce::StringArray{ "P1", "P2" }));
    // A store name that matches no node is added beside the name-keyed "Other".
    EXPECT_EQ (childValues (list, "name"), (juce::StringArray{ "Other", "Deep Space", "Renamed" }));
    EXPECT_TRUE (list.getChildWithProperty ("name", "Other").isValid());

    // The same reply merged again changes nothing.
    const auto before = list.createCopy();
    manager->changeListenerCallback (&manager->apiAdaptor);
    EXPECT_TRUE (list.isEquivalentTo (before));
}

TEST_F (LibraryStoreEntriesTest, LookupsByIdAskOnceAndNeverForMinusOne)
{
    EXPECT_FALSE (manager->getPackById ("Space Delay", -1).isValid());
    const auto pack = manager->getPackById ("Space Delay", 9);
    EXPECT_EQ (manager->getPackById ("Space Delay", 9), pack);
    EXPECT_FALSE (manager->getSampleById (-1).isValid());
    manager->getSampleById (3);
    manager->getAudioPackById (4);
    EXPECT_EQ (manager->getAudioPackById (4),
               manager->getLibraryRoot().getChildWithName ("AudioPacks").getChildWithProperty ("id", 4));
    EXPECT_EQ (requests, (juce::StringArray{ "pack 9", "audioInfo 3", "packInfo 4" }));
}

TEST_F (LibraryStoreEntriesTest, ClipRepliesMergeIntoAudioPacksAndMarkPurchasesOwned)
{
    // The clip pack reply carries its name as "pack_name".
    reply ("clip/get_pack_info/", R"({"id": 8, "pack_name": "Breaks", "producer": "Kim"})");
    const auto audioPacks = manager->getLibraryRoot().getChildWithName ("AudioPacks");
    EXPECT_EQ (audioPacks.getChildWithProperty ("id", 8)["name"].toString(), "Breaks");

    manager->addServerPack ("Sample Player", juce::ValueTree ("response", { { "id", 11 }, { "name", "Loops" } }));
    EXPECT_TRUE (audioPacks.getChildWithProperty ("id", 11).isValid());

    // Without "plugin" a preset pack reply is ignored.
    reply ("presets/get_pack/", R"({"id": 12, "name": "Lost"})");
    EXPECT_EQ (manager->getLibraryRoot().getChildWithName ("Packs").getNumChildren(), 0);

    manager->addOrUpdateSample (juce::ValueTree ("item", { { "id", 21 }, { "title", "Kick" } }));
    EXPECT_FALSE (manager->isSampleOwned (21));
    reply ("clip/purchase/", R"({"clip_id": 21})");
    EXPECT_TRUE (manager->isSampleOwned (21));
    EXPECT_TRUE (requests.isEmpty());
}

TEST_F (LibraryStoreEntriesTest, ArchivesThatWereNotAskedForAreNeverInstalled)
{
    // A finished download of the library's client that happens to be a zip (here one holding a
    // preset) is a file like any other: only installPack's archives are unpacked.
    const auto zip = locations.userRoot.getChildFile ("Downloads/clip.zip");
    ASSERT_TRUE (zip.getParentDirectory().createDirectory().wasOk());
    parvane::test::writeZip (zip, { { "Presets/P/Pack/a.fx", "x" } });
    manager->apiAdaptor.recordReply (juce::URL (zip), zip.getFullPathName(), true);
    manager->changeListenerCallback (&manager->apiAdaptor);

    EXPECT_FALSE (manager->isInstallingPack());
    EXPECT_TRUE (zip.existsAsFile());
    EXPECT_FALSE (locations.userRoot.getChildFile ("Presets").exists());
}
} // namespace
