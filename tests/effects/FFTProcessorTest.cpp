#include "effects/FFTProcessor.h"

#include "base/SharedFolders.h"
#include "support/FixedPlayHead.h"
#include "support/ScopedSharedRate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

struct ChangeCounter : public juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

using parvane::test::FixedPlayHead;

juce::AudioBuffer<float> constantBlock (int channels, int n, float left, float right)
{
    juce::AudioBuffer<float> b (channels, n);
    juce::FloatVectorOperations::fill (b.getWritePointer (0), left, n);
    if (channels > 1)
        juce::FloatVectorOperations::fill (b.getWritePointer (1), right, n);
    return b;
}

void feedSine (FFTProcessor& p, double frequencyHz, double rate, int total, float amplitude = 0.5f)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += 512)
    {
        juce::AudioBuffer<float> block (2, 512);
        for (int i = 0; i < 512; ++i)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, i, amplitude * (float) std::sin (2.0 * pi * frequencyHz * (start + i) / rate));
        p.processInternal (block, midi);
    }
}
} // namespace

struct SizeCase
{
    int request, expected;
};

class FFTProcessorSize : public testing::TestWithParam<SizeCase>
{
};

TEST_P (FFTProcessorSize, RoundsUpToAPowerOfTwoAndAnnouncesOnlyChanges)
{
    FFTProcessor p;
    p.dispatchPendingMessages(); // the constructor's own size change
    ChangeCounter counter;
    p.addChangeListener (&counter);
    p.setFFTSize (GetParam().request);
    p.dispatchPendingMessages();
    EXPECT_EQ (p.getFFTSize(), GetParam().expected);
    EXPECT_EQ (counter.count, GetParam().expected == 2048 ? 0 : 1);
    EXPECT_EQ (p.getWindow().size(), (size_t) GetParam().expected);
    p.removeChangeListener (&counter);
}

INSTANTIATE_TEST_SUITE_P (Cases, FFTProcessorSize,
                          testing::Values (SizeCase{ 4000, 4096 }, SizeCase{ 2048, 2048 }, SizeCase{ 1, 1 },
                                           SizeCase{ 0, 1 }, SizeCase{ 8193, 16384 }));

// (rate, N after preparation): 100 ms of audio rounded up.
class FFTProcessorPrepared : public testing::TestWithParam<std::pair<double, int>>
{
};

TEST_P (FFTProcessorPrepared, HoldsATenthOfASecond)
{
    FFTProcessor p;
    p.prepareToPlay (GetParam().first, 512);
    EXPECT_EQ (p.getFFTSize(), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P (Rates, FFTProcessorPrepared,
                          testing::Values (std::pair{ 44100.0, 8192 }, std::pair{ 48000.0, 8192 },
                                           std::pair{ 88200.0, 16384 }, std::pair{ 96000.0, 16384 }));

TEST (FFTProcessor, LengthInMillisecondsAtTheProcessorsRate)
{
    FFTProcessor p;
    p.prepareToPlay (44100.0, 512);
    p.setFFTLengthMs (6.0f);
    EXPECT_EQ (p.getFFTSize(), 512);
    p.setFFTLengthMs (50.0f);
    EXPECT_EQ (p.getFFTSize(), 4096);
}

// (channels, block length, pushed): a ramp i on the left, 0 on the right.
struct FeedCase
{
    int channels, length, pushed;
};

class FFTProcessorFeed : public testing::TestWithParam<FeedCase>
{
};

// At most N - 1 samples (the newest) of a block, as the mean of the two channels (a single channel
// as it is).
TEST_P (FFTProcessorFeed, PushesTheNewestMonoMixOfABlock)
{
    const auto& c = GetParam();
    FFTProcessor p;
    p.prepareToPlay (44100.0, c.length);
    p.setFFTSize (4096);
    juce::AudioBuffer<float> block (c.channels, c.length);
    block.clear();
    for (int i = 0; i < c.length; ++i)
        block.setSample (0, i, (float) i);
    const auto input = block;
    juce::MidiBuffer midi;
    p.processInternal (block, midi);
    ASSERT_EQ (p.getNumReady(), c.pushed);

    std::vector<float> pushed ((size_t) c.pushed);
    p.getInputQueue()->read (pushed.data(), c.pushed);
    const float scale = c.channels > 1 ? 0.5f : 1.0f;
    EXPECT_EQ (pushed.front(), scale * (float) (c.length - c.pushed));
    EXPECT_EQ (pushed.back(), scale * (float) (c.length - 1));
    for (int ch = 0; ch < c.channels; ++ch)
        EXPECT_EQ (
            std::memcmp (block.getReadPointer (ch), input.getReadPointer (ch), sizeof (float) * (size_t) c.length), 0);
}

INSTANTIATE_TEST_SUITE_P (Cases, FFTProcessorFeed,
                          testing::Values (FeedCase{ 2, 8192, 4095 }, FeedCase{ 2, 512, 512 },
                                           FeedCase{ 1, 512, 512 }));

TEST (FFTProcessor, QueueWindowReturnsTheNewestSamplesInOrder)
{
    FFTProcessor::QueueWindow w;
    w.queue->setSize (64);
    std::vector<float> values (10);
    for (int i = 0; i < 10; ++i)
        values[(size_t) i] = (float) i;
    w.queue->push (values.data(), 10);

    // More waiting than the ring holds: the oldest are dropped and the queue is emptied.
    float out[8] = {};
    w.readLatest (out, 4);
    EXPECT_EQ (w.queue->getNumReady(), 0);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (out[k], (float) (6 + k));

    // A ring longer than n (it never shrinks) still gives exactly the newest n.
    w.readLatest (out, 8);
    w.queue->push (values.data(), 3);
    w.readLatest (out, 2);
    EXPECT_EQ (out[0], 1.0f);
    EXPECT_EQ (out[1], 2.0f);
}

TEST (FFTProcessor, ReadsOutOnlyWhenMoreThanAnEighthOfNWaits)
{
    const parvane::test::ScopedSharedRate shared (44100.0, 512);
    FFTProcessor p;
    p.prepareToPlay (44100.0, 512);
    p.setFFTSize (4096);
    juce::MidiBuffer midi;
    auto block = constantBlock (2, 512, 0.5f, 0.5f);
    p.processInternal (block, midi);
    ASSERT_EQ (p.getNumReady(), 4096 / 8);
    p.getSpectrum (64, false);
    EXPECT_EQ (p.getNumReady(), 512); // exactly N / 8: no read-out

    auto one = constantBlock (2, 1, 0.5f, 0.5f);
    p.processInternal (one, midi);
    p.getSpectrum (64, false);
    EXPECT_EQ (p.getNumReady(), 0);
}

// With 256 bins over 22.05 kHz the lowest display bands hold no bin: -1 from the spectrum, 0 from
// the difference. Without any rate no band has a bin.
TEST (FFTProcessor, BandsWithoutBinsReadMinusOne)
{
    const parvane::test::ScopedSharedRate shared (44100.0, 512);
    FFTProcessor p;
    p.prepareToPlay (44100.0, 512);
    p.setFFTSize (512);
    feedSine (p, 1000.0, 44100.0, 1024);
    const float* points = p.getSpectrum (256, true);
    EXPECT_EQ (points[1], -1.0f);
    EXPECT_NE (points[255], -1.0f);

    p.pushInputAndOutput (constantBlock (1, 512, 0.1f, 0.0f), constantBlock (1, 512, 0.2f, 0.0f));
    const float* difference = p.getSpectrumDifference (256);
    EXPECT_EQ (difference[1], 0.0f);

    FFTProcessor::Spectrum bins (512, { 1.0f, 0.0f });
    std::vector<float> out (16);
    FFTProcessor::mapBinsToPoints (bins, out.data(), 16, 0.0f, nullptr, false);
    for (float v : out)
        EXPECT_EQ (v, -1.0f);
}

struct SineCase
{
    int fftSize;
    int bin;
};

class FFTProcessorSine : public testing::TestWithParam<SineCase>
{
};

// A Hann-windowed sine of amplitude A centred on bin k peaks there at A x N / 4; the display point
// whose centre lies nearest its frequency is the loudest.
TEST_P (FFTProcessorSine, PeaksAtItsBinWithItsLevel)
{
    const auto& c = GetParam();
    constexpr double rate = 48000.0;
    const parvane::test::ScopedSharedRate shared (rate, 512);
    FFTProcessor p;
    p.prepareToPlay (rate, 512);
    p.setFFTSize (c.fftSize);
    const double f = c.bin * rate / c.fftSize;
    constexpr float amplitude = 0.5f;

    std::vector<float> sine ((size_t) c.fftSize);
    for (int i = 0; i < c.fftSize; ++i)
        sine[(size_t) i] = amplitude * (float) std::sin (2.0 * pi * f * i / rate);
    FFTProcessor::Spectrum spectrum ((size_t) c.fftSize);
    p.performForwardFFT (sine.data(), spectrum, true);
    int peak = 0;
    for (int k = 1; k <= c.fftSize / 2; ++k)
        if (std::abs (spectrum[(size_t) k]) > std::abs (spectrum[(size_t) peak]))
            peak = k;
    EXPECT_EQ (peak, c.bin);
    EXPECT_NEAR (20.0 * std::log10 (std::abs (spectrum[(size_t) peak]) / (amplitude * c.fftSize / 4.0)), 0.0, 0.5);

    feedSine (p, f, rate, 2 * c.fftSize);
    constexpr int points = 400;
    const float* display = p.getSpectrum (points, false);
    int loudest = 0;
    for (int i = 1; i < points; ++i)
        if (display[i] > display[loudest])
            loudest = i;
    // The sine lies in the band of the loudest point (neighbouring points whose bands hold only
    // the same bin tie with it).
    const auto edge = [] (int k) { return convertSpectrumFullRange_Mel (20.0f, 20000.0f, (float) k / points); };
    EXPECT_LE (edge (loudest - 1), f);
    EXPECT_GE (edge (loudest + 1), f);
}

INSTANTIATE_TEST_SUITE_P (Cases, FFTProcessorSine,
                          testing::Values (SineCase{ 1024, 21 }, SineCase{ 4096, 85 }, SineCase{ 8192, 1000 },
                                           SineCase{ 16384, 683 }, SineCase{ 2048, 700 }));

TEST (FFTProcessor, TheInverseUndoesTheForwardTransform)
{
    FFTProcessor p;
    p.setFFTSize (256);
    std::vector<float> x (256), y (256);
    juce::Random random (1);
    for (auto& v : x)
        v = random.nextFloat() - 0.5f;
    FFTProcessor::Spectrum spectrum (256);
    p.performForwardFFT (x.data(), spectrum, false);
    for (int k = 1; k < 128; ++k)
        spectrum[(size_t) (256 - k)] = std::conj (spectrum[(size_t) k]);
    p.performInverseFFT (y.data(), spectrum);
    for (int i = 0; i < 256; ++i)
        EXPECT_NEAR (y[(size_t) i], x[(size_t) i], 1.0e-5f) << i;
}

// A processor recording its bar at 44.1 kHz and 120 bpm in 4/4 (a bar of 88200 samples), on a
// play head the test moves.
struct BarRecorder
{
    BarRecorder()
    {
        MySharedData::getInstance()->playHead.setBpm (120.0f);
        p.setPlayHead (&head);
        p.prepareToPlay (44100.0, 512);
        p.setBarRecording (true);
    }
    ~BarRecorder() { p.setPlayHead (nullptr); }

    // Runs the block as recorded at the given transport sample.
    void record (long long timeInSamples, juce::AudioBuffer<float> block)
    {
        head.time = timeInSamples;
        p.processInternal (block, midi);
    }

    const parvane::test::ScopedSharedRate shared{ 44100.0, 512 };
    FFTProcessor p;
    FixedPlayHead head;
    juce::MidiBuffer midi;
};

// A block at 88000 wraps: 200 samples at the end, 312 at the start, and the write head follows,
// once the queued block is drained. A block longer than the bar keeps its newest part.
TEST (FFTProcessor, BarRecordingWritesCircularlyOverOneBar)
{
    BarRecorder bar;
    auto& p = bar.p;
    bar.record (88000, constantBlock (2, 512, 0.25f, 0.75f));
    p.drainBarRecording();
    EXPECT_EQ (p.barLength, 88200);
    EXPECT_EQ (p.barWriteHead.load(), 312);
    EXPECT_EQ (p.barBuffer.getSample (0, 87999), 0.0f);
    EXPECT_EQ (p.barBuffer.getSample (0, 88000), 0.25f);
    EXPECT_EQ (p.barBuffer.getSample (1, 88199), 0.75f);
    EXPECT_EQ (p.barBuffer.getSample (0, 311), 0.25f);
    EXPECT_EQ (p.barBuffer.getSample (0, 312), 0.0f);

    juce::AudioBuffer<float> huge (2, 100000);
    for (int i = 0; i < 100000; ++i)
        huge.setSample (0, i, (float) i), huge.setSample (1, i, 0.0f);
    bar.record (0, huge);
    p.drainBarRecording();
    EXPECT_EQ (p.barWriteHead.load(), 100000 % 88200);
    EXPECT_EQ (p.barBuffer.getSample (0, 11799), 99999.0f);
    EXPECT_EQ (p.barBuffer.getSample (0, 11800), 11800.0f);
}

// While the transport stands the history takes the queued blocks out without filing them: the bar
// it cleared stays cleared, and the blocks after them start where they were recorded.
TEST (FFTProcessor, ADrainThatKeepsNoAudioEmptiesTheQueueAndLeavesTheBarAlone)
{
    BarRecorder bar;
    auto& p = bar.p;
    bar.record (1000, constantBlock (2, 512, 0.25f, 0.75f));
    EXPECT_EQ (p.drainBarRecording (false), 512);
    EXPECT_TRUE (p.barBuffer.hasBeenCleared());
    EXPECT_EQ (p.barWriteHead.load(), 0);
    EXPECT_EQ (p.drainBarRecording(), 0);

    bar.record (3000, constantBlock (2, 512, 0.5f, 0.5f));
    EXPECT_EQ (p.drainBarRecording(), 512);
    EXPECT_EQ (p.barBuffer.getSample (0, 1000), 0.0f);
    EXPECT_EQ (p.barBuffer.getSample (0, 3000), 0.5f);
    EXPECT_EQ (p.barWriteHead.load(), 3512);
}

// (fed on demand, a display reading, samples pushed by one block): an analyser fed on demand feeds
// its display queues only while a reader is registered; by default it always does.
struct DemandCase
{
    bool onDemand, reading;
    int pushed;
};

class FFTProcessorDemand : public testing::TestWithParam<DemandCase>
{
};

TEST_P (FFTProcessorDemand, FeedsTheDisplaysOnlyWhenAskedTo)
{
    const auto& c = GetParam();
    FFTProcessor p;
    p.prepareToPlay (44100.0, 512);
    p.setFFTSize (4096);
    p.setFedOnDemand (c.onDemand);
    const auto reading = c.reading ? p.addDisplayReader() : ReaderCount::Registration();
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    juce::MidiBuffer midi;
    p.processInternal (block, midi);
    EXPECT_EQ (p.getNumReady(), c.pushed);
    EXPECT_EQ (p.lastActivityTime.load() != 0, c.pushed > 0);
    p.pushInputAndOutput (block, block);
    EXPECT_EQ (p.getNumReady(), 2 * c.pushed);
}

INSTANTIATE_TEST_SUITE_P (Cases, FFTProcessorDemand,
                          testing::Values (DemandCase{ false, false, 512 }, DemandCase{ true, false, 0 },
                                           DemandCase{ true, true, 512 }));
