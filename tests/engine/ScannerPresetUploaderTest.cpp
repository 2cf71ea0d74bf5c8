#include "engine/ScannerPresetUploader.h"

#include "content/LibraryTestSupport.h"
#include "content/LoopbackContentService.h"
#include "engine/SamplePlayer.h"
#include "presets/PresetFiles.h"
#include "base/SharedFolders.h"
#include "base/ToastMessage.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
using namespace loopbackAccounts;

class ScannerPresetUploaderTest : public LoopbackContentService
{
protected:
    void SetUp() override
    {
        LoopbackContentService::SetUp();
        API_Adaptor::clearSessionToken();
        ToastMessage::clearRecentTexts();
        player = std::make_unique<SamplePlayer>();
        shared->logout();
        shared->getAppSettings ("Parvane").setProperty ("developerAccounts", devEmail, nullptr);
    }

    void TearDown() override
    {
        player.reset();
        shared->getAppSettings ("Parvane").removeProperty ("developerAccounts", nullptr);
        shared->logout();
        API_Adaptor::clearSessionToken();
        ScannerPresetUploader::getScanFolder().deleteRecursively();
        userPresetsFolder().getChildFile ("Sample Player").deleteRecursively();
        LoopbackContentService::TearDown();
    }

    void logIn (const char* email, const char* password)
    {
        const auto reply = player->apiAdaptor->login (email, password);
        ASSERT_TRUE (reply.hasProperty ("id"));
        shared->getUserData().setProperty ("id", reply["id"], nullptr).setProperty ("email", email, nullptr);
    }

    static juce::File scanFile (const juce::String& relativePath)
    {
        return ScannerPresetUploader::getScanFolder().getChildFile (relativePath);
    }

    static void drainMessages()
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
    }

    // Starts the uploader through the load menu and lets it run to its end.
    void runScan()
    {
        player->triggerLoadDialog (SamplePlayer::presetUploaderMenuId);
        ASSERT_NE (player->getPresetUploader(), nullptr);
        ASSERT_TRUE (runUntil ([&] { return !player->getPresetUploader()->isThreadRunning(); }, 30000));
        drainMessages();
    }

    static int countOf (const juce::StringArray& texts, const juce::String& text)
    {
        int n = 0;
        for (const auto& t : texts)
            n += t == text ? 1 : 0;
        return n;
    }

    // Held for the whole test, so that the settings and account changed here stay in one instance.
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    std::unique_ptr<SamplePlayer> player;
};

TEST_F (ScannerPresetUploaderTest, AnAccountThatIsNotTheDevelopersUploadsNothing)
{
    parvane::test::writeWav (scanFile ("a.wav"), 400);
    logIn (adaEmail, adaPassword);

    runScan();

    EXPECT_EQ (countOf (ToastMessage::getRecentTexts(), "Not Logged in"), 1);
    EXPECT_TRUE (requestsTo ("clip/upload_audio/").isEmpty());
    EXPECT_TRUE (requestsTo ("presets/upload_preset/").isEmpty());
    EXPECT_EQ (player->clip.getNumSamples(), 0);
}

TEST_F (ScannerPresetUploaderTest, TheServiceRefusesAnAccountThatOnlyClaimsToBeTheDevelopers)
{
    // The local check reads an editable setting; the service has the last word.
    shared->getAppSettings ("Parvane").setProperty ("developerAccounts", adaEmail, nullptr);
    parvane::test::writeWav (scanFile ("a.wav"), 400);
    logIn (adaEmail, adaPassword);

    runScan();

    const auto toasts = ToastMessage::getRecentTexts();
    EXPECT_EQ (countOf (toasts, "FAILED a.wav"), 1) << toasts.joinIntoString ("|");
    EXPECT_EQ (requestsTo ("clip/upload_audio/").size(), 1);
    EXPECT_TRUE (requestsTo ("presets/upload_preset/").isEmpty());
    EXPECT_FALSE (findPresetFile ("Sample Player", "a").existsAsFile());
}

TEST_F (ScannerPresetUploaderTest, AMissingFolderIsReported)
{
    logIn (devEmail, devPassword);
    ASSERT_FALSE (ScannerPresetUploader::getScanFolder().exists());

    runScan();

    EXPECT_EQ (countOf (ToastMessage::getRecentTexts(), "NO SCAN DIR"), 1);
    EXPECT_TRUE (requestsTo ("clip/upload_audio/").isEmpty());
}

TEST_F (ScannerPresetUploaderTest, UploadsEveryReadableFileWithAPresetOfItsOwn)
{
    logIn (devEmail, devPassword);
    parvane::test::writeWav (scanFile ("a.wav"), 400);
    // Not audio: its load fails while the clip still holds the previous file's audio.
    ASSERT_TRUE (scanFile ("b_broken.wav").replaceWithText ("not a wave file"));
    parvane::test::writeWav (scanFile ("loops/c.wav"), 400);

    runScan();

    const auto toasts = ToastMessage::getRecentTexts();
    EXPECT_EQ (countOf (toasts, "FAILED to load"), 1) << toasts.joinIntoString ("|");
    EXPECT_EQ (countOf (toasts, "LOOP FOUND "), 1) << toasts.joinIntoString ("|");
    EXPECT_LT (toasts.indexOf ("Uploading a"), toasts.indexOf ("LOOP FOUND "));
    EXPECT_LT (toasts.indexOf ("LOOP FOUND "), toasts.indexOf ("Uploading c"));
    EXPECT_FALSE (toasts.contains ("Uploading b_broken"));

    // The loop was the last file.
    EXPECT_EQ (player->getPlayMode(), SamplePlayer::Track);

    const auto audioUploads = requestsTo ("clip/upload_audio/");
    ASSERT_EQ (audioUploads.size(), 2);
    for (int i = 0; i < 2; ++i)
    {
        const auto fields = fieldsOf (audioUploads[i]);
        EXPECT_TRUE (fields.contains ("pack=Sample Player")) << fields.joinIntoString ("|");
        EXPECT_TRUE (fields.contains (i == 0 ? "title=A" : "title=C")) << fields.joinIntoString ("|");
    }

    const auto presetUploads = requestsTo ("presets/upload_preset/");
    ASSERT_EQ (presetUploads.size(), 2) << toasts.joinIntoString ("|");
    for (int i = 0; i < 2; ++i)
    {
        const auto fields = fieldsOf (presetUploads[i]);
        EXPECT_TRUE (fields.contains (i == 0 ? "name=a" : "name=c")) << fields.joinIntoString ("|");
        EXPECT_TRUE (fields.contains ("tags=clean")) << fields.joinIntoString ("|");
        EXPECT_TRUE (fields.contains ("product_name=Sample Player")) << fields.joinIntoString ("|");
    }
    EXPECT_TRUE (findPresetFile ("Sample Player", "a").existsAsFile());
    EXPECT_TRUE (findPresetFile ("Sample Player", "c").existsAsFile());
}

TEST_F (ScannerPresetUploaderTest, DestroyingThePlayerMidScanEndsTheScan)
{
    logIn (devEmail, devPassword);
    for (const auto* name : { "a.wav", "b.wav", "c.wav", "d.wav" })
        parvane::test::writeWav (scanFile (name), 400);

    // The service holds the first upload for longer than the client waits for its reply, so the scan
    // is parked in the middle of its first file until the player goes. Without the hold, the test
    // cannot tell how far the scan got: one dispatch of the message queue runs every message waiting,
    // those posted while it runs included, so on a loaded machine the scan could already be sending
    // the next file when the test first saw an upload in the log.
    setHostileMode ("delay:clip/upload_audio/", "60000");
    player->triggerLoadDialog (SamplePlayer::presetUploaderMenuId);
    ASSERT_TRUE (runUntil ([&] { return !requestsTo ("clip/upload_audio/").isEmpty(); }, 30000));
    ASSERT_EQ (requestsTo ("clip/upload_audio/").size(), 1);

    // The player's destructor stops the uploader, cutting the held upload, and waits for it; what the
    // scan still posted finds no player.
    player.reset();
    drainMessages();

    EXPECT_EQ (requestsTo ("clip/upload_audio/").size(), 1);
}
} // namespace
