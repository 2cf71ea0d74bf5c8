/*
 * Runs the client's downloads against a content service on the loopback address and checks both
 * the files left on disk and the replies the client keeps. A test starts a download, runs the loop
 * until the client or the service's request log shows the awaited state, and then looks at the
 * target, the replies and any leftover temporary files. The cases cover success, failure,
 * stalling, slow transfers, size and count limits, interrupted requests and refused links. Targets
 * lie in the user's folders, which are deleted after each test.
 */
#include "content/API_Adaptor.h"
#include "base/ToastMessage.h"
#include "base/SharedFolders.h"
#include "content/LoopbackContentService.h"
#include "content/ServiceDownloadTask.h"
#include "presets/PresetFiles.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
// The base class's set-up runs first and its tear-down last, so the service is there for as long
// as a test or the clean-up may need it.
class API_AdaptorDownloads : public LoopbackContentService
{
protected:
    void SetUp() override
    {
        LoopbackContentService::SetUp();
        ToastMessage::clearRecentTexts();
        ServiceDownloadTask::allowNextNoticeForTesting();
    }

    void TearDown() override
    {
        // A notice posted by a download given up here is shown here, not in the next test.
        runUntil ([] { return false; }, 20);
        userDownloadsFolder().deleteRecursively();
        userPresetsFolder().deleteRecursively();
        LoopbackContentService::TearDown();
    }

    // Requests and downloads share one list of replies, so the flag is what tells them apart; a
    // failed or refused download leaves no such reply.
    static bool hasDownloadReply (API_Adaptor& client)
    {
        for (const auto& reply : client.getReplies())
            if (reply.isDownload)
                return true;

        return false;
    }

    // Searches subfolders too, so a partial file is found wherever below the folder it was left.
    static juce::Array<juce::File> temporaryFilesBelow (const juce::File& folder)
    {
        return folder.findChildFiles (juce::File::findFiles, true, "*.tmp");
    }

    // The files the service hands out, read straight from the source tree, so that a download can
    // be compared with its origin.
    static juce::File fixture (const juce::String& relative)
    {
        return parvane::test::sourceRoot()
            .getChildFile ("tools/content_service/fixtures/files")
            .getChildFile (relative);
    }
};

TEST_F (API_AdaptorDownloads, CompletedDownloadTakesItsFinalNameAndIsAnnounced)
{
    API_Adaptor client;
    ASSERT_TRUE (client.downloadToCache (juce::URL (baseAddress() + "API/Media/5462/kick_loop.wav")).wasOk());
    ASSERT_TRUE (runUntil ([&] { return hasDownloadReply (client); }));

    // The stored path is not the link's own: folder 5462 becomes 1 and kick_loop.wav becomes "kick
    // loop.wav".
    const auto expected = userDownloadsFolder().getChildFile ("API/Media/1/kick loop.wav");
    const auto reply = client.getReplies().getLast();
    EXPECT_EQ (reply.text, expected.getFullPathName());
    EXPECT_TRUE (reply.url.isLocalFile());
    // A download's reply carries the file's path as text and a local URL, but no response
    // properties.
    EXPECT_EQ (reply.response.getNumProperties(), 0);

    juce::MemoryBlock downloaded, original;
    ASSERT_TRUE (expected.loadFileAsData (downloaded));
    ASSERT_TRUE (fixture ("API/Media/1/kick loop.wav").loadFileAsData (original));
    EXPECT_EQ (downloaded, original);
    EXPECT_TRUE (temporaryFilesBelow (userRootFolder()).isEmpty());
    EXPECT_EQ (client.getDownloadProgress(), 0);
}

TEST_F (API_AdaptorDownloads, PresetIsReplacedWholeAndUnderscoresBecomeBlanks)
{
    const auto preset = userPresetsFolder().getChildFile ("Parvane/Dark Pad.fx");
    ASSERT_TRUE (preset.getParentDirectory().createDirectory());
    // The old content is there to be replaced, which shows that an existing file does not block
    // the download.
    ASSERT_TRUE (preset.replaceWithText ("old"));

    API_Adaptor client;
    const auto link = juce::URL (baseAddress() + "presets/download_preset/").withParameter ("preset_name", "Dark Pad");
    // The target is given with an underscore, yet the file to be replaced has a blank: Dark_Pad.fx
    // has to end up as "Dark Pad.fx".
    ASSERT_TRUE (client.downloadToFile (link, preset.getSiblingFile ("Dark_Pad.fx")).wasOk());
    // The transfer may be over by now, so either state will do. While it runs, it is known by the
    // name with the blank.
    EXPECT_TRUE (client.isDownloading (preset.getFullPathName()) || hasDownloadReply (client));

    ASSERT_TRUE (runUntil ([&] { return hasDownloadReply (client); }));
    EXPECT_EQ (preset.loadFileAsString(), fixture ("presets/Dark Pad.fx").loadFileAsString());
    EXPECT_TRUE (temporaryFilesBelow (userRootFolder()).isEmpty());
}

struct FailureCase
{
    const char* name;
    const char* path;
};

class API_AdaptorFailedDownloads : public API_AdaptorDownloads, public ::testing::WithParamInterface<FailureCase>
{
};

// A transfer cut half-way or an error page never installs anything, and an older copy survives.
TEST_P (API_AdaptorFailedDownloads, LeaveNoFileAndKeepTheOldOne)
{
    const auto target = userPresetsFolder().getChildFile ("Parvane/Kept.fx");
    ASSERT_TRUE (target.getParentDirectory().createDirectory());
    ASSERT_TRUE (target.replaceWithText ("old"));

    API_Adaptor client;
    int changes = 0;
    // Counts change messages, since a failed download adds no reply to wait for.
    struct Counter : juce::ChangeListener
    {
        explicit Counter (int& c)
            : count (c)
        {
        }
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int& count;
    } counter (changes);
    client.addChangeListener (&counter);

    ASSERT_TRUE (client.downloadToFile (juce::URL (baseAddress() + GetParam().path), target).wasOk());
    // A change alone could come from an earlier stage and an idle client alone could be seen too
    // soon, so both are awaited. Here and below, the empty name is used to ask after any download.
    ASSERT_TRUE (runUntil ([&] { return changes > 0 && !client.isDownloading (""); }));

    EXPECT_EQ (target.loadFileAsString(), "old");
    EXPECT_FALSE (hasDownloadReply (client));
    EXPECT_TRUE (temporaryFilesBelow (userRootFolder()).isEmpty());
    // The counter is declared after the client and so destroyed first; it must be taken off the
    // client's list while both exist.
    client.removeChangeListener (&counter);
}

// The first case ends in the middle of the body, the second is answered with an error; either way
// the old text must still be in place.
INSTANTIATE_TEST_SUITE_P (Cases, API_AdaptorFailedDownloads,
                          ::testing::Values (FailureCase{ "HalfWay", "API/Media/1/big.bin?behaviour=half" },
                                             FailureCase{ "NotFound", "API/Media/1/missing.fx" }),
                          [] (const auto& info) { return std::string (info.param.name); });

// The same failure by way of the cache, where the client picks the target itself and no older copy
// exists.
TEST_F (API_AdaptorDownloads, MissingFileFromTheCacheIsNotInstalled)
{
    API_Adaptor client;
    ASSERT_TRUE (client.downloadToCache (juce::URL (baseAddress() + "API/Media/5462/missing.wav")).wasOk());
    ASSERT_TRUE (runUntil ([&] { return !client.isDownloading (""); }));
    EXPECT_FALSE (userDownloadsFolder().getChildFile ("API/Media/1/missing.wav").exists());
    EXPECT_TRUE (temporaryFilesBelow (userRootFolder()).isEmpty());
}

TEST_F (API_AdaptorDownloads, DestroyingTheClientDuringAStalledDownloadCancelsItCleanly)
{
    auto client = std::make_unique<API_Adaptor>();
    const auto target = userDownloadsFolder().getChildFile ("stalled.bin");
    ASSERT_TRUE (
        client->downloadToFile (juce::URL (baseAddress() + "API/Media/1/big.bin?behaviour=stall"), target).wasOk());
    // Waits until the service has the request, so that the client is destroyed during the transfer
    // and not before it began.
    ASSERT_TRUE (runUntil ([&] { return requestsTo ("API/Media/1/big.bin").size() == 1; }));
    EXPECT_TRUE (client->isDownloading (target.getFullPathName()));

    // The checks follow without running the loop again, so the destructor itself has to end the
    // download and remove its temporary file before it returns.
    client.reset();

    EXPECT_FALSE (target.exists());
    EXPECT_TRUE (temporaryFilesBelow (userRootFolder()).isEmpty());
}

// A service that sends a few bytes a second would hold a download (and its thread) for as long as
// it likes; the client gives it up at its stall limit, here shortened from seconds to one.
TEST_F (API_AdaptorDownloads, ATricklingDownloadIsGivenUpAtTheStallLimit)
{
    API_Adaptor client;
    // Over a window of 1000 ms the floor is 2048 bytes, which the trickle stays below.
    client.setDownloadStallLimit (1000, 2048);
    const auto target = userDownloadsFolder().getChildFile ("trickled.bin");
    ASSERT_TRUE (
        client.downloadToFile (juce::URL (baseAddress() + "API/Media/1/big.bin?behaviour=trickle"), target).wasOk());
    ASSERT_TRUE (runUntil ([&] { return requestsTo ("API/Media/1/big.bin").size() == 1; }));
    ASSERT_TRUE (runUntil ([&] { return !client.isDownloading (""); }, 15000));

    EXPECT_FALSE (target.exists());
    EXPECT_FALSE (hasDownloadReply (client));
    EXPECT_TRUE (temporaryFilesBelow (userRootFolder()).isEmpty());
}

// A service that sends a steady trickle holds a download (and its thread) for as long as it likes:
// a download whose rate stays below the floor is given up, whatever size it announced, and the user
// is told. Here the floor is raised to 1 KB a second over each second; the trickle brings 400 bytes
// a second of an announced 8 KB, which would take 20 s.
class API_AdaptorTrickles : public API_AdaptorDownloads, public ::testing::WithParamInterface<bool>
{
};

TEST_P (API_AdaptorTrickles, AreGivenUpBelowTheRateFloorAndTheUserIsTold)
{
    const bool isPreset = GetParam();
    juce::MemoryBlock bytes (8000, true);
    // The same bytes are served under either path, so the two kinds differ only in how the
    // download is started.
    serveFile (isPreset ? "presets/download_preset/" : "API/Media/1/slow.bin", bytes);
    setHostileMode ("download_rate", "400");

    API_Adaptor client;
    client.setDownloadStallLimit (1000, 1024);
    // The target each call is expected to work out by itself: the preset's from its three names,
    // the link's from its path.
    const auto target = isPreset ? userPresetsFolder().getChildFile ("Parvane/Deep/Slow.fx")
                                 : userDownloadsFolder().getChildFile ("API/Media/1/slow.bin");
    const auto start = juce::Time::getMillisecondCounter();
    if (isPreset)
        ASSERT_TRUE (client.downloadPreset ("Slow", "Parvane", "Deep").wasOk());
    else
        ASSERT_TRUE (client.downloadToCache (juce::URL (baseAddress() + "API/Media/1/slow.bin")).wasOk());
    // Counts unfinished downloads instead of waiting for a reply, because a download given up
    // never adds one.
    ASSERT_TRUE (runUntil ([&] { return client.getNumUnfinishedDownloads() == 0; }, 15000));

    // The whole transfer would take 8000 / 400 = 20 s, so ending within 10 s shows that it was
    // given up and not completed.
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 10000u);
    EXPECT_FALSE (target.exists());
    EXPECT_FALSE (hasDownloadReply (client));
    EXPECT_TRUE (temporaryFilesBelow (userRootFolder()).isEmpty());

    const auto notice = "Download failed: " + target.getFileName() + " (the connection was too slow)";
    // The notice may be shown a little after the download has left the count, so it gets up to a
    // second of its own. On failure the texts that did appear are printed.
    EXPECT_TRUE (runUntil ([&] { return ToastMessage::getRecentTexts().contains (notice); }, 1000))
        << ToastMessage::getRecentTexts().joinIntoString (" | ");
}

INSTANTIATE_TEST_SUITE_P (Kinds, API_AdaptorTrickles, ::testing::Bool(),
                          [] (const auto& info) { return std::string (info.param ? "Preset" : "Link"); });

// The floor as it stands: a service that announces a megabyte and sends 400 bytes a second (which
// the time limit of the whole download once stretched to two and a half minutes) is given up within
// the floor's ten seconds.
TEST_F (API_AdaptorDownloads, AMegabyteTrickledAt400BytesASecondIsGivenUpWithinSeconds)
{
    // At 400 bytes a second this would take 2500 s, far beyond the wait below. No stall limit is
    // set here, so the client's own default is what ends it.
    serveFile ("API/Media/1/slow.bin", juce::MemoryBlock (1000000, true));
    setHostileMode ("download_rate", "400");

    API_Adaptor client;
    const auto start = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (client.downloadToCache (juce::URL (baseAddress() + "API/Media/1/slow.bin")).wasOk());
    ASSERT_TRUE (runUntil ([&] { return client.getNumUnfinishedDownloads() == 0; }, 30000));

    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 20000u);
    EXPECT_FALSE (userDownloadsFolder().getChildFile ("API/Media/1/slow.bin").exists());
    EXPECT_FALSE (hasDownloadReply (client));
}

// The preset reader takes files up to its size limit: a larger preset from the service is refused by
// its announced size before a byte of it is written, and the pack's folder stays as it was.
TEST_F (API_AdaptorDownloads, APresetLargerThanTheReaderTakesIsRefusedBeforeItIsWritten)
{
    // One byte over the limit is the smallest size that has to be refused.
    setHostileMode ("download_bytes", juce::String (maxPresetFileBytes + 1));
    API_Adaptor client;
    const auto target = userPresetsFolder().getChildFile ("Parvane/Deep/Huge.fx");
    ASSERT_TRUE (client.downloadPreset ("Huge", "Parvane", "Deep").wasOk());

    bool wasWritten = false;
    ASSERT_TRUE (runUntil (
        [&]
        {
            // Looks at each turn of the loop and remembers a hit, because a file written and
            // removed again before the end would not show afterwards. The temporary name counts as
            // well as the final one.
            wasWritten = wasWritten || target.getSiblingFile ("Huge.fx.tmp").exists() || target.exists();
            return client.getNumUnfinishedDownloads() == 0;
        },
        30000));

    EXPECT_FALSE (wasWritten);
    EXPECT_FALSE (target.exists());
    EXPECT_FALSE (hasDownloadReply (client));
    // The search takes in any file at any depth, so a leftover under an unexpected name would be
    // found too.
    EXPECT_TRUE (target.getParentDirectory().findChildFiles (juce::File::findFiles, true, "*").isEmpty());
}

TEST_F (API_AdaptorDownloads, InterruptDropsOnlyTheRequestInProgressAndTheDownloadIsAnnounced)
{
    API_Adaptor client;
    client.addRequest (client.makeRequestUrl ("test/slow/"), API_Adaptor::shortRequest);
    // The request must have reached the service first; otherwise there would be none in progress
    // to interrupt.
    ASSERT_TRUE (runUntil ([&] { return requestsTo ("test/slow/").size() == 1; }));

    ASSERT_TRUE (client.interruptAndDownload (baseAddress() + "API/Media/5462/kick_loop.wav").wasOk());
    ASSERT_TRUE (runUntil ([&] { return hasDownloadReply (client) && !client.isBusy(); }));

    // The interrupted request must leave no text behind, neither a late answer nor part of one.
    EXPECT_TRUE (client.findReply (client.makeRequestUrl ("test/slow/")).text.isEmpty());

    // The next request is answered as usual.
    client.addRequest (client.makeRequestUrl ("test/echo/").withParameter ("body", "{}"), API_Adaptor::shortRequest);
    ASSERT_TRUE (runUntil ([&] { return !client.isBusy(); }));
    EXPECT_EQ (client.findReply (client.makeRequestUrl ("test/echo/")).text, "{}");
}

// Both requests would hold the client well past the short request's 3 s; a request ended by its
// time-out logs so, a cut one does not.
class API_AdaptorInterrupts : public API_AdaptorDownloads, public ::testing::WithParamInterface<const char*>
{
protected:
    // Keeps each logged line so that the test can look for the time-out message. The client's
    // threads may log while the test runs, hence the lock around every access to the list.
    struct CapturingLogger : juce::Logger
    {
        void logMessage (const juce::String& message) override
        {
            const juce::ScopedLock sl (lock);
            lines.add (message);
        }

        bool has (const juce::String& text) const
        {
            const juce::ScopedLock sl (lock);
            return lines.joinIntoString ("\n").contains (text);
        }

        juce::CriticalSection lock;
        juce::StringArray lines;
    };
};

TEST_P (API_AdaptorInterrupts, CutTheShortRequestInProgressWithoutWaitingForItsTimeOut)
{
    CapturingLogger logger;
    juce::Logger::setCurrentLogger (&logger);
    // Results are gathered here and checked at the end. An ASSERT inside the block would leave the
    // test with the global logger still pointing at the local one, which is about to be destroyed.
    bool arrived = false, ended = false;
    juce::String reply ("unset");
    {
        // The inner block ends the client before the logger is taken away.
        API_Adaptor client;
        client.addRequest (client.makeRequestUrl (GetParam()), API_Adaptor::shortRequest);
        // Once the service has it, the request's transfer is under way.
        arrived = runUntil ([&] { return requestsTo (GetParam()).size() == 1; });

        // A request that never arrived leaves ended false, so the test fails at the checks below
        // instead of interrupting nothing.
        if (arrived && client.interruptAndDownload (baseAddress() + "API/Media/5462/kick_loop.wav").wasOk())
            ended = runUntil ([&] { return hasDownloadReply (client) && !client.isBusy(); }, 10000);

        reply = client.findReply (client.makeRequestUrl (GetParam())).text;
    }
    // Only once the client's threads are gone.
    juce::Logger::setCurrentLogger (nullptr);

    ASSERT_TRUE (arrived);
    ASSERT_TRUE (ended);
    // This is the wording searched for as the sign of a time-out; if the client's message changes,
    // this check no longer proves anything and has to change with it.
    EXPECT_FALSE (logger.has ("ms to answer")) << logger.lines.joinIntoString ("\n");
    EXPECT_TRUE (reply.isEmpty()) << reply;
}

// One path gives no answer at all and the other a reply in small pieces, so the cut has to work
// both while waiting for the first byte and while reading.
INSTANTIATE_TEST_SUITE_P (Requests, API_AdaptorInterrupts, ::testing::Values ("test/stall/", "test/drip/"),
                          [] (const auto& info)
                          { return std::string (info.index == 0 ? "WhileTheServiceIsSilent" : "WhileTheReplyDrips"); });

TEST_F (API_AdaptorDownloads, StartsOneDownloadForTheSameFile)
{
    API_Adaptor client;
    const auto link = juce::URL (baseAddress() + "API/Media/1/big.bin?behaviour=stall");
    // The stall keeps the first download open, so the second call is sure to meet it. That call
    // reports success although it starts nothing new.
    ASSERT_TRUE (client.downloadToCache (link).wasOk());
    ASSERT_TRUE (client.downloadToCache (link).wasOk());
    ASSERT_TRUE (runUntil ([&] { return requestsTo ("API/Media/1/big.bin").size() == 1; }));
    // A second download would have been set up by the call that started it.
    EXPECT_EQ (client.getNumUnfinishedDownloads(), 1);
    EXPECT_EQ (requestsTo ("API/Media/1/big.bin").size(), 1);
}

TEST_F (API_AdaptorDownloads, RefusesTheDownloadBeyondTheLimitWithAReason)
{
    API_Adaptor client;

    // Stalled transfers keep every place taken. Each needs a target of its own, because a second
    // download to the same file would not take another place.
    for (int i = 0; i < API_Adaptor::maxDownloadTasks; ++i)
        ASSERT_TRUE (client
                         .downloadToFile (juce::URL (baseAddress() + "API/Media/1/big.bin?behaviour=stall"),
                                          userDownloadsFolder().getChildFile ("held" + juce::String (i) + ".bin"))
                         .wasOk());

    // This link does not stall, so the count of downloads already held is the only thing in its
    // way.
    const auto beyond = client.downloadToFile (juce::URL (baseAddress() + "API/Media/1/big.bin"),
                                               userDownloadsFolder().getChildFile ("beyond.bin"));
    EXPECT_TRUE (beyond.failed());
    EXPECT_FALSE (client.isDownloading (userDownloadsFolder().getChildFile ("beyond.bin").getFullPathName()));
}

struct RefusedCase
{
    const char* name;
    const char* link;   // "@" stands for the loopback service's base address
    const char* target; // below the user content root; "!" for a folder outside it
};

// The refusal is the result of the call itself, so the test never runs the loop: the reason must
// be there at once, with nothing started and nothing in the service's log.
class API_AdaptorRefusedDownloads : public API_AdaptorDownloads, public ::testing::WithParamInterface<RefusedCase>
{
};

TEST_P (API_AdaptorRefusedDownloads, AreRefusedWithAReasonAndSendNothing)
{
    const auto& c = GetParam();
    const auto link = juce::String (c.link).replace ("@", baseAddress());
    const auto target =
        juce::String (c.target) == "!"
            ? juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("outside.wav")
            : userRootFolder().getChildFile (c.target);

    API_Adaptor client;
    // An empty target leaves the choice of file to the client, which takes it from the link; the
    // first four cases try to lead that choice out of the folder.
    const auto result = juce::String (c.target).isEmpty() ? client.downloadToCache (juce::URL (link))
                                                          : client.downloadToFile (juce::URL (link), target);

    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().isNotEmpty());
    EXPECT_FALSE (client.isDownloading (""));
    EXPECT_TRUE (requestLog().isEmpty());
}

// The dots come plain, percent-encoded, with encoded separators, and as a query value instead of a
// path. In the last three cases one side is acceptable and the other is not: a good link with a
// target outside the root, then two bad links with a target inside it.
INSTANTIATE_TEST_SUITE_P (
    Cases, API_AdaptorRefusedDownloads,
    ::testing::Values (RefusedCase{ "DotDot", "@API/../../outside.wav", "" },
                       RefusedCase{ "EncodedDotDot", "@API/%2E%2E/%2E%2E/outside.wav", "" },
                       RefusedCase{ "EncodedSeparator", "@API/..%2F..%2Foutside.wav", "" },
                       RefusedCase{ "PresetNameEscape", "@presets/download_preset/?product_name=..&preset_name=x", "" },
                       RefusedCase{ "TargetOutsideContentRoot", "@API/Media/1/big.bin", "!" },
                       RefusedCase{ "PlainHttpElsewhere", "http://example.test/API/x.wav", "Downloads/x.wav" },
                       RefusedCase{ "NoScheme", "API/x.wav", "Downloads/x.wav" }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace
