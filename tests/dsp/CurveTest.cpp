/*
 * Exercises a curve whose editable points are separate from the form it evaluates. Points change
 * under the curve's lock, resamplePoints publishes them, and evaluate reads what was last
 * published, either directly or through a ScopedReader. The second argument of evaluate decides
 * whether the position is remembered for getLastX. The tests go from segment shapes and playback
 * to saved state, damaged input, heap use and a reader running against edits.
 */
#include "dsp/Curve.h"

#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
// Replaces all points under the lock and publishes them after releasing it. Without the final
// resamplePoints call, evaluate would go on answering from the earlier curve.
void setPoints (Curve& curve, std::initializer_list<CurvePoint> newPoints)
{
    {
        const juce::ScopedLock sl (curve.getLock());
        curve.points.clear();
        for (const auto& p : newPoints)
            curve.points.add (new CurvePoint (p));
    }
    curve.resamplePoints (0.0f, 1.0f);
}

CurvePoint point (float x, float y, int type = 1, float bend = 0.5f)
{
    // Mind the order: bend comes before type in CurvePoint, but after it in this function's
    // parameters.
    return { false, x, y, 0.5f, bend, type };
}

// Up at 0.5 and down again: the shape the examples below evaluate.
void makeTent (Curve& curve, int type, float bend)
{
    // All three points get the same type and bend, so the expected values don't depend on which
    // end of a segment supplies them.
    setPoints (curve,
               { point (0.0f, 0.0f, type, bend), point (0.5f, 1.0f, type, bend), point (1.0f, 0.0f, type, bend) });
}

TEST (Curve, NewCurveIsTheIdentity)
{
    Curve curve;
    // 0.0625 is exact in binary, so the sum reaches 1.0 without rounding and the end point is
    // tested too.
    for (float x = 0.0f; x <= 1.0f; x += 0.0625f)
        EXPECT_FLOAT_EQ (curve.evaluate (x, false), x);
}

struct TentCase
{
    int type;
    float bend;
    float x;
    float expected;
};

class CurveTent : public testing::TestWithParam<TentCase>
{
};

TEST_P (CurveTent, EvaluatesTheSegmentRule)
{
    const auto c = GetParam();
    Curve curve;
    makeTent (curve, c.type, c.bend);
    // x = 0.25 lies halfway up the rising segment from 0 to 1, so a straight line gives 0.5. Bend
    // moves that midpoint between 0.25 at bend 0 and 0.75 at bend 1.
    EXPECT_NEAR (curve.evaluate (c.x, false), c.expected, 1.0e-6f);
}

INSTANTIATE_TEST_SUITE_P (Cases, CurveTent,
                          testing::Values (TentCase{ 0, 0.5f, 0.25f, 0.5f },   // straight
                                           TentCase{ 1, 0.5f, 0.25f, 0.5f },   // bend 0.5 is straight
                                           TentCase{ 1, 1.0f, 0.25f, 0.75f },  // full bend bulges
                                           TentCase{ 1, 0.0f, 0.25f, 0.25f },  // zero bend sags
                                           TentCase{ 0, 0.5f, 0.75f, 0.5f },   // falling segment
                                           TentCase{ 0, 0.5f, -1.0f, 0.0f },   // before the first point
                                           TentCase{ 0, 0.5f, 1.0f, 0.0f },    // a one-shot run's end
                                           TentCase{ 0, 0.5f, 7.5f, 0.0f },    // held after the end
                                           TentCase{ 7, 0.5f, 0.25f, 1.0f })); // unknown kind

TEST (Curve, OneShotRunHoldsTheEndAndLoopedRunsRepeat)
{
    // A curve modulator plays x = time / rate: once (held at x = 1 afterwards) or looped (x modulo 1).
    Curve curve;
    // The ends differ, 0.1 against 0.3, so holding the end can't be mistaken for starting over.
    setPoints (curve, { point (0.0f, 0.1f, 1, 0.8f), point (0.5f, 1.0f, 0), point (1.0f, 0.3f, 1, 0.2f) });
    const int runSamples = 12000; // 250 ms at 48 kHz
    // 97 shares no factor with 12000, so each run is sampled at other positions: the second begins
    // at n = 12028, which is 28 samples in.
    for (int n = 0; n < 3 * runSamples; n += 97)
    {
        const float oneShot = curve.evaluate (std::min (1.0f, static_cast<float> (n) / runSamples), true);
        const float looped = curve.evaluate (static_cast<float> (n % runSamples) / runSamples, true);
        if (n >= runSamples)
            EXPECT_FLOAT_EQ (oneShot, 0.3f);
        else
            EXPECT_FLOAT_EQ (oneShot, looped);
        // Adding a whole run before the modulo leaves the position unchanged, so this also shows
        // that remembering a position has no effect on the value returned.
        EXPECT_FLOAT_EQ (looped,
                         curve.evaluate (static_cast<float> ((n + runSamples) % runSamples) / runSamples, false));
    }
}

TEST (Curve, EditsReachEvaluateOnlyWhenResampledAndThenInOrder)
{
    Curve curve;
    makeTent (curve, 0, 0.5f);
    {
        // Drag the middle point past its right neighbour.
        const juce::ScopedLock sl (curve.getLock());
        // The list now runs x = 0, 1, 0.5 with y = 0, 1, 0, out of order until the next resample.
        curve.points[1]->x = 1.0f;
        curve.points[2]->x = 0.5f;
    }
    // Until the edit is finished the published curve is the previous one, never an unsorted list.
    EXPECT_FLOAT_EQ (curve.evaluate (0.25f, false), 0.5f);

    curve.resamplePoints (0.0f, 1.0f);
    // Now (0, 0), (0.5, 0), (1, 1).
    EXPECT_FLOAT_EQ (curve.evaluate (0.25f, false), 0.0f);
    // Halfway between (0.5, 0) and (1, 1). The old tent also gives 0.5 here, so it is the check at
    // 0.25 that tells the two curves apart.
    EXPECT_FLOAT_EQ (curve.evaluate (0.75f, false), 0.5f);

    juce::ValueTree saved ("curve");
    curve.saveState (saved);
    // The saved order is the sorted one as well: pt1 is the point that stood at index 2 during the
    // drag.
    EXPECT_FLOAT_EQ (static_cast<float> (saved.getChildWithName ("pt1").getProperty ("x")), 0.5f);
    EXPECT_FLOAT_EQ (static_cast<float> (saved.getChildWithName ("pt2").getProperty ("x")), 1.0f);
}

struct BlockCase
{
    // Becomes part of the test name, as in Mixed512, so it has to stay free of spaces and
    // punctuation.
    const char* name;
    std::vector<CurvePoint> points;
};

class CurveBlock : public testing::TestWithParam<std::tuple<BlockCase, int>>
{
};

// A block of positions, evaluated in place, gives each position's own evaluation to the bit:
// positions that run forwards, jump back, stand on nodes, fall outside the curve or are not
// finite, on curves with straight, bent and vertical segments, one point or none.
TEST_P (CurveBlock, MatchesOneEvaluationPerPosition)
{
    const auto& [c, blockSize] = GetParam();
    Curve curve;
    {
        const juce::ScopedLock sl (curve.getLock());
        curve.points.clear();
        for (const auto& p : c.points)
            curve.points.add (new CurvePoint (p));
    }
    curve.resamplePoints (0.0f, 1.0f);

    std::vector<float> xs ((size_t) blockSize);
    for (int i = 0; i < blockSize; ++i)
    {
        // Sweeps from -0.15 to just under 1.15 and jumps back after about 106 positions, leaving
        // the curve at both ends.
        const float sweep = std::fmod ((float) i * 0.0123f, 1.3f) - 0.15f;
        // NaN falls on i = 7, 60, 113 and so on, and 0.5 on i = 3, 44, 85, where the Mixed curve
        // has two points at one x.
        xs[(size_t) i] = i % 53 == 7 ? std::nanf ("") : i % 41 == 3 ? 0.5f : sweep;
    }
    // xs keeps the positions, because the block is overwritten by its own results.
    std::vector<float> block = xs;
    const Curve::ScopedReader reader (curve);
    reader.evaluate (block.data(), block.data(), blockSize, true);
    // Passing false keeps these calls from replacing the position remembered by the block.
    // ASSERT_EQ also rejects a NaN result, as NaN equals nothing, so a NaN position must still
    // give a number.
    for (int i = 0; i < blockSize; ++i)
        ASSERT_EQ (block[(size_t) i], curve.evaluate (xs[(size_t) i], false)) << "position " << i;
    const float last = xs.back();
    // The remembered position is the last of the block, and it isn't clamped to the curve: a block
    // of one ends at -0.15.
    EXPECT_EQ (curve.getLastX(), std::isfinite (last) ? last : 0.0f);
}

INSTANTIATE_TEST_SUITE_P (
    CurvesAndBlocks, CurveBlock,
    testing::Combine (testing::Values (BlockCase{ "Identity", { point (0.0f, 0.0f), point (1.0f, 1.0f) } },
                                       BlockCase{ "Mixed",
                                                  { point (0.1f, 0.2f, 0), point (0.3f, 0.9f, 1, 0.1f),
                                                    point (0.5f, 0.4f, 1, 0.9f), point (0.5f, 0.8f, 0),
                                                    point (0.7f, 0.1f, 2), point (0.95f, 0.6f, 1) } },
                                       BlockCase{ "OnePoint", { point (0.4f, 0.7f) } }, BlockCase{ "NoPoints", {} }),
                      testing::Values (1, 64, 512, 1000)),
    [] (const auto& info)
    { return std::string (std::get<0> (info.param).name) + std::to_string (std::get<1> (info.param)); });

TEST (Curve, RememberedPositionIsReported)
{
    Curve curve;
    curve.evaluate (0.3f, true);
    // This later call must leave the remembered 0.3 alone.
    curve.evaluate (0.9f, false);
    EXPECT_FLOAT_EQ (curve.getLastX(), 0.3f);
}

TEST (Curve, SaveAndRestoreRoundTripAddsMissingPoints)
{
    Curve source;
    setPoints (source, { point (0.0f, 0.2f, 0), point (0.4f, 0.9f, 1, 0.9f), point (1.0f, 0.1f, 1, 0.1f) });
    juce::ValueTree saved ("curve");
    source.saveState (saved);
    EXPECT_EQ (static_cast<int> (saved.getProperty ("numPts")), 3);
    EXPECT_EQ (saved.getNumChildren(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (saved.getChildWithName ("pt" + juce::String (i)).isValid());

    Curve restored; // two points
    restored.restoreState (saved);
    {
        const juce::ScopedLock sl (restored.getLock());
        // A new curve has two points, so restoring three has to extend the list.
        EXPECT_EQ (restored.points.size(), 3);
    }
    for (float x = 0.0f; x <= 1.0f; x += 0.01f)
        EXPECT_FLOAT_EQ (restored.evaluate (x, false), source.evaluate (x, false)) << x;

    juce::ValueTree savedAgain ("curve");
    restored.saveState (savedAgain);
    // Saving the restored curve must give an equivalent tree, which also catches properties that
    // evaluate doesn't use.
    EXPECT_TRUE (savedAgain.isEquivalentTo (saved));
}

struct BadTree
{
    const char* name;
    // A void value means the property is left out of the tree, so a row can test absence as well
    // as bad content.
    juce::var numPts;
    juce::var x;
    juce::var windowLength;
};

class CurveBadInput : public testing::TestWithParam<BadTree>
{
};

TEST_P (CurveBadInput, GivesAUsableFiniteCurve)
{
    const auto c = GetParam();
    juce::ValueTree tree ("curve");
    if (!c.numPts.isVoid())
        tree.setProperty ("numPts", c.numPts, nullptr);
    if (!c.windowLength.isVoid())
        tree.setProperty ("windowLength", c.windowLength, nullptr);
    // One bad value goes into position, height, bend and type of three children. With x void no
    // children are added, so the "missing children" row announces 5 points and supplies none.
    if (!c.x.isVoid())
        for (int i = 0; i < 3; ++i)
        {
            juce::ValueTree child ("pt" + juce::String (i));
            child.setProperty ("x", c.x, nullptr);
            child.setProperty ("y", c.x, nullptr);
            child.setProperty ("curve_y", c.x, nullptr);
            child.setProperty ("curveType", c.x, nullptr);
            tree.appendChild (child, nullptr);
        }

    Curve curve;
    curve.restoreState (tree);
    {
        const juce::ScopedLock sl (curve.getLock());
        // Even a count of zero or below must leave at least one point, and a count of 1.0e9 must
        // stop at maxPoints.
        EXPECT_GE (curve.points.size(), 1);
        EXPECT_LE (curve.points.size(), Curve::maxPoints);
        EXPECT_TRUE (std::isfinite (curve.getWindowLength()) && curve.getWindowLength() > 0.0f);
    }
    // Runs half a unit past either end, so the values held outside the curve are checked for range
    // too.
    for (float x = -0.5f; x <= 1.5f; x += 0.01f)
    {
        const float v = curve.evaluate (x, false);
        EXPECT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f) << c.name << " x " << x << " v " << v;
    }
}

const double nan = std::nan ("");
const double inf = std::numeric_limits<double>::infinity();

// Test names can't contain spaces, so the generator turns "zero count" into zero_count.
INSTANTIATE_TEST_SUITE_P (
    Cases, CurveBadInput,
    testing::Values (BadTree{ "zero count", 0, {}, {} }, BadTree{ "negative count", -4, {}, {} },
                     BadTree{ "huge count", 1.0e9, {}, {} }, BadTree{ "NaN count", nan, {}, {} },
                     BadTree{ "text count", "lots", {}, {} }, BadTree{ "NaN values", 3, nan, nan },
                     BadTree{ "infinite values", 3, inf, inf }, BadTree{ "huge values", 3, 1.0e30, -1.0 },
                     BadTree{ "missing children", 5, {}, 0 }),
    [] (const auto& info) { return juce::String (info.param.name).replaceCharacter (' ', '_').toStdString(); });

TEST (Curve, EvaluateNeverAllocatesOrFrees)
{
    Curve curve;
    makeTent (curve, 1, 0.7f);
    // Evaluates once before the guard exists, so that anything set up on first use isn't counted.
    float sum = curve.evaluate (0.1f, true); // warm-up

    parvane::test::AllocationGuard guard;
    for (int n = 0; n < 1024; ++n)
        sum += curve.evaluate (static_cast<float> (n) / 1024.0f, true);
    {
        // The inner scope ends the reader before the counts are read, so its release is covered as
        // well as its creation.
        Curve::ScopedReader block (curve);
        for (int n = 0; n < 1024; ++n)
            sum += block.evaluate (static_cast<float> (n) / 1024.0f, true);
    }
    EXPECT_EQ (guard.allocations(), 0u);
    EXPECT_EQ (guard.deallocations(), 0u);
    // Using the sum keeps the evaluations from being dropped as unused work.
    EXPECT_TRUE (std::isfinite (sum));
}

// One thread evaluates without pause while this one replaces, publishes, saves and restores the
// points. All heights are 0 or 1, so a value outside 0 .. 1 means the reader met a half-made
// curve.
TEST (CurveStress, EvaluatesWhileTheEditorRepublishes)
{
    Curve curve;
    std::atomic<bool> stop{ false };
    std::atomic<int> badValues{ 0 };
    std::atomic<int> reads{ 0 };

    std::thread audio (
        [&]
        {
            float x = 0.0f;
            while (!stop.load())
            {
                const float v = curve.evaluate (x, true);
                if (!std::isfinite (v) || v < 0.0f || v > 1.0f)
                    ++badValues;
                Curve::ScopedReader block (curve);
                for (int i = 0; i < 16; ++i)
                {
                    // Dividing by 15 makes the sixteen positions include both 0 and 1.
                    const float w = block.evaluate (static_cast<float> (i) / 15.0f, false);
                    if (!std::isfinite (w) || w < 0.0f || w > 1.0f)
                        ++badValues;
                }
                x = std::fmod (x + 0.013f, 1.0f);
                ++reads;
            }
        });

    juce::ValueTree tree ("curve");
    for (int round = 0; round < 300; ++round)
    {
        {
            const juce::ScopedLock sl (curve.getLock());
            curve.points.clear();
            // Gives 2 to 8 points, so the list changes its size from round to round.
            const int count = 2 + round % 7;
            for (int i = 0; i < count; ++i)
                curve.points.add (new CurvePoint (point (static_cast<float> ((i * 7 + round) % count) / (count - 1),
                                                         static_cast<float> (i % 2), round % 2, 0.3f)));
        }
        curve.resamplePoints (0.0f, 1.0f);
        // Every tenth round also sends the points through a save and a restore, so that
        // restoreState publishes under the reader too.
        if (round % 10 == 0)
        {
            curve.saveState (tree);
            curve.restoreState (tree);
        }
    }
    // The edits may finish before the reader has done much, so wait for 1000 passes before
    // stopping it.
    while (reads.load() < 1000)
        std::this_thread::yield();
    stop = true;
    // The thread uses curve and the counters by reference, so it must end before they are checked
    // and destroyed.
    audio.join();
    EXPECT_EQ (badValues.load(), 0);
}
} // namespace
