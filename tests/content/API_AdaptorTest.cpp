/*
 * Exercises API_Adaptor in three stages: its reply store alone, its queued and synchronous
 * requests against a loopback service, and the rules that choose the service address. The store
 * tests feed replies in through recordReply and move time by hand with a replaced millisecond
 * clock. The request tests add work, let runUntil wait for a condition, then compare the service's
 * request log with the replies the client kept. Tests that cut a request first wait until it is
 * under way, because a cut made earlier would prove nothing. The service address comes from an
 * environment variable shared by the whole process, so tests that change it set it again before
 * they end.
 */
#include "content/API_Adaptor.h"
#include "support/TestEnvironment.h"
#include "content/ContentServiceAddress.h"
#include "content/LoopbackContentService.h"
#include "content/UnansweredPort.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
// Registers itself for its own lifetime, so it must be declared after the broadcaster it watches:
// locals are destroyed in reverse order, and the destructor still uses the broadcaster.
struct ChangeCounter : juce::ChangeListener
{
    explicit ChangeCounter (juce::ChangeBroadcaster& b)
        : broadcaster (b)
    {
        broadcaster.addChangeListener (this);
    }
    ~ChangeCounter() override { broadcaster.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    juce::ChangeBroadcaster& broadcaster;
    // Can stay below the number of replies, since JUCE merges asynchronous change messages that
    // are still pending. That is why the tests ask for more than zero and not for an exact count.
    int count = 0;
};

//==================================================================================================
// The reply store, without a service.

TEST (API_AdaptorReplies, ExpireAfterTheirLifetimeAcrossCounterWrapAround)
{
    API_Adaptor client;
    // 4096 ms before the 32-bit counter wraps. The clock reads this variable by reference, so the
    // test moves time on by assigning to it.
    juce::uint32 nowMs = 0xfffff000u;
    client.setMillisecondClock ([&nowMs] { return nowMs; });

    client.recordReply (juce::URL ("https://h.example/a/"), "{}");
    nowMs += 0x800;
    client.recordReply (juce::URL ("https://h.example/b/"), "{}");

    // The counter wraps between the two replies; 5000 ms after the first it is still kept.
    nowMs = 0xfffff000u + API_Adaptor::replyLifetimeMs;
    // The clock now reads 904 (5000 - 4096), a smaller number than either time stamp. A plain
    // comparison of stamps would go wrong here; the unsigned difference still gives an age of 5000
    // ms for the first reply, and the limit itself counts as not yet expired.
    client.removeOldReplies();
    EXPECT_EQ (client.getReplies().size(), 2);

    // One more millisecond makes the first reply 5001 ms old. The second was recorded 0x800 = 2048
    // ms later, so its age is 2953 ms and it stays.
    nowMs += 1;
    client.removeOldReplies();
    ASSERT_EQ (client.getReplies().size(), 1);
    EXPECT_EQ (client.getReplies()[0].url.toString (false), "https://h.example/b/");
}

TEST (API_AdaptorReplies, GetRepliesPrunesOnlyWhenMoreThanNineAreStored)
{
    API_Adaptor client;
    juce::uint32 nowMs = 1000;
    client.setMillisecondClock ([&nowMs] { return nowMs; });

    for (int i = 0; i < 9; ++i)
        client.recordReply (juce::URL ("https://h.example/r" + juce::String (i) + "/"), "{}");

    // All nine replies are now twice as old as the lifetime allows, yet reading them removes none,
    // because nine is not above the threshold.
    nowMs += 10000;
    EXPECT_EQ (client.getReplies().size(), 9);

    // The tenth reply crosses the threshold, so the next read prunes: the nine stale ones go and
    // only this one, of age 0, is left.
    client.recordReply (juce::URL ("https://h.example/fresh/"), "{}");
    const auto replies = client.getReplies();
    ASSERT_EQ (replies.size(), 1);
    EXPECT_EQ (replies[0].url.toString (false), "https://h.example/fresh/");
}

TEST (API_AdaptorReplies, KeepsOneReplyPerAddressFindsWithCaseRemovesWithout)
{
    API_Adaptor client;
    client.recordReply (juce::URL ("https://h.example/a/").withParameter ("x", "1"), R"({"n":1})");
    client.recordReply (juce::URL ("https://h.example/a/").withParameter ("x", "2"), R"({"n":2})");

    // Both URLs have the same address and differ only in a field, so the second recording replaces
    // the first. A lookup therefore needs no fields.
    ASSERT_EQ (client.getReplies().size(), 1);
    EXPECT_EQ ((int) client.findReply (juce::URL ("https://h.example/a/")).response["n"], 2);

    // Finding compares the address with letter case; removing compares address and fields without.
    EXPECT_TRUE (client.findReply (juce::URL ("https://h.example/A/")).text.isEmpty());

    // Text and response differ from the stored reply's on purpose: the removal has to rest on the
    // URL. Address and field name differ from the stored ones in letter case only, and the field
    // value 2 is that of the reply that survived.
    const API_Adaptor::Response other{
        {}, juce::ValueTree ("response"), 0, juce::URL ("https://h.example/A/").withParameter ("X", "2"), false
    };
    client.removeReply (other);
    EXPECT_TRUE (client.getReplies().isEmpty());
}

TEST (API_AdaptorReplies, CarryTheParsedJsonAndARisingId)
{
    API_Adaptor client;
    client.recordReply (juce::URL ("https://h.example/a/"), R"({"n":[1,{"m":"x"}]})");
    client.recordReply (juce::URL ("https://h.example/b/"), "not json");

    const auto a = client.findReply (juce::URL ("https://h.example/a/"));
    const auto b = client.findReply (juce::URL ("https://h.example/b/"));
    // The parsed body keeps its nesting: n is an array whose second element is an object of its
    // own.
    ASSERT_TRUE (a.json["n"].isArray());
    EXPECT_EQ ((int) a.json["n"][0], 1);
    EXPECT_EQ (a.json["n"][1]["m"].toString(), "x");
    // A body that does not parse is still stored and can be found; its json member is void, so
    // callers have to test for that before they use it.
    EXPECT_TRUE (b.json.isVoid());
    // Ids start above 0, so an owner that begins with 0 as its last routed number misses no reply.
    EXPECT_GT (a.id, 0);
    EXPECT_GT (b.id, a.id);
}

TEST (API_AdaptorReplies, StoresServiceBodiesThatBeginWithFile)
{
    API_Adaptor client;
    // The body starts with the word that could be taken for a downloaded file. It has to come back
    // as ordinary text with isDownload unset.
    client.recordReply (juce::URL ("https://h.example/a/"), "file not found");

    const auto reply = client.findReply (juce::URL ("https://h.example/a/"));
    EXPECT_EQ (reply.text, "file not found");
    EXPECT_FALSE (reply.isDownload);
}

// Owners route only replies numbered above the last one they routed (a browser, the library's
// purchases), so the store must never show a reply before an earlier-numbered one that is still to
// come: one recorded on another thread in between would be skipped for good.
TEST (API_AdaptorReplies, RepliesRecordedOnManyThreadsAreEachRoutedByTheirNumber)
{
    API_Adaptor client;
    // Nothing expires meanwhile; and a recording thread may lose the processor for a moment while it
    // stamps its reply, as any thread may anywhere.
    client.setMillisecondClock (
        []
        {
            // The pause widens the gap between stamping a reply and storing it. If numbering and
            // storing were separate steps, another thread could slip a higher number into the
            // store during that gap.
            std::this_thread::sleep_for (std::chrono::microseconds (50));
            return 1000u;
        });

    constexpr int numThreads = 4, perThread = 200;
    std::atomic<int> running{ numThreads };
    std::vector<std::thread> recorders;
    // Each thread and index gives an address of its own, so no reply replaces another and all 4 *
    // 200 = 800 have to be routed.
    for (int t = 0; t < numThreads; ++t)
        recorders.emplace_back (
            [&, t]
            {
                for (int i = 0; i < perThread; ++i)
                    client.recordReply (
                        juce::URL ("https://h.example/t" + juce::String (t) + "/r" + juce::String (i) + "/"), "{}");
                --running;
            });

    int lastRouted = 0, routed = 0;
    // Plays the part of an owner: takes each reply numbered above the last routed one, removes it
    // and counts it.
    const auto routeNew = [&]
    {
        // The new limit is gathered apart and applied after the loop, so the order within one
        // batch does not matter. With lastRouted at 3 and a batch of 5 then 4, both are taken;
        // raising lastRouted at once would skip 4.
        auto newest = lastRouted;
        for (const auto& reply : client.getReplies())
        {
            // A reply that turns up late with a lower number ends here. It is neither counted nor
            // removed, so it shows up in both expectations at the end of the test.
            if (reply.id <= lastRouted)
                continue;
            newest = juce::jmax (newest, reply.id);
            client.removeReply (reply);
            ++routed;
        }
        lastRouted = newest;
    };
    while (running.load() > 0)
        routeNew();
    for (auto& recorder : recorders)
        recorder.join();
    // A thread may record its last replies after the loop's final pass, so one more pass is needed
    // once all threads have been joined.
    routeNew();

    EXPECT_EQ (routed, numThreads * perThread);
    EXPECT_TRUE (client.getReplies().isEmpty());
}

//==================================================================================================
// Requests against the loopback service.

using API_AdaptorRequests = LoopbackContentService;

TEST_F (API_AdaptorRequests, RunsQueuedRequestsInOrderAndKeepsOnlyTheNewestReplyPerAddress)
{
    API_Adaptor client;
    ChangeCounter changes (client);

    // Occupies the request thread first, so the later requests pile up behind it and their order
    // in the log is the order of the queue.
    client.addRequest (client.makeRequestUrl ("test/slow/"), API_Adaptor::shortRequest);
    client.addRequest (client.makeRequestUrl ("test/echo/").withParameter ("body", R"({"n":"one"})"),
                       API_Adaptor::shortRequest);
    client.addRequest (client.makeRequestUrl ("test/echo/").withParameter ("body", R"({"n":"two"})"),
                       API_Adaptor::shortRequest);
    client.addRequest (client.makeRequestUrl ("customer/login/")
                           .withParameter ("email", "ada@example.test")
                           .withParameter ("password", "wrong"),
                       API_Adaptor::shortRequest);

    ASSERT_TRUE (runUntil ([&] { return !client.isBusy(); }));
    // Waited for separately from the idle state, so that the test does not assume the announcement
    // has been delivered by the time the client stops being busy.
    ASSERT_TRUE (runUntil ([&] { return changes.count > 0; }));

    juce::StringArray paths;

    for (const auto& request : requestLog())
        paths.add (request["path"].toString());

    // Both echo requests reach the service because their fields differ. They share an address only
    // in the reply store, where the second answer replaces the first.
    EXPECT_EQ (paths.joinIntoString (" "), "test/slow/ test/echo/ test/echo/ customer/login/");

    const auto echo = client.findReply (client.makeRequestUrl ("test/echo/"));
    EXPECT_EQ (echo.response["n"].toString(), "two");
    EXPECT_EQ (client.findReply (client.makeRequestUrl ("customer/login/")).response["error_message"].toString(),
               "Wrong e-mail or password");
    // Four requests leave three replies: slow, echo and login. The refused login counts too, since
    // its error body is stored like any other.
    EXPECT_EQ (client.getReplies().size(), 3);
}

// A file in the test run's private home folder.
juce::File attachment (const juce::String& name)
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("attach-" + name + ".txt");
}

// Two requests built from the same address, and how many of them should reach the service: 1 when
// the second is dropped as a duplicate, 2 when both are sent. The name becomes part of the test's
// name, so it may hold only letters, digits and underscores.
struct DuplicateCase
{
    const char* name;
    std::function<juce::URL (const juce::URL&)> first;
    std::function<juce::URL (const juce::URL&)> second;
    int expectedRequests;
};

class API_AdaptorDuplicates : public LoopbackContentService, public ::testing::WithParamInterface<DuplicateCase>
{
};

TEST_P (API_AdaptorDuplicates, DropsOnlyIdenticalWaitingRequests)
{
    const auto& c = GetParam();
    attachment ("a").replaceWithText ("a");
    attachment ("b").replaceWithText ("b");

    API_Adaptor client;
    const auto address = client.makeRequestUrl ("test/echo/");

    // The slow request holds the thread, so both requests below still wait when the second is added.
    client.addRequest (client.makeRequestUrl ("test/slow/"), API_Adaptor::shortRequest);
    client.addRequest (c.first (address), API_Adaptor::shortRequest);
    // The kind of request differs from the first one's on purpose. The cases that expect 1 thus
    // also show that the time allowed is not part of what makes two requests identical.
    client.addRequest (c.second (address), API_Adaptor::longRequest);

    ASSERT_TRUE (runUntil ([&] { return !client.isBusy(); }));
    EXPECT_EQ (requestsTo ("test/echo/").size(), c.expectedRequests);
}

// Field values count, including their letter case. The last case attaches two different files
// under equal fields and still expects one request, so the file attached to the second request is
// never sent.
INSTANTIATE_TEST_SUITE_P (
    Cases, API_AdaptorDuplicates,
    ::testing::Values (
        DuplicateCase{ "SameFields", [] (const juce::URL& u) { return u.withParameter ("body", "x"); },
                       [] (const juce::URL& u) { return u.withParameter ("body", "x"); }, 1 },
        DuplicateCase{ "OtherFields", [] (const juce::URL& u) { return u.withParameter ("body", "x"); },
                       [] (const juce::URL& u) { return u.withParameter ("body", "y"); }, 2 },
        DuplicateCase{ "FieldCaseCounts", [] (const juce::URL& u) { return u.withParameter ("body", "x"); },
                       [] (const juce::URL& u) { return u.withParameter ("body", "X"); }, 2 },
        DuplicateCase{ "AttachedFileIsNotPartOfTheKey",
                       [] (const juce::URL& u)
                       { return u.withParameter ("body", "x").withFileToUpload ("f", attachment ("a"), "text/plain"); },
                       [] (const juce::URL& u)
                       { return u.withParameter ("body", "x").withFileToUpload ("f", attachment ("b"), "text/plain"); },
                       1 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (API_AdaptorRequests, RequeuesARequestThatIsAlreadyBeingPerformed)
{
    API_Adaptor client;
    const auto slow = client.makeRequestUrl ("test/slow/");

    client.addRequest (slow, API_Adaptor::shortRequest);
    // Once the service has logged the request it is no longer waiting in the queue. Without this
    // wait the second call could be dropped as a duplicate of a waiting request, and the log would
    // end at 1.
    ASSERT_TRUE (runUntil ([&] { return requestsTo ("test/slow/").size() == 1; }));
    client.addRequest (slow, API_Adaptor::shortRequest);

    ASSERT_TRUE (runUntil ([&] { return !client.isBusy(); }));
    EXPECT_EQ (requestsTo ("test/slow/").size(), 2);
}

TEST_F (API_AdaptorRequests, SynchronousRequestReturnsItsOwnReplyAndAnnouncesIt)
{
    API_Adaptor client;
    ChangeCounter changes (client);

    // A newer reply to another address must not be what the synchronous caller gets.
    const auto reply =
        client.sendRequest (client.makeRequestUrl ("test/echo/").withParameter ("body", R"({"mine":true})"), true);
    client.recordReply (client.makeRequestUrl ("other/"), R"({"mine":false})");

    EXPECT_TRUE ((bool) reply.response["mine"]);
    // The synchronous path also stores its reply, under the address without fields, so owners that
    // look in the store find it as well.
    EXPECT_TRUE ((bool) client.findReply (client.makeRequestUrl ("test/echo/")).response["mine"]);
    EXPECT_TRUE (runUntil ([&] { return changes.count > 0; }));
}

TEST_F (API_AdaptorRequests, QueuedSendRequestReturnsEmptyAtOnceAndTheReplyFollows)
{
    API_Adaptor client;
    ChangeCounter changes (client);
    const auto url = client.makeRequestUrl ("customer/login/")
                         .withParameter ("email", "ada@example.test")
                         .withParameter ("password", "correct horse battery");

    // Asks for the queued path, so the returned value is only an empty placeholder; the real
    // answer has to be fetched from the store after the change message.
    const auto immediate = client.sendRequest (url, false);
    EXPECT_TRUE (immediate.text.isEmpty());
    EXPECT_EQ (immediate.response.getNumProperties(), 0);

    ASSERT_TRUE (runUntil ([&] { return changes.count > 0 && !client.isBusy(); }));
    EXPECT_EQ ((int) client.findReply (url).response["id"], 7);
}

TEST (API_AdaptorUnreachable, YieldsAnEmptyReplyAndAChangeMessage)
{
    // Port 1 on loopback refuses connections.
    ::setenv ("PARVANE_CONTENT_SERVICE_URL", "http://127.0.0.1:1/", 1);
    API_Adaptor client;
    ChangeCounter changes (client);

    const auto reply = client.sendRequest (client.makeRequestUrl ("customer/login/"), true);
    // Set back straight after the request, since the variable would otherwise send later tests in
    // this process to the refusing port.
    parvane::test::useClosedContentService();

    EXPECT_TRUE (reply.text.isEmpty());
    EXPECT_EQ (reply.response.getNumProperties() + reply.response.getNumChildren(), 0);
    // A failed request is recorded as well, with empty text. Owners are told that it ended and can
    // tell failure from a request still running.
    EXPECT_EQ (client.getReplies().size(), 1);
    EXPECT_TRUE (LoopbackContentService::runUntil ([&] { return changes.count > 0; }));
}

// Requests the client cuts part-way: the connection never answered, a large upload the service does
// not read, a silent service, and a reply dripping in over 20 s.
struct CutCase
{
    const char* name;
    const char* path; // empty: an address whose connection is never answered
    bool withUpload;
};

class API_AdaptorCuts : public LoopbackContentService, public ::testing::WithParamInterface<CutCase>
{
protected:
    void TearDown() override
    {
        // The base class's TearDown is hidden by this one and has to be called by hand. Deleting
        // is harmless in the cases that never wrote the file.
        upload.deleteFile();
        LoopbackContentService::TearDown();
    }

    juce::URL url() const
    {
        const juce::String path (GetParam().path);

        if (path.isEmpty())
            return juce::URL ("http://127.0.0.1:" + juce::String (unanswered.getPort()) + "/customer/login/");

        return API_Adaptor::makeRequestUrl (path);
    }

    ServiceUpload attachedFile()
    {
        if (!GetParam().withUpload)
            return {};

        // Far more than the loopback connection's buffers hold.
        juce::MemoryBlock block (32u << 20, true);
        // 32 << 20 is 33,554,432 bytes. The service does not read them, so the sender gets stuck
        // part-way through the upload, which is the state this case needs.
        upload.replaceWithData (block.getData(), block.getSize());
        return { "audio_file", upload, "audio/wav" };
    }

    // True once the request has reached the service (at once for the unanswered address).
    bool hasArrived() const
    {
        const juce::String path (GetParam().path);
        // The unanswered address has no log to consult, so callers combine this with a second sign
        // that the request has begun: isBusy or the number of polls.
        return path.isEmpty() || requestsTo (path).size() == 1;
    }

    UnansweredPort unanswered;
    // Only picks an unused name; the file comes into being in attachedFile, for the case that
    // uploads.
    juce::File upload = parvane::test::scratchDirectory().getNonexistentChildFile ("upload", ".bin");
};

TEST_P (API_AdaptorCuts, DestroyingTheClientMidRequestNeitherHangsNorWaitsForTheService)
{
    // The connecting case builds its address from this port, so without a real one the test stops
    // here.
    ASSERT_NE (unanswered.getPort(), 0);
    auto client = std::make_unique<API_Adaptor>();
    client->addRequest (url(), API_Adaptor::longRequest, attachedFile());
    ASSERT_TRUE (runUntil ([&] { return hasArrived() && client->isBusy(); }));

    // Every case would hold a long request for 20 s or more; the bound only guards against a hang.
    const auto started = juce::Time::getMillisecondCounter();
    // Destroys the client while its request is still under way; the time this takes is what the
    // test measures.
    client.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 10000u);
}

// The synchronous path every synchronous request takes, here with a minute's time-out so that only
// the cut can end it early.
struct PatientClient : API_Adaptor
{
    juce::String post (const juce::URL& url, const ServiceUpload& upload) { return postNow (url, 60000, upload); }
};

TEST_P (API_AdaptorCuts, CuttingASynchronousRequestReturnsAnEmptyReply)
{
    ASSERT_NE (unanswered.getPort(), 0);
    PatientClient client;
    // Made before the worker starts, so that writing the large file is not part of the timed
    // exchange.
    const auto file = attachedFile();
    // The owner's stop test is asked while the transfer runs; its count shows that it has begun.
    std::atomic<int> numPolls{ 0 };
    // Returns false each time, so the stop test never ends the transfer and only
    // cancelSynchronousRequests can. The counter is atomic because it is read here while the
    // transfer runs.
    client.setSynchronousAbortCheck (
        [&]
        {
            ++numPolls;
            return false;
        });

    juce::WaitableEvent returned;
    // Starts as a non-empty marker, so the empty text expected at the end must have come from the
    // call itself.
    juce::String text ("unset");
    std::thread worker (
        [&]
        {
            text = client.post (url(), file);
            returned.signal();
        });

    // Kept in a variable and not asserted at once: a failed ASSERT returns from the test, and
    // destroying a thread that has not been joined ends the whole process. The three polls matter
    // most for the unanswered address, where arrival is reported immediately.
    const auto arrived = runUntil ([&] { return hasArrived() && numPolls.load() >= 3; });
    client.cancelSynchronousRequests();
    // The bound only guards against a hang.
    const auto ended = returned.wait (10000);
    // Joining also makes it valid to read text here, which the worker wrote without a lock.
    worker.join();

    ASSERT_TRUE (arrived);
    EXPECT_TRUE (ended);
    EXPECT_TRUE (text.isEmpty()) << text;
}

// An empty path selects the address that is never answered. The other paths make the service stop
// at a later step of the exchange, so each stage at which a cut can fall is covered.
INSTANTIATE_TEST_SUITE_P (Steps, API_AdaptorCuts,
                          ::testing::Values (CutCase{ "WhileConnecting", "", false },
                                             CutCase{ "WhileUploading", "test/hold/", true },
                                             CutCase{ "WhileTheServiceIsSilent", "test/stall/", false },
                                             CutCase{ "WhileTheReplyDrips", "test/drip/", false }),
                          [] (const auto& info) { return std::string (info.param.name); });

// The whole reply takes 20 s to drip in at 200 bytes a second; the short request's 3 s bound the
// whole exchange, so the client gives up long before and records an empty reply.
TEST_F (API_AdaptorRequests, DrippingReplyIsDroppedWhenTheRequestTimeIsUp)
{
    API_Adaptor client;
    client.addRequest (client.makeRequestUrl ("test/drip/"), API_Adaptor::shortRequest);
    ASSERT_TRUE (runUntil ([&] { return requestsTo ("test/drip/").size() == 1; }));

    // 15 s lies between the request's 3 s and the reply's 20 s. Becoming idle within it shows that
    // the client gave up and did not simply read to the end.
    ASSERT_TRUE (runUntil ([&] { return !client.isBusy(); }, 15000)) << "the dripping reply holds the queue";
    EXPECT_TRUE (client.findReply (client.makeRequestUrl ("test/drip/")).text.isEmpty());
}

class API_AdaptorHugeReplies : public LoopbackContentService, public ::testing::WithParamInterface<const char*>
{
};

// A reply beyond the cap (by default what the JSON reader accepts, lowered here to keep the test's
// memory small) is dropped while it is read, with or without a length.
TEST_P (API_AdaptorHugeReplies, AreDroppedAtTheCap)
{
    // 16 << 20 is 16,777,216 bytes. The service is asked for 4096 more, 16,781,312, so the reply
    // passes the cap only near its end.
    constexpr size_t capBytes = 16u << 20;
    API_Adaptor client;
    client.setMaxReplyBytes (capBytes);
    const auto url = client.makeRequestUrl ("test/huge/")
                         .withParameter ("bytes", juce::String ((juce::int64) capBytes + 4096))
                         .withParameter ("nolength", GetParam());
    // A long request, so that the 3 s of a short one cannot be what empties the reply.
    client.addRequest (url, API_Adaptor::longRequest);
    ASSERT_TRUE (runUntil ([&] { return requestsTo ("test/huge/").size() == 1 && !client.isBusy(); }, 30000));

    const auto reply = client.findReply (url);
    EXPECT_TRUE (reply.text.isEmpty()) << reply.text.length() << " characters kept";
}

// The parameter is a plain character pointer, so it is wrapped in a juce::String to compare the
// text and not the pointers.
INSTANTIATE_TEST_SUITE_P (Lengths, API_AdaptorHugeReplies, ::testing::Values ("0", "1"),
                          [] (const auto& info)
                          { return std::string (juce::String (info.param) == "1" ? "WithoutLength" : "WithLength"); });

TEST_F (API_AdaptorRequests, SynchronousRequestsAreCutAndRefusedWhenTheOwnerStops)
{
    API_Adaptor client;
    std::atomic<bool> shouldStop{ false };
    client.setSynchronousAbortCheck ([&] { return shouldStop.load(); });

    juce::WaitableEvent returned;
    juce::String text ("unset");
    std::thread worker (
        [&]
        {
            text = client.sendRequest (client.makeRequestUrl ("test/stall/"), true).text;
            returned.signal();
        });
    ASSERT_TRUE (runUntil ([&] { return requestsTo ("test/stall/").size() == 1; }));

    // The flag is set before the cut, so the stop test already answers true when the cut request
    // ends. It also stays set, which the refused request further down depends on.
    shouldStop = true;
    client.cancelSynchronousRequests();
    // The service stalls for a minute; a generous bound only guards against a hang.
    EXPECT_TRUE (returned.wait (10000));
    worker.join();
    EXPECT_TRUE (text.isEmpty());

    // While the owner stops, nothing more is sent.
    client.sendRequest (client.makeRequestUrl ("test/echo/"), true);
    // The refused call was synchronous, so the log can be checked at once without waiting.
    EXPECT_TRUE (requestsTo ("test/echo/").isEmpty());
}

//==================================================================================================

TEST (ContentServiceAddressRules, AcceptsHttpsAndLoopbackHttpOnly)
{
    ::setenv ("PARVANE_CONTENT_SERVICE_URL", "http://example.test/api/", 1);
    // Plain http to a host that is not loopback is ignored, and an https address is used in its
    // place.
    EXPECT_TRUE (API_Adaptor::getBaseAddress().startsWith ("https://"));

    ::setenv ("PARVANE_CONTENT_SERVICE_URL", "http://127.0.0.1:8000/api", 1);
    // The missing slash at the end is added, so that request paths can be appended directly.
    EXPECT_EQ (API_Adaptor::getBaseAddress(), "http://127.0.0.1:8000/api/");

    ::setenv ("PARVANE_CONTENT_SERVICE_URL", "http://[::1]:8000/", 1);
    // The bracketed IPv6 loopback address is accepted too, and an address that already ends in a
    // slash stays as it is.
    EXPECT_EQ (API_Adaptor::getBaseAddress(), "http://[::1]:8000/");

    ::setenv ("PARVANE_CONTENT_SERVICE_URL", "http://127.0.0.1.example.test/", 1);
    // The host only begins like a loopback address. The whole host name has to match, so comparing
    // the start of the text would not do.
    EXPECT_TRUE (API_Adaptor::getBaseAddress().startsWith ("https://"));

    ::unsetenv ("PARVANE_CONTENT_SERVICE_URL");
    EXPECT_TRUE (API_Adaptor::getBaseAddress().startsWith ("https://"));
    parvane::test::useClosedContentService();
}

TEST (ContentServiceAddressRules, TheEnvironmentOverridesTheConfiguredAddress)
{
    ::unsetenv ("PARVANE_CONTENT_SERVICE_URL");
    ContentServiceAddress::setConfiguredAddress ("https://staging.example.test/api/");
    EXPECT_EQ (API_Adaptor::getBaseAddress(), "https://staging.example.test/api/");

    ::setenv ("PARVANE_CONTENT_SERVICE_URL", "http://localhost:9000/", 1);
    // The configured address is still set at this point, so this shows that the environment wins
    // over it.
    EXPECT_EQ (API_Adaptor::getBaseAddress(), "http://localhost:9000/");
    ::unsetenv ("PARVANE_CONTENT_SERVICE_URL");

    ContentServiceAddress::setConfiguredAddress ("http://staging.example.test/api/");
    // A configured address has to pass the same rule as one from the environment; plain http to
    // another host falls back to the default.
    EXPECT_EQ (API_Adaptor::getBaseAddress(), ContentServiceAddress::defaultAddress);

    // An empty address clears the setting. It outlives this test otherwise, as it is not tied to
    // any client object.
    ContentServiceAddress::setConfiguredAddress ({});
    EXPECT_EQ (API_Adaptor::getBaseAddress(), ContentServiceAddress::defaultAddress);
    parvane::test::useClosedContentService();
}
} // namespace
