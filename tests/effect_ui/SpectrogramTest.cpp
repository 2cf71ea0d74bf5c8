#include "effect_ui/Spectrogram.h"

#include "base/SharedFolders.h"
#include "effects/AudioVisualAP.h"
#include "effects/FFT_History.h"
#include "PanelTestSupport.h"
#include "support/BarTransport.h"
#include "support/MessageLoop.h"
#include "support/ScopedSharedRate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

TEST (Spectrogram, TheGridHasLinesFrom30To20000AndThreeLabels)
{
    const auto f = Spectrogram::gridFrequencies();
    EXPECT_EQ (f.getFirst(), 30);
    EXPECT_EQ (f.getLast(), 20000);
    for (int hz : { 90, 100, 200, 900, 1000, 2000, 9000, 10000, 12000, 18000 })
        EXPECT_TRUE (f.contains (hz)) << hz;
    for (int hz : { 20, 110, 1100, 11000, 19000 })
        EXPECT_FALSE (f.contains (hz)) << hz;
    EXPECT_EQ (f.size(), 8 + 9 + 9 + 5);

    // 800 Hz is the middle of the display range; higher frequencies sit higher.
    EXPECT_EQ (Spectrogram::gridY (800, 200), 100);
    EXPECT_LT (Spectrogram::gridY (10000, 200), Spectrogram::gridY (1000, 200));
}

TEST (Spectrogram, ModesReadTheirOwnFieldsAndMfccChangeIsAChange)
{
    SpectralFrame previous (256), frame (256);
    for (size_t i = 0; i < frame.mel.size(); ++i)
        frame.mel[i] = 1.0f + (float) i;
    for (size_t i = 0; i < frame.mfcc.size(); ++i)
    {
        frame.mfcc[i] = 8.0f;
        previous.mfcc[i] = 2.0f;
    }
    for (auto& bin : frame.bins)
        bin.magnitude = 0.5f;

    EXPECT_FLOAT_EQ (Spectrogram::valueAt (Spectrogram::fftMagnitude, frame, &previous, 0.5f, 44100.0), 0.5f);
    EXPECT_FLOAT_EQ (Spectrogram::valueAt (Spectrogram::melMagnitude, frame, &previous, 0.5f, 44100.0), 65.0f);
    EXPECT_FLOAT_EQ (Spectrogram::valueAt (Spectrogram::mfcc, frame, &previous, 0.5f, 44100.0), 2.0f);
    EXPECT_FLOAT_EQ (Spectrogram::valueAt (Spectrogram::mfccChange, frame, &previous, 0.5f, 44100.0),
                     (8.0f - 2.0f) * 0.25f);
    // Out of the arrays (the top row, at a rate whose 20 kHz lies past the bins) every mode reads 0.
    for (int mode = 1; mode <= 7; ++mode)
        EXPECT_FLOAT_EQ (Spectrogram::valueAt (mode, frame, &previous, 1.0f, 8000.0), 0.0f) << mode;
}

TEST (Spectrogram, ThePictureHasOneColumnPerFrameAndTheModesCanBeChosen)
{
    const parvane::test::ScopedSharedRate shared (44100.0, 512);
    FFTProcessor analyser;
    FFT_History history (analyser);
    Spectrogram view (&history);
    view.setSize (640, 900);
    EXPECT_EQ (view.getPicture().getWidth(), FFT_History::framesPerBar);
    EXPECT_EQ (view.getPicture().getHeight(), 720);
    EXPECT_TRUE (view.mode.isVisible());
    EXPECT_EQ (view.mode.getPosition(), juce::Point<int> (4, 4));
    EXPECT_EQ (view.mode.getHeight(), 20);
    EXPECT_EQ (parvane::test::firstClippedItem (view.mode), "");
    EXPECT_EQ (view.mode.getNumItems(), 7);
    EXPECT_EQ (view.mode.getItemText (6), "MFCC Change");
}

namespace
{
float brightnessAt (const juce::Image& picture, int x, float hz)
{
    // The brightest of three rows around the frequency's row, as the picture may put it one off.
    const float p = convertSpectrumNormalized_Mel (20.0f, 20000.0f, hz);
    const int row = (int) std::lround ((1.0 - p) * picture.getHeight());
    float best = 0.0f;
    for (int i = juce::jmax (0, row - 1); i <= juce::jmin (picture.getHeight() - 1, row + 1); ++i)
        best = juce::jmax (best, picture.getPixelAt (x, i).getBrightness());
    return best;
}
} // namespace

// Most of two bars of a 1 kHz sine recorded by an analyser on the running transport, then analysed
// by the history's thread and painted: every column is bright on the 1 kHz line of the grid and
// dark well away from it.
TEST (Spectrogram, AToneLightsItsOwnRowOfThePicture)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    constexpr double rate = 44100.0;
    constexpr int frames = FFT_History::framesPerBar;
    const parvane::test::ScopedSharedRate sharedRate (rate, 512);
    auto shared = MySharedData::getInstance();
    shared->playHead.setBpm (120.0f);
    FFTProcessor analyser;
    analyser.setPlayHead (&shared->playHead);
    analyser.prepareToPlay (rate, 512);
    analyser.setFFTSize (4096);
    analyser.setBarRecording (true);
    FFT_History history (analyser);

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (2, 512);
    const double tau = juce::MathConstants<double>::twoPi;
    for (int start = 0; start < 88200 * 19 / 10; start += 512)
    {
        for (int i = 0; i < 512; ++i)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, i, 0.5f * (float) std::sin (tau * 1000.0 * (start + i) / rate));
        analyser.processInternal (block, midi);
        analyser.drainBarRecording();
        shared->playHead.advance (512, (float) rate);
    }
    // The recording stands still while the history analyses every frame whose window lies wholly
    // behind the write head, nine tenths into the bar.
    history.start();
    ASSERT_TRUE (parvane::test::runUntil ([&] { return history.getCurrentFrame() >= 100; }))
        << history.getCurrentFrame();
    history.stop();

    Spectrogram view (&history);
    view.setSize (400, 300);
    juce::Image screen (juce::Image::ARGB, 400, 300, true);
    {
        juce::Graphics g (screen);
        view.paintEntireComponent (g, false);
    }
    const auto& picture = view.getPicture();
    ASSERT_EQ (picture.getWidth(), frames);
    for (int k = 0; k < history.getCurrentFrame() - 1; ++k)
    {
        EXPECT_GT (brightnessAt (picture, k, 1000.0f), 0.9f) << "frame " << k;
        for (float away : { 200.0f, 4000.0f, 12000.0f })
            EXPECT_LT (brightnessAt (picture, k, away), 0.1f) << "frame " << k << " at " << away << " Hz";
    }
    analyser.setPlayHead (nullptr);
}

namespace
{
// Records a sine on the shared transport from its position up to sample to, then lets the history's
// thread analyse every frame whose window the recording has finished. It can go no further (the
// next window holds the write head), so what it has analysed does not hang on the thread's timing.
void recordAndAnalyse (FFTProcessor& analyser, FFT_History& history, parvane::test::BarTransport& transport, int to)
{
    parvane::test::playSine (analyser, transport, to);
    const int recorded = parvane::test::BarTransport::framesRecordedBefore (to, analyser.getFFTSize());
    history.start();
    ASSERT_TRUE (parvane::test::runUntil ([&] { return history.getCurrentFrame() == recorded; }))
        << history.getCurrentFrame() << " of " << recorded;
    history.stop();
}

juce::Image paintView (Spectrogram& view)
{
    juce::Image screen (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    juce::Graphics g (screen);
    view.paintEntireComponent (g, false);
    return screen;
}
} // namespace

// The view keeps its scaled picture: a paint with nothing new renews nothing, one after new frames
// renews only their strip, and what it shows then is what a view drawn afresh shows.
TEST (Spectrogram, APaintRenewsOnlyTheNewColumns)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const parvane::test::ScopedSharedRate sharedRate (44100.0, 512);
    parvane::test::BarTransport transport;
    FFTProcessor analyser;
    analyser.setPlayHead (&MySharedData::getInstance()->playHead);
    analyser.prepareToPlay (44100.0, 512);
    analyser.setFFTSize (4096);
    analyser.setBarRecording (true);
    FFT_History history (analyser);

    Spectrogram view (&history);
    view.setSize (400, 300);
    recordAndAnalyse (analyser, history, transport, 44032);
    paintView (view);
    EXPECT_EQ (view.getLastRenewedArea(), view.getLocalBounds());
    paintView (view);
    EXPECT_TRUE (view.getLastRenewedArea().isEmpty());

    const int first = history.getCurrentFrame();
    recordAndAnalyse (analyser, history, transport, 79360);
    const int last = history.getCurrentFrame() - 1;
    paintView (view);
    const auto renewed = view.getLastRenewedArea();
    const double step = 400.0 / FFT_History::framesPerBar;
    EXPECT_LE (renewed.getX(), (int) (first * step));
    EXPECT_GE (renewed.getRight(), (int) ((last + 1) * step));
    EXPECT_LT (renewed.getWidth(), (int) ((last - first + 6) * step));

    Spectrogram fresh (&history);
    fresh.setSize (400, 300);
    paintView (fresh);
    const auto& a = view.getComposite();
    const auto& b = fresh.getComposite();
    ASSERT_EQ (a.getBounds(), b.getBounds());
    // Outside the renewed strip the two agree exactly. Inside it they agree to the renderer's rounding:
    // JUCE's resampler steps along each span of the clip from the span's own start, so a strip drawn
    // alone samples the picture a few 256ths of a column away from where a whole-row draw does, which
    // at the step from a lit column to an empty one is up to 3 levels.
    int worstInside = 0, worstOutside = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const int d = juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                      std::abs (p.getBlue() - q.getBlue()));
            auto& worst = renewed.contains (x, y) ? worstInside : worstOutside;
            worst = juce::jmax (worst, d);
        }
    EXPECT_EQ (worstOutside, 0);
    EXPECT_LE (worstInside, 3);
    analyser.setPlayHead (nullptr);
}

namespace
{
// Three partials, the middle one swelling, so no bar of it repeats the one before.
float chordAt (juce::int64 t)
{
    const double s = (double) t / 44100.0, tau = juce::MathConstants<double>::twoPi;
    return (float) (0.2 * std::sin (tau * 220.0 * s) + (0.1 + 0.05 * s) * std::sin (tau * 554.37 * s) +
                    0.2 * std::sin (tau * 1318.5 * s));
}
} // namespace

// The visualiser as built and played without a message loop between (its analyser's size settles
// at preparation, and no change message reaches the history until the audio has run): with the
// audio thread running beside the history's thread, every block reaches the bar the history
// analyses, and the spectrogram shows the chord at its partials and nothing between them.
TEST (Spectrogram, WithAudioRunningEveryBlockReachesTheHistoryAndAChordLightsItsPartials)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    constexpr int blockSize = 256, bar = 88200;
    const parvane::test::ScopedSharedRate sharedRate (44100.0, blockSize);
    auto shared = MySharedData::getInstance();
    parvane::test::BarTransport transport;
    AudioVisualAP visual;
    visual.setPlayHead (&shared->playHead);
    visual.prepareToPlay (44100.0, blockSize);
    ASSERT_TRUE (visual.history.isThreadRunning());
    auto& analyser = visual.analyser;
    const int n = analyser.getFFTSize();

    // Three bars at the real pace: the queue leaves the history two seconds of slack, as a real audio
    // thread does; at a faster pace a loaded machine can starve the history past that slack.
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> block (2, blockSize);
            juce::MidiBuffer midi;
            for (juce::int64 start = 0; start < 3 * bar; start += blockSize)
            {
                for (int i = 0; i < blockSize; ++i)
                    for (int c = 0; c < 2; ++c)
                        block.setSample (c, i, chordAt (start + i));
                visual.processInternal (block, midi);
                transport.samples = start + blockSize;
                transport.sync();
                std::this_thread::sleep_for (std::chrono::microseconds (5800));
            }
        });
    audio.join();

    // The history trails the bar position by a window's length in frames.
    const int hop = bar / 128, trail = n / hop + 2;
    const int target = FFT_History::getTargetFrame (*shared->playHead.getPosition());
    ASSERT_TRUE (
        parvane::test::runUntil ([&] { return (target - visual.history.getCurrentFrame() + 128) % 128 <= trail; }))
        << visual.history.getCurrentFrame() << " of " << target;
    visual.history.stop();
    // Standing in for the stopped thread: whatever the last blocks left queued.
    analyser.drainBarRecording();

    // The last bar as recorded, sample for sample.
    EXPECT_EQ (analyser.droppedBarBlocks.load(), 0);
    ASSERT_EQ (analyser.barLength, bar);
    int wrong = 0;
    for (juce::int64 t = transport.samples - bar; t < transport.samples; ++t)
        wrong += std::abs (analyser.barBuffer.getSample (0, (int) (t % bar)) - chordAt (t)) > 1.0e-5f ? 1 : 0;
    EXPECT_EQ (wrong, 0);

    Spectrogram view (&visual.history);
    view.setSize (400, 300);
    paintView (view);
    const auto& picture = view.getPicture();
    for (int lag = trail + 1; lag < 120; ++lag)
    {
        const int k = (target - lag + 128) % 128;
        for (float partial : { 220.0f, 554.37f, 1318.5f })
            EXPECT_GT (brightnessAt (picture, k, partial), 0.5f) << "frame " << k << " at " << partial << " Hz";
        for (float between : { 380.0f, 900.0f, 4000.0f })
            EXPECT_LT (brightnessAt (picture, k, between), 0.1f) << "frame " << k << " at " << between << " Hz";
    }

    visual.setPlayHead (nullptr);
}
