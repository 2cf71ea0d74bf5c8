/*
 * Fetches the service's news and shows it as a column of cards. The page asks once, while it is
 * being built; the reply comes back as a change message from its own client, is taken off the
 * client's list and goes to showNews, which replaces the old cards. Card sizes follow from the
 * page's width, and the page grows to fit them, while each card lays out its picture, texts and
 * button from its own size. A click on a card's button either installs a pack or opens a page.
 */
#include "content_ui/NewsList.h"

#include "base/ToastMessage.h"
#include "content/API_Adaptor.h"
#include "content/LibraryManager.h"
#include "content/WebLink.h"
#include "context/MySharedData.h"
#include "widgets/PanelBackground.h"

namespace
{
constexpr int backgroundColourId = 10000;
constexpr int raisedColourId = 10001;
constexpr int foregroundColourId = 10006;
// changeListenerCallback recognises the reply by this path without its closing slash, so the two
// must change together.
constexpr const char* newsPath = "marketing/get_news/";
} // namespace

NewsList::NewsItem::NewsItem (juce::ValueTree newsEntry, PictureFetcher& pictures)
    : entry (newsEntry)
    , picture (pictures)
    , shared (MySharedData::getInstance())
{
    addAndMakeVisible (picture);
    if (entry.hasProperty ("news_image"))
        picture.setImageSource (entry["news_image"].toString());

    // The entry never changes for a card, so the button is set up once here rather than in paint.
    const auto action = entry["action"].toString();
    actionButton.setButtonText (action);
    addChildComponent (actionButton);
    actionButton.setVisible (action.isNotEmpty());
    actionButton.addListener (this);
}

NewsList::NewsItem::~NewsItem()
{
    actionButton.removeListener (this);
}

// The text starts 16 pixels right of the picture and stops 16 short of the card's edge. A card of
// 500 by 203 gives a headline at x 211, y 4, 273 wide and 63 high; the body then runs from y 71 to
// 198.
juce::Rectangle<int> NewsList::NewsItem::getHeadlineArea() const
{
    const auto w = getWidth();
    const auto h = getHeight();
    return { h + 8, 4, w - h - 24, h / 3 - 4 };
}

juce::Rectangle<int> NewsList::NewsItem::getBodyArea() const
{
    const auto w = getWidth();
    const auto h = getHeight();
    return { h + 8, h / 3 + 4, w - h - 24, 2 * h / 3 - 8 };
}

void NewsList::NewsItem::resized()
{
    const auto h = getHeight();
    picture.setBounds (8, 8, h - 16, h - 16);
    actionButton.setBounds (getWidth() - 110, h - 30, 100, 25);
}

void NewsList::NewsItem::paint (juce::Graphics& g)
{
    shiftColours();
    drawPanelBackground (g, getLocalBounds().toFloat(), findColour (raisedColourId));

    g.setColour (findColour (foregroundColourId));
    g.setFont (15.0f);
    g.drawText (entry["headline"].toString(), getHeadlineArea(), juce::Justification::centredLeft, true);
    g.setFont (12.5f);
    g.drawFittedText (entry["body"].toString(), getBodyArea(), juce::Justification::topLeft, 5);
}

void NewsList::NewsItem::buttonClicked (juce::Button*)
{
    const auto address = entry["action_url"].toString().trim();

    // The address comes from the service: only a plain web address is fetched or opened.
    if (!WebLink::isSafeWebLink (address))
    {
        showToastMessage ("This link cannot be opened");
        return;
    }

    // The test is case-sensitive and looks at the very end: "pack.zip?v=2" or "PACK.ZIP" goes to
    // the page opener instead. With no opener set, such a click does nothing.
    if (address.endsWith (".zip"))
    {
        if (const auto result = shared->getLibraryManager().installPack (juce::URL (address)); result.failed())
            showToastMessage (result.getErrorMessage());
    }
    else if (auto& open = MySharedData::pageOpener())
        open (juce::URL (address));
}

//==================================================================================================

juce::String NewsList::platformName()
{
#if JUCE_WINDOWS
    return "Windows";
#elif JUCE_MAC
    return "Mac";
#else
    return "Linux";
#endif
}

NewsList::NewsList()
    : adaptor (std::make_unique<API_Adaptor>())
{
    // News replies are a few cards: a larger one is refused while it is read.
    adaptor->setMaxReplyBytes (1024 * 1024);
    // Listening starts before the request goes out, so the reply's change message cannot be
    // missed.
    adaptor->addChangeListener (this);
    adaptor->sendRequest (API_Adaptor::makeRequestUrl (newsPath).withParameter ("OS", platformName()), false);
}

NewsList::~NewsList()
{
    adaptor->removeChangeListener (this);
}

void NewsList::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != adaptor.get())
        return;

    for (const auto& reply : adaptor->getReplies())
    {
        // toString (false) leaves out the parameters, so the OS value plays no part in the match.
        if (reply.isDownload || !reply.url.toString (false).contains ("marketing/get_news"))
            continue;
        // Taken once: later change messages of the client do not rebuild the same cards again.
        adaptor->removeReply (reply);
        showNews (reply.response);
        return;
    }
}

void NewsList::showNews (const juce::ValueTree& news)
{
    removeAllChildren();
    items.clear();

    if (news.getNumChildren() > maxCards)
        juce::Logger::writeToLog ("News: showing the first " + juce::String (maxCards) + " of " +
                                  juce::String (news.getNumChildren()) + " entries.");

    for (int i = 0; i < juce::jmin (maxCards, news.getNumChildren()); ++i)
    {
        auto* item = items.add (std::make_unique<NewsItem> (news.getChild (i), pictures));
        addAndMakeVisible (item);
    }
    // Called directly: new cards leave the page's size as it was, so JUCE would not lay them out
    // by itself.
    resized();
    repaint();
}

void NewsList::resized()
{
    if (items.isEmpty() || getWidth() <= 14)
        return;

    // At width 514 the pitch is 205.6 and a card is 203 high; the first two start at y 2 and 207.
    const auto pitch = getWidth() / 2.5;
    const auto cardHeight = (int) (pitch - 2.0);
    for (int i = 0; i < items.size(); ++i)
        items[i]->setBounds (2, (int) (i * pitch + 2.0), getWidth() - 14, cardHeight);

    const auto bottom = items.getLast()->getBottom() + 4;
    // setSize runs resized again; by then the height equals bottom, so the second pass stops here.
    // The page grows but does not shrink.
    if (getHeight() < bottom)
        setSize (getWidth(), bottom);
}

void NewsList::paint (juce::Graphics& g)
{
    shiftColours();
    g.fillAll (findColour (backgroundColourId));
}
