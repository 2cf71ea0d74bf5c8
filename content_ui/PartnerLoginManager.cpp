#include "content_ui/PartnerLoginManager.h"

#include "context/MySharedData.h"

namespace
{
constexpr int pollMs = 100;
constexpr int requestReadTimeoutMs = 2000;

juce::String page (const juce::String& headline, const juce::String& line)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n"
           "<style> body {background-color: #223; color:#ccb; font-family:Inter;} </style>"
           "<html><body><center><br/><br/><h1 style='color:#ff9;'>" +
           headline + "</h1><p>" + line + "</p></center></body></html>";
}

// The query of the request line's target: "GET /?a=b HTTP/1.1" gives "a=b".
juce::String requestQuery (const juce::String& requestText)
{
    const auto line =
        requestText.upToFirstOccurrenceOf ("\r\n", false, false).upToFirstOccurrenceOf ("\n", false, false);
    const auto target = line.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);
    return target.fromFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
}

bool isRedirectRequest (const juce::String& requestText)
{
    // Only a GET of the redirect's own path: "/" with a query.
    return requestText.startsWith ("GET /?") || requestText.startsWith ("GET / ");
}
} // namespace

PartnerLoginManager::PartnerLoginManager()
    : juce::Thread ("Partner Login Listener")
    , shared (MySharedData::getInstance())
{
    self = this;
}

PartnerLoginManager::~PartnerLoginManager()
{
    endSignIn();
}

void PartnerLoginManager::endSignIn()
{
    signalThreadShouldExit();
    verdictArrived.signal();
    // Every wait of the thread is bounded by the poll step and checks for exit.
    waitForThreadToExit (-1);
    if (listener != nullptr)
        listener->close();
    listener.reset();
}

juce::String PartnerLoginManager::makeStateValue()
{
    juce::MemoryBlock bytes (24, true);
    {
        juce::FileInputStream random (juce::File ("/dev/urandom"));
        if (!random.openedOk() || random.read (bytes.getData(), (int) bytes.getSize()) != (int) bytes.getSize())
        {
            // No system source: a freshly seeded generator still makes the value unguessable enough
            // for the few minutes a sign-in waits.
            juce::Random generator;
            generator.setSeedRandomly();
            for (size_t i = 0; i < bytes.getSize(); ++i)
                bytes[i] = (char) generator.nextInt (256);
        }
    }
    static const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    juce::String value;
    for (size_t i = 0; i < bytes.getSize(); i += 3)
    {
        const auto word = ((juce::uint32) (juce::uint8) bytes[i] << 16) |
                          ((juce::uint32) (juce::uint8) bytes[i + 1] << 8) | (juce::uint32) (juce::uint8) bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6)
            value << alphabet[(word >> shift) & 63];
    }
    return value;
}

juce::String PartnerLoginManager::queryValue (const juce::String& requestText, const juce::String& key)
{
    for (const auto& field : juce::StringArray::fromTokens (requestQuery (requestText), "&", ""))
        if (field.upToFirstOccurrenceOf ("=", false, false) == key)
            return juce::URL::removeEscapeChars (field.fromFirstOccurrenceOf ("=", false, false));
    return {};
}

juce::String PartnerLoginManager::successAnswer()
{
    return page ("Login Successful!", "You can close this window and return to the application.");
}

juce::String PartnerLoginManager::failureAnswer()
{
    return page ("Login Failed",
                 "The sign-in was not accepted. You can close this window and try again in the application.");
}

juce::String PartnerLoginManager::getAuthCode() const
{
    const juce::ScopedLock sl (lock);
    return authCode;
}

juce::String PartnerLoginManager::getRedirectUri() const
{
    return "http://127.0.0.1:" + juce::String (port.load());
}

juce::String PartnerLoginManager::getAuthorisationAddress() const
{
    return authorisationAddress;
}

bool PartnerLoginManager::startGoogleLogin()
{
    JUCE_ASSERT_MESSAGE_THREAD
    endSignIn();

    // The listener found free stays open for the wait: no other program can take the port between
    // the search and the redirect. Loopback only, so no other machine can deliver a code.
    for (int candidate = firstPort; candidate <= lastPort; ++candidate)
    {
        auto socket = std::make_unique<juce::StreamingSocket>();
        if (socket->createListener (candidate, "127.0.0.1"))
        {
            listener = std::move (socket);
            port = candidate;
            break;
        }
    }
    if (listener == nullptr)
        return false;

    {
        const juce::ScopedLock sl (lock);
        authCode.clear();
    }
    state = makeStateValue();
    outcome = Outcome::waiting;
    isAccepted = false;
    verdictArrived.reset();

    authorisationAddress = providerBase + "/o/oauth2/v2/auth?client_id=" + clientId +
                           "&redirect_uri=" + getRedirectUri() +
                           "&response_type=code&scope=email%20profile&state=" + state;

    startThread();

    if (auto& open = MySharedData::pageOpener())
        open (juce::URL (authorisationAddress));
    return true;
}

void PartnerLoginManager::completeSignIn (bool accepted)
{
    isAccepted = accepted;
    verdictArrived.signal();
}

std::unique_ptr<juce::StreamingSocket> PartnerLoginManager::acceptRequest (juce::String& text)
{
    if (listener == nullptr || listener->waitUntilReady (true, pollMs) != 1 || threadShouldExit())
        return {};

    std::unique_ptr<juce::StreamingSocket> connection (listener->waitForNextConnection());
    if (connection == nullptr)
        return {};

    // The request may arrive in several pieces: read until its header ends, the size cap, the peer
    // closes or the read time-out.
    juce::MemoryBlock received;
    char buffer[1024];
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) requestReadTimeoutMs;
    while (!threadShouldExit() && received.getSize() < (size_t) maxRequestBytes &&
           juce::Time::getMillisecondCounter() < deadline)
    {
        const auto ready = connection->waitUntilReady (true, pollMs);
        if (ready < 0)
            break;
        if (ready == 0)
            continue;

        const auto wanted = juce::jmin ((int) sizeof (buffer), maxRequestBytes - (int) received.getSize());
        const auto count = connection->read (buffer, wanted, false);
        if (count <= 0)
            break;
        received.append (buffer, (size_t) count);
        if (received.toString().contains ("\r\n\r\n"))
            break;
    }

    text = juce::String::fromUTF8 (static_cast<const char*> (received.getData()), (int) received.getSize());
    return connection;
}

void PartnerLoginManager::answer (juce::StreamingSocket& connection, const juce::String& pageText)
{
    const auto bytes = pageText.toStdString();
    connection.write (bytes.data(), (int) bytes.size());
    connection.close();
}

void PartnerLoginManager::run()
{
    listen();
    // One redirect per start: later ones find no listener rather than a connection nobody reads.
    listener->close();
}

void PartnerLoginManager::listen()
{
    while (!threadShouldExit())
    {
        juce::String request;
        auto connection = acceptRequest (request);
        if (connection == nullptr)
            continue;

        const auto code = queryValue (request, "code");
        const auto providerError = queryValue (request, "error");

        // Anything else the browser asks for (a page icon) is closed without an answer.
        if (!isRedirectRequest (request) || (code.isEmpty() && providerError.isEmpty()))
        {
            connection->close();
            continue;
        }

        const auto isOurs = queryValue (request, "state") == state;
        if (!isOurs || code.isEmpty())
        {
            // A redirect this sign-in did not start, or the user refused access.
            answer (*connection, failureAnswer());
            outcome = Outcome::refused;
        }
        else
        {
            {
                const juce::ScopedLock sl (lock);
                authCode = code;
            }
            outcome = Outcome::codeArrived;
        }

        juce::MessageManager::callAsync (
            [weak = self]
            {
                if (auto* manager = weak.get())
                    manager->sendSynchronousChangeMessage();
            });

        if (outcome == Outcome::refused)
            return;

        // The browser's page waits for the service's verdict on the code.
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) verdictTimeoutMs;
        while (!threadShouldExit() && juce::Time::getMillisecondCounter() < deadline)
            if (verdictArrived.wait (pollMs))
                break;

        answer (*connection, isAccepted.load() && !threadShouldExit() ? successAnswer() : failureAnswer());
        return;
    }
}
