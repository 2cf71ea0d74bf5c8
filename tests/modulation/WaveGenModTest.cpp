/*
 * Drives WaveGenMod block by block and holds its output against a closed-form sine, the
 * generator's own reads and the transport position, then checks its frequency, its saved state and
 * a load that overlaps the listener. Tests that read samples wait for the generator's tables, set
 * the parameters, fill a State and call process, which leaves the samples in the State's output.
 * The modulator carries its phase from one call to the next, so blocks laid end to end form one
 * continuous wave.
 */
#include "modulation/WaveGenMod.h"
#include "support/MessageLoop.h"
#include "support/ScopedSharedRate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using State = AutoMod::ModState;

void waitForTables (WaveGenMod& lfo)
{
    // The wait ends after 500 sleeps of 10 ms, about 5 s, so tables that never arrive fail the
    // test instead of hanging it.
    for (int i = 0; i < 500 && lfo.generator->getInstalledCount() == 0; ++i)
        juce::Thread::sleep (10);
    ASSERT_GT (lfo.generator->getInstalledCount(), 0);
}

struct CycleCase
{
    double sampleRate;
    float freqHz;
    float range;
};

class WaveGenModCycle : public ::testing::TestWithParam<CycleCase>
{
};

TEST_P (WaveGenModCycle, OneCycleTakesSampleRateOverFrequency)
{
    const auto c = GetParam();
    WaveGenMod lfo;
    waitForTables (lfo);
    lfo.freqParam->setPlainValue (c.freqHz);
    lfo.ampParam->setPlainValue (100.0f);
    lfo.rangeParam->setPlainValue (c.range);

    State s;
    s.sampleRate = c.sampleRate;
    const double f = lfo.frequencyHz (s);
    const int cycle = (int) std::lround (c.sampleRate / f);
    std::vector<float> out;
    s.numSamples = 256;
    // Index cycle itself is read below, so one sample more than a cycle is needed: at 48 kHz and 1
    // Hz that is 48001 samples, or 188 blocks of 256.
    while ((int) out.size() < cycle + 1)
    {
        lfo.process (s);
        out.insert (out.end(), s.output.begin(), s.output.begin() + 256);
    }

    // Unipolar output is (sin + 1) / 2, from 0 to 1; bipolar output is sin / 2, from -0.5 to 0.5.
    const float offset = c.range != 0.0f ? 0.0f : 1.0f;
    for (int i : { 0, cycle / 8, cycle / 4, cycle / 2, 3 * cycle / 4, cycle })
    {
        const double expected = (std::sin (juce::MathConstants<double>::twoPi * f * i / c.sampleRate) + offset) * 0.5;
        EXPECT_NEAR (out[(size_t) i], expected, 2e-3) << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Table, WaveGenModCycle,
                          ::testing::Values (CycleCase{ 48000.0, 1.0f, 1.0f }, CycleCase{ 48000.0, 1.0f, 0.0f },
                                             CycleCase{ 44100.0, 1.0f, 1.0f }, CycleCase{ 96000.0, 2.5f, 1.0f }));

// A phase shift and a warp skew (NaN: one that cannot be used, so no warp).
struct ReadCase
{
    float phaseDegrees;
    float skew;
};

class WaveGenModReads : public ::testing::TestWithParam<ReadCase>
{
};

// Every sample is the generator's own read of the warped phase, bit for bit, whether or not the
// read of a phase already inside the cycle is spared the warp.
TEST_P (WaveGenModReads, EverySampleIsTheGeneratorsReadOfTheWarpedPhase)
{
    const auto c = GetParam();
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    WaveGenMod lfo;
    waitForTables (lfo);
    lfo.freqParam->setPlainValue (7.3f);
    lfo.ampParam->setPlainValue (80.0f);
    lfo.phaseParam->setPlainValue (c.phaseDegrees);
    lfo.rangeParam->setPlainValue (1.0f); // bipolar: no offset
    lfo.generator->skew = c.skew;

    State s;
    s.sampleRate = 44100.0;
    s.numSamples = 512;
    const double step = lfo.frequencyHz (s) / s.sampleRate * twoPi;
    const double shift = lfo.phaseParam->getCurrentValue() / 180.0 * juce::MathConstants<double>::pi;
    const float amp = lfo.ampParam->getCurrentValue() / 100.0f;
    // The comparison below is exact, so the form of the arithmetic counts: a phase inside the
    // cycle stays untouched, one up to a cycle above loses a single twoPi, and only the rest goes
    // through fmod.
    auto wrap = [] (double x) {
        return x >= 0.0 && x < twoPi ? x : x >= twoPi && x < 2.0 * twoPi ? x - twoPi : std::fmod (x, twoPi);
    };

    double u = 0.0;
    int mismatches = 0;
    for (int block = 0; block < 20; ++block)
    {
        lfo.process (s);
        for (int i = 0; i < s.numSamples; ++i)
        {
            // The added twoPi keeps the sum positive for negative shifts: at -180 degrees and u =
            // 0 it is pi, not -pi.
            const float phase = lfo.generator->warpPhase ((float) wrap (u + shift + twoPi));
            const float expected = (lfo.generator->getSample (phase, 1.0f) + 0.0f) * 0.5f * amp;
            mismatches += s.output[i] != expected;
            u = wrap (u + step);
        }
        u = (double) (float) u; // the phase is kept in single precision between blocks
    }
    EXPECT_EQ (mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P (Table, WaveGenModReads,
                          ::testing::Values (ReadCase{ 0.0f, 0.0f }, ReadCase{ -120.0f, 0.0f },
                                             ReadCase{ 180.0f, 0.0f }, ReadCase{ 45.0f, 0.4f },
                                             ReadCase{ -180.0f, -1.0f }, ReadCase{ 90.0f, std::nanf ("") }));

TEST (WaveGenMod, SyncStartsAtTheTransportsCycle)
{
    WaveGenMod lfo;
    waitForTables (lfo);
    lfo.freqParam->setPlainValue (2.0f);
    lfo.ampParam->setPlainValue (100.0f);
    lfo.syncParam->setPlainValue (1.0f);
    State s;
    s.sampleRate = 48000.0;
    s.bpm = 120.0;
    s.ppq = 1.25;
    s.numSamples = 1;
    lfo.process (s);
    // 1.25 quarter notes at 120 BPM and 2 Hz is 1.25 cycles: a quarter cycle in, at the peak.
    EXPECT_NEAR (s.output[0], 0.5f, 2e-3f);
}

TEST (WaveGenMod, OneMeasureAt120In44IsHalfAHertz)
{
    // No tables are needed, as only the frequency is asked for: one bar of 4 beats at 120 BPM
    // lasts 2 s, which is 0.5 Hz.
    WaveGenMod lfo;
    lfo.freqParam->setQuantiseType (3);
    lfo.freqParam->setPlainValue (1.0f);
    State s;
    s.bpm = 120.0;
    s.beatsPerBar = 4;
    EXPECT_NEAR (lfo.frequencyHz (s), 0.5, 1e-6);
}

TEST (WaveGenMod, StateRoundTripKeepsParametersAndWave)
{
    WaveGenMod lfo;
    lfo.freqParam->setPlainValue (3.0f);
    lfo.generator->setWaveType (triangleWave);
    juce::ValueTree tree ("mod0");
    lfo.saveState (tree);

    WaveGenMod restored;
    restored.restoreState (tree);
    EXPECT_NEAR (restored.freqParam->getCurrentValue(), lfo.freqParam->getCurrentValue(), 1e-4f);
    EXPECT_EQ (restored.generator->getWaveType(), triangleWave);
}

// A session loads on the loader thread while the message thread answers the parameters' change
// messages, whose "Phase" listener restarts the generator's ramps: both configure the generator at
// once. Once both are done, the generator holds the loaded phase and step.
TEST (WaveGenMod, LoadingOnAnotherThreadWhileTheListenerAnswersEndsWithTheLoadedPhaseAndStep)
{
    const parvane::test::ScopedSharedRate sharedRate{ 48000.0, 512 };
    juce::ValueTree trees[2]{ juce::ValueTree ("mod0"), juce::ValueTree ("mod0") };
    for (int i = 0; i < 2; ++i)
    {
        WaveGenMod source;
        source.phaseParam->setPlainValue (i == 0 ? 90.0f : -90.0f);
        source.freqParam->setPlainValue (i == 0 ? 2.0f : 5.0f);
        source.saveState (trees[i]);
    }

    WaveGenMod lfo;
    std::atomic<bool> loaded{ false };
    std::thread loader (
        [&]
        {
            // The last round, i = 199, loads trees[0], so 90 degrees and 2 Hz are the values
            // expected at the end.
            for (int i = 0; i < 200; ++i)
                lfo.restoreState (trees[(i + 1) % 2]);
            loaded = true;
        });
    const auto finished = parvane::test::runUntil ([&] { return loaded.load(); }, 20000);
    // The join comes before the assertion, which returns on failure: destroying a thread that is
    // still joinable would end the whole program.
    loader.join();
    ASSERT_TRUE (finished);

    const auto halfPi = juce::MathConstants<float>::halfPi;
    // The step is in radians per sample: 2 Hz at 48 kHz gives about 0.000262, while the other
    // tree's 5 Hz would give 0.000654, far outside the tolerance.
    const auto step = (float) (2.0 * juce::MathConstants<double>::twoPi / 48000.0);
    // The target phase is read through a saved state. The check is polled because change messages
    // from the loads may still be waiting to be answered.
    const auto settled = [&]
    {
        juce::ValueTree saved ("mod0");
        lfo.saveState (saved);
        return std::abs ((float) saved["phaseAngleTarget"] - halfPi) < 1.0e-4f &&
               std::abs (lfo.generator->effectiveIncrement.load() - step) < 1.0e-6f;
    };
    EXPECT_TRUE (parvane::test::runUntil (settled));
    EXPECT_NEAR (lfo.generator->phaseAngle.getTargetValue(), halfPi, 1.0e-4f);
}
} // namespace
