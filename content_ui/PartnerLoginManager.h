#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

class MySharedData;

// The browser half of Google sign-in. It listens on the loopback address (127.0.0.1 only) on the
// first free port from 8080 to 8085, opens the provider's authorisation page with a redirect to that
// port and a random state value, and waits on its thread "Partner Login Listener" for the browser to
// come back. A redirect must be a GET of the root path carrying the same state; its code is handed
// to the login view (change message on the message thread), which exchanges it with the content
// service and reports the outcome back with completeSignIn. Only then does the browser hear
// "Login Successful!" (or that the sign-in failed): the page never claims a success the service
// has not confirmed.
//
// One sign-in at a time: a new start ends the running one. Every wait of the thread is bounded and
// checks for exit, so stopping never forces the thread down. The login view owns it.
class PartnerLoginManager : private juce::Thread, public juce::ChangeBroadcaster
{
public:
    enum class Outcome
    {
        waiting,     // no redirect yet
        codeArrived, // a code with the right state arrived; the login view exchanges it
        refused      // a redirect with a wrong or missing state, or a provider error
    };

    static constexpr int firstPort = 8080;
    static constexpr int lastPort = 8085;
    static constexpr int maxRequestBytes = 4095;
    // How long the browser's connection is held open for the service's verdict on the code.
    static constexpr int verdictTimeoutMs = 30000;

    // The build's OAuth client identifier (a public value, not a secret) and the provider's host.
    static constexpr const char* defaultClientId =
        "47316028594-x8kq2mzt0wpa9cvn3ljrfd6ybg5sehuo.apps.googleusercontent.com";
    static constexpr const char* defaultProviderBase = "https://accounts.google.com";

    // Message thread. The thread is not started.
    PartnerLoginManager();
    // Ends the wait (the listener is closed, the verdict wait released) and joins the thread.
    ~PartnerLoginManager() override;

    // Message thread. Ends a running sign-in, binds the first free port, makes a new state value,
    // starts the thread and opens the authorisation page. False when no port was free (nothing is
    // opened then).
    bool startGoogleLogin();

    // Message thread, after the change message: the service accepted the code (the browser is told
    // "Login Successful!") or not (it is told the sign-in failed). Only once per code.
    void completeSignIn (bool accepted);

    // Message thread (after the change message).
    Outcome getOutcome() const noexcept { return outcome.load(); }
    juce::String getAuthCode() const;
    int getPort() const noexcept { return port.load(); }
    // "http://127.0.0.1:" and the port: what the service is told the code was sent to.
    juce::String getRedirectUri() const;
    // The address opened in the browser for the last start.
    juce::String getAuthorisationAddress() const;

    // Configuration (tests point these at the loopback provider). Message thread, before a start.
    // The scheme and host (with port) of the provider's authorisation page.
    void setProviderBase (const juce::String& schemeAndHost) { providerBase = schemeAndHost; }
    void setClientId (const juce::String& id) { clientId = id; }

    // The exact page bytes the browser receives after an accepted code.
    static juce::String successAnswer();
    static juce::String failureAnswer();

    bool isListening() const { return isThreadRunning(); }

    // A random URL-safe value of 32 characters from the system's random source. Any thread.
    static juce::String makeStateValue();

    // The decoded value of a field of the request line's query ("GET /?code=...&state=... HTTP/1.1");
    // empty when the field is missing. Pure; any thread.
    static juce::String queryValue (const juce::String& requestText, const juce::String& key);

private:
    void run() override;
    void listen();
    void endSignIn();
    std::unique_ptr<juce::StreamingSocket> acceptRequest (juce::String& text);
    void answer (juce::StreamingSocket& connection, const juce::String& page);

    std::shared_ptr<MySharedData> shared;
    std::atomic<int> port{ firstPort };
    juce::String providerBase{ defaultProviderBase };
    juce::String clientId{ defaultClientId };
    juce::WeakReference<PartnerLoginManager> self;

    juce::CriticalSection lock;
    juce::String authCode; // guarded by lock
    juce::String state;    // set before the thread starts
    juce::String authorisationAddress;
    std::unique_ptr<juce::StreamingSocket> listener;
    std::atomic<Outcome> outcome{ Outcome::waiting };
    juce::WaitableEvent verdictArrived;
    std::atomic<bool> isAccepted{ false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (PartnerLoginManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PartnerLoginManager)
};
