/*
 * Drives the profile picture box against a scripted account service: who may open the chooser, how
 * a chosen picture is cropped, stored and uploaded, and how a picture named by the service is
 * fetched. The tests share one stored picture file, so the fixture deletes it before and after
 * every test and removes the downloads folder at the end. Uploads and fetches finish later, so a
 * test runs the message loop with runUntil before it looks at their results.
 */
#include "content_ui/UserImageBox.h"

#include "base/SharedFolders.h"
#include "content/DownloadLocations.h"
#include "content_ui/AccountTestSupport.h"
#include "effect_ui/PanelTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
const juce::Colour red (0xffdc1e1e);
const juce::Colour blue (0xff1e3cdc);

// Counts the clicks that would open the file chooser instead of opening it.
class CountingImageBox : public UserImageBox
{
public:
    int chooserLaunches = 0;

protected:
    void launchChooser() override { ++chooserLaunches; }
};

juce::File writePicture (const juce::Image& picture, const juce::String& name)
{
    const auto file = parvane::test::scratchDirectory().getChildFile (name);
    // FileOutputStream starts at the end of an existing file, so a leftover picture of this name
    // would stay in front of the new one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (picture, out);
    return file;
}

// Compares channel by channel. The channels are promoted to int before the subtraction, so a
// negative difference does not wrap. Red and blue here differ by 190 in two channels, far more
// than the tolerance of 24, so JPEG loss cannot turn one into the other.
bool near (juce::Colour a, juce::Colour b, int tolerance = 24)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

class UserImageBoxTest : public parvane::test::AccountPageTest
{
protected:
    void SetUp() override
    {
        AccountPageTest::SetUp();
        UserImageBox::profileImageFile().deleteFile();
    }

    void TearDown() override
    {
        // The files go before the base tear-down, while the base fixture is still in place.
        UserImageBox::profileImageFile().deleteFile();
        userDownloadsFolder().deleteRecursively();
        AccountPageTest::TearDown();
    }

    static void click (juce::Component& component)
    {
        component.mouseDown (parvane::test::mouseAt (component, 5.0f, 5.0f));
    }
};

TEST_F (UserImageBoxTest, OnlyTheOwnPictureOffersAChooser)
{
    logIn();
    CountingImageBox box;
    box.setSize (80, 80);
    // Nothing has called setUserId yet: a new box takes the id of the logged-in account.
    ASSERT_EQ (box.getShownUserId(), 7);
    click (box);
    EXPECT_EQ (box.chooserLaunches, 1);

    box.setUserId (8);
    click (box);
    EXPECT_EQ (box.chooserLaunches, 1);

    shared->logout();
    // The id is 7 again, but without a login it no longer counts as the user's own, so the count
    // stays at 1.
    box.setUserId (7);
    click (box);
    EXPECT_EQ (box.chooserLaunches, 1);
}

TEST_F (UserImageBoxTest, AChosenPictureIsCroppedToItsCentreScaledWrittenAndUploaded)
{
    logIn();
    UserImageBox box;

    // 300 x 200: 50-pixel red bands left and right around a blue centre square of 200.
    juce::Image chosen (juce::Image::RGB, 300, 200, true);
    chosen.clear (chosen.getBounds(), red);
    chosen.clear ({ 50, 0, 200, 200 }, blue);
    // The square has the shorter side, 200, and starts at (300 - 200) / 2 = 50, just past the left
    // band. Scaling without the crop would leave red up to about x = 13 of 80, which the checks at
    // the edges would catch.
    box.setProfileImage (writePicture (chosen, "portrait.png").getFullPathName());

    const auto stored = juce::ImageFileFormat::loadFrom (UserImageBox::profileImageFile());
    ASSERT_TRUE (stored.isValid());
    EXPECT_EQ (stored.getBounds(), juce::Rectangle<int> (80, 80));
    // Only the blue square is left: its corners, not just its middle, are blue (JPEG tolerance).
    for (const auto& at : { juce::Point<int> (2, 2), juce::Point<int> (77, 40), juce::Point<int> (40, 40) })
        EXPECT_TRUE (near (stored.getPixelAt (at.x, at.y), blue)) << at.toString();

    // The upload runs off the message thread.
    ASSERT_TRUE (runUntil ([&] { return requestsTo ("registration/upload_profile_image/").size() == 1; }));
    const auto uploads = requestsTo ("registration/upload_profile_image/");
    EXPECT_EQ (fieldsOf (uploads[0]), juce::StringArray ("user_email=ada@example.test"));
    EXPECT_EQ (uploads[0]["files"][0]["field"].toString(), "profile_image");
}

TEST_F (UserImageBoxTest, AFileThatDoesNotDecodeChangesNothing)
{
    logIn();
    UserImageBox box;
    ASSERT_TRUE (UserImageBox::profileImageFile().getParentDirectory().createDirectory());
    // This text stands in for an earlier picture: a write by any of the three calls below would
    // replace it.
    ASSERT_TRUE (UserImageBox::profileImageFile().replaceWithText ("the old picture"));

    const auto broken = parvane::test::scratchDirectory().getChildFile ("broken.png");
    ASSERT_TRUE (broken.replaceWithText ("not a picture"));
    box.setProfileImage (broken.getFullPathName());
    // Nothing here creates notes.txt, and the call after it passes an empty path.
    box.setProfileImage (parvane::test::scratchDirectory().getChildFile ("notes.txt").getFullPathName());
    box.setProfileImage ({});

    EXPECT_EQ (UserImageBox::profileImageFile().loadFileAsString(), "the old picture");
    EXPECT_TRUE (requestsTo ("registration/upload_profile_image/").isEmpty());
}

TEST_F (UserImageBoxTest, FetchesThePictureTheReplyNamesOnceAndShowsIt)
{
    scriptReply ("registration/get_user_info/", R"({"id": 7, "profile_image": "API/Media/5462/news_1.png"})");
    UserImageBox box;
    box.setUserId (7);
    // The width becomes 300 once the reply has been read and the picture it names has been fetched
    // and decoded.
    ASSERT_TRUE (runUntil ([&] { return box.getImage().getWidth() == 300; }));
    EXPECT_EQ (requestsTo ("API/Media/5462/news_1.png").size(), 1);

    // A second box finds the picture in the mirror and fetches nothing.
    scriptReply ("registration/get_user_info/", R"({"id": 7, "profile_image": "API/Media/5462/news_1.png"})");
    UserImageBox second;
    second.setUserId (7);
    ASSERT_TRUE (runUntil ([&] { return second.getImage().getWidth() == 300; }));
    // The count still includes the first box's request, so 1 means that the second box made none.
    EXPECT_EQ (requestsTo ("API/Media/5462/news_1.png").size(), 1);
}
} // namespace
