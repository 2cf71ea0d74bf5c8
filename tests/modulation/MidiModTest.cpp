/*
 * Drives a MidiMod directly with a hand-filled render state and checks what it writes and stores.
 * The render tests set the level and block length, call process and read the output array; the
 * curve behind the expected values is a shared tent. The state tests pass a ValueTree between
 * saveState and restoreState and compare source and curve afterwards.
 */
#include "modulation/MidiMod.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using State = AutoMod::ModState;

// A straight tent from (0, 0.2) up to (0.5, 1) and down to (1, 0).
void makeTent (Curve& curve)
{
    {
        // The lock is held only while the points are replaced; the inner scope releases it before
        // resamplePoints runs on the finished set.
        const juce::ScopedLock sl (curve.getLock());
        curve.points.clear();
        curve.points.add (new CurvePoint{ false, 0.0f, 0.2f, 0.5f, 0.5f, 0 });
        curve.points.add (new CurvePoint{ false, 0.5f, 1.0f, 0.5f, 0.5f, 0 });
        curve.points.add (new CurvePoint{ false, 1.0f, 0.0f, 0.5f, 0.5f, 0 });
    }
    curve.resamplePoints (0.0f, 1.0f);
}

struct LevelCase
{
    float level, expected;
};

class MidiModLevel : public ::testing::TestWithParam<LevelCase>
{
};
} // namespace

TEST_P (MidiModLevel, EveryOutputSampleIsTheCurveAtTheIncomingLevel)
{
    MidiMod m;
    makeTent (m.curve);
    State s;
    s.inputLevel = GetParam().level;
    s.numSamples = 37;
    m.process (s);
    // The output may be longer than the block, so only the first 37 samples are compared.
    ASSERT_GE (s.output.size(), 37);
    for (int i = 0; i < 37; ++i)
        ASSERT_NEAR (s.output[i], GetParam().expected, 1.0e-5f) << i;
}

INSTANTIATE_TEST_SUITE_P (Table, MidiModLevel,
                          ::testing::Values (LevelCase{ 0.0f, 0.2f }, LevelCase{ 0.25f, 0.6f }, LevelCase{ 0.5f, 1.0f },
                                             LevelCase{ 0.75f, 0.5f }, LevelCase{ 1.0f, 0.0f },
                                             // A broken level reads the curve at 0.
                                             LevelCase{ std::numeric_limits<float>::quiet_NaN(), 0.2f }));

TEST (MidiMod, ADisabledModulatorRendersNothing)
{
    MidiMod m;
    m.enabled = false;
    State s;
    s.inputLevel = 0.5f;
    s.numSamples = 16;
    m.process (s);
    EXPECT_TRUE (s.output.isEmpty());
}

TEST (MidiMod, StoredSourceIsClampedToTheSixKinds)
{
    // Values past either end go to the nearer limit: 6 becomes 5 and -1 becomes 0. 1.0e30 does not
    // fit an int, so the limit has to apply before any conversion; text and NaN end up as 0.
    const std::pair<juce::var, int> cases[] = { { 3, 3 },      { 5, 5 },
                                                { 6, 5 },      { -1, 0 },
                                                { 1.0e30, 5 }, { -1.0e30, 0 },
                                                { "abc", 0 },  { std::numeric_limits<double>::quiet_NaN(), 0 } };
    for (const auto& [stored, expected] : cases)
    {
        MidiMod m;
        juce::ValueTree tree ("mod");
        tree.setProperty ("midiType", stored, nullptr);
        m.restoreState (tree);
        EXPECT_EQ (m.midiType.load(), expected) << stored.toString();
    }
}

TEST (MidiMod, SavesAndRestoresItsCurveAndSource)
{
    MidiMod original;
    makeTent (original.curve);
    original.midiType = 4;
    juce::ValueTree saved ("mod");
    original.saveState (saved);

    MidiMod restored;
    restored.restoreState (saved);
    EXPECT_EQ (restored.midiType.load(), 4);
    // Steps of 0.125 are exact in binary, so x reaches 1 and nine points are compared.
    for (float x = 0.0f; x <= 1.0f; x += 0.125f)
        EXPECT_NEAR (restored.curve.evaluate (x, false), original.curve.evaluate (x, false), 1.0e-6f) << x;

    juce::ValueTree again ("mod");
    restored.saveState (again);
    EXPECT_TRUE (again.isEquivalentTo (saved));

    // A state without a curve leaves the curve as it was.
    juce::ValueTree bare ("mod");
    restored.restoreState (bare);
    EXPECT_NEAR (restored.curve.evaluate (0.25f, false), 0.6f, 1.0e-5f);
}
