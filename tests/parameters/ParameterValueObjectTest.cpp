#include "parameters/ParameterValueObject.h"

#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace
{
struct BeatCase
{
    int type;
    float input;
    float expected;
};

class BeatQuantiser : public testing::TestWithParam<BeatCase>
{
};

TEST_P (BeatQuantiser, SnapsToTheMusicalValue)
{
    const auto c = GetParam();
    ParameterValueObject vo;
    vo.setQuantiseType (c.type);
    EXPECT_NEAR (vo.quantise (c.input), c.expected, 1.0e-6f) << "type " << c.type << " x " << c.input;
}

INSTANTIATE_TEST_SUITE_P (Table, BeatQuantiser,
                          testing::Values (BeatCase{ 5, 0.3f, 1.0f / 3.0f }, BeatCase{ 5, 0.45f, 0.5f },
                                           BeatCase{ 5, 0.25f, 0.25f }, BeatCase{ 2, 0.4f, 0.375f },
                                           BeatCase{ 3, 0.3f, 0.25f }, BeatCase{ 3, -0.3f, -0.25f },
                                           BeatCase{ 4, 0.4f, 1.0f / 3.0f }, BeatCase{ 3, 0.003f, 0.0f },
                                           BeatCase{ 5, -0.002f, 0.0f }, BeatCase{ 7, 3.5f, 4.0f },
                                           BeatCase{ 7, 4.2f, 6.0f }, BeatCase{ 8, 3.5f, 4.0f },
                                           BeatCase{ 8, 4.5f, 4.0f }, BeatCase{ 10, 2.6f, 3.0f },
                                           BeatCase{ 11, 7.0f, 6.0f }, BeatCase{ 11, 12.0f, 11.0f }));

struct PitchCase
{
    int mask;
    int baseKey;
    float input;
    float expected;
};

class PitchQuantiser : public testing::TestWithParam<PitchCase>
{
};

TEST_P (PitchQuantiser, SnapsUpToTheNextDegreeOfTheScale)
{
    const auto c = GetParam();
    ParameterValueObject vo;
    vo.setBaseKey (c.baseKey);
    vo.setUnitsMode (c.mask);
    EXPECT_FLOAT_EQ (vo.quantise (c.input), c.expected)
        << "mask " << c.mask << " base " << c.baseKey << " x " << c.input;
}

// 2741 is the major scale: degrees 0, 2, 4, 5, 7, 9, 11.
INSTANTIATE_TEST_SUITE_P (Table, PitchQuantiser,
                          testing::Values (PitchCase{ 2741, 0, 1.5f, 2.0f }, PitchCase{ 2741, 0, 6.0f, 7.0f },
                                           PitchCase{ 2741, 0, 11.2f, 11.0f }, PitchCase{ 2741, 0, 12.0f, 12.0f },
                                           PitchCase{ 2741, 3, 4.0f, 5.0f }, PitchCase{ 2741, 3, 1.0f, 2.0f },
                                           PitchCase{ 2741, 0, -1.0f, -1.0f }, PitchCase{ 2741, 0, -2.5f, -1.0f },
                                           PitchCase{ 1, 0, 1.5f, 1.5f }, PitchCase{ 4095, 0, 3.7f, 3.0f },
                                           PitchCase{ 2, 0, 0.0f, 1.0f }));

TEST (PitchQuantiser, RefusesMasksOutsideTheOctaveAndNeverHangsOnNonFiniteInput)
{
    ParameterValueObject vo;
    for (int bad : { 0, -5, 4096, 1 << 20 })
    {
        vo.setUnitsMode (bad);
        EXPECT_EQ (vo.getUnitsMode(), 1) << bad;
    }

    EXPECT_TRUE (std::isinf (ParameterValueObject::quantisePitch (2741, 0, -std::numeric_limits<float>::infinity())));
    EXPECT_TRUE (std::isnan (ParameterValueObject::quantisePitch (2741, 0, std::numeric_limits<float>::quiet_NaN())));
    EXPECT_NEAR (ParameterValueObject::quantisePitch (2741, 0, -1.0e5f), -1.0e5f, 12.0f);
}

struct CountingListener : ParameterValueObject::Listener
{
    void valueObjectChanged (ParameterValueObject*) override { ++calls; }
    int calls = 0;
};

TEST (ParameterValueObject, TinyValuesBecomeZeroAndAnUnchangedValueCallsNoListener)
{
    ParameterValueObject vo;
    CountingListener listener;
    vo.addListener (&listener);

    vo.setValue (0.5f, true);
    EXPECT_EQ (listener.calls, 1);
    vo.setValue (0.5f, true);
    EXPECT_EQ (listener.calls, 1);
    vo.setValue (1.0e-9f, true);
    EXPECT_EQ (vo.getValue(), 0.0f);
    vo.setValue (std::numeric_limits<float>::quiet_NaN(), true);
    EXPECT_EQ (vo.getValue(), 0.0f);

    vo.removeListener (&listener);
}

TEST (ParameterValueObject, BeatModeShowsMeasuresAndReturnsToTheOwnUnits)
{
    ParameterValueObject vo;
    vo.setUnits ("Hz");
    vo.setQuantiseType (3);
    EXPECT_EQ (vo.getUnits(), "meas");
    EXPECT_EQ (vo.getActiveMode(), ParameterValueObject::beatModeIndex);
    vo.setQuantiseType (0);
    EXPECT_EQ (vo.getUnits(), "Hz");

    vo.setQuantiseType (6);
    EXPECT_EQ (vo.getQuantiseType(), 0);
    EXPECT_EQ (vo.getActiveMode(), ParameterValueObject::unquantisedModeIndex);
    EXPECT_TRUE (vo.isIntegerValued());
}

TEST (ParameterValueObject, ZeroWidthRangesGiveFiniteAnswers)
{
    ParameterValueObject vo;
    vo.setRange (5.0f, 5.0f);
    vo.setValue (5.0f, false);
    EXPECT_EQ (vo.getProportion(), 0.0f);
    EXPECT_EQ (vo.convertTo0to1 (5.0f), 0.0f);
    EXPECT_EQ (vo.convertFrom0to1 (0.7f), 5.0f);
    vo.setDefaultValue (5.0f, false);
    EXPECT_TRUE (std::isfinite (vo.getDefaultValue()));

    vo.setRange (0.0f, 10.0f);
    EXPECT_FALSE (vo.setSkewForCentre (0.0f));
    EXPECT_FALSE (vo.setSkewForCentre (12.0f));
    EXPECT_FLOAT_EQ (vo.getFullRangeSkew(), 1.0f);
    vo.setSkew (0.0f);
    EXPECT_FLOAT_EQ (vo.getFullRangeSkew(), 1.0f);
}

TEST (ParameterValueObject, ModulationBuffersAndDepthsStayWithinTheirStorage)
{
    ParameterValueObject vo;
    vo.getBlockModulation()[2047] = 1.0f;
    vo.addBlockModulationOffset (0.25f);
    vo.keepLastBlockModulation (4096);
    EXPECT_EQ (vo.getLastBlockModulation()[2047], 1.0f);
    EXPECT_EQ (vo.getLastBlockModulationOffset(), 0.25f);
    vo.resetBlockModulation (4096);
    EXPECT_EQ (vo.getBlockModulation()[2047], 0.0f);
    EXPECT_EQ (vo.getBlockModulationOffset(), 0.0f);

    vo.setModScalar (0, 0.5f);
    EXPECT_EQ (vo.getNumModScalars(), 1);
    vo.setModScalar (3, 1.0f);
    ASSERT_EQ (vo.getNumModScalars(), 4);
    EXPECT_EQ (vo.getModScalar (0), 0.5f);
    EXPECT_EQ (vo.getModScalar (1), 0.0f);
    EXPECT_EQ (vo.getModScalar (2), 0.0f);
    EXPECT_EQ (vo.getModScalar (3), 1.0f);
    EXPECT_EQ (vo.getModScalar (ParameterValueObject::maxModScalars + 5), 0.0f);
}

// The arrays skip the clearing and copying of values they know to be zero: after any sequence of
// writes, clears and keeps over blocks of changing length, both arrays equal plain arrays that are
// always cleared and copied in full.
TEST (ParameterValueObject, BlockModulationArraysMatchPlainArraysOverChangingBlockLengths)
{
    constexpr int size = ParameterValueObject::maxModulationSamples;
    ParameterValueObject vo;
    std::vector<float> block (size, 0.0f), last (size, 0.0f);
    juce::Random random (7);
    int mismatches = 0;
    for (int step = 0; step < 3000; ++step)
    {
        const int n = random.nextInt ({ 1, size + 200 });
        const int count = std::min (n, size);
        switch (random.nextInt (5))
        {
            case 0: // a modulator adds into the block (some blocks, most parameters: none)
            {
                float* values = vo.getBlockModulationForAdding (count);
                for (int k = 0; k < count; ++k)
                {
                    const float x = random.nextFloat() - 0.5f;
                    values[k] += x;
                    block[(size_t) k] += x;
                }
                break;
            }
            case 1:
                vo.getBlockModulation()[size - 1] = 2.0f;
                block[size - 1] = 2.0f;
                break;
            case 2:
            case 3:
                vo.resetBlockModulation (n);
                std::fill (block.begin(), block.begin() + count, 0.0f);
                break;
            default:
                vo.keepLastBlockModulation (n);
                std::copy (block.begin(), block.begin() + count, last.begin());
                break;
        }
        const auto& reader = vo;
        for (int k = 0; k < size; ++k)
            mismatches += (reader.getBlockModulation()[k] != block[(size_t) k] ? 1 : 0) +
                          (reader.getLastBlockModulation()[k] != last[(size_t) k] ? 1 : 0);
    }
    EXPECT_EQ (mismatches, 0);
}

// Conversions read the ranges while another thread keeps replacing them: each answer comes from one
// whole range, never from the start of one and the end of another.
TEST (ParameterValueObject, ConversionsDuringRangeChangesSeeWholeRanges)
{
    ParameterValueObject vo;
    vo.setRange (0.0f, 1.0f);
    std::atomic<bool> done{ false };
    std::thread writer (
        [&]
        {
            for (int k = 0; k < 20000; ++k)
            {
                if (k % 2 == 0)
                    vo.setRange (100.0f, 200.0f);
                else
                    vo.setRange (0.0f, 1.0f);
            }
            done.store (true, std::memory_order_release);
        });

    int torn = 0, reads = 0;
    while (!done.load (std::memory_order_acquire) || reads < 1000)
    {
        const float middle = vo.convertFrom0to1 (0.5f);
        const float proportion = vo.convertTo0to1 (150.0f);
        const float rememberedMiddle = vo.convertFrom0to1Remembered (0.5f);
        torn += (middle == 0.5f || middle == 150.0f) ? 0 : 1;
        torn += (proportion == 0.5f || proportion == 1.0f) ? 0 : 1;
        torn += (rememberedMiddle == 0.5f || rememberedMiddle == 150.0f) ? 0 : 1;
        ++reads;
    }
    writer.join();
    EXPECT_EQ (torn, 0);
    // A conversion remembered while a range landed is renewed: the last range is 0 .. 1.
    EXPECT_EQ (vo.convertFrom0to1Remembered (0.5f), 0.5f);
    EXPECT_EQ (vo.convertTo0to1Remembered (0.25f), 0.25f);
}

// The remembered conversions give the plain forms' answers to the bit, asked again and again with
// the same value or a new one, across every change of range, skew and mode.
TEST (ParameterValueObject, RememberedConversionsFollowEveryRangeAndModeChange)
{
    ParameterValueObject vo;
    const std::vector<std::function<void()>> changes{
        [&] { vo.setRange (-100.0f, 100.0f); }, [&] { vo.setRange (20.0f, 20000.0f); },
        [&] { vo.setSkewForCentre (1000.0f); }, [&] { vo.setQuantiseType (3); },
        [&] { vo.setQuantiseType (0); },        [&] { vo.setUnitsMode (0x0ad5); },
        [&] { vo.setUnitsMode (1); },           [&] { vo.setSkew (1.0f); },
    };
    const float proportions[] = { 0.25f, 0.25f, 0.0f, -0.0f, 1.0f, 0.5f, std::numeric_limits<float>::quiet_NaN() };
    const float plains[] = { 150.0f, 150.0f, 0.0f, -0.0f, 1000.0f, -1.0e9f, std::numeric_limits<float>::infinity() };
    const auto sameBits = [] (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; };

    for (size_t step = 0; step < changes.size(); ++step)
    {
        changes[step]();
        for (float x : proportions)
            EXPECT_TRUE (sameBits (vo.convertFrom0to1Remembered (x), vo.convertFrom0to1 (x)))
                << "step " << step << ", proportion " << x;
        for (float x : plains)
            EXPECT_TRUE (sameBits (vo.convertTo0to1Remembered (x), vo.convertTo0to1 (x)))
                << "step " << step << ", value " << x;
    }
}

// Settling a proportion gives, to the bit, what the conversions give one after another: with and
// without a block offset, for proportions whose round trip comes back unchanged and others, across
// ranges with a skew, a step, a narrowed current range, a conversion of their own and both
// quantisers; and across ranges of bounds alone (which settle by their own arithmetic) with and
// without a skew, narrowed, reversed, empty or given a step, and then replaced by one with
// conversions of its own.
TEST (ParameterValueObject, SettlingGivesTheConversionsAnswersOneAfterAnother)
{
    ParameterValueObject vo;
    juce::NormalisableRange<float> ownConversion (
        20.0f, 20000.0f, [] (float s, float e, float p) { return s * std::pow (e / s, p); },
        [] (float s, float e, float x) { return std::log (x / s) / std::log (e / s); });
    using Bounds = ParameterValueObject::PlainRange;
    const std::vector<std::function<void()>> changes{
        [&] { vo.setSkewForCentre (0.3f); },
        [&] {
            vo.setModeRange (0, Bounds{ -80.0f, 6.0f }, 0, false);
        },
        [&] { vo.setSkewForCentre (-12.0f); },
        [&] { vo.setCurrentRange (-40.0f, 0.0f); },
        [&] { vo.setCurrentRange (-100.0f, 20.0f); },
        [&] { vo.resetCurrentRange(); },
        [&] {
            vo.setModeRange (0, Bounds{ 0.0f, 1.0f }, 0, false);
        },
        [&] { vo.setRange (10.0f, -10.0f); },
        [&] {
            vo.setModeRange (0, Bounds{ 5.0f, 5.0f }, 0, false);
        },
        [&] {
            vo.setModeRange (0, Bounds{ 0.0f, 10.0f, 0.5f }, 0, false);
        },
        [&] {
            vo.setModeRange (0, Bounds{ 20.0f, 20000.0f }, 0, false);
        },
        [&] { vo.setModeRange (0, ownConversion, 0, false); },
        // The same ranges handed over whole, as JUCE ranges: taken as possibly having functions.
        [&] { vo.setModeRange (0, juce::NormalisableRange<float> (0.0f, 1.0f), 0, false); },
        [&] { vo.setRange (-100.0f, 100.0f); },
        [&] { vo.setRange (20.0f, 20000.0f); },
        [&] { vo.setSkewForCentre (1000.0f); },
        [&] { vo.setCurrentRange (100.0f, 5000.0f); },
        [&] { vo.setModeRange (0, juce::NormalisableRange<float> (0.0f, 10.0f, 0.5f), 0, false); },
        [&] { vo.setModeRange (0, ownConversion, 0, false); },
        [&] { vo.setQuantiseType (3); },
        [&] { vo.setQuantiseType (0); },
        [&] { vo.setBaseKey (3); },
        [&] { vo.setUnitsMode (0x0ad5); },
        [&] { vo.setUnitsMode (1); },
        [&] { vo.setModeRange (0, juce::NormalisableRange<float> (-60.0f, 12.0f, 0.0f, 0.25f, true), 0, false); },
        [&] { vo.setModeRange (0, juce::NormalisableRange<float> (5.0f, 5.0f), 0, false); },
        [&] { vo.setModeRange (0, juce::NormalisableRange<float> (0.0f, 1.0f), 0, false); },
    };
    const float proportions[] = { 0.0f,
                                  -0.0f,
                                  0.25f,
                                  0.5f,
                                  0.3f,
                                  0.7071f,
                                  1.0f,
                                  1.5f,
                                  -0.25f,
                                  std::nextafter (1.0f, 0.0f),
                                  std::numeric_limits<float>::denorm_min(),
                                  std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity() };
    const float offsets[] = { 0.0f, 0.125f, -0.3f, 0.9f };
    const auto sameBits = [] (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; };

    for (size_t step = 0; step < changes.size(); ++step)
    {
        changes[step]();
        for (float offset : offsets)
        {
            vo.resetBlockModulation (1);
            vo.addBlockModulationOffset (offset);
            for (float p : proportions)
            {
                const float normalised = vo.convertTo0to1 (vo.quantise (vo.convertFrom0to1 (p)));
                const float plain =
                    vo.snapToFullRange (vo.quantise (vo.snapToCurrentRange (vo.convertFrom0to1 (normalised + offset))));
                const auto settled = vo.settle (p);
                EXPECT_TRUE (sameBits (settled.normalised, normalised))
                    << "step " << step << ", offset " << offset << ", proportion " << p;
                EXPECT_TRUE (sameBits (settled.plain, plain))
                    << "step " << step << ", offset " << offset << ", proportion " << p;
            }
        }
    }
}
// A settled value's conversion is offered to the block's modulation pass, which asks for the same
// sum: what the pass gets is the conversion to the bit, and an offer made from ranges or a mode
// that changed since is never taken.
TEST (ParameterValueObject, ASettledConversionServesTheBlockOnlyWhileItsRangesHold)
{
    ParameterValueObject vo;
    vo.setRange (20.0f, 20000.0f);
    vo.setSkewForCentre (1000.0f);
    const auto sameBits = [] (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; };
    const std::vector<std::function<void()>> changes{
        [] {},
        [&] { vo.setRange (100.0f, 200.0f); },
        [&] { vo.setSkew (3.0f); },
        [&] { vo.setQuantiseType (3); },
        [&] { vo.setUnitsMode (0x0ad5); },
        [&] { vo.setModeRange (0, juce::NormalisableRange<float> (-1.0f, 1.0f), 0, false); },
    };

    for (size_t step = 0; step < changes.size(); ++step)
    {
        for (float p : { 0.3f, 0.30000001f, 0.77f })
        {
            vo.setQuantiseType (0);
            vo.setUnitsMode (1);
            vo.setRange (20.0f, 20000.0f);
            vo.setSkewForCentre (1000.0f);
            const float sum = vo.settle (p).normalised + vo.getBlockModulationOffset();
            changes[step]();
            EXPECT_TRUE (sameBits (vo.convertFrom0to1Remembered (sum), vo.convertFrom0to1 (sum)))
                << "step " << step << ", proportion " << p;
        }
    }
}

// Host writes settle on two threads at once while the audio thread converts the sums they leave:
// every conversion it gets is the one of its own sum, never one writer's input with the other's
// answer.
TEST (ParameterValueObject, SettlingOnTwoThreadsLeavesTheBlockOnlyWholeConversions)
{
    ParameterValueObject vo;
    vo.setRange (20.0f, 20000.0f);
    vo.setSkewForCentre (1000.0f);
    const float proportions[2][2] = { { 0.3f, 0.31f }, { 0.7f, 0.71f } };
    std::array<float, 4> sums{}, expected{};
    for (int k = 0; k < 4; ++k)
    {
        sums[(size_t) k] = vo.settle (proportions[k / 2][k % 2]).normalised;
        expected[(size_t) k] = vo.convertFrom0to1 (sums[(size_t) k]);
    }

    std::atomic<bool> done{ false };
    std::atomic<int> writersLeft{ 2 };
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back (
            [&, w]
            {
                for (int k = 0; k < 20000; ++k)
                    vo.settle (proportions[w][k % 2]);
                if (writersLeft.fetch_sub (1) == 1)
                    done.store (true, std::memory_order_release);
            });

    int wrong = 0, reads = 0;
    const auto sameBits = [] (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; };
    while (!done.load (std::memory_order_acquire) || reads < 1000)
    {
        const int k = reads++ % 4;
        wrong += sameBits (vo.convertFrom0to1Remembered (sums[(size_t) k]), expected[(size_t) k]) ? 0 : 1;
    }
    for (auto& writer : writers)
        writer.join();
    EXPECT_EQ (wrong, 0);
}

TEST (ParameterValueObject, ConversionsAllocateNothing)
{
    ParameterValueObject vo;
    vo.setRange (20.0f, 20000.0f);
    vo.setSkewForCentre (1000.0f);

    parvane::test::AllocationGuard guard;
    float sum = 0.0f;
    for (int k = 0; k <= 100; ++k)
        sum += vo.convertFrom0to1 ((float) k / 100.0f) + vo.convertTo0to1 ((float) k * 100.0f) + vo.getProportion() +
               vo.snapToFullRange ((float) k) + vo.snapToCurrentRange ((float) k) + vo.getFullRangeSkew();
    EXPECT_EQ (guard.allocations(), 0u);
    EXPECT_TRUE (std::isfinite (sum));
    EXPECT_NEAR (vo.convertFrom0to1 (0.5f), 1000.0f, 0.01f);
}

// ---- Timed values --------------------------------------------------------------------------

struct RampCase
{
    int sampleRate;
    int expectedLength;
};

class TimedRamp : public testing::TestWithParam<RampCase>
{
};

TEST_P (TimedRamp, RampsOverHalfAMillisecondFromTheEventsSample)
{
    const auto c = GetParam();
    ParameterValueObject vo;
    const int eventAt = 5;
    vo.addTimedValue (1.0f, eventAt);
    const float* values = vo.getBlockValues (64, c.sampleRate);

    EXPECT_EQ (values[eventAt - 1], 0.0f);
    if (c.expectedLength == 0)
    {
        EXPECT_EQ (values[eventAt], 1.0f);
        return;
    }
    EXPECT_NEAR (values[eventAt], 1.0f / (float) c.expectedLength, 1.0e-6f);
    EXPECT_LT (values[eventAt + c.expectedLength - 2], 1.0f);
    EXPECT_EQ (values[eventAt + c.expectedLength - 1], 1.0f);
}

INSTANTIATE_TEST_SUITE_P (Table, TimedRamp,
                          testing::Values (RampCase{ 48000, 24 }, RampCase{ 44100, 22 }, RampCase{ 1999, 0 }));

TEST (TimedValues, TheLastValueForATimeWins)
{
    ParameterValueObject vo;
    vo.addTimedValue (0.2f, 0.0);
    vo.addTimedValue (0.9f, 0.0);
    vo.addTimedValue (0.7f, 0.0);
    EXPECT_EQ (vo.getValue(), 0.7f);

    const float* values = vo.getBlockValues (64, 48000);
    EXPECT_EQ (values[63], 0.7f);
}

TEST (TimedValues, EventsOutsideTheBlockKeepTheirDistanceIntoTheNextBlock)
{
    ParameterValueObject vo;
    vo.addTimedValue (1.0f, 100.0);
    const float* first = vo.getBlockValues (64, 1000); // no ramp: values jump
    EXPECT_EQ (first[63], 0.0f);

    const float* second = vo.getBlockValues (64, 1000);
    EXPECT_EQ (second[35], 0.0f);
    EXPECT_EQ (second[36], 1.0f);
}

TEST (TimedValues, OneEventPerSampleAndLeftoversStartTheNextBlock)
{
    ParameterValueObject vo;
    vo.addTimedValue (0.25f, 62.0);
    vo.addTimedValue (0.5f, 62.5);
    vo.addTimedValue (0.75f, 63.0);
    vo.addTimedValue (1.0f, 63.5);

    const float* first = vo.getBlockValues (64, 1000);
    EXPECT_EQ (first[62], 0.25f);
    EXPECT_EQ (first[63], 0.5f);

    const float* second = vo.getBlockValues (64, 1000);
    EXPECT_EQ (second[0], 0.75f);
    EXPECT_EQ (second[1], 1.0f);
    EXPECT_EQ (second[63], 1.0f);
}
TEST (TimedValues, ReadingABlockAllocatesNothing)
{
    ParameterValueObject vo;
    vo.getBlockValues (512, 48000);

    parvane::test::AllocationGuard guard;
    for (int block = 0; block < 8; ++block)
    {
        vo.addTimedValue ((float) block, 300.0);
        vo.addTimedValue ((float) block + 0.5f, 10.0);
        vo.getBlockValues (512, 48000);
    }
    EXPECT_EQ (guard.allocations(), 0u);
}
// The audio thread reads timed values while another thread writes them: every value it gets is one
// that was written, they arrive in the order written, and the last one is never lost.
TEST (TimedValues, ValuesWrittenOnAnotherThreadArriveWholeInOrderAndTheLastSurvives)
{
    ParameterValueObject rampVo, eventVo;
    rampVo.setMaximumBlockSize (16);
    constexpr int numWrites = 20000;
    std::atomic<bool> done{ false };

    std::thread writer (
        [&]
        {
            for (int k = 1; k <= numWrites; ++k)
            {
                rampVo.addTimedValue ((float) k, 0.0);
                eventVo.addTimedValue ((float) k, (double) (k % 5));
            }
            done.store (true, std::memory_order_release);
        });

    float lastRamp = 0.0f, lastEvent = 0.0f;
    int unwritten = 0, backwards = 0;
    auto readOneBlock = [&]
    {
        // 1 kHz gives a ramp of no samples, so each value is one that was written.
        const float* values = rampVo.getBlockValues (16, 1000);
        for (int i = 0; i < 16; ++i)
        {
            unwritten += (values[i] != std::floor (values[i]) || values[i] > (float) numWrites) ? 1 : 0;
            backwards += values[i] < lastRamp ? 1 : 0;
            lastRamp = values[i];
        }

        ParameterValueObject::TimedValue events[ParameterValueObject::maxTimedValues];
        const int n = eventVo.takeTimedValues (events, ParameterValueObject::maxTimedValues);
        for (int i = 0; i < n; ++i)
        {
            const auto k = (int) events[i].value;
            unwritten += ((float) k != events[i].value || k < 1 || k > numWrites || events[i].time != k % 5) ? 1 : 0;
            lastEvent = std::max (lastEvent, events[i].value);
        }
    };

    while (!done.load (std::memory_order_acquire))
        readOneBlock();
    writer.join();
    readOneBlock();

    EXPECT_EQ (unwritten, 0);
    EXPECT_EQ (backwards, 0);
    EXPECT_EQ (lastRamp, (float) numWrites);
    EXPECT_EQ (lastEvent, (float) numWrites);
    EXPECT_EQ (rampVo.getValue(), (float) numWrites);
}

// Two writer threads at once: every event the audio thread takes is whole, each writer's events
// arrive in the order it wrote them (a block never brings one older than an event an earlier block
// brought), and each writer's last event arrives. A reader keeps the newest events only, so a writer
// that got far ahead of it would push the other's last event out: each writer lets a block pass
// after every batch, so no more than the ring keeps is ever written between two blocks.
TEST (TimedValues, EventsFromTwoWriterThreadsArriveWholeAndInEachWritersOrder)
{
    ParameterValueObject vo;
    constexpr int numWrites = 20000;
    constexpr int batch = ParameterValueObject::maxTimedValues / 2;
    // Writer w writes k * 2 + w at a time of its own, 8 w + k % 4: a value names its time.
    auto timeOf = [] (int v) { return (double) (8 * (v % 2) + (v / 2) % 4); };
    std::atomic<int> running{ 2 };
    std::atomic<int> blocksTaken{ 0 };
    auto write = [&] (int w)
    {
        for (int k = 1; k <= numWrites; ++k)
        {
            vo.addTimedValue ((float) (k * 2 + w), timeOf (k * 2 + w));
            // A batch straddling one block and the next batch only after another block: two
            // writers put at most 2 * 2 * batch events between two blocks, what the ring keeps.
            if (k % batch == 0)
                for (const int seen = blocksTaken.load(); blocksTaken.load() < seen + 2;)
                    std::this_thread::yield();
        }
        running.fetch_sub (1, std::memory_order_release);
    };
    std::thread first (write, 0), second (write, 1);

    std::array<int, 2> newest{}, torn{}, backwards{};
    auto takeOneBlock = [&]
    {
        ParameterValueObject::TimedValue events[ParameterValueObject::maxTimedValues];
        const int n = vo.takeTimedValues (events, ParameterValueObject::maxTimedValues);
        std::array<int, 2> oldestNow{ { numWrites * 2 + 2, numWrites * 2 + 2 } }, newestNow = newest;
        for (int i = 0; i < n; ++i)
        {
            const auto v = (int) events[i].value;
            const int w = v % 2;
            torn[(size_t) w] += ((float) v != events[i].value || v < 2 || events[i].time != timeOf (v)) ? 1 : 0;
            oldestNow[(size_t) w] = std::min (oldestNow[(size_t) w], v);
            newestNow[(size_t) w] = std::max (newestNow[(size_t) w], v);
        }
        for (int w = 0; w < 2; ++w)
            backwards[(size_t) w] += oldestNow[(size_t) w] <= newest[(size_t) w] ? 1 : 0;
        newest = newestNow;
        blocksTaken.fetch_add (1);
    };

    while (running.load (std::memory_order_acquire) > 0)
        takeOneBlock();
    first.join();
    second.join();
    takeOneBlock();

    for (int w = 0; w < 2; ++w)
    {
        EXPECT_EQ (torn[(size_t) w], 0) << w;
        EXPECT_EQ (backwards[(size_t) w], 0) << w;
        EXPECT_EQ (newest[(size_t) w], numWrites * 2 + w) << w;
    }
}
} // namespace
