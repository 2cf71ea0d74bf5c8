#include "modulation/SeqMod.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <tuple>
#include <thread>
#include <type_traits>

namespace
{
using State = AutoMod::ModState;

TEST (SeqMod, WritingAStepReshapesTheSlopesAroundIt)
{
    SeqMod seq;
    seq.writeStep (0.1f, 1.0f);
    const auto steps = seq.getSteps();
    EXPECT_FLOAT_EQ (steps[8], 1.0f);
    // Linear ramps from step 0 (0) up to step 1 (1), then down to step 2 (0).
    for (int j = 1; j < 8; ++j)
        EXPECT_NEAR (steps[(size_t) j], j / 8.0f, 1e-6f) << j;
    for (int j = 9; j < 16; ++j)
        EXPECT_NEAR (steps[(size_t) j], 1.0f - (j - 8) / 8.0f, 1e-6f) << j;
    EXPECT_FLOAT_EQ (steps[0], 0.0f);
    EXPECT_FLOAT_EQ (steps[16], 0.0f);
}

struct StepCase
{
    float position;
    int expectedEntry; // with 16 steps of 8 entries
};

class SeqModStepIndex : public testing::TestWithParam<StepCase>
{
};

// The right end of the sequence is its last step, not the first one again.
TEST_P (SeqModStepIndex, PositionsLieInTheirStepAndTheEndInTheLast)
{
    SeqMod seq;
    ASSERT_EQ ((int) seq.stepsParam->getCurrentValue(), 16);
    EXPECT_EQ (seq.stepIndexAt (GetParam().position), GetParam().expectedEntry);
}

INSTANTIATE_TEST_SUITE_P (Positions, SeqModStepIndex,
                          testing::Values (StepCase{ 0.0f, 0 }, StepCase{ 0.0624f, 0 }, StepCase{ 0.0625f, 8 },
                                           StepCase{ 0.5f, 64 }, StepCase{ 0.95f, 120 }, StepCase{ 0.9999999f, 120 },
                                           StepCase{ 1.0f, 120 }, StepCase{ 1.5f, 120 }, StepCase{ -0.25f, 0 }));

TEST (SeqMod, WritingAtTheEndChangesTheLastStepOnly)
{
    SeqMod seq;
    seq.fillSteps (0.0f);
    seq.writeStep (1.0f, 0.75f);
    const auto steps = seq.getSteps();
    EXPECT_FLOAT_EQ (steps[120], 0.75f);
    EXPECT_FLOAT_EQ (steps[0], 0.0f);
    EXPECT_FLOAT_EQ (steps[8], 0.0f);
}

TEST (SeqMod, DestZeroWithHalfAmountStopsHalfway)
{
    SeqMod seq;
    seq.destParam->setPlainValue (5.0f);
    seq.amtParam->setPlainValue (50.0f);
    seq.writeStep (0.0f, 1.0f);
    const auto steps = seq.getSteps();
    // From 1 towards 0, stopped at half: 1 -> 0.5 over the step.
    EXPECT_NEAR (steps[4], 1.0f - 0.5f * 4.0f / 8.0f, 1e-6f);
    EXPECT_NEAR (steps[7], 1.0f - 0.5f * 7.0f / 8.0f, 1e-6f);
}

TEST (SeqMod, DrawingFillsPassedStepsTheShorterWay)
{
    SeqMod seq;
    seq.writeStep (2.0f / 16.0f, 0.2f); // step 2 starts at 0.2
    seq.setStepMode (1);
    seq.writeStep (2.0f / 16.0f, 0.2f);
    seq.writeStep (5.0f / 16.0f, 1.0f);
    auto steps = seq.getSteps();
    EXPECT_NEAR (steps[24], 0.2f + 0.8f * 15.0f / 24.0f, 1e-5f);
    EXPECT_NEAR (steps[32], 0.2f + 0.8f * 23.0f / 24.0f, 1e-5f);
    seq.setStepMode (0);

    SeqMod wrap;
    wrap.setStepMode (1);
    wrap.writeStep (1.0f / 16.0f, 0.0f);
    wrap.writeStep (15.0f / 16.0f, 1.0f);
    steps = wrap.getSteps();
    EXPECT_NEAR (steps[0], 0.5f, 1e-5f);
}

struct PhaseCase
{
    const char* name;
    bool synced;
    double ppq;
    std::uint64_t counter;
    float expected;
};

class SeqModPhase : public ::testing::TestWithParam<PhaseCase>
{
};

TEST_P (SeqModPhase, FollowsTransportOrOwnClock)
{
    const auto c = GetParam();
    SeqMod seq;
    seq.syncParam->setPlainValue (c.synced ? 1.0f : 0.0f);
    State s;
    s.sampleRate = 48000.0;
    s.bpm = 120.0;
    s.beatsPerBar = 4;
    s.ppq = c.ppq;
    s.sampleCounter = c.counter;
    EXPECT_NEAR (seq.getPhase (s), c.expected, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P (
    Table, SeqModPhase,
    ::testing::Values (PhaseCase{ "SyncedPpq6", true, 6.0, 0, 0.5f }, PhaseCase{ "SyncedPpq1", true, 1.0, 0, 0.25f },
                       // Free-running at 120 BPM in 4/4 at 48 kHz: one bar of Len 1 is 96000 samples.
                       PhaseCase{ "FreeQuarter", false, 0.0, 24000, 0.25f },
                       PhaseCase{ "FreeWrapsAfterCycle", false, 0.0, 96000 + 48000, 0.5f }),
    [] (const auto& info) { return std::string (info.param.name); });

struct FreeClockCase
{
    int blockSize;
    std::uint64_t startCounter;
};

// One block of the case's size against as many one-sample blocks from the same clock.
void expectBlockMatchesOneSampleBlocks (SeqMod& seq, const FreeClockCase& c)
{
    auto makeState = [&c] (int numSamples)
    {
        State s;
        s.sampleRate = 44100.0;
        s.bpm = 187.3; // a cycle of 7063.5... samples, which wraps at a fraction of a sample
        s.beatsPerBar = 4;
        s.sampleCounter = c.startCounter;
        s.numSamples = numSamples;
        return s;
    };

    State block = makeState (c.blockSize);
    seq.process (block);
    State single = makeState (1);
    for (int i = 0; i < c.blockSize; ++i)
    {
        seq.process (single);
        ASSERT_EQ (block.output[i], single.output[0]) << "sample " << i;
    }
    EXPECT_EQ (block.sampleCounter, single.sampleCounter);
}

class SeqModFreeClock : public ::testing::TestWithParam<FreeClockCase>
{
};

// The free-running clock steps through a block without a library remainder per sample: a block
// must give, to the bit, what one-sample blocks (each working out its remainder afresh) give,
// across the cycle's wrap (a block ending on the last sample before it, and one sample later) and
// far into a long session, bipolar and unipolar.
TEST_P (SeqModFreeClock, ABlockMatchesOneSampleBlocks)
{
    const auto c = GetParam();
    for (const float range : { 1.0f, 0.0f })
    {
        SCOPED_TRACE (range);
        SeqMod seq;
        seq.syncParam->setPlainValue (0.0f);
        seq.rangeParam->setPlainValue (range);
        seq.lenParam->setPlainValue (0.125f);
        seq.writeStep (0.1f, 0.8f);
        seq.writeStep (0.45f, -0.6f);
        seq.writeStep (0.8f, 0.3f);
        expectBlockMatchesOneSampleBlocks (seq, c);
    }
}

INSTANTIATE_TEST_SUITE_P (Blocks, SeqModFreeClock,
                          ::testing::Values (FreeClockCase{ 64, 0 }, FreeClockCase{ 512, 7000 },
                                             FreeClockCase{ 4096, 21000 }, FreeClockCase{ 8192, 0 },
                                             FreeClockCase{ 512, (1ull << 40u) + 5u }, FreeClockCase{ 37, 7050 },
                                             FreeClockCase{ 64, 6999 }, FreeClockCase{ 64, 7000 }));

// Between entries the value is the straight line between their values, and on an entry (a whole
// multiple of 1/128, where the line's ends meet) exactly that entry's value: checked to the bit
// against the plain floor and ceil form over the whole cycle.
TEST (SeqMod, ValuesInterpolateBetweenNeighbouringEntries)
{
    SeqMod seq;
    seq.writeStep (0.1f, 0.8f);
    seq.writeStep (0.45f, -0.6f);
    seq.writeStep (0.97f, 0.3f);
    const auto steps = seq.getSteps();
    constexpr int entries = (int) std::tuple_size_v<std::decay_t<decltype (steps)>>;
    for (int k = 0; k <= 4 * entries; ++k)
    {
        for (float position : { (float) k / (4.0f * entries), std::nextafter ((float) k / (4.0f * entries), 1.0f) })
        {
            if (position >= 1.0f)
                continue;
            const float x = entries * position;
            const int i0 = (int) std::floor (x) & (entries - 1);
            const int i1 = (int) std::ceil (x) & (entries - 1);
            const float expected = juce::jlimit (
                -1.0f, 1.0f, steps[(size_t) i0] + (steps[(size_t) i1] - steps[(size_t) i0]) * (x - std::floor (x)));
            ASSERT_EQ (seq.valueAt (position), expected) << "position " << position;
        }
    }
}

TEST (SeqMod, RangeMapsUnipolarAndBipolar)
{
    SeqMod seq;
    seq.fillSteps (-1.0f);
    State s;
    s.numSamples = 4;
    seq.rangeParam->setPlainValue (1.0f);
    seq.process (s);
    EXPECT_FLOAT_EQ (s.output[0], -1.0f);
    seq.rangeParam->setPlainValue (0.0f);
    seq.process (s);
    EXPECT_FLOAT_EQ (s.output[0], 0.0f);
}

TEST (SeqMod, StoredDataOfOtherLengthIsStretchedOverTheArray)
{
    juce::ValueTree tree ("mod0");
    tree.setProperty ("autoData", "0.5000 -0.5000", nullptr);
    SeqMod seq;
    seq.restoreState (tree);
    const auto steps = seq.getSteps();
    EXPECT_FLOAT_EQ (steps[0], 0.5f);
    EXPECT_FLOAT_EQ (steps[64], -0.5f);

    // Empty data gives zeros, never an empty array.
    tree.setProperty ("autoData", "", nullptr);
    seq.restoreState (tree);
    EXPECT_FLOAT_EQ (seq.valueAt (0.3f), 0.0f);

    juce::ValueTree saved ("mod0");
    seq.writeStep (0.25f, -1.0f);
    seq.saveState (saved);
    SeqMod restored;
    restored.restoreState (saved);
    EXPECT_EQ (restored.getSteps(), seq.getSteps());
}

TEST (SeqMod, RecordingADeletedParameterIsHarmless)
{
    SeqMod seq;
    auto param = std::make_unique<MidiParam> ("P", juce::NormalisableRange<float> (0.0f, 1.0f));
    seq.setRecordTarget (param.get());
    param.reset();
    State s;
    s.numSamples = 16;
    seq.process (s);
    EXPECT_TRUE (seq.recording.load());
}
// "rec" arms and disarms the record target on the message thread while the audio thread renders the
// sequencer and records into it. Without a gesture each block holds its target at the value it was
// armed with: a block that took one parameter with another's start value would set it there.
TEST (SeqModRecording, TheTargetChangesWhileTheAudioThreadRecords)
{
    SeqMod seq;
    MidiParam a ("A", juce::NormalisableRange<float> (0.0f, 1.0f));
    MidiParam b ("B", juce::NormalisableRange<float> (0.0f, 1.0f));
    a.setNormalisedValue (0.25f, false, 0.0);
    b.setNormalisedValue (0.75f, false, 0.0);

    std::atomic<bool> running{ true };
    std::atomic<int> blocks{ 0 };
    std::thread audio (
        [&]
        {
            State s;
            s.numSamples = 64;
            s.reserve (64);
            while (running.load())
            {
                seq.process (s);
                blocks.fetch_add (1);
            }
        });

    MidiParam* targets[] = { &a, &b, nullptr };
    for (int i = 0; i < 30000 || blocks.load() < 1000; ++i)
        seq.setRecordTarget (targets[i % 3]);
    seq.setRecordTarget (nullptr);
    running.store (false);
    audio.join();

    EXPECT_FLOAT_EQ (a.getValue(), 0.25f);
    EXPECT_FLOAT_EQ (b.getValue(), 0.75f);
    EXPECT_FALSE (seq.recording.load());
}
} // namespace
