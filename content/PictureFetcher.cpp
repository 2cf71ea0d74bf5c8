/*
 * Keeps one list of requests, each tied to a receiver, and starts their downloads in the order
 * they were asked for. The client's change messages, and a timer that runs while downloads are
 * under way, both lead to update(), which settles ended requests, starts waiting ones and then
 * tells the receivers. A request whose receiver is set to null has been settled and is erased
 * before the callbacks run. The list has no lock, as it is used on the message thread alone.
 */
#include "content/PictureFetcher.h"

#include "base/ThreadChecks.h"
#include "content/API_Adaptor.h"
#include "content/DownloadLocations.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace
{
// A failed download announces nothing, and its last change message may come just before its task
// counts as ended; while downloads run they are looked at this often as well.
constexpr int pollIntervalMs = 200;
} // namespace

PictureFetcher::PictureFetcher()
    : client (std::make_unique<API_Adaptor>())
{
    client->addChangeListener (this);
}

PictureFetcher::~PictureFetcher()
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    stopTimer();
    client->removeChangeListener (this);
    requests.clear();
    // Cancels the few downloads under way and waits for their threads.
    client.reset();
}

juce::Result PictureFetcher::fetch (const juce::URL& link, Receiver& receiver)
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    // Done before the checks, so a receiver holds at most one request and loses its earlier one
    // even when this call is refused.
    forget (receiver);

    const auto local = localFileForLink (link);
    if (!local.isValid())
        return juce::Result::fail ("The picture's address has no place in the download mirror.");

    const auto& file = local.getFile();
    // A file that exists while the client still downloads it may be incomplete, so it is not told
    // yet but goes on the list.
    if (file.existsAsFile() && !client->isDownloading (file.getFullPathName()))
    {
        receiver.pictureArrived (file);
        return juce::Result::ok();
    }

    if ((int) requests.size() >= maxRequests)
    {
        juce::Logger::writeToLog ("Picture not fetched: " + juce::String (maxRequests) +
                                  " pictures are waiting already.");
        return juce::Result::fail ("Too many pictures are waiting.");
    }

    requests.push_back ({ link, file, &receiver, false });
    // When the client refuses the download here, pictureFailed() is called before this method
    // returns ok.
    startWaiting();
    return juce::Result::ok();
}

void PictureFetcher::forget (Receiver& receiver)
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    // A reply that comes later for a forgotten request matches no entry, and update() just removes
    // it.
    requests.erase (std::remove_if (requests.begin(), requests.end(),
                                    [&receiver] (const Request& r) { return r.receiver == &receiver; }),
                    requests.end());
}

bool PictureFetcher::isFetching (const Receiver& receiver) const
{
    return std::any_of (requests.begin(), requests.end(),
                        [&receiver] (const Request& r) { return r.receiver == &receiver; });
}

void PictureFetcher::startWaiting()
{
    // Holds each file once, so the limit counts files and not boxes: five started requests for two
    // files leave room for two more downloads.
    juce::Array<juce::File> underWay;
    for (const auto& request : requests)
        if (request.isStarted)
            underWay.addIfNotAlreadyThere (request.file);

    std::vector<std::pair<Receiver*, juce::String>> refused;
    for (auto& request : requests)
    {
        if (request.isStarted)
            continue;
        if (underWay.contains (request.file))
        {
            request.isStarted = true; // the download of another box brings it
            continue;
        }
        // Ends the pass, so a later request does not overtake an earlier one that needs a
        // download.
        if (underWay.size() >= maxDownloads)
            break;

        if (const auto started = client->downloadToCache (request.link); started.failed())
        {
            // Only noted here: a receiver told now could call fetch() or forget() and change the
            // list under this loop.
            refused.emplace_back (request.receiver, started.getErrorMessage());
            request.receiver = nullptr;
            continue;
        }
        request.isStarted = true;
        underWay.add (request.file);
    }
    requests.erase (
        std::remove_if (requests.begin(), requests.end(), [] (const Request& r) { return r.receiver == nullptr; }),
        requests.end());

    // With nothing under way nothing waits either, as each request was then started or refused. A
    // running timer is left alone, because starting it again would reset its countdown and
    // frequent change messages could keep putting it off.
    if (underWay.isEmpty())
        stopTimer();
    else if (!isTimerRunning())
        startTimer (pollIntervalMs);

    for (const auto& [receiver, why] : refused)
        receiver->pictureFailed (why);
}

void PictureFetcher::update()
{
    // Receivers may fetch or forget while they are told, so the list is settled first.
    std::vector<std::pair<Receiver*, juce::File>> arrived;
    std::vector<Receiver*> failed;

    for (const auto& reply : client->getReplies())
    {
        if (!reply.isDownload)
            continue;
        const juce::File file (reply.text);
        for (auto& request : requests)
        {
            // One reply settles every started request for its file, so three boxes with the same
            // link are all served by one download.
            if (request.receiver != nullptr && request.isStarted && request.file == file)
            {
                arrived.emplace_back (request.receiver, file);
                request.receiver = nullptr;
            }
        }
        // A reply left in place would be met again by the next update and could settle a later
        // request for the same file.
        client->removeReply (reply);
    }

    for (auto& request : requests)
    {
        if (request.receiver != nullptr && request.isStarted && !client->isDownloading (request.file.getFullPathName()))
        {
            // Ended without an announcement: it failed, or it was there before another box asked.
            if (request.file.existsAsFile())
                arrived.emplace_back (request.receiver, request.file);
            else
                failed.push_back (request.receiver);
            request.receiver = nullptr;
        }
    }

    requests.erase (
        std::remove_if (requests.begin(), requests.end(), [] (const Request& r) { return r.receiver == nullptr; }),
        requests.end());
    startWaiting();

    for (const auto& [receiver, file] : arrived)
        receiver->pictureArrived (file);
    for (auto* receiver : failed)
        receiver->pictureFailed ("The picture could not be downloaded.");
}

void PictureFetcher::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == client.get())
        update();
}

void PictureFetcher::timerCallback()
{
    update();
}
