#pragma once

#include "content/PictureFetcher.h"
#include "widgets/ColorShiftingComponent.h"

#include <memory>

class API_Adaptor;
class MySharedData;

// Shows a picture from a local file or from the content service. Given a web address of the
// service, the box shows the local copy the content client keeps for it, or has its own client
// download it and shows loading dots until the download's reply arrives. The picture is scaled so
// that its shorter side matches the box's shorter side and tiled across the box. Anything that is
// not a readable picture (or is larger than maxPictureBytes) leaves the box empty; such a file of the
// download mirror is removed, with the reason in the log, so that it is fetched afresh next time
// instead of being read again.
//
// A box fetches with a client of its own, or, in a list of many pictures, through a fetcher that
// the list shares among its boxes (one client and a few downloads at a time for them all).
//
// Threads: message thread; downloads run on the client's threads, whose change messages arrive
// here.
class ImageBox : public ColorShiftingComponent, private juce::ChangeListener, private PictureFetcher::Receiver
{
public:
    ImageBox();
    // The fetcher must outlive the box.
    explicit ImageBox (PictureFetcher& sharedFetcher);
    ~ImageBox() override;

    // A web address, a local path or empty text (clears the picture). An unchanged source does
    // nothing; a path to a missing file keeps the present picture. Only addresses of the content
    // service are fetched; any other web address clears the picture.
    void setImageSource (const juce::String& urlOrPath);
    void setImageFile (const juce::File& file);
    // Kept for the owner; the box does not use it.
    void setFolder (const juce::String& newFolder) { folder = newFolder; }
    const juce::String& getFolder() const noexcept { return folder; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Darkens the edges with a radial overlay.
    bool vignette = false;

    // Files beyond this size are not decoded.
    static constexpr juce::int64 maxPictureBytes = 16 * 1024 * 1024;

    // The picture decoded from the file; invalid when it is missing, too large or not a picture,
    // with the reason in whyRefused.
    static juce::Image loadPicture (const juce::File& file, juce::String* whyRefused = nullptr);

    // loadPicture for a file of the download mirror: a file that gives no picture is removed (and
    // the reason logged), so that a damaged download is never read again. Files elsewhere are never
    // removed.
    static juce::Image loadMirroredPicture (const juce::File& file);

    // For owners and tests.
    const juce::Image& getImage() const noexcept { return image; }
    const juce::Image& getScaledImage() const noexcept { return scaledImage; }
    // The box's own client, or the shared fetcher's.
    API_Adaptor& getClient() noexcept;
    // Whether the box shows its loading dots (its picture is being downloaded).
    bool isLoading() const;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void pictureArrived (const juce::File& file) override;
    void pictureFailed (const juce::String& why) override;
    // Whether the address may be fetched: the content service's own scheme and host.
    static bool isContentServiceAddress (const juce::String& address);

    std::shared_ptr<MySharedData> shared;
    std::unique_ptr<API_Adaptor> client; // own client; null with a shared fetcher
    PictureFetcher* fetcher = nullptr;
    juce::Image image{ juce::Image::ARGB, 400, 80, true };
    juce::Image scaledImage;
    juce::String source;
    juce::Rectangle<int> lastBounds;
    juce::String folder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageBox)
};
