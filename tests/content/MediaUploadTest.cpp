#include "content/MediaUpload.h"

#include "base/SharedFolders.h"
#include "content/LoopbackContentService.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
using namespace loopbackAccounts;

class MediaUploadRequests : public LoopbackContentService
{
protected:
    void SetUp() override
    {
        LoopbackContentService::SetUp();
        API_Adaptor::clearSessionToken();
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("media-upload");
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        client = std::make_unique<API_Adaptor>();
        client->setUserData (account);
        const auto reply = client->login (adaEmail, adaPassword);
        ASSERT_EQ ((int) reply["id"], 7);
        account.setProperty ("id", 7, nullptr).setProperty ("email", adaEmail, nullptr);
    }

    void TearDown() override
    {
        client.reset();
        API_Adaptor::clearSessionToken();
        folder.deleteRecursively();
        userDownloadsFolder().deleteRecursively();
        LoopbackContentService::TearDown();
    }

    // The "user_id" fields of the logged requests to the path, in order, joined by blanks.
    static juce::String userIdsSentTo (const juce::String& path)
    {
        juce::StringArray ids;
        for (const auto& request : requestsTo (path))
            for (const auto& field : fieldsOf (request))
                if (field.startsWith ("user_id="))
                    ids.add (field.fromFirstOccurrenceOf ("=", false, false));
        return ids.joinIntoString (" ");
    }

    // The files below the downloads folder whose names hold the text.
    static juce::Array<juce::File> downloadsNamed (const juce::String& text)
    {
        return userDownloadsFolder().findChildFiles (juce::File::findFiles, true, "*" + text + "*");
    }

    juce::ValueTree account{ "userData" };
    std::unique_ptr<API_Adaptor> client;
    juce::File folder;
};

// The account tree belongs to the window, which changes it whenever it likes (a sign-in, a profile
// edit, a purchase's new balance): a request that runs on the client's thread takes the account it
// was started for, read where the tree is changed, and never reads the tree itself. The request
// thread is held by an earlier request while the window changes the account.
TEST_F (MediaUploadRequests, RequestsOnTheClientsThreadGoOutForTheAccountTheyWereStartedFor)
{
    setHostileMode ("delay:test/echo/", "500");
    client->addRequest (API_Adaptor::makeRequestUrl ("test/echo/"), API_Adaptor::shortRequest);

    const auto clip = folder.getChildFile ("take.wav");
    ASSERT_TRUE (clip.replaceWithText ("audio"));
    std::atomic<int> done{ 0 };
    MediaUpload::start (*client, clip, "User", [&done] (const MediaUpload::Outcome&) { ++done; });
    client->purchasePresetInBackground (102, [&done] (bool) { ++done; });
    client->purchasePackInBackground (11, [&done] (bool) { ++done; });

    // Another account signs in, and the window goes on writing the tree while the requests run.
    account.setProperty ("id", 8, nullptr);
    for (int i = 0; done.load() < 3 && i < 4000; ++i)
    {
        if (i % 2 == 0)
            account.setProperty ("note" + juce::String (i % 8), i, nullptr);
        else
            account.removeProperty ("note" + juce::String ((i - 1) % 8), nullptr);
        runUntil ([] { return false; }, 1);
    }
    ASSERT_EQ (done.load(), 3);

    EXPECT_EQ (userIdsSentTo ("clip/upload_audio/"), juce::String ("7"));
    EXPECT_EQ (userIdsSentTo ("presets/purchase/"), juce::String ("7"));
    EXPECT_EQ (userIdsSentTo ("presets/purchase_pack/"), juce::String ("7"));
}

// Once the store has taken an uploaded clip, the file is copied to the clip's local place. A client
// going meanwhile (its processor removed, the program quitting) ends that copy where it stands
// rather than wait for the whole file, and leaves neither the clip's local file nor a part of it.
TEST_F (MediaUploadRequests, AClientGoingWhileTheUploadedClipIsCopiedCutsTheCopy)
{
    const auto clip = folder.getChildFile ("long take.wav");
    {
        juce::FileOutputStream out (clip);
        ASSERT_TRUE (out.openedOk());
        juce::HeapBlock<char> zeros (1 << 20, true);
        for (int i = 0; i < 48; ++i)
            ASSERT_TRUE (out.write (zeros, 1 << 20));
    }
    MediaUpload::start (*client, clip, "User", {});

    ASSERT_TRUE (runUntil ([] { return !downloadsNamed (".copying").isEmpty(); }, 30000));
    client.reset();

    EXPECT_TRUE (downloadsNamed (".copying").isEmpty());
    EXPECT_TRUE (downloadsNamed ("upload").isEmpty()) << downloadsNamed ("upload")[0].getFullPathName();
}
} // namespace
