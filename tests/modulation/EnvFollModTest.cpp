/*
 * Feeds the envelope follower blocks of constant input level and checks the curve it renders. A
 * level is mapped through a decibel range to 0..1, held for a while after a fall, then smoothed
 * with separate attack and release coefficients. The ModState carries the envelope and hold from
 * one block to the next, so the order of render calls within a test matters. The last tests cover
 * restoring the range and reading it from another thread during writes.
 */
#include "modulation/EnvFollMod.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using State = AutoMod::ModState;

std::vector<float> render (EnvFollMod& f, State& s, float input, int numSamples)
{
    s.inputLevel = input;
    s.numSamples = numSamples;
    f.process (s);
    // Copied out because the next block is rendered into the same state.
    return std::vector<float> (s.output.begin(), s.output.begin() + numSamples);
}

class EnvFollAttack : public ::testing::TestWithParam<double>
{
};

TEST_P (EnvFollAttack, ReachesOneMinusOneOverEAfterTheAttackTime)
{
    const double sr = GetParam();
    EnvFollMod f;
    f.attackParam->setPlainValue (10.0f);
    State s;
    s.sampleRate = sr;
    const float attackMs = f.attackParam->getCurrentValue();
    // With a steady target of 1, k samples leave a gap of exp(-1), so the envelope reaches about
    // 0.632. For 10 ms at 44100 Hz, k is 441.
    const int k = (int) std::lround (attackMs * sr * 0.001);
    const auto out = render (f, s, 1.0f, k);
    EXPECT_NEAR (out.back(), 1.0 - std::exp (-1.0), 2e-3);
}

INSTANTIATE_TEST_SUITE_P (Rates, EnvFollAttack, ::testing::Values (44100.0, 48000.0, 96000.0));

// The envelope is the one-pole follower of the block's mapped level (of the level held, for the
// hold's samples after a fall), sample by sample, to the bit: rising and falling, onto both ends of
// the range, and with a coefficient of 1.
TEST (EnvFollMod, TheEnvelopeIsTheOnePoleFollowerOfTheLevelToTheBit)
{
    for (const float attackMs : { 25.0f, 0.005f })
    {
        SCOPED_TRACE (attackMs);
        EnvFollMod f;
        f.attackParam->setPlainValue (attackMs);
        f.releaseParam->setPlainValue (40.0f);
        f.holdParam->setPlainValue (0.1f);
        State s;
        s.sampleRate = 44100.0;
        // The coefficient is 1 - exp(-1/n) for a time of n samples, worked out in double and then
        // narrowed, since the comparison below is exact. Times up to 0.01 ms give 1, which makes
        // the envelope jump straight to its target.
        const auto pole = [&s] (float ms)
        { return ms > 0.01f ? (float) (1.0 - std::exp (-1.0 / (ms * s.sampleRate * 0.001))) : 1.0f; };
        const float ca = pole (f.attackParam->getCurrentValue()), cr = pole (f.releaseParam->getCurrentValue());
        // The hold is cut to whole samples: 0.1 ms at 44100 Hz is 4.41, so 4.
        const auto hold = (size_t) std::trunc (f.holdParam->getCurrentValue() * s.sampleRate * 0.001);
        float env = 0.0f, held = 0.0f;
        for (const float input : { 0.3f, 1.0f, 0.05f, 0.0f, 0.7f })
        {
            const auto out = render (f, s, input, 517);
            const float level = f.levelFor (input);
            for (size_t i = 0; i < out.size(); ++i)
            {
                // After a fall, the previous block's level stays the target for the first hold
                // samples. Looking back one block is enough because the hold is far shorter than
                // 517 samples.
                const float target = level < held && i < hold ? held : level;
                // The direction is chosen per sample, so a held target still above the envelope
                // goes on using the attack coefficient.
                env += (target - env) * (target > env ? ca : cr);
                env = env < 0.0f ? 0.0f : (1.0f < env ? 1.0f : env);
                ASSERT_EQ (out[i], env) << "input " << input << " sample " << i;
            }
            held = level;
        }
    }
}

TEST (EnvFollMod, LevelMapsThroughTheRange)
{
    EnvFollMod f;
    f.attackParam->setPlainValue (0.1f);
    State s;
    s.sampleRate = 48000.0;
    const auto out = render (f, s, 0.1f, 4800);
    // An input of 0.1 is -20 dB, which lies (-20 + 60) / 60 = 2/3 of the way up the default range
    // of -60 to 0 dB.
    EXPECT_NEAR (out.back(), 2.0f / 3.0f, 1e-4f);
}

TEST (EnvFollMod, HoldKeepsThePeakForItsTime)
{
    EnvFollMod f;
    f.attackParam->setPlainValue (0.1f);
    f.holdParam->setPlainValue (10.0f);
    State s;
    s.sampleRate = 48000.0;
    // 100 ms at full level bring the envelope to its top first, so that the held part is flat.
    render (f, s, 1.0f, 4800);
    const int hold = (int) std::trunc (f.holdParam->getCurrentValue() * 48.0f);
    const auto out = render (f, s, 0.1f, hold + 10);
    const float top = out[0];
    // Index hold - 1 is the last held sample. The fall is checked at hold + 1, which leaves one
    // sample of slack.
    EXPECT_FLOAT_EQ (out[(size_t) hold - 1], top);
    EXPECT_LT (out[(size_t) hold + 1], top);
}

TEST (EnvFollMod, StoredRangeStaysOrderedAndAnEmptyRangeIsAThreshold)
{
    EnvFollMod f;
    juce::ValueTree tree ("mod0");
    tree.setProperty ("envRange_min", -80.0, nullptr);
    tree.setProperty ("envRange_max", -20.0, nullptr);
    f.restoreState (tree);
    EXPECT_EQ (f.getRange().lowDb, -80.0f);
    EXPECT_EQ (f.getRange().highDb, -20.0f);

    // A low end above the high end: 10 is brought down to 0, leaving the empty range 0 to 0 dB.
    tree.setProperty ("envRange_min", 10.0, nullptr);
    tree.setProperty ("envRange_max", 0.0, nullptr);
    f.restoreState (tree);
    EXPECT_EQ (f.getRange().lowDb, 0.0f);
    EXPECT_EQ (f.getRange().highDb, 0.0f);

    State s;
    s.sampleRate = 48000.0;
    // An empty range has no width to divide by, and an input of 0 has no finite decibel value;
    // neither may reach the output as NaN or infinity.
    for (float input : { 0.0f, 0.5f, 1.0f, 2.0f })
        for (float v : render (f, s, input, 64))
            ASSERT_TRUE (std::isfinite (v)) << input;
    EXPECT_FLOAT_EQ (f.levelFor (1.0f), 1.0f);
    // 0.5 is about -6 dB, below the threshold at 0 dB, so it maps to 0 with nothing in between.
    EXPECT_FLOAT_EQ (f.levelFor (0.5f), 0.0f);

    // An unusable or absent end falls back to its default, -60 or 0 dB, and not to the range
    // restored before.
    tree.setProperty ("envRange_min", std::numeric_limits<double>::quiet_NaN(), nullptr);
    tree.removeProperty ("envRange_max", nullptr);
    f.restoreState (tree);
    EXPECT_EQ (f.getRange().lowDb, -60.0f);
    EXPECT_EQ (f.getRange().highDb, 0.0f);
}

// The editor writes the range while the audio thread maps levels with it: every range a reader
// sees must be one that was written, never the low end of one and the high end of another.
TEST (EnvFollMod, AReaderSeesOnlyRangesThatWereWritten)
{
    EnvFollMod f;
    // Follows the same pattern as the later ranges, so a read before the first write also counts
    // as whole.
    f.setRange (-60.0f, -59.0f);
    std::atomic<bool> done{ false };
    std::atomic<long> reads{ 0 }, mixed{ 0 };
    std::thread reader (
        [&]
        {
            while (!done.load (std::memory_order_acquire))
            {
                // Every range written is exactly 1 dB wide and starts on a whole dB.
                const auto r = f.getRange();
                if (r.highDb - r.lowDb != 1.0f || r.lowDb != std::floor (r.lowDb))
                    ++mixed;
                ++reads;
            }
        });
    long written = 0;
    // Runs on until the reader has made 1000 reads, so a thread that starts late still overlaps
    // the writes.
    while (written < 200000 || reads.load() < 1000)
    {
        // The low end steps from -60 to -2 and wraps, so neighbouring ranges differ at both ends.
        // Mixing -60 with the next high end, -58, would show a width of 2.
        const float low = (float) (-60 + (int) (written++ % 59));
        f.setRange (low, low + 1.0f);
    }
    done.store (true, std::memory_order_release);
    // Joining first makes the count of mixed reads final before it is checked.
    reader.join();
    EXPECT_EQ (mixed.load(), 0);
}
} // namespace
