#include "effects/FFT_History.h"

#include "base/SharedFolders.h"
#include "support/BarTransport.h"
#include "support/FixedPlayHead.h"
#include "support/MessageLoop.h"
#include "support/ScopedSharedRate.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

using parvane::test::FixedPlayHead;

juce::AudioPlayHead::PositionInfo positionAt (double ppq, int numerator, double bpm = 120.0)
{
    juce::AudioPlayHead::PositionInfo info;
    info.setPpqPosition (ppq);
    info.setBpm (bpm);
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature{ numerator, 4 });
    return info;
}
} // namespace

struct TargetCase
{
    double ppq;
    int numerator;
    double bpm;
    int frame;
};

class FFT_HistoryTarget : public testing::TestWithParam<TargetCase>
{
};

// The bar's fraction x 128, with the metre clamped to 2..20 beats and a tempo of 0 resting at 0.
TEST_P (FFT_HistoryTarget, FollowsTheBarFraction)
{
    const auto& c = GetParam();
    EXPECT_EQ (FFT_History::getTargetFrame (positionAt (c.ppq, c.numerator, c.bpm)), c.frame);
}

INSTANTIATE_TEST_SUITE_P (Cases, FFT_HistoryTarget,
                          testing::Values (TargetCase{ 2.5, 4, 120.0, 80 }, TargetCase{ 1.0, 1, 120.0, 64 },
                                           TargetCase{ 10.0, 32, 120.0, 64 }, TargetCase{ 2.5, 4, 0.0, 0 },
                                           TargetCase{ -1.0, 4, 120.0, 0 }, TargetCase{ 7.99, 4, 120.0, 127 }));

struct ReadyCase
{
    int start, n, ringLength, head, lag;
    bool isReady;
};

class FFT_HistoryReady : public testing::TestWithParam<ReadyCase>
{
};

// At 120 bpm, 4/4, 44.1 kHz a bar is 88200 samples and the hop 689: frame 10 starts at 6890 and,
// with N = 4096, is ready once the write head has left 6890..10985. Frame 127 (start 87510) wraps.
// A head just before a window has not reached it in this pass: the window still holds the bar
// before and the next block writes into it, so it is not ready unless the chase is a whole bar
// behind. A window as long as the bar counts one sample shorter, so it can ever be ready.
TEST_P (FFT_HistoryReady, OnlyOnceTheHeadHasLeftTheWindowInThisPass)
{
    const auto& c = GetParam();
    const int reach = FFT_History::reachFor (c.lag, 689, 512);
    EXPECT_EQ (FFT_History::isFrameReady (c.start, c.n, c.ringLength, c.head, reach), c.isReady);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, FFT_HistoryReady,
    testing::Values (ReadyCase{ 6890, 4096, 88200, 10985, 5, false }, ReadyCase{ 6890, 4096, 88200, 10986, 6, true },
                     ReadyCase{ 6890, 4096, 88200, 6890, 0, false },
                     // Ahead of the head: the previous pass.
                     ReadyCase{ 6890, 4096, 88200, 6889, 6, false }, ReadyCase{ 6890, 4096, 88200, 3000, 10, false },
                     // A recording ahead of the transport still counts.
                     ReadyCase{ 6890, 4096, 88200, 6890 + 4096 + 3000, 2, true },
                     ReadyCase{ 6890, 4096, 88200, 6890 + 8192, 2, true },
                     ReadyCase{ 6890, 4096, 88200, 6890 + 8193, 2, false },
                     // The chase a whole bar behind: its pass, not yet overwritten.
                     ReadyCase{ 6890, 4096, 88200, 6889, 127, true }, ReadyCase{ 87510, 4096, 88200, 3406, 5, true },
                     ReadyCase{ 87510, 4096, 88200, 3405, 5, false }, ReadyCase{ 87510, 4096, 88200, 87510, 0, false },
                     ReadyCase{ 0, 4096, 4000, 3999, 5, true }));

TEST (FFT_History, TheCepstrumOfAConstantMelIsZero)
{
    std::vector<float> mel (128, -2.5f), mfcc (64, 1.0f), scratch (512);
    juce::dsp::FFT engine (8);
    FFT_History::computeMFCC (mel, mfcc, engine, scratch);
    for (float v : mfcc)
        EXPECT_NEAR (v, 0.0f, 1.0e-3f);

    // A cosine over the mel points is one coefficient of the type-II transform.
    for (int d = 0; d < 128; ++d)
        mel[(size_t) d] = (float) std::cos (pi * 5.0 * (d + 0.5) / 128.0);
    FFT_History::computeMFCC (mel, mfcc, engine, scratch);
    for (int k = 1; k < 64; ++k)
        EXPECT_NEAR (mfcc[(size_t) k], k == 5 ? 128.0f : 0.0f, 0.05f) << k;
}

// A bar of a 1 kHz sine recorded by the analyser: the frame read from it peaks at the sine's bin,
// its mel points peak at 1 kHz, and a frame follows the size of its source.
TEST (FFT_History, AFrameHoldsTheSpectrumOfItsPartOfTheBar)
{
    constexpr double rate = 44100.0;
    const parvane::test::ScopedSharedRate shared (rate, 512);
    MySharedData::getInstance()->playHead.setBpm (120.0f);
    FFTProcessor source;
    FixedPlayHead head;
    source.setPlayHead (&head);
    source.prepareToPlay (rate, 512);
    source.setFFTSize (4096);
    source.setBarRecording (true);

    FFT_History history (source);
    ASSERT_EQ (history.getFrames().size(), FFT_History::framesPerBar);
    ASSERT_EQ (history.getFrames()[0]->spectrum.size(), 4096u);

    juce::MidiBuffer midi;
    for (int start = 0; start < 88200; start += 512)
    {
        juce::AudioBuffer<float> block (2, 512);
        for (int i = 0; i < 512; ++i)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, i, 0.5f * (float) std::sin (2.0 * pi * 1000.0 * (start + i) / rate));
        head.time = start;
        source.processInternal (block, midi);
        source.drainBarRecording();
    }
    history.analyseFrame (10, 88200);

    const auto& frame = *history.getFrames()[10];
    int peak = 0;
    for (int i = 1; i < 2048; ++i)
        if (frame.bins[(size_t) i].magnitude > frame.bins[(size_t) peak].magnitude)
            peak = i;
    EXPECT_EQ (peak, (int) std::lround (1000.0 * 4096 / rate));
    int loudest = 0;
    for (int k = 1; k < 128; ++k)
        if (frame.mel[(size_t) k] > frame.mel[(size_t) loudest])
            loudest = k;
    EXPECT_NEAR (loudest, convertSpectrumNormalized_Mel (20.0f, 20000.0f, 1000.0f) * 128.0f, 1.0f);
    EXPECT_EQ (frame.mfcc[0], 0.0f);

    source.setFFTSize (8192);
    history.reallocate();
    EXPECT_EQ (history.getFrames()[127]->spectrum.size(), 8192u);
    source.setPlayHead (nullptr);
}

// The history waits at the write head for the window it is in. When the recording then runs far on
// at once (a burst of blocks while the history's thread was held up) and the transport holds there,
// every frame the recording has finished gets analysed: none waits for the head to come round again.
TEST (FFT_History, CatchesUpWithARecordingThatRanOnWhileItWaited)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const parvane::test::ScopedSharedRate shared (44100.0, 512);
    parvane::test::BarTransport transport;
    using parvane::test::playSine;
    FFTProcessor source;
    source.setPlayHead (&MySharedData::getInstance()->playHead);
    source.prepareToPlay (44100.0, 512);
    source.setFFTSize (4096);
    source.setBarRecording (true);
    FFT_History history (source);

    playSine (source, transport, 44032);
    history.start();
    const int waiting = parvane::test::BarTransport::framesRecordedBefore (44032, 4096);
    ASSERT_TRUE (parvane::test::runUntil ([&] { return history.getCurrentFrame() == waiting; }))
        << history.getCurrentFrame();

    {
        // The history's thread takes this lock to look at the head, so it sees the whole burst at once.
        const juce::ScopedLock lock (source.analyserLock);
        playSine (source, transport, 64000);
    }
    const int recorded = parvane::test::BarTransport::framesRecordedBefore (64000, 4096);
    EXPECT_TRUE (parvane::test::runUntil ([&] { return history.getCurrentFrame() == recorded; }))
        << history.getCurrentFrame() << " of " << recorded;
    history.stop();
    source.setPlayHead (nullptr);
}
