#include "content_ui/PartnerLoginManager.h"

#include "context/MySharedData.h"
#include "support/MessageLoop.h"
#include "support/OwnListeners.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{
// Plays the browser coming back from the provider: sends one request to the listener and reads
// whatever it answers until it closes the connection.
class BrowserStandIn
{
public:
    // Connects and sends within the constructor, so the request is on its way once the object
    // exists. The request line comes without a line end, because the Host line and the blank line
    // that closes the header are added here. A failed connection only leaves connected false.
    BrowserStandIn (int port, const juce::String& requestLine)
    {
        connected = socket.connect ("127.0.0.1", port, 2000);
        const auto request = (requestLine + "\r\nHost: 127.0.0.1\r\n\r\n").toStdString();
        if (connected)
            socket.write (request.data(), (int) request.size());
    }

    // A timeout of zero makes this a poll. A closed connection also counts as readable, so false
    // means the listener has neither answered nor hung up.
    bool hasAnswerWaiting() { return socket.waitUntilReady (true, 0) == 1; }

    // Everything the listener sent before it closed (empty when it closed without an answer).
    juce::String readAnswer()
    {
        juce::MemoryBlock received;
        char buffer[1024];
        // The five-second limit keeps a listener that never closes from hanging the test; whatever
        // arrived by then is returned.
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            if (socket.waitUntilReady (true, 50) != 1)
                continue;
            // The last argument lets read return with the bytes at hand instead of blocking until
            // the whole buffer is full.
            const auto count = socket.read (buffer, (int) sizeof (buffer), false);
            // Zero means the other side closed the connection and a negative count means an error;
            // both end the answer.
            if (count <= 0)
                break;
            received.append (buffer, (size_t) count);
        }
        return received.toString();
    }

    bool connected = false;

private:
    juce::StreamingSocket socket;
};

class PartnerLoginManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The opener is shared by the whole process and the replacement captures this fixture, so
        // the old one is kept for TearDown to put back. Otherwise a later login would call into a
        // destroyed fixture.
        savedOpener = MySharedData::pageOpener();
        MySharedData::pageOpener() = [this] (const juce::URL& url)
        {
            opened.add (url.toString (true));
            // Returning true reports the page as opened, so the login goes on although no browser
            // started.
            return true;
        };
        manager = std::make_unique<PartnerLoginManager>();
        manager->addChangeListener (&changes);
    }

    void TearDown() override
    {
        // The manager goes first, while its listener and the replaced opener still exist.
        manager.reset();
        MySharedData::pageOpener() = savedOpener;
    }

    // Builds only the request line, since BrowserStandIn supplies the rest of the header.
    juce::String redirect (const juce::String& query) const { return "GET /?" + query + " HTTP/1.1"; }

    juce::String stateOfLastStart() const
    {
        // Names and values are parallel arrays, so the index of "state" among the names picks its
        // value. At least one page must have been opened before this is called.
        return juce::URL (opened[opened.size() - 1])
            .getParameterValues()[juce::URL (opened[opened.size() - 1]).getParameterNames().indexOf ("state")];
    }

    struct ChangeCounter : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    };

    // Declared first, so JUCE's message system is up before the other members are built and
    // outlives them.
    juce::ScopedJuceInitialiser_GUI gui;
    std::function<bool (const juce::URL&)> savedOpener;
    juce::StringArray opened;
    ChangeCounter changes;
    std::unique_ptr<PartnerLoginManager> manager;
};

TEST_F (PartnerLoginManagerTest, TakesTheFirstFreePortAndNamesItInTheRedirect)
{
    // Whatever else holds them, 8080 and 8081 are taken now.
    juce::StreamingSocket first, second;
    first.createListener (8080, "127.0.0.1");
    second.createListener (8081, "127.0.0.1");

    ASSERT_TRUE (manager->startGoogleLogin());
    // With 8080 and 8081 occupied, the manager has to move on to a port from 8082 to 8085.
    EXPECT_GE (manager->getPort(), 8082);
    EXPECT_LE (manager->getPort(), 8085);
    ASSERT_EQ (opened.size(), 1);

    const juce::URL page (opened[0]);
    const auto names = page.getParameterNames();
    const auto values = page.getParameterValues();
    EXPECT_TRUE (opened[0].startsWith ("https://accounts.google.com/o/oauth2/v2/auth?"));
    // The provider sends the browser to this address, so it must name the port actually chosen,
    // not the first one tried.
    EXPECT_EQ (values[names.indexOf ("redirect_uri")], "http://127.0.0.1:" + juce::String (manager->getPort()));
    EXPECT_EQ (values[names.indexOf ("response_type")], "code");
    EXPECT_EQ (values[names.indexOf ("scope")], "email profile");
    EXPECT_TRUE (values[names.indexOf ("client_id")].startsWith ("47316028594-x8kq2mzt0wpa9cvn3ljrfd6ybg5sehuo"));
    EXPECT_EQ (values[names.indexOf ("state")].length(), 32);

    // Completing a redirect shows that the advertised port is really being listened on.
    BrowserStandIn browser (manager->getPort(), redirect ("code=abc&state=" + stateOfLastStart()));
    ASSERT_TRUE (browser.connected);
    ASSERT_TRUE (parvane::test::runUntil ([&] { return changes.count == 1; }));
    EXPECT_EQ (manager->getAuthCode(), "abc");
}

TEST_F (PartnerLoginManagerTest, TheBrowserHearsOfSuccessOnlyAfterTheServiceAcceptedTheCode)
{
    ASSERT_TRUE (manager->startGoogleLogin());
    // The code is percent-encoded as in a real redirect: "4%2F0Ab" has to come out as "4/0Ab". The
    // scope field after the state checks that the state value ends at the next ampersand.
    BrowserStandIn browser (manager->getPort(), redirect ("code=4%2F0Ab&state=" + stateOfLastStart() + "&scope=email"));
    ASSERT_TRUE (parvane::test::runUntil ([&] { return changes.count == 1; }));
    EXPECT_EQ (manager->getOutcome(), PartnerLoginManager::Outcome::codeArrived);
    EXPECT_EQ (manager->getAuthCode(), "4/0Ab");
    // The code has arrived but no verdict has been given, so the connection must still be open and
    // silent.
    EXPECT_FALSE (browser.hasAnswerWaiting());

    manager->completeSignIn (true);
    EXPECT_EQ (browser.readAnswer(), PartnerLoginManager::successAnswer());
    // Pins the blank line between header and page; without it a browser would take the markup for
    // more header fields.
    EXPECT_TRUE (
        PartnerLoginManager::successAnswer().startsWith ("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<style>"));
    // Listening ends a little after the answer is sent, so this waits for it before the port is
    // probed.
    EXPECT_TRUE (parvane::test::runUntil ([&] { return !manager->isListening(); }));

    // One code per start: nobody listens for a second redirect.
    EXPECT_FALSE (parvane::test::processListensOn (manager->getPort()));
    EXPECT_EQ (manager->getAuthCode(), "4/0Ab");
}

TEST_F (PartnerLoginManagerTest, ARefusedCodeTellsTheBrowserTheSignInFailed)
{
    ASSERT_TRUE (manager->startGoogleLogin());
    // State comes before code here, so the order of the fields must not matter. The word "refused"
    // is just a code value; the failure comes from completeSignIn (false).
    BrowserStandIn browser (manager->getPort(), redirect ("state=" + stateOfLastStart() + "&code=refused"));
    ASSERT_TRUE (parvane::test::runUntil ([&] { return changes.count == 1; }));
    manager->completeSignIn (false);
    const auto answer = browser.readAnswer();
    EXPECT_TRUE (answer.contains ("Login Failed"));
    EXPECT_FALSE (answer.contains ("Login Successful!"));
}

struct ForeignRequest
{
    const char* name;
    const char* requestLine; // "STATE" stands for the sign-in's own state value
};

class ForeignRedirects : public PartnerLoginManagerTest, public ::testing::WithParamInterface<ForeignRequest>
{
};

// A redirect that this sign-in did not start (or that the user refused) is answered with the
// failure page, reported as refused, and hands out no code.
TEST_P (ForeignRedirects, AreRefusedWithoutACode)
{
    ASSERT_TRUE (manager->startGoogleLogin());
    // The real state exists only after the start, so the placeholder is filled in here. The
    // replacement is case-sensitive and leaves the field name "state" alone.
    const auto line = juce::String (GetParam().requestLine).replace ("STATE", stateOfLastStart());
    BrowserStandIn browser (manager->getPort(), line);
    ASSERT_TRUE (parvane::test::runUntil ([&] { return changes.count == 1; }));
    EXPECT_EQ (manager->getOutcome(), PartnerLoginManager::Outcome::refused);
    EXPECT_EQ (manager->getAuthCode(), "");
    // No completeSignIn call precedes this: a refused redirect is answered without waiting for a
    // verdict.
    EXPECT_TRUE (browser.readAnswer().contains ("Login Failed"));
}

// The "xstate" case carries the right value under the wrong name, so a plain text search for
// "state=" would wrongly accept it. The last case has the right state but an error in place of a
// code.
INSTANTIATE_TEST_SUITE_P (
    Requests, ForeignRedirects,
    ::testing::Values (ForeignRequest{ "noState", "GET /?code=stolen HTTP/1.1" },
                       ForeignRequest{ "wrongState", "GET /?code=stolen&state=guess HTTP/1.1" },
                       ForeignRequest{ "stateInAnotherField", "GET /?code=stolen&xstate=STATE HTTP/1.1" },
                       ForeignRequest{ "userRefused", "GET /?error=access_denied&state=STATE HTTP/1.1" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (PartnerLoginManagerTest, RequestsWithoutACodeAreClosedAndTheWaitGoesOn)
{
    ASSERT_TRUE (manager->startGoogleLogin());
    const auto state = stateOfLastStart();
    // The POST carries a code and the right state, so only its method rules it out. The last line
    // has neither code nor error, and therefore is no outcome.
    for (const auto* line :
         { "GET /favicon.ico HTTP/1.1", "POST /?code=x&state=STATE HTTP/1.1", "GET /?scope=email HTTP/1.1" })
    {
        BrowserStandIn other (manager->getPort(), juce::String (line).replace ("STATE", state));
        EXPECT_EQ (other.readAnswer(), "") << line;
    }
    EXPECT_EQ (changes.count, 0);
    EXPECT_TRUE (manager->isListening());

    // A request split across several packets is read whole.
    juce::StreamingSocket browser;
    ASSERT_TRUE (browser.connect ("127.0.0.1", manager->getPort(), 2000));
    // The name "code" is cut in two, so "code=late" appears only once the pieces are joined. The
    // blank line that ends the request comes in the last piece.
    for (const auto& piece :
         { juce::String ("GET /?co"), "de=late&state=" + state, juce::String (" HTTP/1.1\r\n\r\n") })
    {
        browser.write (piece.toRawUTF8(), (int) piece.getNumBytesAsUTF8());
        juce::Thread::yield();
    }
    ASSERT_TRUE (parvane::test::runUntil ([&] { return changes.count == 1; }));
    EXPECT_EQ (manager->getAuthCode(), "late");
}

TEST_F (PartnerLoginManagerTest, DestroyingTheManagerWhileItWaitsEndsAtOnce)
{
    ASSERT_TRUE (manager->startGoogleLogin());
    // Copied now, because the manager is gone when the port is probed at the end.
    const auto port = manager->getPort();
    BrowserStandIn browser (port, redirect ("code=abc&state=" + stateOfLastStart()));
    ASSERT_TRUE (parvane::test::runUntil ([&] { return changes.count == 1; }));

    // The thread waits for the verdict, with the browser's connection and the port open.
    ASSERT_TRUE (parvane::test::processListensOn (port));
    manager.reset();
    // Destruction without a verdict counts as failure, and the browser gets that page rather than
    // a bare disconnect.
    EXPECT_TRUE (browser.readAnswer().contains ("Login Failed"));
    EXPECT_FALSE (parvane::test::processListensOn (port));
}

TEST_F (PartnerLoginManagerTest, StateValuesAreFreshAndUrlSafe)
{
    const auto a = PartnerLoginManager::makeStateValue();
    const auto b = PartnerLoginManager::makeStateValue();
    EXPECT_NE (a, b);
    EXPECT_EQ (a.length(), 32);
    // None of these 64 characters needs percent-encoding in a query, so the value can come back
    // from the provider exactly as it was sent.
    EXPECT_TRUE (a.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"));
}
} // namespace
