/*
 * Drives a client's crash, usage and error reports against a loopback service and checks which
 * requests reach its log. Crash upload and usage session are once-per-process reports, so the
 * fixture resets their flags before each test. The crash upload starts by itself from a newly
 * built client and proceeds only while the test runs the loop through runUntil. The error email is
 * a static call that needs no client.
 */
#include "content/API_Adaptor.h"
#include "base/SharedFolders.h"
#include "content/LoopbackContentService.h"

#include <gtest/gtest.h>

namespace
{
class API_AdaptorReports : public LoopbackContentService
{
protected:
    void SetUp() override
    {
        LoopbackContentService::SetUp();
        // The flags outlive each client and each test, so without this reset only the first test
        // in the process would see a report sent.
        API_Adaptor::resetReportFlagsForTesting();
        userRootFolder().createDirectory();
    }

    void TearDown() override
    {
        API_Adaptor::crashLogFile().deleteFile();
        LoopbackContentService::TearDown();
    }

    static void writeCrashLog (const juce::String& text)
    {
        // A failed ASSERT_TRUE returns from this helper only; the calling test carries on.
        ASSERT_TRUE (API_Adaptor::crashLogFile().replaceWithText (text));
    }
};

TEST_F (API_AdaptorReports, CrashLogIsUploadedOnceWithItsFieldsAndRemoved)
{
    writeCrashLog ("#0 crash here\r\n");

    {
        API_Adaptor client;
        // The log file is removed after the upload, so its absence marks the end of the work. The
        // client has to stay alive until then.
        ASSERT_TRUE (runUntil ([] { return !API_Adaptor::crashLogFile().exists(); }));
    }

    const auto uploads = requestsTo ("crashlogs/report_crash/");
    ASSERT_EQ (uploads.size(), 1);
    // Joining the fields checks names, values and order at once. No user data was set, so the
    // placeholder address is expected.
    EXPECT_EQ (fieldsOf (uploads[0]).joinIntoString ("\n"),
               "product_name=API\nversion=1\nOS=" + API_Adaptor::operatingSystemLabel() +
                   "\nuser_email=" + API_Adaptor::anonymousEmail);
    EXPECT_EQ (uploads[0]["files"][0]["field"].toString(), "crash_file");
    EXPECT_EQ (uploads[0]["files"][0]["content_type"].toString(), "text/plain");
    EXPECT_EQ (uploads[0]["files"][0]["text"].toString(), "#0 crash here\r\n");

    // Once per process: a later client leaves a new log alone.
    writeCrashLog ("#0 another\r\n");
    {
        API_Adaptor client;
        // The condition is never true, so this waits out the whole limit and gives an unwanted
        // upload time to show.
        runUntil ([] { return false; }, 300);
    }
    EXPECT_TRUE (API_Adaptor::crashLogFile().existsAsFile());
    EXPECT_EQ (requestsTo ("crashlogs/report_crash/").size(), 1);
}

TEST_F (API_AdaptorReports, CrashLogStaysWhenTheClientIsGoneBeforeTheUpload)
{
    writeCrashLog ("#0 crash here\r\n");
    {
        API_Adaptor client;
    }
    runUntil ([] { return false; }, 300);

    EXPECT_TRUE (API_Adaptor::crashLogFile().existsAsFile());
    EXPECT_TRUE (requestsTo ("crashlogs/report_crash/").isEmpty());
}

TEST_F (API_AdaptorReports, CrashLogStaysWhenTheServiceRefusesIt)
{
    writeCrashLog ("#0 crash here\r\n");
    ::setenv ("PARVANE_CONTENT_SERVICE_URL", (baseAddress() + "missing/").toRawUTF8(), 1);

    API_Adaptor client;
    // Waiting for the log entry alone would be too early: the client must also have handled the
    // refusal before the file is checked.
    ASSERT_TRUE (runUntil ([&] { return requestLog().size() == 1 && !client.isBusy(); }));
    EXPECT_TRUE (API_Adaptor::crashLogFile().existsAsFile());
}

TEST_F (API_AdaptorReports, UsageSessionStartsOncePerProcessWithItsFieldsInOrder)
{
    juce::ValueTree account ("userData");
    account.setProperty ("email", "ada@example.test", nullptr);

    API_Adaptor client;
    client.setUserData (account);
    client.startSession ("Parvane", 1.5f);
    client.startSession ("Parvane", 1.5f);
    ASSERT_TRUE (runUntil ([&] { return !client.isBusy(); }));

    const auto sessions = requestsTo ("usage/start_session/");
    ASSERT_EQ (sessions.size(), 1);
    const auto fields = fieldsOf (sessions[0]);
    ASSERT_EQ (fields.size(), 5);
    EXPECT_EQ (fields[0], "user_email=ada@example.test");
    EXPECT_EQ (fields[1], "product_name=Parvane");
    EXPECT_EQ (fields[2], "version=1.50");
    EXPECT_EQ (fields[3], "OS=" + API_Adaptor::operatingSystemLabel());
    EXPECT_TRUE (fields[4].startsWith ("region=")) << fields[4];
    // A blank must follow at least one character: "a b" gives index 1, while a value without a
    // blank gives -1.
    EXPECT_EQ (fields[4].fromFirstOccurrenceOf ("=", false, false).indexOfChar (' ') > 0, true) << fields[4];
}

TEST_F (API_AdaptorReports, UsageSessionSendsAnEmptyEmailWhenNobodyIsLoggedIn)
{
    API_Adaptor client;
    client.startSession ("Parvane", 2.0f);
    ASSERT_TRUE (runUntil ([&] { return !client.isBusy(); }));

    const auto sessions = requestsTo ("usage/start_session/");
    ASSERT_EQ (sessions.size(), 1);
    EXPECT_EQ (fieldsOf (sessions[0])[0], "user_email=");
    EXPECT_EQ (fieldsOf (sessions[0])[2], "version=2.00");
}

TEST_F (API_AdaptorReports, ErrorEmailIsSentSynchronouslyWithoutAReply)
{
    API_Adaptor::sendErrorEmail ("ERROR", "connection error trying to upload preset");

    // The log is read with no wait, which holds only because the call returns after sending.
    const auto sent = requestsTo ("send_error_email/");
    ASSERT_EQ (sent.size(), 1);
    EXPECT_EQ (fieldsOf (sent[0]).joinIntoString ("|"),
               "subject=ERROR|message=connection error trying to upload preset");
}
} // namespace
