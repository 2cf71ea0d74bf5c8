#include "hosting/CustomPluginScanner.h"

#include "base/BoundedXmlReader.h"

#include <chrono>
#include <cstdlib>
#include <vector>

namespace
{
// The worker side is juce::ChildProcessWorker, so this side speaks its wire format: every message
// starts with this magic number, and three 8-byte control messages start, end and keep alive the
// link. We run our own coordinator rather than juce::ChildProcessCoordinator because that one puts
// its pipes in the shared temporary folder (open to other users under a permissive umask) and
// cannot end a worker that hangs.
constexpr juce::uint32 connectionMagic = 0x712baf04;
constexpr const char* startMessage = "__ipc_st";
constexpr const char* killMessage = "__ipc_k_";
constexpr const char* pingMessage = "__ipc_p_";
constexpr size_t controlMessageSize = 8;

// JUCE's default for a time-out of 0: the worker gives up on us after this long without a message,
// and reads or writes on our side of the pipe give up after it too.
constexpr int linkTimeOutMs = 8000;
// Well inside the worker's time-out, so it never gives up on a live coordinator.
constexpr int pingIntervalMs = 1000;
// How long an orderly ending may take before the worker is killed.
constexpr int exitGraceMs = 2000;
constexpr int connectPollIntervalMs = 20;
// Starting the worker is a whole process start-up, which a busy machine can stretch well beyond the
// link's time-out; a worker that dies meanwhile still fails at once.
constexpr int workerStartTimeOutMs = 30000;
constexpr auto replyPollInterval = std::chrono::milliseconds (50);

juce::MemoryBlock controlMessage (const char* text)
{
    return { text, controlMessageSize };
}

// A new folder that only this user can open (mkdtemp creates it with mode 0700). The worker takes
// the pipe path from its command line up to the first space, so the path must not hold one.
juce::File makePrivateFolder()
{
    auto base = juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName();
    if (base.isEmpty() || base.containsAnyOf (" \t\r\n") || !juce::File (base).isDirectory())
        base = "/tmp";

    const auto pattern = (base + "/parvane-scan-XXXXXX").toStdString();
    std::vector<char> path (pattern.begin(), pattern.end());
    path.push_back (0);

    if (::mkdtemp (path.data()) == nullptr)
        return {};

    return juce::File (juce::String::fromUTF8 (path.data()));
}

// Keeps the worker from timing out while it probes or waits for the next file.
class PingThread final : public juce::Thread
{
public:
    explicit PingThread (std::function<bool()> sendPingToUse)
        : Thread ("Plug-in scan link ping")
        , sendPing (std::move (sendPingToUse))
    {
    }

    ~PingThread() override { finish(); }

    void finish()
    {
        signalThreadShouldExit();
        notify();
        stopThread (linkTimeOutMs + pingIntervalMs);
    }

private:
    void run() override
    {
        while (!threadShouldExit() && sendPing())
            wait (pingIntervalMs);
    }

    std::function<bool()> sendPing;
};
} // namespace

// -------------------------------------------------------------------------------------------------
// The link to one worker process: its private pipe folder, the child process and the connection.
class CustomPluginScanner::Superprocess final : private juce::InterprocessConnection
{
public:
    explicit Superprocess (CustomPluginScanner& ownerToNotify)
        : InterprocessConnection (false, connectionMagic)
        , owner (ownerToNotify)
        , pinger ([this] { return sendToWorker (controlMessage (pingMessage)); })
    {
    }

    ~Superprocess() override { end (true); }

    // Scanning thread. Starts the worker and connects to it; false when either fails.
    bool launch (const juce::File& executable)
    {
        folder = makePrivateFolder();
        if (folder == juce::File())
            return false;

        const auto pipePath = folder.getChildFile ("link").getFullPathName();
        if (!createPipe (pipePath, linkTimeOutMs, true))
            return false;

        const juce::StringArray arguments{ executable.getFullPathName(),
                                           "--" + CustomPluginScanner::workerIdentifier() + ":" + pipePath };
        if (!child.start (arguments, 0))
            return false;

        // The worker pings as soon as it has connected. Waiting for that, while watching the child,
        // fails a worker that cannot start at once instead of after the pipe's time-out; a scan that
        // is stopped meanwhile does not wait out a slow start.
        const auto connectDeadlineMs = juce::Time::getMillisecondCounterHiRes() + workerStartTimeOutMs;
        while (!hasWorkerConnected.wait (connectPollIntervalMs))
            if (!child.isRunning() || owner.shouldExit() ||
                juce::Time::getMillisecondCounterHiRes() >= connectDeadlineMs)
                return false;

        if (!sendToWorker (controlMessage (startMessage)))
            return false;

        pinger.startThread();
        return true;
    }

    // Any thread. Sends are serialised, so a ping never splits a request.
    bool sendToWorker (const juce::MemoryBlock& message)
    {
        const std::lock_guard<std::mutex> lock (sendMutex);
        return isConnected() && sendMessage (message);
    }

    // Scanning thread.
    bool isWorkerRunning() const { return child.isRunning(); }

    // Scanning thread. Asks the worker to quit and gives it a moment when isGraceful (it may be
    // hung), then kills it if it is still there, and removes the pipes.
    void end (bool isGraceful)
    {
        pinger.finish();

        // Only a worker that has connected can hear it; to any other, the send would wait for the
        // pipe's whole time-out.
        if (isConnected() && hasWorkerConnected.wait (0) && child.isRunning())
            sendToWorker (controlMessage (killMessage));

        disconnect (-1, Notify::no);

        if (child.isRunning() && !(isGraceful && child.waitForProcessToFinish (exitGraceMs)))
        {
            child.kill();
            child.waitForProcessToFinish (exitGraceMs);
        }

        if (folder != juce::File())
        {
            folder.deleteRecursively();
            folder = juce::File();
        }
    }

    // Connection thread: a reply from the worker.
    void handleMessageFromWorker (const juce::MemoryBlock& message) { owner.storeReply (message); }

    // Connection thread: the worker stopped answering.
    void handleConnectionLost() { owner.recordLoss(); }

private:
    void connectionMade() override {}
    void connectionLost() override { handleConnectionLost(); }

    void messageReceived (const juce::MemoryBlock& message) override
    {
        if (message.getSize() == controlMessageSize && message.matches (pingMessage, controlMessageSize))
        {
            hasWorkerConnected.signal();
            return;
        }

        handleMessageFromWorker (message);
    }

    CustomPluginScanner& owner;
    juce::File folder;
    juce::ChildProcess child;
    // Set by the worker's first ping; stays set.
    juce::WaitableEvent hasWorkerConnected{ true };
    std::mutex sendMutex;
    PingThread pinger;
};

// -------------------------------------------------------------------------------------------------
CustomPluginScanner::CustomPluginScanner()
    : CustomPluginScanner (Options())
{
}

CustomPluginScanner::CustomPluginScanner (Options optionsToUse)
    : options (std::move (optionsToUse))
{
}

CustomPluginScanner::~CustomPluginScanner()
{
    const std::lock_guard<std::mutex> lock (probeMutex);
    dropWorker();
}

juce::String CustomPluginScanner::workerIdentifier()
{
    return "QmScanner";
}

bool CustomPluginScanner::findPluginTypesFor (juce::AudioPluginFormat& format,
                                              juce::OwnedArray<juce::PluginDescription>& result,
                                              const juce::String& fileOrIdentifier)
{
    const std::lock_guard<std::mutex> lock (probeMutex);

    const bool usesWorker = options.mode == ProbeMode::worker || (options.mode == ProbeMode::automatic &&
                                                                  juce::JUCEApplicationBase::getInstance() != nullptr);

    if (!usesWorker)
    {
        dropWorker();
        format.findAllTypesForFile (result, fileOrIdentifier);
        return true;
    }

    return probeInWorker (format, result, fileOrIdentifier);
}

void CustomPluginScanner::scanFinished()
{
    const std::lock_guard<std::mutex> lock (probeMutex);
    dropWorker();
}

bool CustomPluginScanner::probeInWorker (juce::AudioPluginFormat& format,
                                         juce::OwnedArray<juce::PluginDescription>& result,
                                         const juce::String& fileOrIdentifier)
{
    // A worker quits by itself when it has not heard from us for a while; start afresh then.
    if (workerLink != nullptr && !workerLink->isWorkerRunning())
        workerLink.reset();

    if (workerLink == nullptr)
    {
        {
            const std::lock_guard<std::mutex> lock (replyMutex);
            isWorkerLost = false;
        }

        auto link = std::make_unique<Superprocess> (*this);
        if (!link->launch (options.workerExecutable))
        {
            // A worker that never connected cannot hear a request to quit.
            link->end (false);
            // A scan stopped while the worker was starting ends normally, with nothing found.
            return shouldExit();
        }

        workerLink = std::move (link);
    }

    // Cleared before sending: a quick reply must not be wiped after it arrived.
    {
        const std::lock_guard<std::mutex> lock (replyMutex);
        hasReply = false;
        reply.reset();
    }

    juce::MemoryOutputStream request;
    request.writeString (format.getName());
    request.writeString (fileOrIdentifier);

    if (!workerLink->sendToWorker (request.getMemoryBlock()))
    {
        dropWorker();
        return false;
    }

    enum class Outcome
    {
        replied,
        stopped,
        lost,
        timedOut
    };

    const double deadlineMs = juce::Time::getMillisecondCounterHiRes() + options.probeTimeLimitMs;
    Outcome outcome = Outcome::timedOut;
    juce::MemoryBlock received;

    for (;;)
    {
        {
            std::unique_lock<std::mutex> lock (replyMutex);
            if (replyArrived.wait_for (lock, replyPollInterval, [this] { return hasReply; }))
            {
                outcome = isWorkerLost ? Outcome::lost : Outcome::replied;
                received.swapWith (reply);
                break;
            }
        }

        if (shouldExit())
        {
            outcome = Outcome::stopped;
            break;
        }

        if (!workerLink->isWorkerRunning())
        {
            outcome = Outcome::lost;
            break;
        }

        if (juce::Time::getMillisecondCounterHiRes() >= deadlineMs)
        {
            outcome = Outcome::timedOut;
            break;
        }
    }

    switch (outcome)
    {
        case Outcome::replied:
            if (readReply (received, result))
                return true;
            // A reply that is not a plug-in list means the worker is in no state to trust.
            dropWorker();
            return false;

        case Outcome::stopped:
            dropWorker();
            return true;

        case Outcome::lost:
        case Outcome::timedOut:
            break;
    }

    dropWorker();
    return false;
}

void CustomPluginScanner::dropWorker()
{
    if (workerLink == nullptr)
        return;

    // A worker that is known to answer gets its orderly ending; others are killed at once.
    const bool isResponsive = workerLink->isWorkerRunning() && [this]
    {
        const std::lock_guard<std::mutex> lock (replyMutex);
        return hasReply && !isWorkerLost;
    }();

    workerLink->end (isResponsive);
    workerLink.reset();
}

void CustomPluginScanner::storeReply (const juce::MemoryBlock& message)
{
    {
        const std::lock_guard<std::mutex> lock (replyMutex);
        reply = message;
        hasReply = true;
    }
    replyArrived.notify_one();
}

void CustomPluginScanner::recordLoss()
{
    {
        const std::lock_guard<std::mutex> lock (replyMutex);
        reply.reset();
        hasReply = true;
        isWorkerLost = true;
    }
    replyArrived.notify_one();
}

bool CustomPluginScanner::readReply (const juce::MemoryBlock& replyData,
                                     juce::OwnedArray<juce::PluginDescription>& result)
{
    const auto text =
        juce::String::fromUTF8 (static_cast<const char*> (replyData.getData()), (int) replyData.getSize());
    const auto xml = BoundedXmlReader::readElement (text);

    if (xml == nullptr || !xml->hasTagName ("LIST"))
        return false;

    for (auto* element : xml->getChildIterator())
    {
        juce::PluginDescription description;
        if (description.loadFromXml (*element))
            result.add (new juce::PluginDescription (description));
    }

    return true;
}
