#include "editor/WaveNavigator.h"

#include "DeckViewTestSupport.h"
#include "base/SharedFolders.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace parvane::test;

namespace
{
// (anchor length, dy, x, w) -> (start, length).
class NavigatorDrag : public testing::TestWithParam<std::tuple<double, double, double, double, double, double>>
{
};

TEST_P (NavigatorDrag, ZoomsAndCentresOnTheMouse)
{
    const auto [anchor, dy, x, w, start, length] = GetParam();
    const auto r = WaveNavigator::dragRange (anchor, dy, x, w);
    EXPECT_NEAR (r.getStart(), start, 1e-9);
    EXPECT_NEAR (r.getLength(), length, 1e-9);
}

INSTANTIATE_TEST_SUITE_P (
    Table, NavigatorDrag,
    testing::Values (
        // 150 px up from 5 % widens to the whole clip.
        std::tuple (0.05, -150.0, 100.0, 400.0, 0.0, 1.0), std::tuple (0.05, -400.0, 10.0, 400.0, 0.0, 1.0),
        // Far right: the box stays inside.
        std::tuple (0.5, 0.0, 400.0, 400.0, 0.5, 0.5), std::tuple (0.2, 0.0, 1000.0, 400.0, 0.8, 0.2),
        // 150 px down narrows by a whole clip, but never below 5 %; centred on the mouse.
        std::tuple (1.0, 150.0, 200.0, 400.0, 0.475, 0.05), std::tuple (0.5, 30.0, 200.0, 400.0, 0.35, 0.3),
        // Far left: start 0.
        std::tuple (0.3, 0.0, -50.0, 400.0, 0.0, 0.3)));

TEST (WaveNavigator, DragMovesTheRangeAndTellsItsListeners)
{
    DeckFixture f;
    WaveNavigator nav (&f.player (0));
    nav.setSize (400, 30);
    struct Listener : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } listener;
    nav.addChangeListener (&listener);
    nav.visibleLength = 0.05;
    nav.mouseDown (mouseOn (nav, 100.0f, 20.0f));
    nav.mouseDrag (mouseOn (nav, 390.0f, -130.0f, juce::ModifierKeys::leftButtonModifier, { 100.0f, 20.0f }));
    EXPECT_DOUBLE_EQ (nav.visibleLength, 1.0);
    EXPECT_DOUBLE_EQ (nav.visibleStart, 0.0);
    EXPECT_TRUE (runUntil ([&] { return listener.count > 0; }));
    nav.removeChangeListener (&listener);
}

TEST (WaveNavigator, EmptyMissingOrSamePathLeavesTheThumbnail)
{
    DeckFixture f;
    const auto file = juce::File::createTempFile (".wav");
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        const auto audio = sineClip (44100);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    WaveNavigator nav (&f.player (0));
    nav.setSource (file.getFullPathName());
    ASSERT_EQ (nav.getThumbnailFile(), file.getFullPathName());
    const auto hash = nav.getThumbnail().getHashCode();
    for (const juce::String& path :
         { juce::String(), file.getSiblingFile ("missing.wav").getFullPathName(), file.getFullPathName() })
    {
        nav.setSource (path);
        EXPECT_EQ (nav.getThumbnailFile(), file.getFullPathName()) << path;
        EXPECT_EQ (nav.getThumbnail().getHashCode(), hash) << path;
    }
    file.deleteFile();
}

namespace
{
// A sine WAV file of the given length, deleted with the object.
struct SineFile
{
    explicit SineFile (int length)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
        if (writer != nullptr)
        {
            const auto audio = sineClip (length);
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }
    }
    ~SineFile() { file.deleteFile(); }
    juce::String path() const { return file.getFullPathName(); }
    juce::File file = juce::File::createTempFile (".wav");
};
} // namespace

// The decks are empty when the editor opens: the navigator built then takes the clip loaded later,
// and a second clip replaces the first one's thumbnail.
TEST (WaveNavigator, FollowsEachClipLoadedAfterItWasBuilt)
{
    DeckFixture f;
    WaveNavigator nav (&f.player (0));
    nav.setSize (400, 40);
    EXPECT_TRUE (nav.getThumbnailFile().isEmpty());

    const SineFile first (44100), second (3 * 44100);
    for (const auto* file : { &first, &second })
    {
        ASSERT_TRUE (f.player (0).clip.loadFileAsync (file->path()));
        ASSERT_TRUE (runUntil ([&] { return nav.getThumbnailFile() == file->path(); })) << file->path();
        const double seconds = file == &first ? 1.0 : 3.0;
        ASSERT_TRUE (runUntil ([&] { return nav.getThumbnail().isFullyLoaded(); }));
        EXPECT_NEAR (nav.getThumbnail().getTotalLength(), seconds, 0.01);
    }
}

// A drop on the strip takes the player's own load path: a folder leaves the deck (here an unsaved
// recording) as it is, and a clip takes the deck over with fresh cues, leaving the store asset of
// the clip before it.
TEST (WaveNavigator, ADropLoadsThroughThePlayerAndAFolderKeepsTheDeck)
{
    DeckFixture f;
    auto& player = f.player (0);
    player.clip.replaceAudio (sineClip (44100));
    WaveNavigator nav (&player);
    nav.setSize (400, 40);

    const auto folder = juce::File::createTempFile ("");
    ASSERT_TRUE (folder.createDirectory());
    nav.filesDropped ({ folder.getFullPathName() }, 10, 10);
    runUntil ([] { return false; }, 50);
    EXPECT_EQ (player.clip.getNumSamples(), 44100);
    folder.deleteRecursively();

    player.setCuePoint (2, 0.9f);
    {
        // The deck's clip came from the store.
        const juce::ScopedLock tl (player.treeLock);
        player.metaTree.setProperty ("filename", "stored", nullptr);
        player.metaTree.getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 4242, nullptr);
    }
    const SineFile dropped (2 * 44100);
    nav.filesDropped ({ dropped.path() }, 10, 10);
    ASSERT_TRUE (runUntil (
        [&]
        {
            return player.clip.getFile() == dropped.file && !player.clip.isLoaderBusy() &&
                   player.getPresetMeta()["path"].toString() == dropped.path();
        }));
    EXPECT_FLOAT_EQ (player.getCuePoint (2), 0.5f);
    EXPECT_EQ (player.getAssetId(), -1);
}

// How many rows of column x the drawn wave covers: those whose colour is not the background's.
int waveRowsAt (const juce::Image& image, int x)
{
    const auto background = image.getPixelAt (x, 1);
    int rows = 0;
    for (int y = 2; y < image.getHeight() - 2; ++y)
        if (image.getPixelAt (x, y) != background)
            ++rows;
    return rows;
}

// A loud layer stacked onto the first quarter of a clip loaded from a file: the strip shows the
// layer (drawn from the clip's own overview, the file no longer holding the clip's audio), and keeps
// that picture once a save has written the stacked audio to a file of its own, without reading it.
TEST (WaveNavigator, ShowsALayerStackedOntoALoadedFileAndKeepsItOnceSaved)
{
    DeckFixture f;
    auto& player = f.player (0);
    const SineFile loaded (2 * 44100);
    WaveNavigator nav (&player);
    nav.setSize (400, 100);
    // The box over the far right, away from the columns compared.
    nav.visibleStart = 0.98;
    nav.visibleLength = 0.02;
    const auto paint = [&nav]
    {
        juce::Image image (juce::Image::ARGB, nav.getWidth(), nav.getHeight(), true);
        juce::Graphics g (image);
        nav.paintEntireComponent (g, false);
        return image;
    };
    player.loadMediaFile (loaded.file);
    ASSERT_TRUE (
        runUntil ([&] { return nav.getThumbnailFile() == loaded.path() && nav.getThumbnail().isFullyLoaded(); }));
    const auto before = paint();
    ASSERT_TRUE (nav.drewThumbnailLastTime());
    EXPECT_NEAR (waveRowsAt (before, 40), waveRowsAt (before, 300), 4);

    player.param (SamplePlayer::stackDecayIndex)->setPlainValue (1.0f);
    player.setStacking (true, false);
    juce::AudioBuffer<float> block (4, 512);
    juce::MidiBuffer midi;
    for (int b = 0, phase = 0; b < 43; ++b, phase += 512)
    {
        block.clear();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                block.setSample (c, i, 0.9f * std::sin (0.14f * (float) (phase + i)));
        f.processor->processBlock (block, midi);
    }
    player.setStacking (false, false);
    for (int b = 0; b < 4; ++b)
        processBlock (*f.processor);

    juce::Image stacked;
    ASSERT_TRUE (runUntil (
        [&]
        {
            stacked = paint();
            return nav.drewTakeLastTime();
        }));
    EXPECT_GT (waveRowsAt (stacked, 40), waveRowsAt (stacked, 300) + 10);

    ASSERT_TRUE (player.startWritingMedia());
    ASSERT_TRUE (
        runUntil ([&] { return !player.clip.isLoaderBusy() && player.clip.getFile().isAChildOf (userMediaFolder()); }));
    // The view's timer has looked at the clip since.
    runUntil ([] { return false; }, 3 * WaveNavigator::timerIntervalMs);
    const auto saved = paint();
    EXPECT_TRUE (nav.drewTakeLastTime());
    EXPECT_TRUE (nav.getThumbnailFile().isEmpty());
    EXPECT_GT (waveRowsAt (saved, 40), waveRowsAt (saved, 300) + 10);
    player.clip.getFile().deleteFile();
}

TEST (WaveNavigator, DrawsTheBoxButNoThumbnailWithoutALoadedClip)
{
    DeckFixture f;
    WaveNavigator nav (&f.player (0));
    nav.setSize (200, 40);
    nav.visibleStart = 0.25;
    nav.visibleLength = 0.5;
    juce::Image image (juce::Image::ARGB, 200, 40, true);
    juce::Graphics g (image);
    nav.paintEntireComponent (g, false);
    EXPECT_FALSE (nav.drewThumbnailLastTime());
    // The box covers the middle half: its fill differs from the background outside it.
    EXPECT_NE (image.getPixelAt (100, 20), image.getPixelAt (20, 20));
}
} // namespace
