/*
 * Answers scan requests inside a separate worker process. Each request is parsed on the connection
 * thread, probed on the message thread and sent back as XML, while the connection thread waits for
 * the result. One worker is held for the whole process, from a successful runPluginScannerWorker
 * until endPluginScannerWorker.
 */
#include "hosting/PluginScannerWorker.h"

#include "hosting/CustomPluginScanner.h"

#include <chrono>
#include <future>

namespace
{
std::unique_ptr<PluginScannerWorker>& processWorker()
{
    static std::unique_ptr<PluginScannerWorker> worker;
    return worker;
}

// Message thread.
void probe (juce::AudioPluginFormatManager& formats, const juce::String& formatName,
            const juce::String& fileOrIdentifier, juce::OwnedArray<juce::PluginDescription>& found)
{
    for (auto* format : formats.getFormats())
    {
        if (format->getName() == formatName)
        {
            // Formats are matched by exact name; if none matches, the list stays empty and the
            // coordinator gets an empty "LIST".
            format->findAllTypesForFile (found, fileOrIdentifier);
            return;
        }
    }
}
} // namespace

PluginScannerWorker::PluginScannerWorker()
    : formats (std::make_shared<juce::AudioPluginFormatManager>())
{
    // Only VST3: the VST2 SDK is not available, so that format is not built.
    formats->addFormat (new juce::VST3PluginFormat());
}

PluginScannerWorker::~PluginScannerWorker() = default;

void PluginScannerWorker::handleMessageFromCoordinator (const juce::MemoryBlock& message)
{
    if (message.isEmpty())
        return;

    const std::lock_guard<std::mutex> lock (requestMutex);

    juce::MemoryInputStream request (message, false);
    const auto formatName = request.readString();
    const auto fileOrIdentifier = request.readString();

    // Shared with the posted probe, which may still write to it after this method has given up
    // waiting.
    auto found = std::make_shared<juce::OwnedArray<juce::PluginDescription>>();
    auto* messageManager = juce::MessageManager::getInstance();

    // Posting and then waiting on the message thread itself would block the loop that has to run
    // the probe, so it is called directly here.
    if (messageManager->isThisTheMessageThread())
    {
        probe (*formats, formatName, fileOrIdentifier, *found);
    }
    else
    {
        auto done = std::make_shared<std::promise<bool>>();
        auto isDone = done->get_future();
        auto formatsForProbe = formats;

        const bool isPosted = juce::MessageManager::callAsync (
            [formatsForProbe, formatName, fileOrIdentifier, found, done]
            {
                probe (*formatsForProbe, formatName, fileOrIdentifier, *found);
                done->set_value (true);
            });

        // Without an answer the coordinator sees the worker end and fails the file; that is right
        // when the worker is shutting down.
        if (!isPosted)
            return;

        // A posted probe may never run once the loop is stopping, so the wait wakes every 100 ms
        // to check for that instead of blocking for good.
        while (isDone.wait_for (std::chrono::milliseconds (100)) != std::future_status::ready)
            if (messageManager->hasStopMessageBeenSent())
                return;
    }

    sendMessageToCoordinator (makeReply (*found));
}

void PluginScannerWorker::handleConnectionLost()
{
    juce::JUCEApplicationBase::quit();
}

juce::MemoryBlock PluginScannerWorker::makeReply (const juce::OwnedArray<juce::PluginDescription>& found)
{
    juce::XmlElement list ("LIST");
    // addChildElement takes ownership of the released element.
    for (auto* description : found)
        list.addChildElement (description->createXml().release());

    const auto text = list.toString();
    // The byte count leaves out the terminating zero, so a reader must go by the block's size.
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

bool runPluginScannerWorker (const juce::String& commandLine)
{
    auto worker = std::make_unique<PluginScannerWorker>();

    if (!worker->initialiseFromCommandLine (commandLine, CustomPluginScanner::workerIdentifier(), 0))
        return false;

    // Stored only once connected; on failure the local pointer has already deleted the worker.
    processWorker() = std::move (worker);
    return true;
}

void endPluginScannerWorker()
{
    processWorker().reset();
}
