/*
 * Follows a picture from its source, a service address or a local path, to the box's image and the
 * scaled tile it paints. An address is first looked up in the local mirror, at the file
 * urlToLocalFile gives; only when that is missing does the box's client download it, and the
 * finished reply then reaches the box through the message loop. The first fixture runs against a
 * loopback content service that records its requests, the second against a scratch folder without
 * a service. Sources found locally load within setImageSource, so those tests need no waiting.
 */
#include "widgets/ImageBox.h"

#include "base/SharedFolders.h"
#include "content/API_Adaptor.h"
#include "content/DownloadLocations.h"
#include "content/LoopbackContentService.h"
#include "support/DamagedPictures.h"
#include "support/MessageLoop.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
const juce::Colour orange (0xffe67828);
const juce::Colour blue (0xff1e3caa);

// A 300 x 300 picture: left half orange, right half blue.
juce::Image halves()
{
    juce::Image picture (juce::Image::RGB, 300, 300, true);
    picture.clear ({ 0, 0, 150, 300 }, orange);
    picture.clear ({ 150, 0, 150, 300 }, blue);
    return picture;
}

void writePng (const juce::Image& picture, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    // A FileOutputStream opened on an existing file writes on from its end, so an old picture has
    // to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // A failed assertion leaves only this helper; the calling test carries on.
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat().writeImageToStream (picture, out);
}

// Compares channel by channel, with some slack for scaling. Orange and blue lie 200, 60 and 130
// levels apart in red, green and blue, so no pixel can pass for both at the default tolerance.
bool near (juce::Colour a, juce::Colour b, int tolerance = 12)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

void pumpMessages()
{
    // The condition is never met, so the loop runs for its full 50 milliseconds and delivers what
    // is pending.
    LoopbackContentService::runUntil ([] { return false; }, 50);
}

class ImageBoxTest : public LoopbackContentService
{
protected:
    void TearDown() override
    {
        // A picture left here by one test would be found locally by the next, which would then
        // make no request.
        userDownloadsFolder().deleteRecursively();
        LoopbackContentService::TearDown();
    }

    static juce::String newsPicture (int n)
    {
        return baseAddress() + "API/Media/5462/news_" + juce::String (n) + ".png";
    }
};

TEST_F (ImageBoxTest, DownloadsTheServicesPictureOnceAndShowsIt)
{
    ImageBox box;
    box.setSize (400, 80);
    box.setImageSource (newsPicture (1));
    EXPECT_FALSE (box.getImage().isValid());
    // The same address again while the first download is still under way must not start another;
    // the request count below stays at one.
    box.setImageSource (newsPicture (1));
    ASSERT_TRUE (runUntil ([&] { return box.getImage().isValid(); }));

    EXPECT_EQ (box.getImage().getBounds(), juce::Rectangle<int> (300, 300));
    // The box's shorter side is 80, so the square 300 x 300 picture becomes 80 x 80.
    EXPECT_EQ (box.getScaledImage().getBounds(), juce::Rectangle<int> (80, 80));
    EXPECT_EQ (requestsTo ("API/Media/5462/news_1.png").size(), 1);
    // The finished download's reply was taken.
    for (const auto& reply : box.getClient().getReplies())
        EXPECT_FALSE (reply.isDownload);
    EXPECT_TRUE (juce::File (urlToLocalFile (juce::URL (newsPicture (1)))).existsAsFile());
}

// A download that gives no picture leaves the box empty, and is not kept in the mirror, where it
// would be read again (and refused again) every time the picture is shown.
TEST_F (ImageBoxTest, ADownloadThatIsNoPictureLeavesTheBoxEmptyAndTheMirrorWithoutIt)
{
    ImageBox box;
    box.setSize (400, 80);
    box.setImageSource (newsPicture (2));
    const juce::File mirror (urlToLocalFile (juce::URL (newsPicture (2))));
    // Both conditions are needed: the recorded request shows that the service was asked, and the
    // end of loading that the box has dealt with the answer.
    ASSERT_TRUE (runUntil ([&] { return requestsTo ("API/Media/5462/news_2.png").size() == 1 && !box.isLoading(); }));
    ASSERT_TRUE (runUntil ([&] { return box.getClient().getReplies().isEmpty(); }));
    // Gives a late message the chance to set a picture after all before the box is checked.
    pumpMessages();
    EXPECT_FALSE (box.getImage().isValid());
    EXPECT_FALSE (box.getScaledImage().isValid());
    EXPECT_FALSE (mirror.exists());

    // Painting without a picture has no result to compare; it only has to come through.
    juce::Image out (juce::Image::ARGB, 400, 80, true);
    juce::Graphics g (out);
    box.paint (g);
}

// Damaged pictures of every kind, whole in their chunks, left in the mirror by an earlier run: the
// box shows nothing and removes them, so the next look fetches them afresh.
TEST_F (ImageBoxTest, ADamagedPictureLeftInTheMirrorIsRemoved)
{
    for (const auto& damage : parvane::test::pictureDamages())
    {
        const juce::File mirror (urlToLocalFile (juce::URL (newsPicture (1))));
        ASSERT_TRUE (mirror.getParentDirectory().createDirectory());
        // The list of damages also holds entries marked as sound. For those the picture must show
        // and its file must stay, so the check cannot be met by refusing everything.
        const auto png = parvane::test::damagedPicture (damage.name);
        ASSERT_TRUE (mirror.replaceWithData (png.getData(), png.getSize()));

        ImageBox box;
        box.setSize (400, 80);
        box.setImageSource (newsPicture (1));
        EXPECT_EQ (box.getImage().isValid(), damage.isSound) << damage.name;
        EXPECT_EQ (mirror.existsAsFile(), damage.isSound) << damage.name;
        EXPECT_FALSE (box.isLoading());
        // Removes the sound ones, which the box leaves in place, before the next round.
        mirror.deleteFile();
    }
}

TEST_F (ImageBoxTest, AnExistingLocalCopyShowsAtOnceWithoutADownload)
{
    // Put in place before the source is set, since the mirror is looked at during that call.
    writePng (halves(), juce::File (urlToLocalFile (juce::URL (newsPicture (1)))));
    ImageBox box;
    box.setSize (200, 200);
    box.setImageSource (newsPicture (1));
    EXPECT_TRUE (box.getImage().isValid());
    EXPECT_EQ (box.getScaledImage().getBounds(), juce::Rectangle<int> (200, 200));
    EXPECT_FALSE (box.isLoading());
    EXPECT_TRUE (requestsTo ("API/Media/5462/news_1.png").isEmpty());
}

TEST_F (ImageBoxTest, OnlyTheContentServiceIsAskedForPictures)
{
    ImageBox box;
    // The host is not the service's, so the box must neither show a picture nor start a download.
    box.setImageSource ("https://pictures.example.test/a.png");
    EXPECT_FALSE (box.getImage().isValid());
    EXPECT_EQ (box.getClient().getNumUnfinishedDownloads(), 0);
    EXPECT_FALSE (box.isLoading());
}

class ImageBoxLocal : public testing::Test
{
protected:
    void SetUp() override { writePng (halves(), picture); }
    void TearDown() override { folder.deleteRecursively(); }

    // Must stay declared ahead of picture, whose initialiser uses it: members are initialised in
    // the order of their declaration.
    juce::File folder = parvane::test::scratchDirectory().getChildFile ("ImageBox");
    juce::File picture = folder.getChildFile ("halves.png");
};

// Scaled to the box's shorter side and tiled from the left: 80 x 80 tiles, five across 400 pixels.
TEST_F (ImageBoxLocal, TilesThePictureScaledToTheShorterSide)
{
    ImageBox box;
    box.setSize (400, 80);
    box.setImageSource (picture.getFullPathName());
    ASSERT_EQ (box.getScaledImage().getBounds(), juce::Rectangle<int> (80, 80));

    juce::Image out (juce::Image::ARGB, 400, 80, true);
    {
        juce::Graphics g (out);
        box.paint (g);
    }
    for (int tile = 0; tile < 5; ++tile)
    {
        // In each 80-pixel tile columns 0 to 39 are orange and 40 to 79 blue. Offsets 15 and 65
        // stay clear of the seam and the tile's edges, where scaling blends the two colours.
        EXPECT_TRUE (near (out.getPixelAt (tile * 80 + 15, 40), orange)) << tile;
        EXPECT_TRUE (near (out.getPixelAt (tile * 80 + 65, 40), blue)) << tile;
    }
}

TEST_F (ImageBoxLocal, AMissingPathKeepsThePictureAndAnEmptySourceClearsIt)
{
    ImageBox box;
    box.setSize (100, 100);
    box.setImageSource (picture.getFullPathName());
    ASSERT_TRUE (box.getImage().isValid());

    // A path that does not exist is ignored and the old picture stays, whereas the empty source
    // below is the way to clear the box.
    box.setImageSource (folder.getChildFile ("missing.png").getFullPathName());
    EXPECT_TRUE (box.getImage().isValid());

    box.setImageSource ({});
    EXPECT_FALSE (box.getImage().isValid());
    EXPECT_FALSE (box.getScaledImage().isValid());
}

TEST_F (ImageBoxLocal, FilesThatAreNoPictureOrTooLargeGiveNothing)
{
    const auto text = folder.getChildFile ("text.png");
    text.replaceWithText ("not a picture");
    EXPECT_FALSE (ImageBox::loadPicture (text).isValid());

    // Before it was checked, this one never came back from the decoder.
    const auto damaged = folder.getChildFile ("damaged.png");
    const juce::uint8 broken[] = { 0x89, 'P', 'N', 'G', 1,   2,   3,   4,   5, 6, 7, 8,
                                   0,    0,   0,   0,   'I', 'E', 'N', 'D', 0, 0, 0, 0 };
    damaged.replaceWithData (broken, sizeof (broken));
    EXPECT_FALSE (ImageBox::loadPicture (damaged).isValid());

    const auto huge = folder.getChildFile ("huge.png");
    {
        // The inner scope closes the stream, so the whole file is on disk before its size is read.
        juce::FileOutputStream out (huge);
        juce::MemoryBlock block (1024 * 1024, true);
        // Counting up to and including the limit's whole mebibytes writes one block more than
        // fits: a limit of 8 would give 9 blocks.
        for (int i = 0; i <= (int) (ImageBox::maxPictureBytes / (1024 * 1024)); ++i)
            out.write (block.getData(), block.getSize());
    }
    EXPECT_GT (huge.getSize(), ImageBox::maxPictureBytes);
    EXPECT_FALSE (ImageBox::loadPicture (huge).isValid());
    // The intact picture still loads, so the refusals above are due to the files themselves.
    EXPECT_TRUE (ImageBox::loadPicture (picture).isValid());
}

// Finished downloads of other kinds stay in the client's list for their owner.
TEST_F (ImageBoxLocal, TakesOnlyPictureDownloadsFromTheClient)
{
    ImageBox box;
    box.setSize (100, 100);
    const auto other = folder.getChildFile ("clip.wav");
    other.replaceWithText ("RIFF");
    box.getClient().recordReply (juce::URL (other), other.getFullPathName(), true);
    box.getClient().recordReply (juce::URL (picture), picture.getFullPathName(), true);
    // Change messages are delivered later by the message loop, hence the wait; a width of 300
    // means that the box has taken the picture's reply.
    box.getClient().sendChangeMessage();
    ASSERT_TRUE (parvane::test::runUntil ([&] { return box.getImage().getWidth() == 300; }));

    const auto replies = box.getClient().getReplies();
    ASSERT_EQ (replies.size(), 1);
    EXPECT_EQ (replies[0].text, other.getFullPathName());
}
} // namespace
