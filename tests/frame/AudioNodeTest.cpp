#include "frame/AudioNode.h"

#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
float toDb (float gain)
{
    return 20.0f * std::log10 (gain);
}

class AudioNodeTest : public testing::Test
{
protected:
    void SetUp() override { setRate (48000.0); }
    void TearDown() override { setRate (44100.0); }

    void setRate (double rate, int blockSize = 512) { shared->setSampleRateAndBlockSize (rate, blockSize); }

    // Runs a block of ones through the strip and returns it.
    juce::AudioBuffer<float> runOnes (int numSamples, int numChannels = 2)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, numSamples);
        node.process (buffer);
        return buffer;
    }

    // Long enough for any ramp to end inside it, so the next block runs at the target.
    void settle() { runOnes (20000); }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    AudioNode node{ "in" };
};

struct PanCase
{
    float panPercent;
    float leftDb;
    float rightDb; // below -200 means silent
};

class PanLaw : public AudioNodeTest, public testing::WithParamInterface<PanCase>
{
};

TEST_P (PanLaw, GivesTheSpecifiedGainsPerSide)
{
    const auto c = GetParam();
    node.pan->setPlainValue (c.panPercent);
    settle();
    const auto out = runOnes (256);

    auto check = [] (float sample, float expectedDb)
    {
        if (expectedDb < -200.0f)
            EXPECT_EQ (sample, 0.0f);
        else
            EXPECT_NEAR (toDb (sample), expectedDb, 0.01f);
    };
    check (out.getSample (0, 100), c.leftDb);
    check (out.getSample (1, 100), c.rightDb);
}

INSTANTIATE_TEST_SUITE_P (Table, PanLaw,
                          testing::Values (PanCase{ 0.0f, 0.0f, 0.0f }, PanCase{ -100.0f, 2.97f, -1000.0f },
                                           PanCase{ -50.0f, 2.0f, -6.0f }, PanCase{ 50.0f, -6.0f, 2.0f },
                                           PanCase{ 100.0f, -1000.0f, 2.97f }));

TEST_F (AudioNodeTest, SoloChangesNothingAudible)
{
    AudioNode soloed ("soloed");
    soloed.soloable = node.soloable = true;
    soloed.solo->setNormalisedValue (1.0f, true, 0.0);
    settle();
    const auto out = runOnes (64);
    EXPECT_EQ (out.getSample (0, 10), 1.0f);
    EXPECT_EQ (out.getSample (1, 10), 1.0f);
}

TEST_F (AudioNodeTest, WithoutARunningDeviceTheBufferIsLeftAlone)
{
    setRate (0.0);
    node.volume->setPlainValue (-20.0f);
    const auto out = runOnes (64);
    EXPECT_EQ (out.getSample (0, 63), 1.0f);
    EXPECT_EQ (out.getSample (1, 63), 1.0f);
    EXPECT_EQ (node.getLevel (-1), 0.0f);
}

TEST_F (AudioNodeTest, MinimumVolumeStillPassesTheSignal)
{
    node.volume->setPlainValue (-80.0f);
    settle();
    const auto out = runOnes (64);
    EXPECT_NEAR (toDb (out.getSample (0, 10)), -80.0f, 0.01f);
    EXPECT_NEAR (toDb (out.getSample (1, 10)), -80.0f, 0.01f);
}

TEST_F (AudioNodeTest, MuteRampsToSilenceOverAHundredMillisecondsAcrossBlocks)
{
    settle();
    node.mute->setNormalisedValue (1.0f, true, 0.0);

    const int blockSize = 512;
    const float rampLength = 4800.0f; // 100 ms at 48 kHz
    for (int block = 0; block < 12; ++block)
    {
        const auto out = runOnes (blockSize);
        const float expectedStart = std::max (0.0f, 1.0f - (float) (block * blockSize) / rampLength);
        EXPECT_NEAR (out.getSample (0, 0), expectedStart, 1.0e-4f) << "block " << block;
        EXPECT_NEAR (out.getSample (1, 0), expectedStart, 1.0e-4f) << "block " << block;
    }
    EXPECT_EQ (node.getGainLeft(), 0.0f);
}

TEST_F (AudioNodeTest, ARateChangeMidRampContinuesFromTheCurrentGainWithTheNewLength)
{
    setRate (44100.0);
    settle();
    node.mute->setNormalisedValue (1.0f, true, 0.0);
    runOnes (512);
    const float reached = 1.0f - 512.0f / 4410.0f;
    EXPECT_NEAR (node.getGainLeft(), reached, 1.0e-4f);

    setRate (48000.0);
    const auto out = runOnes (512);
    EXPECT_NEAR (out.getSample (0, 0), reached, 1.0e-4f);
    EXPECT_NEAR (node.getGainLeft(), reached - reached * 512.0f / 4800.0f, 1.0e-4f);
    EXPECT_EQ (node.meters[0].getWindowSize(), 4800);
    EXPECT_EQ (node.meters[1].getWindowSize(), 4800);
    // Cleared at the change: only this block's 512 faded samples are in the window.
    EXPECT_LT (node.getLevel (0), 0.35f);
}

class GainRampBlock : public AudioNodeTest, public testing::WithParamInterface<int>
{
};

// A block in the middle of a gain ramp (a fader and the pan moved) on a strip nobody reads: every
// sample is scaled by its own point of the straight line from the block's first gain towards its
// last, to the bit, and the block's peak is still known. The lengths lie about the eight- and
// sixteen-sample steps the strip takes.
TEST_P (GainRampBlock, ScalesEverySampleByItsPointOnTheRampAndKeepsTheBlockPeak)
{
    const int n = GetParam();
    node.setMeteredOnDemand (true);
    settle();
    node.pan->setPlainValue (-40.0f);
    node.volume->setPlainValue (-3.0f);
    runOnes (5);
    const float starts[] = { node.getGainLeft(), node.getGainRight() };

    juce::Random random (n);
    juce::AudioBuffer<float> input (2, n);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < n; ++k)
            input.setSample (c, k, random.nextFloat() * 2.0f - 1.0f);
    auto output = input;
    node.process (output);
    const float ends[] = { node.getGainLeft(), node.getGainRight() };

    float peak = 0.0f;
    for (int c = 0; c < 2; ++c)
    {
        ASSERT_NE (starts[c], ends[c]);
        const float step = (ends[c] - starts[c]) / (float) n;
        for (int k = 0; k < n; ++k)
        {
            const float expected = input.getSample (c, k) * (starts[c] + (float) k * step);
            ASSERT_EQ (output.getSample (c, k), expected) << "channel " << c << ", sample " << k;
        }
        peak = std::max (peak, output.getMagnitude (c, 0, n));
    }
    EXPECT_EQ (node.getLastBlockPeak(), peak);
}

INSTANTIATE_TEST_SUITE_P (Lengths, GainRampBlock, testing::Values (1, 7, 8, 9, 15, 16, 17, 24, 31, 333, 512, 2048));

class GainRampSharedSamples : public AudioNodeTest, public testing::WithParamInterface<int>
{
};

// A buffer whose right channel starts `offset` samples into the left one's memory (0: the same
// channel twice, as a host may hand over a mono signal for both): the samples come out scaled by
// the left ramp over the whole block and then by the right one, as one channel after the other.
TEST_P (GainRampSharedSamples, ScalesByTheLeftRampAndThenTheRightAsTwoChannelsInTurn)
{
    const int offset = GetParam();
    constexpr int n = 45;
    node.setMeteredOnDemand (true);
    settle();
    node.pan->setPlainValue (30.0f);
    node.volume->setPlainValue (-2.0f);
    runOnes (3);
    const float starts[] = { node.getGainLeft(), node.getGainRight() };

    std::vector<float> samples ((size_t) (n + offset));
    juce::Random random (offset);
    for (auto& x : samples)
        x = random.nextFloat() * 2.0f - 1.0f;
    auto expected = samples;
    float* channels[] = { samples.data(), samples.data() + offset };
    juce::AudioBuffer<float> buffer (channels, 2, n);
    node.process (buffer);
    const float ends[] = { node.getGainLeft(), node.getGainRight() };

    for (int c = 0; c < 2; ++c)
    {
        ASSERT_NE (starts[c], ends[c]);
        const float step = (ends[c] - starts[c]) / (float) n;
        for (int k = 0; k < n; ++k)
            expected[(size_t) (c * offset + k)] *= starts[c] + (float) k * step;
    }
    for (size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ (samples[i], expected[i]) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P (Offsets, GainRampSharedSamples, testing::Values (0, 3, 44, 45));

struct SteadyCase
{
    int numSamples;
    int offset; // of the right channel into the left one's samples; -1: a channel of its own
};

class SteadyGainPair : public AudioNodeTest, public testing::WithParamInterface<SteadyCase>
{
};

// A strip resting off unity on both channels (the fader at -5 dB, the pan off centre): every sample
// is its channel's gain times the sample, to the bit, over lengths about the eight-sample steps and
// with channels of their own, one and the same, or overlapping.
TEST_P (SteadyGainPair, ScalesEachChannelByItsGainAsOneChannelAfterTheOther)
{
    const auto c = GetParam();
    node.setMeteredOnDemand (true);
    node.pan->setPlainValue (-20.0f);
    node.volume->setPlainValue (-5.0f);
    settle();
    const float gains[] = { node.getGainLeft(), node.getGainRight() };
    ASSERT_EQ (gains[0], node.getTargetLeft());
    ASSERT_EQ (gains[1], node.getTargetRight());
    ASSERT_NE (gains[0], gains[1]);

    const int offset = c.offset < 0 ? c.numSamples + 5 : c.offset;
    std::vector<float> samples ((size_t) (c.numSamples + offset));
    juce::Random random (c.numSamples);
    for (auto& x : samples)
        x = random.nextFloat() * 2.0f - 1.0f;
    auto expected = samples;
    for (int channel = 0; channel < 2; ++channel)
        for (int k = 0; k < c.numSamples; ++k)
            expected[(size_t) (channel * offset + k)] *= gains[channel];

    float* channels[] = { samples.data(), samples.data() + offset };
    juce::AudioBuffer<float> buffer (channels, 2, c.numSamples);
    node.process (buffer);
    for (size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ (samples[i], expected[i]) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P (Table, SteadyGainPair,
                          testing::Values (SteadyCase{ 1, -1 }, SteadyCase{ 7, -1 }, SteadyCase{ 8, -1 },
                                           SteadyCase{ 9, -1 }, SteadyCase{ 17, -1 }, SteadyCase{ 512, -1 },
                                           SteadyCase{ 333, 0 }, SteadyCase{ 40, 3 }, SteadyCase{ 40, 39 },
                                           SteadyCase{ 40, 40 }));

TEST_F (AudioNodeTest, DisplayQueuesCarryThePostFaderSamplesToTheDisplaysThatHoldThem)
{
    node.volume->setPlainValue (-6.0f);
    settle();
    EXPECT_EQ (node.displayQueues[0]->getNumReady(), 0); // nobody held it: nothing was queued

    // What a display does: it holds both queues while it reads them.
    const std::array<LockFreeQueue::Ptr, 2> display{ node.displayQueues[0], node.displayQueues[1] };
    const auto out = runOnes (128, 1);
    std::vector<float> queued (200);
    ASSERT_EQ (display[0]->read (queued.data(), 200), 128);
    EXPECT_EQ (queued[127], out.getSample (0, 127));
    EXPECT_EQ (display[1]->getNumReady(), 0); // mono: the right queue is left alone
}

TEST_F (AudioNodeTest, ExtraGainWaitsForTheNextTargetUpdate)
{
    settle();
    node.setExtraGain (0.5f);
    EXPECT_FLOAT_EQ (node.getTargetLeft(), 1.0f);
    node.updateGainTargets();
    EXPECT_FLOAT_EQ (node.getTargetLeft(), 0.5f);
    EXPECT_FLOAT_EQ (node.getTargetRight(), 0.5f);
}

struct SplitCase
{
    const char* name;
    // Moves the settings of a strip at rest; then a block of samplesBefore comes before the compared one.
    void (*move) (AudioNode&);
    int samplesBefore;
    int numSamples;
    bool isMeteredOnDemand;
    bool takesTheRamps;
};

class SplitBlock : public AudioNodeTest, public testing::WithParamInterface<SplitCase>
{
};

// An owner that takes the ramps of a block, scales the samples itself as start + k * step and hands
// the block back gets what process gives to the bit: the samples, the meters, and the ramps where
// they stand after the block. On a strip nobody reads, the owner writes the block straight into the
// meters, and a reader registered for the next block reads what process would have left. A strip
// whose gains do not both ramp keeps its ramps for process.
TEST_P (SplitBlock, GivesWhatProcessGives)
{
    const auto c = GetParam();
    AudioNode split{ "split" };
    juce::AudioBuffer<float> input (2, c.numSamples);
    juce::Random random (c.numSamples);
    for (int channel = 0; channel < 2; ++channel)
        for (int k = 0; k < c.numSamples; ++k)
            input.setSample (channel, k, random.nextFloat() * 2.0f - 1.0f);
    for (auto* strip : { &node, &split })
    {
        strip->setMeteredOnDemand (c.isMeteredOnDemand);
        for (const int length : { 20000, c.samplesBefore })
        {
            juce::AudioBuffer<float> before (2, length);
            before.clear();
            strip->process (before);
            if (length == 20000)
                c.move (*strip);
        }
    }

    auto expected = input;
    node.process (expected);

    auto actual = input;
    AudioNode::PairRamps ramps{};
    ASSERT_EQ (split.takeRampsOfPair (c.numSamples, ramps), c.takesTheRamps);
    if (c.takesTheRamps)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int k = 0; k < c.numSamples; ++k)
                actual.getWritePointer (channel)[k] *= ramps.starts[channel] + (float) k * ramps.steps[channel];
        float* rings[2];
        const bool keepsInMeters = split.findRingsOfPair (c.numSamples, rings);
        EXPECT_EQ (keepsInMeters, c.isMeteredOnDemand);
        if (keepsInMeters)
        {
            const float peaks[] = { actual.getMagnitude (0, 0, c.numSamples),
                                    actual.getMagnitude (1, 0, c.numSamples) };
            for (int channel = 0; channel < 2; ++channel)
                std::memcpy (rings[channel], actual.getReadPointer (channel), sizeof (float) * (size_t) c.numSamples);
            split.finishKeptBlock (c.numSamples, peaks);
        }
        else
        {
            split.finishBlock (actual);
        }
    }
    else
    {
        split.process (actual);
    }

    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (std::memcmp (expected.getReadPointer (channel), actual.getReadPointer (channel),
                                sizeof (float) * (size_t) c.numSamples),
                   0)
            << "channel " << channel;
    EXPECT_EQ (split.getLastBlockPeak(), node.getLastBlockPeak());
    EXPECT_EQ (split.getLevel (-1), node.getLevel (-1));
    EXPECT_EQ (split.getGainLeft(), node.getGainLeft());
    EXPECT_EQ (split.getGainRight(), node.getGainRight());

    const auto readers = std::array{ node.addLevelReader(), split.addLevelReader() };
    for (auto* strip : { &node, &split })
    {
        auto next = input;
        strip->process (next);
    }
    EXPECT_EQ (split.getLevel (-1), node.getLevel (-1));
    EXPECT_EQ (split.getPeakLevel (-1), node.getPeakLevel (-1));
}

INSTANTIATE_TEST_SUITE_P (
    Table, SplitBlock,
    testing::Values (
        SplitCase{ "BothRamp",
                   [] (AudioNode& n)
                   {
                       n.pan->setPlainValue (-40.0f);
                       n.volume->setPlainValue (-3.0f);
                   },
                   5, 512, true, true },
        SplitCase{ "BothRampMetered",
                   [] (AudioNode& n)
                   {
                       n.pan->setPlainValue (25.0f);
                       n.volume->setPlainValue (-9.0f);
                   },
                   5, 333, false, true },
        // 100 ms at 48 kHz: the ramps land on their targets within the block.
        SplitCase{ "RampsEndInTheBlock", [] (AudioNode& n) { n.volume->setPlainValue (-6.0f); }, 4700, 512, true,
                   true },
        SplitCase{ "RampsEndedBefore", [] (AudioNode& n) { n.volume->setPlainValue (-6.0f); }, 4800, 64, true, false },
        SplitCase{ "RestsOnUnity", [] (AudioNode&) {}, 64, 17, true, false },
        SplitCase{ "BothRampOneSample", [] (AudioNode& n) { n.pan->setPlainValue (10.0f); }, 5, 1, true, true }),
    [] (const testing::TestParamInfo<SplitCase>& info) { return std::string (info.param.name); });

// A strip that has rested for several blocks sets its targets from the block after any of its
// inputs moves, exactly as a strip given the same settings from the start does.
struct RestingStripChange
{
    const char* name;
    // The strip and a parameter of its own that a strip may take the value object of.
    void (*apply) (AudioNode&, MidiParam&);
};

class RestingStrip : public AudioNodeTest, public testing::WithParamInterface<RestingStripChange>
{
};

TEST_P (RestingStrip, FollowsAnInputFromTheNextBlockAsAFreshStripDoes)
{
    MidiParam spare ("Spare", juce::NormalisableRange<float> (-80.0f, 6.0f));
    spare.setPlainValue (-40.0f);
    node.volume->setPlainValue (-3.0f);
    node.pan->setPlainValue (20.0f);
    settle();
    for (int block = 0; block < 4; ++block)
        runOnes (32);
    const std::array<float, 2> before{ node.getTargetLeft(), node.getTargetRight() };

    GetParam().apply (node, spare);
    runOnes (32);

    AudioNode fresh{ "fresh" };
    fresh.volume->setPlainValue (-3.0f);
    fresh.pan->setPlainValue (20.0f);
    GetParam().apply (fresh, spare);
    fresh.updateGainTargets();

    EXPECT_EQ (node.getTargetLeft(), fresh.getTargetLeft());
    EXPECT_EQ (node.getTargetRight(), fresh.getTargetRight());
    EXPECT_FALSE (node.getTargetLeft() == before[0] && node.getTargetRight() == before[1])
        << "the change should move a target";
}

INSTANTIATE_TEST_SUITE_P (
    Table, RestingStrip,
    testing::Values (RestingStripChange{ "Volume",
                                         [] (AudioNode& n, MidiParam&) { n.volume->setPlainValue (-20.0f); } },
                     RestingStripChange{ "Pan", [] (AudioNode& n, MidiParam&) { n.pan->setPlainValue (-60.0f); } },
                     RestingStripChange{ "Mute", [] (AudioNode& n, MidiParam&) { n.mute->setPlainValue (1.0f); } },
                     RestingStripChange{ "ExtraGain", [] (AudioNode& n, MidiParam&) { n.setExtraGain (0.25f); } },
                     // The pan's value stays; what it means within the range moves.
                     RestingStripChange{ "PanRange", [] (AudioNode& n, MidiParam&)
                                         { n.pan->getValueObject()->setRange (-200.0f, 200.0f); } },
                     // The volume takes a value object of its own that stands elsewhere.
                     RestingStripChange{ "VolumeTakesAnotherValueObject", [] (AudioNode& n, MidiParam& spare)
                                         { n.volume->setValueObject (spare.getValueObject()); } }),
    [] (const testing::TestParamInfo<RestingStripChange>& info) { return std::string (info.param.name); });

TEST_F (AudioNodeTest, AMonoBufferTouchesOnlyChannelZero)
{
    node.volume->setPlainValue (-6.0f);
    settle();
    const float rightPeakBefore = node.meters[1].getPeak();
    const auto out = runOnes (256, 1);
    EXPECT_NEAR (toDb (out.getSample (0, 100)), -6.0f, 0.01f);
    EXPECT_EQ (node.meters[1].getPeak(), rightPeakBefore);
}

TEST_F (AudioNodeTest, PeakLevelOfBothAveragesWithAnEmptyMeter)
{
    AudioNode::LevelMeter filled, empty;
    filled.setWindowSize (8);
    filled.pushSample (0.8f);
    EXPECT_EQ (empty.getPeak(), 0.0f);
    EXPECT_FLOAT_EQ (0.5f * (filled.getPeak() + empty.getPeak()), 0.4f);

    AudioNode fresh ("out"); // never processed: both meters empty
    fresh.meters[0].setWindowSize (8);
    fresh.meters[0].pushSample (-0.6f);
    EXPECT_FLOAT_EQ (fresh.getPeakLevel (-1), 0.3f);
    EXPECT_EQ (fresh.getPeakLevel (2), 0.0f);
}

TEST (LevelMeter, KeepsTheOldestLargestSampleUntilItLeavesTheWindow)
{
    AudioNode::LevelMeter meter;
    meter.setWindowSize (4);
    const float falling[] = { 1.0f, 0.8f, 0.8f, 0.6f };
    meter.pushSamples (falling, 4);
    EXPECT_EQ (meter.getPeak(), 1.0f);

    meter.pushSample (0.1f); // 1.0 leaves
    EXPECT_FLOAT_EQ (meter.getPeak(), 0.8f);
    meter.pushSample (0.1f);
    EXPECT_FLOAT_EQ (meter.getPeak(), 0.8f); // the newer 0.8 is still inside
    meter.pushSample (-0.9f);
    EXPECT_FLOAT_EQ (meter.getPeak(), 0.9f);

    for (int i = 0; i < 4; ++i)
        meter.pushSample (0.5f);
    EXPECT_FLOAT_EQ (meter.getRms(), 0.5f);
    EXPECT_FLOAT_EQ (meter.getPeak(), 0.5f);
}

// A strip metered on demand skips its levels while nobody reads them; from the first block after a
// reader registered it reads exactly as a strip that never stopped.
TEST_F (AudioNodeTest, AStripMeteredOnDemandReadsFromItsReadersFirstBlockAsIfItHadNeverStopped)
{
    AudioNode onDemand{ "in" };
    onDemand.setMeteredOnDemand (true);
    EXPECT_FALSE (onDemand.isMetering());
    EXPECT_TRUE (node.isMetering());

    juce::Random random (11);
    // A negative length is a silent (cleared) block of that many samples.
    auto runBoth = [&] (int n)
    {
        juce::AudioBuffer<float> a (2, std::abs (n));
        if (n < 0)
            a.clear();
        else
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    a.setSample (c, i, (c + 1) * 0.2f * (random.nextFloat() * 2.0f - 1.0f));
        juce::AudioBuffer<float> b (a);
        if (n < 0)
            b.clear();
        node.process (a);
        onDemand.process (b);
        // The block's peak is known whether the strip meters or not.
        const float peak =
            std::max (b.getMagnitude (0, 0, b.getNumSamples()), b.getMagnitude (1, 0, b.getNumSamples()));
        EXPECT_EQ (onDemand.getLastBlockPeak(), peak);
        EXPECT_EQ (node.getLastBlockPeak(), peak);
    };
    auto expectSameLevels = [&] (const char* when)
    {
        for (int c : { 0, 1 })
        {
            EXPECT_EQ (onDemand.getLevel (c), node.getLevel (c)) << when << ", channel " << c;
            EXPECT_EQ (onDemand.getPeakLevel (c), node.getPeakLevel (c)) << when << ", channel " << c;
        }
    };

    // Past a whole window (4800 samples) and round the meters' rings.
    for (int n : { 512, 37, -1000, 64, 5000, -3, 700, -6000, -100, 2000 })
        runBoth (n);
    EXPECT_EQ (onDemand.getLevel (0), 0.0f);
    EXPECT_GT (node.getLevel (0), 0.05f);

    auto reader = onDemand.addLevelReader();
    auto secondReader = onDemand.addLevelReader();
    EXPECT_TRUE (onDemand.isMetering());
    for (int n : { 100, -512, 4096, 1, -64 })
    {
        runBoth (n);
        expectSameLevels ("while read");
    }

    secondReader = {};
    runBoth (300);
    expectSameLevels ("one reader left");

    reader = {};
    const float heldLevel = onDemand.getLevel (1);
    for (int n : { 2000, -64, 999, -5000 })
        runBoth (n);
    EXPECT_EQ (onDemand.getLevel (1), heldLevel);

    reader = onDemand.addLevelReader();
    runBoth (128);
    expectSameLevels ("read again");
}

// Any mix of single samples and blocks of any size reports the RMS and the peak magnitude of the
// last N samples, as a brute-force scan of the same samples gives them.
struct MeterCase
{
    // A piece of silence + n is keepSilence of n.
    static constexpr int silence = 1 << 20;

    int window;
    std::vector<int> pieces; // block sizes in turn; 1 means pushSample, -n keepSamples of n
};

class LevelMeterWindow : public testing::TestWithParam<MeterCase>
{
};

TEST_P (LevelMeterWindow, MatchesABruteForceScanOfTheLastNSamples)
{
    const auto c = GetParam();
    AudioNode::LevelMeter meter;
    meter.setWindowSize (c.window);

    juce::Random random (7);
    std::vector<float> history ((size_t) c.window, 0.0f); // the window starts out as zeros
    for (int round = 0; round < 6; ++round)
        for (int entry : c.pieces)
        {
            const bool isSilence = entry > MeterCase::silence;
            const int piece = isSilence ? entry - MeterCase::silence : std::abs (entry);
            std::vector<float> samples ((size_t) piece);
            // Loud bursts now and then, so that the peak has to leave the window.
            const float scale = random.nextInt (5) == 0 ? 1.0f : 0.1f;
            for (auto& x : samples)
                x = isSilence ? 0.0f : scale * (random.nextFloat() * 2.0f - 1.0f);
            if (isSilence)
                meter.keepSilence (piece);
            else if (entry < 0)
                meter.keepSamples (samples.data(), piece);
            else if (piece == 1)
                meter.pushSample (samples[0]);
            else
                meter.pushSamples (samples.data(), piece);
            history.insert (history.end(), samples.begin(), samples.end());
            if (entry < 0 || isSilence)
                continue; // kept samples publish nothing

            double squares = 0.0;
            float largest = 0.0f;
            for (auto k = history.size() - (size_t) c.window; k < history.size(); ++k)
            {
                squares += (double) history[k] * (double) history[k];
                largest = std::max (largest, std::abs (history[k]));
            }
            ASSERT_EQ (meter.getPeak(), largest) << "round " << round << ", piece " << piece;
            ASSERT_NEAR (meter.getRms(), std::sqrt (squares / c.window), 1.0e-5f);
        }
}

INSTANTIATE_TEST_SUITE_P (
    Table, LevelMeterWindow,
    testing::Values (MeterCase{ 4, { 1, 3, 1, 1, 7 } }, MeterCase{ 100, { 512, 1, 1, 33 } },
                     MeterCase{ 4410, { 512, 512, 1, 64, 4096, 1 } }, MeterCase{ 64, { 64, 128, 1, 63, 65, 1000 } },
                     MeterCase{ 4410, { 512, -5000, 1, -700, -64, 512, -3, 1 } },
                     MeterCase{ 100, { -37, 33, -512, 1, 1, -1 } }, MeterCase{ 1, { 1, 5, 1, 2 } },
                     // Silence shorter and longer than the ring (4410: 4480
                     // samples; 100: 192), on a ring that is silent already.
                     MeterCase{ 4410,
                                { 512, MeterCase::silence + 5000, 1, MeterCase::silence + 64, MeterCase::silence + 64,
                                  512, -3, MeterCase::silence + 10000, 1 } },
                     MeterCase{ 100,
                                { MeterCase::silence + 37, 33, MeterCase::silence + 500, 1, MeterCase::silence + 3,
                                  MeterCase::silence + 200, -5, 1 } }));

TEST_F (AudioNodeTest, AFineControllerOnAStripMovesFromTheRealValue)
{
    node.pan->addMapEntry (MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (1, 10, 0), ""));
    node.pan->addMapEntry (MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (1, 42, 0), ""));
    node.pan->setEntryFine (juce::MidiMessage::controllerEvent (1, 42, 0), true);

    juce::MidiBuffer coarse, fine, out;
    coarse.addEvent (juce::MidiMessage::controllerEvent (1, 10, 64), 0);
    fine.addEvent (juce::MidiMessage::controllerEvent (1, 42, 10), 0);
    node.processMidi (coarse, out);
    node.processMidi (fine, out);
    EXPECT_NEAR (node.pan->getValue(), 64.0f / 127.0f + 10.0f / 16129.0f, 2.0e-6f);
}

TEST_F (AudioNodeTest, StateRoundTripsAndStateIDsAreUnique)
{
    node.volume->setPlainValue (-12.0f);
    node.pan->setPlainValue (25.0f);
    node.mute->setNormalisedValue (1.0f, true, 0.0);

    juce::ValueTree saved ("strip");
    node.saveState (saved);
    EXPECT_EQ (saved.getNumChildren(), 4);

    AudioNode restored ("in");
    restored.loadState (saved);
    EXPECT_NEAR (restored.volume->getCurrentValue(), -12.0f, 1.0e-4f);
    EXPECT_NEAR (restored.pan->getCurrentValue(), 25.0f, 1.0e-4f);
    EXPECT_EQ (restored.mute->getCurrentValue(), 1.0f);
    EXPECT_EQ (restored.solo->getName(), "S");

    juce::ValueTree again ("strip");
    restored.saveState (again);
    EXPECT_TRUE (again.isEquivalentTo (saved));
}

// A stored strip without values (a state from before the strip had them) resets every control, and
// a host resets to the same place.
TEST_F (AudioNodeTest, AStripStateWithoutValuesResetsToZeroDecibelsCentredAndOn)
{
    node.volume->setPlainValue (-30.0f);
    node.pan->setPlainValue (40.0f);
    node.mute->setNormalisedValue (1.0f, true, 0.0);

    node.loadState (juce::ValueTree ("strip"));
    EXPECT_NEAR (node.volume->getCurrentValue(), 0.0f, 0.01f);
    EXPECT_NEAR (node.pan->getCurrentValue(), 0.0f, 1.0e-4f);
    EXPECT_EQ (node.mute->getCurrentValue(), 0.0f);

    EXPECT_NEAR (node.volume->getValueObject()->convertFrom0to1 (node.volume->getDefaultValue()), 0.0f, 0.01f);
    EXPECT_NEAR (node.pan->getDefaultValue(), 0.5f, 1.0e-6f);
}

TEST_F (AudioNodeTest, ProcessAllocatesNothingAfterWarmUpEvenAcrossRateChanges)
{
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    node.process (buffer);

    parvane::test::AllocationGuard guard;
    for (double rate : { 48000.0, 44100.0, 96000.0, 192000.0, 48000.0 })
    {
        setRate (rate);
        node.mute->getValueObject()->setValue (0.0f, false);
        for (int block = 0; block < 4; ++block)
            node.process (buffer);
    }
    EXPECT_EQ (guard.allocations(), 0u);
}
} // namespace
