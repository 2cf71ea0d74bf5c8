/*
 * Checks the sampler pad in two ways. Table tests feed its static geometry helpers plain numbers,
 * while fixture tests send mouse, drag and menu calls straight to a pad built on deck 0 and read
 * the effect from the launch parameter, the player's state or the rendered sound. No window or
 * real input device takes part, so a press only counts once its handler has been called.
 */
#include "editor/SamplerPad.h"

#include "DeckViewTestSupport.h"
#include "engine/SamplePlayerEffectsHost.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace parvane::test;

namespace
{
// (x, y) on an 80 by 80 pad -> inside.
class LaunchRegion : public testing::TestWithParam<std::tuple<float, float, bool>>
{
};

TEST_P (LaunchRegion, IsTheTopLeft55Percent)
{
    const auto [x, y, inside] = GetParam();
    EXPECT_EQ (SamplerPad::isInLaunchRegion (x, y, 80.0f, 80.0f), inside);
}

// 55% of 80 is 44, and both edges are exclusive: 43.9 launches, 44 does not, and neither does x =
// 0.
INSTANTIATE_TEST_SUITE_P (Table, LaunchRegion,
                          testing::Values (std::tuple (1.0f, 1.0f, true), std::tuple (43.9f, 43.9f, true),
                                           std::tuple (44.0f, 10.0f, false), std::tuple (10.0f, 44.0f, false),
                                           std::tuple (0.0f, 10.0f, false), std::tuple (60.0f, 60.0f, false)));

// (x, w, window length, window start, n, wraps) -> sample.
class PictureSample : public testing::TestWithParam<std::tuple<int, int, int, int, int, bool, int>>
{
};

// The unwrapped sample is m + x * l / w, so x = 40 of 80 over 8000 samples from 1000 gives 1000 +
// 4000 = 5000.
TEST_P (PictureSample, WrapsOnlyInTrackMode)
{
    const auto [x, w, l, m, n, wraps, expected] = GetParam();
    EXPECT_EQ (SamplerPad::pictureSample (x, w, l, m, n, wraps), expected);
}

// In the last row a single added n would leave -2500 at -1500, and C++'s % alone gives -500; the
// remainder has to be brought back into 0 to n - 1, here 500.
INSTANTIATE_TEST_SUITE_P (
    Table, PictureSample,
    testing::Values (std::tuple (0, 80, 8000, -4000, 100000, true, 96000),  // before the start: the end
                     std::tuple (0, 80, 8000, -4000, 100000, false, -4000), // silence outside
                     std::tuple (80, 80, 8000, 98000, 100000, true, 6000),  // past the end: the start
                     std::tuple (40, 80, 8000, 1000, 100000, true, 5000),   // inside: unchanged
                     std::tuple (0, 80, 8000, -4000, 0, true, -4000),       // fresh recording: no division
                     std::tuple (0, 80, 8000, -2500, 1000, true, 500)));    // below -n: a proper modulo

class SamplerPadTest : public testing::Test
{
protected:
    SamplePlayer& player() { return f.player (0); }
    MidiParam& launch() { return *player().param (SamplePlayer::launchIndex); }

    // GoogleTest builds a new fixture for each test, so clips, selection and arming don't carry
    // over. The pads are locals of the test bodies and go before the player they point to.
    DeckFixture f;
};

TEST_F (SamplerPadTest, PressOutsideTheRegionOnlySelects)
{
    // With a clip loaded, an unchanged launch value comes from the position of the press, not from
    // the deck being empty.
    player().clip.replaceAudio (sineClip (20000));
    // Selecting the other deck first makes the later isSelected() check prove that the press moved
    // the selection.
    f.player (1).makeSelected();
    SamplerPad pad (&player());
    pad.setSize (80, 80);
    pad.mouseDown (mouseOn (pad, 70.0f, 70.0f));
    EXPECT_EQ (launch().getValue(), 0.0f);
    EXPECT_TRUE (player().isSelected());
    pad.mouseUp (mouseOn (pad, 70.0f, 70.0f));
}

TEST_F (SamplerPadTest, PressOnAnEmptyDeckOpensTheBrowserInsteadOfLaunching)
{
    SamplerPad pad (&player());
    pad.setSize (80, 80);
    int browses = 0;
    pad.onBrowse = [&] { ++browses; };
    pad.mouseDown (mouseOn (pad, 10.0f, 10.0f));
    EXPECT_EQ (browses, 1);
    EXPECT_EQ (launch().getValue(), 0.0f);
    pad.mouseUp (mouseOn (pad, 10.0f, 10.0f));

    // Armed to record, the press launches (a recording).
    player().armToRec.store (true);
    pad.mouseDown (mouseOn (pad, 10.0f, 10.0f));
    EXPECT_EQ (browses, 1);
    EXPECT_EQ (launch().getValue(), 1.0f);
    pad.mouseUp (mouseOn (pad, 10.0f, 10.0f));
}

TEST_F (SamplerPadTest, LaunchIsHeldAndReleasedEvenOutsideAndThePlayerSounds)
{
    player().clip.replaceAudio (sineClip (44100));
    player().updateModeSettings();
    SamplerPad pad (&player());
    pad.setSize (80, 80);
    // Silence before the press shows that the peak measured below comes from the launch.
    EXPECT_LT (processBlock (*f.processor), 1.0e-6f);
    pad.mouseDown (mouseOn (pad, 10.0f, 10.0f));
    EXPECT_EQ (launch().getValue(), 1.0f);
    float peak = 0.0f;
    for (int i = 0; i < 4; ++i)
        peak = std::max (peak, processBlock (*f.processor));
    EXPECT_TRUE (player().isPlaying());
    EXPECT_GT (peak, 0.01f);
    // The release lies far outside the 80 by 80 pad, yet must still drop the parameter to 0, or
    // the launch would stay held.
    pad.mouseUp (mouseOn (pad, 300.0f, -50.0f));
    EXPECT_EQ (launch().getValue(), 0.0f);
}

TEST_F (SamplerPadTest, TwoFilesAreRefusedAndUnknownTextOnlyClearsTheHighlight)
{
    SamplerPad pad (&player());
    // Asking about interest also sets the highlight: a refused pair leaves dragOver false, a
    // single file turns it on until the drag exits.
    EXPECT_FALSE (pad.isInterestedInFileDrag ({ "/a.wav", "/b.wav" }));
    EXPECT_FALSE (pad.dragOver);
    EXPECT_TRUE (pad.isInterestedInFileDrag ({ "/a.wav" }));
    EXPECT_TRUE (pad.dragOver);
    pad.fileDragExit ({});
    juce::DragAndDropTarget::SourceDetails details (juce::var ("no.such.plugin-identifier"), nullptr, {});
    pad.itemDragEnter (details);
    EXPECT_TRUE (pad.dragOver);
    const int slots = player().getPlayerChain().getNumSlots();
    pad.itemDropped (details);
    EXPECT_FALSE (pad.dragOver);
    // Text that matches no plugin must add no slot to the chain and load no clip.
    EXPECT_EQ (player().getPlayerChain().getNumSlots(), slots);
    EXPECT_EQ (player().clip.getNumSamples(), 0);
}

TEST_F (SamplerPadTest, MenuOffersLoadAndLearnAndHandsLearnResultsToLaunch)
{
    SamplerPad pad (&player());
    auto menu = pad.buildMenu();
    juce::StringArray names;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        names.add (it.getItem().text);
    EXPECT_TRUE (names.contains ("Load"));
    EXPECT_TRUE (names.contains ("Learn"));
    pad.handleMenuResult (MidiLearner::addMidiTriggerId);
    EXPECT_TRUE (launch().isLearning());
    // JUCE reports 0 when a popup menu is dismissed without a choice.
    pad.handleMenuResult (0);
}

TEST_F (SamplerPadTest, PictureIsMirroredUnderTheLevelsInTheLowerHalf)
{
    f.startPlaying (0, 200000);
    SamplerPad pad (&player());
    pad.setSize (80, 80);
    // Called directly, so the path exists without a paint.
    pad.rebuildPadPath();
    const auto bounds = pad.getPadPath().getBounds();
    EXPECT_NEAR (bounds.getY(), 40.0f, 0.5f);
    EXPECT_NEAR (bounds.getBottom(), 40.0f + 20.0f + 10.0f, 0.5f);
}
} // namespace
