#pragma once

#include <juce_events/juce_events.h>

#include <memory>
#include <vector>

class API_Adaptor;

// Fetches pictures of the content service into the local download mirror for the boxes that show
// them, through one client: at most maxDownloads transfers at a time and at most maxRequests boxes
// waiting, each told when its picture arrived or could not be fetched. A list of many pictures (the
// news cards) shares one fetcher, so that it costs a few download threads rather than one per box,
// and closing it cancels those few.
//
// Message thread; the client's downloads run on their own threads and report here.
class PictureFetcher : private juce::ChangeListener, private juce::Timer
{
public:
    static constexpr int maxDownloads = 4;
    static constexpr int maxRequests = 256;

    class Receiver
    {
    public:
        virtual ~Receiver() = default;
        // The picture is in the mirror file.
        virtual void pictureArrived (const juce::File& file) = 0;
        // Nothing was fetched; why says what went wrong.
        virtual void pictureFailed (const juce::String& why) = 0;
    };

    PictureFetcher();
    ~PictureFetcher() override;

    // Fetches the link into its mirror file for the receiver, in place of the receiver's earlier
    // request; one download serves every receiver of a link. A file already in the mirror is told
    // at once. Refused (and nothing told) when the link has no mirror file or the requests are full.
    juce::Result fetch (const juce::URL& link, Receiver& receiver);

    // Drops the receiver's request; a download already under way for it goes on. A receiver calls
    // this before it goes.
    void forget (Receiver& receiver);

    // Whether the receiver's picture is still on its way.
    bool isFetching (const Receiver& receiver) const;

    // Links waiting and downloads under way, for owners and tests.
    int getNumRequests() const noexcept { return (int) requests.size(); }
    API_Adaptor& getClient() noexcept { return *client; }

private:
    struct Request
    {
        juce::URL link;
        juce::File file;
        Receiver* receiver = nullptr;
        bool isStarted = false;
    };

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;
    // Tells the receivers of finished downloads and starts waiting ones.
    void update();
    void startWaiting();

    std::unique_ptr<API_Adaptor> client;
    std::vector<Request> requests;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PictureFetcher)
};
