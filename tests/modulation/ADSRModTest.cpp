/*
 * Runs the envelope in two ways. Through process the test owns a ModState, and the input level
 * against the trigger level starts and releases the envelope. Through the note calls the envelope
 * uses its own state, which the tests reach by getCurrentState; there the sample rate and, after a
 * parameter change, updateTimes come before noteOn. Stage lengths are counted in samples and
 * compared with the times the envelope reports.
 */
#include "modulation/ADSRMod.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using State = AutoMod::ModState;

// Renders one-sample blocks at the given level until the stage leaves `stage`; returns the count.
int samplesInStage (ADSRMod& env, State& s, float level, int stage, int limit)
{
    int n = 0;
    s.numSamples = 1;
    s.inputLevel = level;
    // The sample on which the stage changes counts towards the stage being left. The limit ends
    // the loop if the stage never does, and the length check in the caller then fails.
    while (s.stage == stage && n < limit)
    {
        env.process (s);
        ++n;
    }
    return n;
}

struct TimingCase
{
    double sampleRate;
    float attackMs;
    float decayMs;
    float releaseMs;
};

class ADSRStageTiming : public ::testing::TestWithParam<TimingCase>
{
};

TEST_P (ADSRStageTiming, StagesLastTheirTimesAtEveryRate)
{
    const auto c = GetParam();
    ADSRMod env;
    env.attackParam->setPlainValue (c.attackMs);
    env.decayParam->setPlainValue (c.decayMs);
    env.releaseParam->setPlainValue (c.releaseMs);
    env.sustainParam->setPlainValue (50.0f);

    State s;
    s.sampleRate = c.sampleRate;
    s.numSamples = 1;
    s.inputLevel = 0.6f;
    env.process (s); // starts the attack and renders its first sample
    ASSERT_EQ (s.stage, ADSRMod::attackStage);

    const double perMs = c.sampleRate / 1000.0;
    // The 1 is the sample rendered when the attack started. The limit of 1 << 22 samples is over
    // 43 seconds at 96 kHz, far beyond the longest stage in the table.
    const int attack = 1 + samplesInStage (env, s, 0.6f, ADSRMod::attackStage, 1 << 22);
    // Measured against the time the envelope holds, not c.attackMs, so rounding in the parameter
    // does not count. 100 ms at 44100 Hz gives 4410 samples.
    EXPECT_NEAR (attack, env.attackTime.load() * perMs, 1.0);

    const int decay = samplesInStage (env, s, 0.6f, ADSRMod::decayStage, 1 << 22);
    // One sample of tolerance covers both stages together, so errors at the two stage ends may not
    // add up. At 48 kHz, 0.1 ms each makes 4.8 + 4.8 = 9.6 samples.
    EXPECT_NEAR (attack + decay, (env.attackTime.load() + env.decayTime.load()) * perMs, 1.0);
    EXPECT_EQ (s.stage, ADSRMod::sustainStage);
    EXPECT_FLOAT_EQ (s.getLastValue(), 0.5f);

    // Falling below the trigger level releases from the sustain level.
    s.inputLevel = 0.4f;
    // numSamples is still 1 from samplesInStage, so this renders the first release sample, which
    // the 1 + below counts.
    env.process (s);
    ASSERT_EQ (s.stage, ADSRMod::releaseStage);
    // The first release sample may already lie one step below sustain. Falling from 0.5 over 200
    // ms at 44100 Hz, that step is 0.5 / 8820, about 0.00006.
    EXPECT_NEAR (s.getLastValue(), 0.5f, 0.5f / (env.releaseTime.load() * (float) perMs) + 1e-5f);
    const int release = 1 + samplesInStage (env, s, 0.4f, ADSRMod::releaseStage, 1 << 22);
    EXPECT_NEAR (release, env.releaseTime.load() * perMs, 1.0);
    EXPECT_FALSE (s.running);
}

INSTANTIATE_TEST_SUITE_P (Table, ADSRStageTiming,
                          ::testing::Values (TimingCase{ 44100.0, 100.0f, 50.0f, 200.0f },
                                             TimingCase{ 48000.0, 100.0f, 50.0f, 200.0f },
                                             TimingCase{ 96000.0, 100.0f, 50.0f, 200.0f },
                                             TimingCase{ 48000.0, 0.1f, 0.1f, 1.0f },
                                             TimingCase{ 96000.0, 1000.0f, 10.0f, 30.0f }));

struct MeasCase
{
    float measures;
    double bpm;
    float expectedMs;
};

class ADSRMeasures : public ::testing::TestWithParam<MeasCase>
{
};

TEST_P (ADSRMeasures, TimesInMeasuresFollowTheTempo)
{
    const auto c = GetParam();
    ADSRMod env;
    env.attackParam->setQuantiseType (3);
    env.attackParam->setPlainValue (c.measures);
    ASSERT_TRUE (AutoMod::isInMeasures (*env.attackParam));

    State s;
    s.bpm = c.bpm;
    s.beatsPerBar = 4;
    s.numSamples = 8;
    // The times are worked out from the state's tempo while a block is processed, so attackTime is
    // read after this call.
    env.process (s);
    EXPECT_NEAR (env.attackTime.load(), c.expectedMs, 0.5f);
}

// Two measures of 4 beats at 120 bpm are 8 x 500 ms = 4000 ms. Four measures at 60 bpm would be
// 16000 ms, but the attack is held to 10000 ms.
INSTANTIATE_TEST_SUITE_P (Table, ADSRMeasures,
                          ::testing::Values (MeasCase{ 2.0f, 120.0, 4000.0f }, MeasCase{ 2.0f, 240.0, 2000.0f },
                                             MeasCase{ 4.0f, 60.0, 10000.0f }));

// The level must exceed the trigger to start a run; being equal is not enough. The test sets no
// trigger level and so relies on the default being 0.5.
TEST (ADSRMod, LevelExactlyAtTriggerNeverStarts)
{
    ADSRMod env;
    State s;
    s.numSamples = 64;
    s.inputLevel = 0.5f;
    for (int i = 0; i < 10; ++i)
        env.process (s);
    EXPECT_FALSE (s.running);
    EXPECT_EQ (s.stage, ADSRMod::idleStage);
}

TEST (ADSRMod, RiseDuringReleaseRestartsFromZero)
{
    ADSRMod env;
    env.attackParam->setPlainValue (10.0f);
    State s;
    s.sampleRate = 48000.0;
    // 100 ms per block: the first outlasts the 10 ms attack, and the second must end before the
    // default release does, which the assertion below checks.
    s.numSamples = 4800;
    s.inputLevel = 0.9f;
    env.process (s);
    s.inputLevel = 0.1f;
    env.process (s);
    ASSERT_EQ (s.stage, ADSRMod::releaseStage);

    s.inputLevel = 0.9f;
    s.numSamples = 1;
    env.process (s);
    EXPECT_EQ (s.stage, ADSRMod::attackStage);
    // One step of a 10 ms attack at 48 kHz is 1/480, about 0.002. Carrying on from the release
    // level would give a larger value.
    EXPECT_LT (s.getLastValue(), 0.01f);
}

TEST (ADSRMod, StraightSlopesGiveLines)
{
    ADSRMod env;
    env.attackParam->setPlainValue (100.0f);
    State s;
    s.sampleRate = 10000.0; // 10 samples per ms
    s.numSamples = 500;
    s.inputLevel = 1.0f;
    env.process (s);
    // Rise per sample: a sample lasts 0.1 ms, so a 100 ms attack climbs 0.001 each time. The first
    // output is already one step up, hence i + 1 below.
    const float step = 0.1f / env.attackTime.load();
    for (int i : { 0, 99, 250, 499 })
        EXPECT_NEAR (s.output[i], (float) (i + 1) * step, 1e-4f) << i;
}

TEST (ADSRMod, GetNextSampleCrossesStagesInOneCall)
{
    ADSRMod env;
    env.setSampleRate (44100);
    env.attackParam->setPlainValue (50.0f);
    env.decayParam->setPlainValue (20.0f);
    env.sustainParam->setPlainValue (50.0f);
    env.updateTimes();
    env.noteOn (true);
    // 4410 samples are 100 ms, past the 50 ms attack and 20 ms decay, so a single call has to pass
    // through both stages and land on sustain.
    const float v = env.getNextSample (4410);
    EXPECT_EQ (env.getCurrentState()->stage, ADSRMod::sustainStage);
    EXPECT_FLOAT_EQ (v, 0.5f);
}

// fillGains holds the sustain level for the rest of a block without stepping the envelope sample
// by sample: its gains, and the release after a note-off, match an envelope stepped one sample at
// a time through getNextSample. So does fillGainsOrHold, whose blocks wholly in the sustain stage
// give one level for all their samples.
TEST (ADSRMod, FillGainsThroughSustainMatchesStepping)
{
    ADSRMod filled, stepped, held;
    for (auto* env : { &filled, &stepped, &held })
    {
        env->setSampleRate (44100);
        env->attackParam->setPlainValue (5.0f);
        env->decayParam->setPlainValue (10.0f);
        env->sustainParam->setPlainValue (60.0f);
        env->releaseParam->setPlainValue (8.0f);
        env->updateTimes();
        env->noteOn (true);
    }

    std::vector<float> gains (300), heldGains (300);
    int sample = 0, numHeldBlocks = 0;
    // Attack and decay take about 662 samples, so sustain begins in block 2 and blocks 3 to 7 lie
    // wholly in it. The note-off comes before block 8, at sample 2400, and the release lasts about
    // 353 samples at most.
    for (int block = 0; block < 12; ++block)
    {
        if (block == 8)
            for (auto* env : { &filled, &stepped, &held })
                env->noteOff (true);
        filled.fillGains (gains.data(), (int) gains.size());
        float level = 0.0f;
        // A true result means that level stands for the whole block, so it is spread over the
        // array to let both outcomes share the comparison below.
        if (held.fillGainsOrHold (heldGains.data(), (int) heldGains.size(), level))
        {
            std::fill (heldGains.begin(), heldGains.end(), level);
            ++numHeldBlocks;
        }
        for (size_t i = 0; i < gains.size(); ++i, ++sample)
        {
            const float expected = stepped.getNextSample (1);
            ASSERT_EQ (gains[i], expected) << "sample " << sample;
            ASSERT_EQ (heldGains[i], expected) << "sample " << sample;
        }
        // Equal gains in sustain could hide clocks that have drifted apart, so the stage times
        // must match exactly too.
        EXPECT_EQ (filled.getCurrentState()->stageTime, stepped.getCurrentState()->stageTime) << block;
        EXPECT_EQ (held.getCurrentState()->stageTime, stepped.getCurrentState()->stageTime) << block;
        EXPECT_EQ (held.getCurrentLevel(), stepped.getCurrentLevel()) << block;
    }
    // Without this the test would also pass if no block were ever given as a single level.
    EXPECT_GT (numHeldBlocks, 0);
    EXPECT_FALSE (filled.isRunning()); // the release ended within the last blocks
    EXPECT_FALSE (held.isRunning());
}

// A reset on the message thread (a player clearing its clip) leaves the state to the audio thread,
// which makes it at its next block: the envelope reads as reset at once, the next block is silent,
// and a new note starts from 0, not from the level the old one had reached.
TEST (ADSRMod, AResetIsMadeByTheNextBlockAndReadsAsDoneAtOnce)
{
    ADSRMod env;
    env.setSampleRate (44100);
    env.attackParam->setPlainValue (10.0f);
    env.sustainParam->setPlainValue (60.0f);
    env.updateTimes();
    env.noteOn (true);
    std::vector<float> gains (2000);
    env.fillGains (gains.data(), (int) gains.size());
    ASSERT_TRUE (env.isRunning());
    ASSERT_GT (env.getCurrentLevel(), 0.5f);

    env.reset();
    EXPECT_FALSE (env.isRunning());
    EXPECT_EQ (env.getCurrentLevel(), 0.0f);
    env.fillGains (gains.data(), (int) gains.size());
    EXPECT_EQ (*std::max_element (gains.begin(), gains.end()), 0.0f);
    EXPECT_EQ (env.getCurrentState()->stage, ADSRMod::idleStage);

    env.reset();
    // The note starts while the reset is still pending, as no block has run in between. One step
    // of the 10 ms attack is 1/441, about 0.002, within the limit below.
    env.noteOn (false);
    env.fillGains (gains.data(), 1);
    EXPECT_LT (gains[0], 0.01f);
}

TEST (ADSRMod, NoteOffStartsOnePercentIntoRelease)
{
    ADSRMod env;
    env.setSampleRate (48000);
    auto s = env.getCurrentState();
    env.noteOn (true);
    // Writing to the live state puts the envelope in sustain at a known level without rendering up
    // to it.
    s->stage = ADSRMod::sustainStage;
    s->setLastValue (0.8f);
    env.noteOff (true);
    EXPECT_EQ (s->stage, ADSRMod::releaseStage);
    // The release clock starts at 1% of its time, not at 0: a 200 ms release would begin at 2 ms.
    EXPECT_NEAR (s->stageTime, 0.01f * env.releaseTime.load(), 1e-3f);

    const float before = s->stageTime;
    // A second note-off during the release leaves its clock where it was.
    env.noteOff (true);
    EXPECT_EQ (s->stageTime, before);
}

TEST (ADSRMod, IdleApplyToBufferClearsAndMarksClear)
{
    ADSRMod env;
    juce::AudioBuffer<float> buffer (2, 64);
    // A new JUCE buffer has undefined samples, so both channels are zeroed first. The setSample
    // calls then unset its cleared flag, so the flag checked below must come from applyToBuffer.
    buffer.applyGain (0.0f);
    for (int i = 0; i < 64; ++i)
        buffer.setSample (0, i, 0.5f);
    env.applyToBuffer (buffer);
    EXPECT_TRUE (buffer.hasBeenCleared());
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
}

TEST (ADSRMod, RestoreKeepsSustainInPercentAndTriggerLevel)
{
    ADSRMod env;
    env.triggerLevel = 0.3f;
    env.sustainParam->setPlainValue (25.0f);
    juce::ValueTree tree ("mod0");
    env.saveState (tree);

    ADSRMod restored;
    restored.restoreState (tree);
    EXPECT_FLOAT_EQ (restored.triggerLevel.load(), 0.3f);
    // The parameter counts in percent and sustainLevel as a fraction, so 25 must come back as 0.25
    // and not be scaled twice.
    EXPECT_NEAR (restored.sustainLevel.load(), 0.25f, 1e-4f);
    EXPECT_EQ (restored.sustainParam->getUnits(), "%");
}
} // namespace
