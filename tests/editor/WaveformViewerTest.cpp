/*
 * Drives a waveform view over a deck's sample player and checks what it draws, when it rebuilds
 * its outline, and how user input reaches the player. Most tests put audio into the player's clip,
 * build the view on that player, then call its mouse, drop, button or timer handlers directly, so
 * each effect can be read straight afterwards. File loading is the exception and is waited for.
 * The view range and the cues are fractions of the clip, while the scrub target and the head
 * position are in samples, so several checks convert between them.
 */
#include "editor/WaveformViewer.h"

#include "DeckViewTestSupport.h"
#include "editor/WaveNavigator.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace parvane::test;

namespace
{
// Paints synchronously into an off-screen image, so a test can read the view's drew... flags right
// after the call without a window or a repaint message.
juce::Image paintOf (juce::Component& c)
{
    // A component without a size would ask for an empty image, which cannot be drawn into, so each
    // side is at least one pixel.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

class WaveformViewerTest : public testing::Test
{
protected:
    // Built anew for each test. Viewers are locals of the test bodies and hold a pointer to one of
    // its players, so they are destroyed before it.
    DeckFixture f;
};

TEST_F (WaveformViewerTest, TooFewSamplesInViewGiveNoOutlineButHeadAndTitle)
{
    f.startPlaying (0, 100000);
    auto& player = f.player (0);
    ASSERT_TRUE (player.isPlaying());
    WaveformViewer viewer (&player);
    viewer.setVisible (true);
    viewer.setSize (300, 80);
    // A window of 50 samples around the head.
    const double n = 100000.0;
    // The range is set in fractions of the clip: 50 of 100000 samples is a length of 0.0005, and
    // starting 25 samples before the head centres the window on it.
    viewer.visibleLength = (float) (50.0 / n);
    viewer.visibleStart = (float) ((player.getPosition() - 25.0) / n);
    viewer.rebuildWaveformPath();
    EXPECT_TRUE (viewer.getWaveformPath().isEmpty());
    paintOf (viewer);
    EXPECT_TRUE (viewer.drewPlayhead());
    EXPECT_TRUE (viewer.drewTitle());

    // The whole clip in view gives an outline, rebuilt once per change of its inputs.
    viewer.visibleStart = 0.0f;
    viewer.visibleLength = 1.0f;
    viewer.rebuildWaveformPath();
    EXPECT_FALSE (viewer.getWaveformPath().isEmpty());
    // The count is taken after the outline for this range exists, so neither another explicit
    // rebuild nor a paint with unchanged inputs may raise it.
    const int rebuilds = viewer.getNumRebuilds();
    viewer.rebuildWaveformPath();
    paintOf (viewer);
    EXPECT_EQ (viewer.getNumRebuilds(), rebuilds);
    // The size is one of the outline's inputs. setSize calls resized() before it returns, so the
    // single extra rebuild is visible at once.
    viewer.setSize (320, 80);
    EXPECT_EQ (viewer.getNumRebuilds(), rebuilds + 1);
}

// (w, h) -> draws anything, compact form.
class ViewerSizes : public WaveformViewerTest, public testing::WithParamInterface<std::tuple<int, int, bool, bool>>
{
};

TEST_P (ViewerSizes, DecideTheForm)
{
    const auto [w, h, drawn, compact] = GetParam();
    f.startPlaying (0, 50000);
    // Gives marker 0 a valid cue, so that finding it hidden in the compact form is due to the form
    // and not to an unset cue.
    f.player (0).setCuePoint (0, 0.5f);
    WaveformViewer viewer (&f.player (0));
    viewer.setSize (w, h);
    paintOf (viewer);
    EXPECT_EQ (viewer.drewAnything(), drawn);
    EXPECT_EQ (viewer.drewCompactForm(), compact);
    if (compact)
    {
        EXPECT_FALSE (viewer.getIndicator (0).isVisible());
    }
}

// The rows sit on both sides of each limit: a width of 69 draws nothing and 70 does; a height of 9
// draws nothing, 30 gives the compact form and 31 the full one.
INSTANTIATE_TEST_SUITE_P (Table, ViewerSizes,
                          testing::Values (std::tuple (69, 80, false, false), std::tuple (70, 80, true, false),
                                           std::tuple (200, 9, false, false), std::tuple (200, 30, true, true),
                                           std::tuple (200, 31, true, false)));

TEST_F (WaveformViewerTest, UnsetAndOutOfRangeCuesAreHidden)
{
    auto& player = f.player (0);
    player.clip.replaceAudio (sineClip (40000));
    // A cue of -1 means unset. Cue 2 is set, but at 0.9 it lies beyond the visible range of 0 to
    // 0.5, so the two markers are hidden for different reasons.
    player.setCuePoint (0, -1.0f);
    player.setCuePoint (1, 0.25f);
    player.setCuePoint (2, 0.9f);
    WaveformViewer viewer (&player);
    viewer.setSize (408, 80);
    viewer.visibleStart = 0.0f;
    viewer.visibleLength = 0.5f;
    // The range was changed after setSize had laid the markers out, so the layout is run again to
    // place them for the new range.
    viewer.resized();
    EXPECT_FALSE (viewer.getIndicator (0).isVisible());
    EXPECT_FALSE (viewer.getIndicator (2).isVisible());
    ASSERT_TRUE (viewer.getIndicator (1).isVisible());
    // (408 - 8) x (0.25 / 0.5) + 4 = 204, the marker 20 wide around it.
    EXPECT_EQ (viewer.getIndicator (1).getX(), 194);
}

TEST_F (WaveformViewerTest, MarkerDragIsClampedToTheVisibleRange)
{
    EXPECT_FLOAT_EQ (PositionIndicator::cueForDrag (-50, 100, 400, 0.2f, 0.5f), 0.2f);
    EXPECT_FLOAT_EQ (PositionIndicator::cueForDrag (900, 100, 400, 0.2f, 0.5f), 0.7f);
    // Inside the range the drag is linear: (300 - 100) / 400 is halfway, and half of the length
    // 0.5 added to the start 0.2 gives 0.45. The two calls before it would land outside 0.2 to 0.7
    // and stop at its ends.
    EXPECT_FLOAT_EQ (PositionIndicator::cueForDrag (300, 100, 400, 0.2f, 0.5f), 0.45f);

    auto& player = f.player (0);
    player.clip.replaceAudio (sineClip (40000));
    player.setCuePoint (3, 0.5f);
    WaveformViewer viewer (&player);
    viewer.setSize (400, 80);
    auto& marker = viewer.getIndicator (3);
    ASSERT_TRUE (marker.isVisible());
    // The drag goes far past the view's 400 pixels on either side. The whole clip is in view here,
    // so the cue stops at 1 and then at 0.
    marker.mouseDrag (mouseOn (marker, 1000.0f, 10.0f));
    EXPECT_FLOAT_EQ (player.getCuePoint (3), 1.0f);
    marker.mouseDrag (mouseOn (marker, -1000.0f, 10.0f));
    EXPECT_FLOAT_EQ (player.getCuePoint (3), 0.0f);
    // Delete clears the cue.
    marker.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey), &marker);
    EXPECT_FLOAT_EQ (player.getCuePoint (3), -1.0f);
}

TEST_F (WaveformViewerTest, DragWhilePlayingScrubsAndReleaseResetsFreq)
{
    f.startPlaying (0, 400000);
    auto& player = f.player (0);
    auto* freq = player.param (SamplePlayer::freqIndex);
    WaveformViewer viewer (&player);
    viewer.setSize (400, 80);
    // The timer works only for a viewer on screen.
    viewer.addToDesktop (0);
    viewer.setVisible (true);
    // Pressing only marks the waveform as held; the drag sets the target, and the timer tick turns
    // that target into a playing speed.
    viewer.mouseDown (mouseOn (viewer, 10.0f, 40.0f));
    EXPECT_TRUE (player.waveformHeld.load());
    viewer.mouseDrag (mouseOn (viewer, 12.0f, 40.0f, juce::ModifierKeys::leftButtonModifier, { 10.0f, 40.0f }));
    processBlock (*f.processor);
    ASSERT_TRUE (player.isPlaying());
    // The target is the mouse's place in the clip, in samples: 12 of 400 pixels over 400000
    // samples is 12000.
    EXPECT_NEAR (viewer.pendingScrub, 400000.0 * 12.0 / 400.0, 1.0);
    viewer.timerCallback();
    // The head is behind the target: scrubbing speeds it up (by the player's own law).
    const double expected = (viewer.pendingScrub - player.getPosition()) / (0.1 * player.getSampleRate());
    // The speed is the one that would close the gap in a tenth of a second, limited to 16 either
    // way. At 44100 Hz, for instance, a gap of 8820 samples gives a speed of 2.
    EXPECT_NEAR (freq->getCurrentValue(), juce::jlimit (-16.0, 16.0, expected), 0.05);
    viewer.mouseUp (mouseOn (viewer, 12.0f, 40.0f));
    EXPECT_FLOAT_EQ (freq->getCurrentValue(), 1.0f);
    // -1 stands for no scrub target. Release must clear it together with the held flag and the
    // speed.
    EXPECT_EQ (viewer.pendingScrub, -1.0);
    EXPECT_FALSE (player.waveformHeld.load());
    viewer.removeFromDesktop();
}

TEST_F (WaveformViewerTest, SampleAndDrumDropsOnlyClearTheHighlight)
{
    auto& player = f.player (0);
    player.clip.replaceAudio (sineClip (1000));
    WaveformViewer viewer (&player);
    viewer.setSize (300, 80);
    for (const char* description : { "Sample", "drum", "neither a file nor a link" })
    {
        juce::DragAndDropTarget::SourceDetails details (juce::var (description), nullptr, {});
        // The highlight is switched on first, so that the drop has something to clear.
        viewer.itemDragEnter (details);
        EXPECT_TRUE (viewer.dragOver);
        viewer.itemDropped (details);
        EXPECT_FALSE (viewer.dragOver);
        EXPECT_EQ (player.clip.getNumSamples(), 1000);
    }
}

TEST_F (WaveformViewerTest, DroppedAudioFileLoadsAndOtherFilesAreIgnored)
{
    const auto wavFile = juce::File::createTempFile (".wav");
    {
        // The inner block destroys the writer before the file is used, which completes the WAV
        // header and closes the stream the writer owns.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (wavFile), 44100.0, 2, 16, {}, 0));
        const auto audio = sineClip (22050);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    const auto textFile = juce::File::createTempFile (".txt");
    textFile.replaceWithText ("not audio");
    auto& player = f.player (0);
    WaveformViewer viewer (&player);
    viewer.setSize (300, 80);
    viewer.setVisible (true);
    viewer.filesDropped ({ textFile.getFullPathName() }, 0, 0);
    EXPECT_EQ (player.clip.getFile(), juce::File());
    viewer.filesDropped ({ wavFile.getFullPathName() }, 0, 0);
    // Loading runs on after the drop returns. An idle loader alone could also mean that nothing
    // has started, so the wait asks for samples too.
    EXPECT_TRUE (runUntil ([&] { return !player.clip.isLoading() && player.clip.getNumSamples() > 0; }));
    EXPECT_EQ (player.clip.getFile(), wavFile);
    // The loader brought the overview with the audio; the view draws the file's waveform from it.
    EXPECT_TRUE (player.clip.hasOverview());
    EXPECT_TRUE (runUntil ([&] { return !viewer.getWaveformPath().isEmpty(); }));
    // The checks above are EXPECTs, so a failed one still reaches these deletions.
    wavFile.deleteFile();
    textFile.deleteFile();
}

TEST_F (WaveformViewerTest, LoadButtonClearsALoadedClipAndBrowsesForAnEmptyOne)
{
    auto& player = f.player (0);
    WaveformViewer viewer (&player);
    int browses = 0;
    viewer.onBrowse = [&] { ++browses; };
    // With an empty clip the button calls onBrowse. With a loaded one it empties the clip instead,
    // and the browse count stays at 1.
    viewer.buttonClicked (&viewer.getLoadButton());
    EXPECT_EQ (browses, 1);
    player.clip.replaceAudio (sineClip (1000));
    viewer.buttonClicked (&viewer.getLoadButton());
    EXPECT_EQ (browses, 1);
    EXPECT_EQ (player.clip.getNumSamples(), 0);
}

TEST_F (WaveformViewerTest, OnlyContentServiceLinksAreFetched)
{
    EXPECT_FALSE (WaveformViewer::isStoreLink ("https://elsewhere.example/clip.wav"));
    EXPECT_FALSE (WaveformViewer::isStoreLink ("file:///etc/passwd"));
    auto& player = f.player (0);
    WaveformViewer viewer (&player);
    juce::DragAndDropTarget::SourceDetails details (juce::var ("https://elsewhere.example/clip.wav"), nullptr, {});
    // The link arrives as the drag's description, and dropping it must not start a download in the
    // player.
    viewer.itemDropped (details);
    EXPECT_FALSE (player.isDownloading());
}

TEST_F (WaveformViewerTest, HeadMovesDoNotRebuildTheOutline)
{
    f.startPlaying (0, 400000);
    WaveformViewer viewer (&f.player (0));
    viewer.setSize (400, 80);
    viewer.addToDesktop (0);
    viewer.setVisible (true);
    viewer.timerCallback();
    processBlock (*f.processor);
    viewer.timerCallback();
    // Only the head's strip was asked for: the outline image is not rebuilt by head moves.
    const int rebuilds = viewer.getNumRebuilds();
    // Each round processes a block and then ticks the timer, so the view follows a moving head
    // while size, range and clip stay the same.
    for (int i = 0; i < 5; ++i)
    {
        processBlock (*f.processor);
        viewer.timerCallback();
    }
    EXPECT_EQ (viewer.getNumRebuilds(), rebuilds);
    viewer.removeFromDesktop();
}
} // namespace
