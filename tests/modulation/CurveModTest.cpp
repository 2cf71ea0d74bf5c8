#include "modulation/CurveMod.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using State = AutoMod::ModState;

std::vector<float> render (CurveMod& c, State& s, float input, int numSamples)
{
    s.inputLevel = input;
    s.numSamples = numSamples;
    c.process (s);
    return std::vector<float> (s.output.begin(), s.output.begin() + numSamples);
}

TEST (CurveMod, OneShotFollowsTheCurveThenHoldsItsEnd)
{
    CurveMod c;
    c.loopModeParam->setPlainValue (0.0f);
    c.depthParam->setPlainValue (0.5f);
    State s;
    s.sampleRate = 48000.0;

    // The default curve is the identity: one second ramps 0..1, scaled by Depth.
    const auto run = render (c, s, 1.0f, 48000);
    EXPECT_NEAR (run[0], 0.0f, 1e-4f);
    EXPECT_NEAR (run[24000], 0.25f, 1e-3f);
    const auto after = render (c, s, 1.0f, 4800);
    EXPECT_NEAR (after.back(), 0.5f, 1e-5f);
    EXPECT_FALSE (s.running);

    // A held input does not restart the run; falling and rising again does.
    EXPECT_NEAR (render (c, s, 1.0f, 16).back(), 0.5f, 1e-5f);
    render (c, s, 0.2f, 16);
    EXPECT_NEAR (render (c, s, 0.9f, 16)[0], 0.0f, 1e-3f);
    EXPECT_TRUE (s.running);
}

TEST (CurveMod, LoopWrapsEveryRunAndKeepsTimeAfterLongRuns)
{
    CurveMod c;
    State s;
    s.sampleRate = 48000.0;
    const auto first = render (c, s, 0.0f, 60000);
    EXPECT_NEAR (first[48000 + 12000 - 1], 0.25f, 1e-3f);

    // After hours of looping the clock still advances by whole samples.
    s.stageTime = 3.6e7f;
    const auto later = render (c, s, 0.0f, 480);
    EXPECT_NEAR (later.back() - later.front(), 479.0f / 48000.0f, 1e-4f);
}

// A looping run's positions, worked out several at a time, are to the bit those of its clock read
// one sample after another (the run's place within the curve, evaluated on the default identity
// curve): blocks shorter and longer than the pieces they are cut into, starting at odd times, and
// just before the run's end, so that a piece holds the wrap.
TEST (CurveMod, LoopPositionsFollowTheClockToTheBit)
{
    for (const float startTime : { 987.654f, 999.99f, 999.2f })
        for (const int blockSize : { 1, 3, 64, 130, 517 })
        {
            SCOPED_TRACE (blockSize);
            SCOPED_TRACE (startTime);
            CurveMod c;
            State s;
            s.sampleRate = 44100.0;
            s.stageTime = startTime;
            const auto out = render (c, s, 0.0f, blockSize);

            const double r = 1000.0, h = 1000.0 / 44100.0;
            double t = std::fmod ((double) startTime, r);
            for (int i = 0; i < blockSize; ++i)
            {
                double x = t / r;
                x -= std::floor (x);
                ASSERT_EQ (out[(size_t) i], c.curve.evaluate ((float) x, false)) << "sample " << i;
                t = std::fmod (t + h, r);
            }
            EXPECT_EQ (s.stageTime, (float) t);
        }
}

TEST (CurveMod, SyncAloneDoesNotReadMillisecondsAsMeasures)
{
    CurveMod c;
    c.syncParam->setPlainValue (1.0f);
    State s;
    s.bpm = 120.0;
    EXPECT_NEAR (c.runLengthMs (s), 1000.0, 1e-3);

    c.rateParam->setQuantiseType (3);
    c.rateParam->setPlainValue (1.0f);
    EXPECT_NEAR (c.runLengthMs (s), 2000.0, 1e-3);
}
} // namespace
