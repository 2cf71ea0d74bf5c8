/*
 * Cancels a ServiceExchange in each of four phases and checks that it returns as cancelled, then
 * checks how form fields are encoded. The exchange blocks a thread of its own, while the test
 * thread turns the message loop until the wanted phase is seen. It then sets a flag that the
 * exchange reads through its shouldCancel callback. Counters and flags shared by the two threads
 * are atomic; the result is not, and is read only after the join.
 */
#include "content/ServiceExchange.h"
#include "content/LoopbackContentService.h"
#include "content/UnansweredPort.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
struct Collector : ServiceExchange::Receiver
{
    bool start (int, juce::int64) override
    {
        hasStarted = true;
        return true;
    }
    bool write (const char*, size_t numBytes) override
    {
        received += numBytes;
        return true;
    }

    std::atomic<bool> hasStarted{ false };
    std::atomic<size_t> received{ 0 };
};

enum class Phase
{
    connecting, // the connection is never answered
    sending,    // the service reads nothing of a large upload
    waiting,    // the service never answers
    receiving   // the reply drips in over 20 s
};

struct CancelCase
{
    // Becomes the suffix of the test's name, so it has to be unique and made of letters and
    // digits.
    const char* name;
    Phase phase;
};

class ServiceExchangeCancel : public LoopbackContentService, public ::testing::WithParamInterface<CancelCase>
{
protected:
    void TearDown() override
    {
        upload.deleteFile();
        LoopbackContentService::TearDown();
    }

    juce::URL urlFor (Phase phase) const
    {
        // There is no default label, so a compiler can warn when a new phase is not handled here.
        switch (phase)
        {
            case Phase::connecting:
                return juce::URL ("http://127.0.0.1:" + juce::String (unanswered.getPort()) + "/test/");
            case Phase::sending:
                return juce::URL (baseAddress() + "test/hold/").withParameter ("title", "big");
            case Phase::waiting:
                return juce::URL (baseAddress() + "test/stall/");
            case Phase::receiving:
                break;
        }
        return juce::URL (baseAddress() + "test/drip/");
    }

    // Whether the exchange has reached the phase the case cancels in.
    bool hasReached (Phase phase, const Collector& collector, int numPolls) const
    {
        switch (phase)
        {
            case Phase::connecting:
                // An unanswered connection leaves no trace in the service's log, so repeated calls
                // of shouldCancel serve as the sign that the exchange is under way.
                return numPolls >= 3;
            case Phase::sending:
                // Relies on the service logging the request before it has read the body.
                return requestsTo ("test/hold/").size() == 1;
            case Phase::waiting:
                return requestsTo ("test/stall/").size() == 1;
            case Phase::receiving:
                break;
        }
        return collector.received > 0;
    }

    UnansweredPort unanswered;
    juce::File upload = parvane::test::scratchDirectory().getNonexistentChildFile ("upload", ".bin");
};

// Each phase would last 20 s or more; a cancel ends the exchange on its own thread, reported as
// cancelled. The bound only guards against a hang.
TEST_P (ServiceExchangeCancel, EndsPromptlyAndReportsCancelled)
{
    const auto phase = GetParam().phase;
    // Has to come before the thread starts: a failed ASSERT returns at once, and destroying a
    // thread that was not joined ends the program.
    ASSERT_NE (unanswered.getPort(), 0);

    ServiceExchange::Options options;
    // Both time-outs are far above the 10 s waits below, so a prompt end cannot come from them.
    options.connectionTimeoutMs = 60000;
    options.wholeTimeoutMs = 60000;

    if (phase == Phase::sending)
    {
        // Far more than the loopback connection's buffers hold.
        juce::MemoryBlock block (32u << 20, true);
        ASSERT_TRUE (upload.replaceWithData (block.getData(), block.getSize()));
        options.upload = { "audio_file", upload, "audio/wav" };
    }

    std::atomic<bool> shouldCancel{ false };
    std::atomic<int> numPolls{ 0 };
    // Runs on the exchange's thread and refers to locals of this test, which the join keeps alive
    // long enough.
    options.shouldCancel = [&]
    {
        ++numPolls;
        return shouldCancel.load();
    };

    Collector collector;
    ServiceExchange::Result result;
    juce::WaitableEvent returned;
    std::thread exchange (
        [&]
        {
            result = ServiceExchange::perform (urlFor (phase), options, collector);
            returned.signal();
        });

    // Kept in a variable and asserted only after the join, so that a phase never reached still
    // cancels and joins the thread.
    const auto reached = runUntil ([&] { return hasReached (phase, collector, numPolls.load()); }, 10000);
    shouldCancel = true;
    // A join has no time limit, so the event measures promptness: an exchange that ignored the
    // cancel and ran its 20 s would leave this false.
    const auto ended = returned.wait (10000);
    exchange.join();

    ASSERT_TRUE (reached);
    EXPECT_TRUE (ended);
    EXPECT_EQ (result.outcome, ServiceExchange::Outcome::cancelled);
}

INSTANTIATE_TEST_SUITE_P (Phases, ServiceExchangeCancel,
                          ::testing::Values (CancelCase{ "WhileConnecting", Phase::connecting },
                                             CancelCase{ "WhileUploading", Phase::sending },
                                             CancelCase{ "WhileTheServiceIsSilent", Phase::waiting },
                                             CancelCase{ "WhileTheReplyDrips", Phase::receiving }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (ServiceExchangeForm, EncodesFieldsAsJuceDoesInOrder)
{
    // "b" before "a" shows that fields are not sorted. The "&" and "=" inside the first value
    // would split it into two fields if left unescaped.
    const auto url = juce::URL ("https://h.example/p/")
                         .withParameter ("b", "x y&z=1")
                         .withParameter ("a", "")
                         .withParameter ("c", "~+/%");

    // The query string starts with "?", which a form body does not have.
    EXPECT_EQ (ServiceExchange::formBody (url), url.getQueryString().substring (1));
    EXPECT_EQ (ServiceExchange::formBody (juce::URL ("https://h.example/p/")), "");
}
} // namespace
