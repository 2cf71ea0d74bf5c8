/*
 * Turns a source text or a file into a picture, at once from disk or later through a download, and
 * paints it scaled and tiled. The decoded picture is kept in image, and resized() derives from it
 * scaledImage, the one that paint() draws, so code that changes image calls resized() and then
 * repaint(). A box has either its own client, whose change messages lead to
 * changeListenerCallback(), or a shared fetcher, which reports through pictureArrived() and
 * pictureFailed(); the other pointer stays null.
 */
#include "widgets/ImageBox.h"

#include "base/PictureDecoder.h"
#include "base/SharedFolders.h"
#include "content/API_Adaptor.h"
#include "content/ContentServiceAddress.h"
#include "content/DownloadLocations.h"
#include "context/MySharedData.h"
#include "widgets/XY_Graph.h"

namespace
{
constexpr int raisedColourId = 10001;
constexpr int foregroundColourId = 10006;

// Goes by the name alone, ignoring case; whether the contents are a picture is decided in
// loadPicture.
bool isPictureFile (const juce::File& file)
{
    return file.hasFileExtension (".jpg;.jpeg;.png");
}
} // namespace

ImageBox::ImageBox()
    : shared (MySharedData::getInstance())
    , client (std::make_unique<API_Adaptor>())
{
    setInterceptsMouseClicks (false, false);
    client->addChangeListener (this);
}

ImageBox::ImageBox (PictureFetcher& sharedFetcher)
    : shared (MySharedData::getInstance())
    , fetcher (&sharedFetcher)
{
    setInterceptsMouseClicks (false, false);
}

ImageBox::~ImageBox()
{
    // Runs before the members are destroyed, so neither the fetcher nor the client keeps a pointer
    // to a box that is gone.
    if (fetcher != nullptr)
        fetcher->forget (*this);
    else
        client->removeChangeListener (this);
}

API_Adaptor& ImageBox::getClient() noexcept
{
    return fetcher != nullptr ? fetcher->getClient() : *client;
}

juce::Image ImageBox::loadPicture (const juce::File& file, juce::String* whyRefused)
{
    const auto refuse = [whyRefused] (const juce::String& why)
    {
        if (whyRefused != nullptr)
            *whyRefused = why;
        return juce::Image();
    };

    // The size is checked before anything is read: a picture named in a reply may be anything.
    if (!file.existsAsFile())
        return refuse ("it does not exist");
    // The limit is inclusive: a file of exactly 16777216 bytes is still read.
    if (file.getSize() > maxPictureBytes)
        return refuse ("it is larger than " + juce::String (maxPictureBytes) + " bytes");
    juce::MemoryBlock data;
    if (!file.loadFileAsData (data))
        return refuse ("it cannot be read");
    return PictureDecoder::decode (data, whyRefused);
}

juce::Image ImageBox::loadMirroredPicture (const juce::File& file)
{
    juce::String why;
    auto picture = loadPicture (file, &why);
    // Any refusal counts, an oversized or unreadable file included, but a file outside the
    // download folder or a symbolic link is left alone.
    if (!picture.isValid() && file.isAChildOf (userDownloadsFolder()) && file.existsAsFile() && !file.isSymbolicLink())
    {
        file.deleteFile();
        juce::Logger::writeToLog ("Picture " + file.getFileName() + " refused: " + why +
                                  "; removed from the download folder.");
    }
    return picture;
}

bool ImageBox::isContentServiceAddress (const juce::String& address)
{
    const juce::URL url (address);
    const juce::URL service (ContentServiceAddress::getBaseAddress());
    // Scheme, host and port must all agree. getPort() gives 0 when the address names no port, so a
    // port written out matches only a base address that writes it too.
    return ContentServiceAddress::isAcceptable (url) && url.getScheme() == service.getScheme() &&
           url.getDomain().equalsIgnoreCase (service.getDomain()) && url.getPort() == service.getPort();
}

void ImageBox::setImageSource (const juce::String& s)
{
    if (s == source)
        return;
    source = s;
    // A picture still on its way for the earlier source must not replace this one.
    if (fetcher != nullptr)
        fetcher->forget (*this);

    if (s.isEmpty())
    {
        image = {};
    }
    else if (juce::URL::isProbablyAWebsiteURL (s))
    {
        // An empty local path marks an address that must not be fetched; both branches below test
        // for it.
        const auto local = isContentServiceAddress (s) ? urlToLocalFile (juce::URL (s)) : juce::String();
        if (fetcher != nullptr)
        {
            // Cleared before fetch(), so a picture delivered during that call would not be wiped.
            image = {};
            if (local.isNotEmpty())
                fetcher->fetch (juce::URL (s), *this);
        }
        else if (local.isNotEmpty() && juce::File (local).existsAsFile())
        {
            image = loadMirroredPicture (juce::File (local));
        }
        else
        {
            if (local.isNotEmpty())
                client->interruptAndDownload (s);
            image = {};
        }
    }
    else if (juce::File::isAbsolutePath (s) && juce::File (s).exists())
    {
        // A folder also passes exists(); loadPicture then refuses it and the box becomes empty.
        image = loadPicture (juce::File (s));
    }

    // The bounds have not changed, so JUCE makes no such call itself; without it paint() would go
    // on drawing the earlier scaledImage.
    resized();
    repaint();
}

void ImageBox::setImageFile (const juce::File& file)
{
    image = loadPicture (file);
    resized();
    repaint();
}

void ImageBox::changeListenerCallback (juce::ChangeBroadcaster* broadcaster)
{
    if (broadcaster != client.get())
        return;

    // getReplies prunes replies older than five seconds once more than nine are kept, and copies
    // the list under the client's lock; the copy is worked through outside it.
    for (const auto& reply : client->getReplies())
    {
        // Only the client's own finished downloads name a local file.
        if (!reply.isDownload || !reply.url.toString (false).startsWith ("file"))
            continue;
        const juce::File file (reply.text);
        if (!isPictureFile (file))
            continue;
        image = loadMirroredPicture (file);
        // Taken out so that the next change message does not load the same file again. With
        // several finished pictures the last one stays.
        client->removeReply (reply);
    }

    resized();
    repaint();
}

void ImageBox::pictureArrived (const juce::File& file)
{
    image = loadMirroredPicture (file);
    resized();
    repaint();
}

void ImageBox::pictureFailed (const juce::String& why)
{
    juce::Logger::writeToLog ("Picture not shown: " + why);
    repaint();
}

bool ImageBox::isLoading() const
{
    return fetcher != nullptr ? fetcher->isFetching (*this) : client->isDownloading ({});
}

void ImageBox::resized()
{
    lastBounds = getBounds();

    if (image.isValid() && getWidth() > 0 && getHeight() > 0)
    {
        // The shorter sides are matched: a 400 x 80 picture in a 100 x 40 box gets s = 40 / 80 =
        // 0.5 and becomes 200 x 40, its right half cut off; a 100 x 100 picture becomes 40 x 40
        // and repeats across.
        const float s =
            (float) juce::jmin (getHeight(), getWidth()) / (float) juce::jmin (image.getHeight(), image.getWidth());
        // Truncation could turn a side just under one pixel into 0, hence the minimum of 1.
        const int w = juce::jmax (1, (int) ((float) image.getWidth() * s));
        const int h = juce::jmax (1, (int) ((float) image.getHeight() * s));
        scaledImage = image.rescaled (w, h, juce::Graphics::mediumResamplingQuality);
    }
    else if (scaledImage.isValid())
    {
        scaledImage = {};
    }
}

void ImageBox::paint (juce::Graphics& g)
{
    shiftColours();
    g.fillAll (findColour (raisedColourId));

    if (scaledImage.isValid())
    {
        g.setTiledImageFill (scaledImage, 0, 0, 1.0f);
        g.fillAll();
    }
    else if (isLoading())
    {
        // Dividing by 334 keeps 0..999 ms within 0..2, where 333 would give 3 at 999 ms. At 700 ms
        // dots is 2: four dots are drawn at brightness 0.83.
        const int dots = juce::Time::getCurrentTime().getMilliseconds() / 334;
        g.setColour (findColour (foregroundColourId).withMultipliedBrightness ((float) dots * 0.2f / 3.0f + 0.7f));
        g.setFont (20.0f);
        g.drawText (".." + juce::String::repeatedString (".", dots), 0, 0, getWidth(), 2 * getHeight() / 3,
                    juce::Justification::centred, true);
    }

    if (vignette)
    {
        // The tint grows from a quarter opaque at the centre to the full base colour at 7/8 of
        // both sides and stays so beyond. In an 80 x 80 box that radius is about 42 pixels, so
        // mainly the corners get the full colour.
        const auto base = findColour (foregroundColourId).withRotatedHue (0.5f).withBrightness (0.1f);
        g.setGradientFill (juce::ColourGradient (base.withAlpha (0.25f), (float) (getWidth() / 2),
                                                 (float) (getHeight() / 2), base, (float) (getWidth() * 7 / 8),
                                                 (float) (getHeight() * 7 / 8), true));
        g.fillAll();
    }

    paintPositionalGlow (g, *this);
}
