/*
 * Shows a user's profile picture and lets the signed-in user replace their own. setUserId clears
 * the box and requests the user's details; the reply names a picture, which is loaded from the
 * local cache or downloaded, and a finished download comes back through the same
 * changeListenerCallback. A click on one's own picture leads through the file chooser to
 * setProfileImage, which crops, scales, saves and uploads it. The image and hasPicture change
 * together, since paint draws the image only when that flag is set.
 */
#include "content_ui/UserImageBox.h"

#include "base/SharedFolders.h"
#include "content/API_Adaptor.h"
#include "content/LibraryManager.h"
#include "content/DownloadLocations.h"
#include "context/MySharedData.h"
#include "widgets/ImageBox.h"

namespace
{
constexpr int raisedColourId = 10001;
constexpr int accentColourId = 10020;
constexpr const char* userInfoPath = "registration/get_user_info/";

bool isPictureFile (const juce::File& file)
{
    return file.hasFileExtension (".jpg;.jpeg;.png");
}

// Parameters are left out on both sides, so a request matches whatever user it was sent for;
// requestedUserId then tells which one.
bool isReplyTo (const API_Adaptor::Response& reply, const juce::String& path)
{
    return !reply.isDownload && reply.url.toString (false) == API_Adaptor::makeRequestUrl (path).toString (false);
}

// The "user_id" field the request was sent with; -1 when it has none.
int requestedUserId (const API_Adaptor::Response& reply)
{
    const auto& names = reply.url.getParameterNames();
    const auto index = names.indexOf ("user_id");
    return index >= 0 ? reply.url.getParameterValues()[index].getIntValue() : -1;
}
} // namespace

UserImageBox::UserImageBox()
    : shared (MySharedData::getInstance())
    , adaptor (std::make_unique<API_Adaptor>())
    , imageFile (profileImageFile())
{
    adaptor->setUserData (shared->getUserData());
    adaptor->addChangeListener (this);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Comes last because it sends a request, which needs the user data and the listener already in
    // place.
    setUserId (shared->getUserId());
}

UserImageBox::~UserImageBox()
{
    adaptor->removeChangeListener (this);
    // Dropping the chooser ends a dialog still open before the box goes away.
    fileChooser.reset();
}

juce::File UserImageBox::profileImageFile()
{
    return userSettingsFolder().getChildFile ("Profile Image.jpeg");
}

// The same id again returns at once, so it neither clears the picture nor sends another request.
void UserImageBox::setUserId (int userId)
{
    if (userId == shownUserId)
        return;

    shownUserId = userId;
    // A blank image replaces the previous user's picture at once, so it is not seen while the new
    // request is under way.
    image = juce::Image (juce::Image::ARGB, 200, 200, true);
    hasPicture = false;
    adaptor->getUserInfoById (userId, false);
    repaint();
}

// Returns true only when the saved file exists and decodes. On false the picture now shown is left
// as it was.
bool UserImageBox::showSavedPicture()
{
    if (!imageFile.existsAsFile())
        return false;
    const auto picture = ImageBox::loadPicture (imageFile);
    if (!picture.isValid())
        return false;
    image = picture;
    hasPicture = true;
    repaint();
    return true;
}

// Without a "userId" property the signed-in id counts as 0.
bool UserImageBox::isOwnPicture() const
{
    return (int) shared->getUserData().getProperty ("userId", 0) == shownUserId;
}

void UserImageBox::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != adaptor.get())
    {
        repaint();
        return;
    }

    // A local copy, so a reply can be removed from the adaptor while the reference to it stays
    // valid for the rest of the pass.
    auto replies = adaptor->getReplies();
    for (int i = replies.size(); --i >= 0;)
    {
        const auto& reply = replies.getReference (i);

        if (isReplyTo (reply, userInfoPath))
        {
            // Handled once; an answer for a user no longer shown is dropped.
            adaptor->removeReply (reply);
            // If the box moved from user 5 to user 7 while the request was under way, the answer
            // for 5 ends here and cannot replace 7's picture.
            if (requestedUserId (reply) != shownUserId)
                continue;

            const auto link = reply.response["profile_image"].toString();
            if (link.isEmpty())
                continue;

            const auto local = urlToLocalFile (API_Adaptor::linkFromReply (link));
            if (local.isEmpty())
                continue; // a link that would leave the mirror

            // A cached copy that does not decode is removed, and fetched afresh.
            const juce::File cached (local);
            if (cached.existsAsFile())
            {
                const auto picture = ImageBox::loadMirroredPicture (cached);
                if (picture.isValid())
                {
                    image = picture;
                    hasPicture = true;
                }
            }
            // The file is looked for a second time rather than in an else branch, because loading
            // may just have removed a broken copy. That case then downloads like one that was not
            // cached.
            if (!cached.existsAsFile() && juce::URL::isProbablyAWebsiteURL (link))
            {
                adaptor->downloadToCache (API_Adaptor::linkFromReply (link));
            }
        }
        else if (reply.isDownload && reply.url.toString (false).startsWith ("file"))
        {
            const juce::File file (reply.text);
            if (isPictureFile (file))
            {
                const auto picture = ImageBox::loadMirroredPicture (file);
                if (picture.isValid())
                {
                    image = picture;
                    hasPicture = true;
                }
                adaptor->removeReply (reply);
            }
        }
    }

    repaint();
}

void UserImageBox::mouseDown (const juce::MouseEvent&)
{
    repaint();
    if (isOwnPicture())
        launchChooser();
}

void UserImageBox::launchChooser()
{
    // Kept in a member because launchAsync returns at once and the chooser has to live until the
    // user answers.
    fileChooser = std::make_unique<juce::FileChooser> ("Set Profile Image", juce::File(), "*.jpg, *.jpeg, *.png", true);
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                       juce::FileBrowserComponent::canSelectDirectories;

    fileChooser->launchAsync (flags,
                              [safeThis = juce::WeakReference<UserImageBox> (this)] (const juce::FileChooser& chooser)
                              {
                                  if (safeThis != nullptr)
                                      safeThis->setProfileImage (chooser.getResult().getFullPathName());
                              });
}

void UserImageBox::setProfileImage (const juce::String& path)
{
    if (path.isEmpty() || !juce::File::isAbsolutePath (path))
        return;

    const juce::File chosen (path);
    if (juce::ImageFileFormat::findImageFormatForFileExtension (chosen) == nullptr)
        return;

    // A file that does not decode stops here: the stored picture and the service's stay as they were.
    const auto decoded = ImageBox::loadPicture (chosen);
    if (!decoded.isValid())
        return;

    // The largest centred square: a 300 x 200 picture gives side 200 at x = 50, y = 0, so 50
    // pixels go from the left and from the right.
    const auto side = juce::jmin (decoded.getWidth(), decoded.getHeight());
    const auto square =
        decoded.getClippedImage ({ (decoded.getWidth() - side) / 2, (decoded.getHeight() - side) / 2, side, side });
    // The box shows the new picture from here on, whether or not the saving below succeeds.
    image = square.rescaled (uploadSide, uploadSide, juce::Graphics::mediumResamplingQuality);
    hasPicture = true;
    repaint();

    // The format follows the target's name, not the chosen file's, so a PNG is stored as JPEG.
    auto* format = juce::ImageFileFormat::findImageFormatForFileExtension (imageFile);
    if (format == nullptr)
        return;

    // Written beside the old picture and renamed over it, so a failed write keeps the old one.
    imageFile.getParentDirectory().createDirectory();
    juce::TemporaryFile temporary (imageFile);
    {
        juce::FileOutputStream out (temporary.getFile(), 16384);
        if (!out.openedOk() || !format->writeImageToStream (image, out))
            return;
        // Buffered bytes may reach the disk only now, so the status is read after the flush; a
        // full disk might otherwise go unnoticed.
        out.flush();
        if (out.getStatus().failed())
            return;
    }
    if (!temporary.overwriteTargetFileWithTemporary())
        return;

    // Sent by the library's client, which lives as long as the program: the upload (and the error
    // report of a refused one) goes on off the message thread, also once this box is gone.
    shared->getLibraryManager().apiAdaptor.uploadProfileImageInBackground (imageFile);
}

void UserImageBox::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.7f));

    // Until a picture arrived the cleared image would show as an empty box: the hint shows instead.
    if (shownUserId != -1 && image.isValid() && hasPicture)
    {
        g.drawImageWithin (image, 0, 0, getWidth(), getHeight(), juce::RectanglePlacement::centred);
    }
    else
    {
        g.setColour (juce::Colours::white.withAlpha (0.6f));
        g.setFont (13.0f);
        g.drawFittedText ("add image", getLocalBounds().reduced (2), juce::Justification::centred, 2, 0.8f);
    }

    // Below 8 pixels either way the two pixel border would cover much of the box, so it is left
    // out.
    if (getWidth() < 8 || getHeight() < 8)
        return;

    auto top = findColour (accentColourId).withMultipliedBrightness (0.5f);
    auto bottom = findColour (raisedColourId).withRotatedHue ((float) getWidth() / 15000.0f);
    // Hover and press add up: the top colour, already at half brightness, is multiplied by 1.2 and
    // then by 1.4, about 0.84 of the accent colour's brightness.
    if (isMouseOverOrDragging (true))
    {
        top = top.withMultipliedBrightness (1.2f);
        bottom = bottom.withMultipliedBrightness (1.25f);
    }
    if (isMouseButtonDown (true))
    {
        bottom = bottom.withMultipliedBrightness (1.5f);
        top = top.withMultipliedBrightness (1.4f);
    }

    g.setGradientFill (juce::ColourGradient::vertical (top, 0.0f, bottom, (float) getHeight()));
    g.drawRect (getLocalBounds(), 2);
}
