#include "dsp/SimpleLimiter.h"

#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double sampleRate = 44100.0;

float gainToDb (float gain)
{
    return 20.0f * std::log10 (gain);
}

juce::AudioBuffer<float> sine (int numSamples, float amplitude, double hz = 1000.0)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto v =
            amplitude * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * hz * i / sampleRate));
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, -v);
    }
    return buffer;
}

// Runs the whole buffer through the limiter in blocks of blockSize, as a host would.
void processInBlocks (SimpleLimiter& limiter, juce::AudioBuffer<float>& buffer, int blockSize)
{
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int n = std::min (blockSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        limiter.process (block);
    }
}

float peakOf (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    float peak = 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        peak = std::max (peak, buffer.getMagnitude (ch, start, numSamples));
    return peak;
}

TEST (SimpleLimiter, BringsAFullScaleSineDownToTheThreshold)
{
    SimpleLimiter limiter; // -6 dB, attack 100, release 10000
    auto buffer = sine (44100, 1.0f);
    processInBlocks (limiter, buffer, 512);

    // There is no look-ahead: the first peak passes while the gain is still falling. The ramp
    // restarts whenever the held peak moves, so it settles within a few attack lengths.
    EXPECT_GT (gainToDb (peakOf (buffer, 0, 100)), -1.0f);
    EXPECT_NEAR (gainToDb (peakOf (buffer, 500, 44100 - 500)), -6.0f, 0.5f);
    EXPECT_NEAR (gainToDb (peakOf (buffer, 22050, 22050)), -6.0f, 0.05f);
}

struct PassCase
{
    float thresholdDb;
    float amplitude;
};

class SimpleLimiterPass : public testing::TestWithParam<PassCase>
{
};

TEST_P (SimpleLimiterPass, LeavesSignalsBelowTheThresholdUntouched)
{
    const auto [thresholdDb, amplitude] = GetParam();
    SimpleLimiter limiter;
    limiter.setThreshold (thresholdDb);
    auto buffer = sine (4096, amplitude);
    const auto original = buffer;
    processInBlocks (limiter, buffer, 333);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i)) << "channel " << ch << " sample " << i;
}

INSTANTIATE_TEST_SUITE_P (Cases, SimpleLimiterPass,
                          testing::Values (PassCase{ 0.0f, 0.89f }, // -1 dBFS under a 0 dB threshold
                                           PassCase{ -6.0f, 0.0f }, // silence reads -100 dB
                                           PassCase{ -6.0f, 1.0e-8f }, PassCase{ -6.0f, 0.4f }));

TEST (SimpleLimiter, ClickFallsOverTheAttackHoldsThenRisesOverTheRelease)
{
    // A quiet constant probe makes the gain readable as output / input; one full-scale click at
    // sample 100 drives the limiter.
    constexpr int clickAt = 100;
    constexpr float probe = 0.01f;
    SimpleLimiter limiter; // attack 100 (hold 50), release 10000, threshold -6 dB
    juce::AudioBuffer<float> buffer (1, 12000);
    buffer.clear();
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (0, i, probe);
    buffer.setSample (0, clickAt, 1.0f);
    processInBlocks (limiter, buffer, 512);

    std::vector<float> gain (static_cast<size_t> (buffer.getNumSamples()));
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        gain[static_cast<size_t> (i)] = buffer.getSample (0, i) / (i == clickAt ? 1.0f : probe);

    const float target = std::pow (10.0f, -6.0f / 20.0f);
    const float stepDown = (1.0f - target) / 100.0f;

    EXPECT_EQ (gain[clickAt - 1], 1.0f);
    // The held peak keeps the gain falling for the hold of 50 samples after the click ...
    EXPECT_NEAR (gain[clickAt], 1.0f - stepDown, 1.0e-5f);
    EXPECT_NEAR (gain[clickAt + 49], 1.0f - 50.0f * stepDown, 1.0e-4f);
    // ... then the release ramp starts from the gain reached (not from the attack's target) ...
    const float lowest = gain[clickAt + 49];
    EXPECT_GT (gain[clickAt + 50], lowest);
    EXPECT_NEAR (gain[clickAt + 50], lowest + (1.0f - lowest) / 10000.0f, 1.0e-5f);
    EXPECT_NEAR (gain[clickAt + 50 + 4999], lowest + (1.0f - lowest) * 0.5f, 1.0e-3f);
    // ... and reaches 1 after the release length.
    EXPECT_NEAR (gain[clickAt + 50 + 9999], 1.0f, 1.0e-5f);
    EXPECT_EQ (gain[clickAt + 50 + 10100], 1.0f);
}

// The limiter's rules written out plainly, with one log10 and one power of ten per sample. The real
// one skips both where they cannot change the result, and must match this bit for bit.
struct ReferenceLimiter
{
    float threshold = -6.0f, attack = 100.0f, release = 10000.0f;
    int holdLength = 50;
    juce::SmoothedValue<float> smoother;
    float gain = 1.0f, heldPeak = -100.0f;
    bool attacking = true;
    int holdCounter = 0;

    float next (float peak)
    {
        const float level = peak > 1.0e-7f ? 20.0f * std::log10 (peak) : -100.0f;
        if (level > heldPeak || ++holdCounter >= holdLength)
        {
            heldPeak = level;
            holdCounter = 0;
        }
        const float target = heldPeak > threshold ? std::pow (10.0f, (threshold - heldPeak) / 20.0f) : 1.0f;
        if (target < gain && !attacking)
        {
            attacking = true;
            smoother.reset (static_cast<int> (attack));
            smoother.setCurrentAndTargetValue (gain);
        }
        else if (target >= gain && attacking)
        {
            attacking = false;
            smoother.reset (static_cast<int> (release));
            smoother.setCurrentAndTargetValue (gain);
        }
        const float difference = std::abs (target - smoother.getTargetValue());
        if (difference > std::numeric_limits<float>::min() &&
            difference > std::numeric_limits<float>::epsilon() * std::max (target, smoother.getTargetValue()))
            smoother.setTargetValue (target);
        gain = smoother.getNextValue();
        return gain;
    }
};

// The signal a limiter is given:
// - wanders: noise that wanders from far below the silence floor to +12 dB, so every path is taken;
// - clicks: noise that stays below the threshold with a click now and then, so the gain mostly
//   rests at 1 and leaves it only for the clicks;
// - edges: peaks within a few rounding margins of the threshold, of the held peak (ties, and
//   steps up by a hundred-thousandth) and of -94 dB, where the shortcuts hand over to the rules.
enum class PlainRulesSignal
{
    wanders,
    clicks,
    edges
};

// A limiter's settings and the signal it is given.
struct PlainRulesCase
{
    const char* name;
    int numChannels;
    float threshold, attack, release;
    PlainRulesSignal signal;
};

// Sample i of the edges signal for a threshold: stretches of 3000 samples of each kind in turn.
float edgeSample (int i, float threshold, juce::Random& random)
{
    const float thresholdLinear = std::pow (10.0f, threshold / 20.0f);
    const float sign = (i % 2 == 0) ? 1.0f : -1.0f;
    const int within = i % 3000;
    switch ((i / 3000) % 4)
    {
        case 0: // about the threshold, within three rounding margins either way
            return sign * thresholdLinear * (1.0f + 3.0e-4f * (random.nextFloat() * 2.0f - 1.0f));
        case 1: // ties and small steps: a level held for 7 samples, then up by a hundred-thousandth
            return sign * 0.01f * (1.0f + 1.0e-5f * (float) (within / 7 % 40)) * (within % 7 == 3 ? 1.0f : 0.5f);
        case 2: // about -94 dB, half a decibel either way
            return sign * 2.0e-5f * std::pow (10.0f, (random.nextFloat() - 0.5f) / 20.0f);
        default: // falling from just below the threshold to the silence floor
            return sign * thresholdLinear * 0.9999f * std::pow (10.0f, -(float) within / 20.0f * 0.05f);
    }
}

class SimpleLimiterPlainRules : public testing::TestWithParam<PlainRulesCase>
{
};

TEST_P (SimpleLimiterPlainRules, MatchesThemBitForBitInAnyBlockSplit)
{
    const auto c = GetParam();
    constexpr int length = 60000;
    juce::Random random (42);
    juce::AudioBuffer<float> input (c.numChannels, length);
    for (int i = 0; i < length; ++i)
    {
        if (c.signal == PlainRulesSignal::edges)
        {
            // The peak is channel 0's; the others stay below it.
            const float sample = edgeSample (i, c.threshold, random);
            for (int ch = 0; ch < c.numChannels; ++ch)
                input.setSample (ch, i, ch == 0 ? sample : sample * 0.5f * random.nextFloat());
            continue;
        }
        const float levelDb = c.signal == PlainRulesSignal::wanders
                                  ? -150.0f + 162.0f * (0.5f + 0.5f * std::sin (static_cast<float> (i) * 0.0007f))
                                  : (i % 7919 == 100 ? 3.0f : -20.0f - 30.0f * (0.5f + 0.5f * std::sin (i * 0.001f)));
        const float amplitude = std::pow (10.0f, levelDb / 20.0f);
        for (int ch = 0; ch < c.numChannels; ++ch)
            input.setSample (ch, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));
    }

    ReferenceLimiter reference;
    reference.threshold = c.threshold;
    reference.attack = c.attack;
    reference.release = c.release;
    reference.holdLength = static_cast<int> (c.attack * 0.5f);
    std::vector<float> expectedGain (length);
    for (int i = 0; i < length; ++i)
    {
        float peak = 0.0f;
        for (int ch = 0; ch < c.numChannels; ++ch)
            peak = std::max (peak, std::abs (input.getSample (ch, i)));
        expectedGain[static_cast<size_t> (i)] = reference.next (peak);
    }

    for (const int blockSize : { 1, 37, 64, 512, length })
    {
        SimpleLimiter limiter;
        limiter.setThreshold (c.threshold);
        limiter.setAttack (c.attack);
        limiter.setRelease (c.release);
        auto output = input;
        processInBlocks (limiter, output, blockSize);
        int mismatches = 0;
        for (int ch = 0; ch < c.numChannels; ++ch)
            for (int i = 0; i < length; ++i)
                mismatches +=
                    output.getSample (ch, i) != input.getSample (ch, i) * expectedGain[static_cast<size_t> (i)];
        EXPECT_EQ (mismatches, 0) << "block size " << blockSize;
    }
}

// The defaults, and the settings the processing frame gives its limiter (on four channels, as the
// top processor's).
INSTANTIATE_TEST_SUITE_P (
    Cases, SimpleLimiterPlainRules,
    testing::Values (PlainRulesCase{ "Defaults", 2, -6.0f, 100.0f, 10000.0f, PlainRulesSignal::wanders },
                     PlainRulesCase{ "DefaultsClicks", 2, -6.0f, 100.0f, 10000.0f, PlainRulesSignal::clicks },
                     PlainRulesCase{ "Frame", 4, 0.0f, 44.1f, 4410.0f, PlainRulesSignal::wanders },
                     PlainRulesCase{ "FrameClicks", 4, 0.0f, 44.1f, 4410.0f, PlainRulesSignal::clicks },
                     PlainRulesCase{ "OddChannels", 3, -12.0f, 9.0f, 300.0f, PlainRulesSignal::clicks },
                     PlainRulesCase{ "FrameEdges", 4, 0.0f, 44.1f, 4410.0f, PlainRulesSignal::edges },
                     PlainRulesCase{ "DefaultsEdges", 2, -6.0f, 100.0f, 10000.0f, PlainRulesSignal::edges },
                     PlainRulesCase{ "ShortHoldEdges", 3, -30.0f, 2.0f, 50.0f, PlainRulesSignal::edges }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (SimpleLimiter, DisabledLimiterLeavesTheBufferBitIdentical)
{
    SimpleLimiter limiter;
    limiter.setEnabled (false);
    auto buffer = sine (2048, 4.0f);
    const auto original = buffer;
    limiter.process (buffer);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (buffer.getReadPointer (ch), original.getReadPointer (ch), 2048 * sizeof (float)), 0);
}

TEST (SimpleLimiter, ProcessDoesNotAllocate)
{
    SimpleLimiter limiter;
    auto buffer = sine (512, 1.0f);
    limiter.process (buffer); // warm-up block

    parvane::test::AllocationGuard guard;
    for (int i = 0; i < 4; ++i)
        limiter.process (buffer);
    EXPECT_EQ (guard.allocations(), 0u);
}

TEST (SimpleLimiter, SettingsChangedFromAnotherThreadNeverRaiseTheLevel)
{
    // Whatever mix of old and new settings process() sees, its gain stays within 0..1.
    SimpleLimiter limiter;
    std::atomic<bool> done{ false };
    std::thread editor (
        [&]
        {
            for (int i = 0; !done.load (std::memory_order_acquire); ++i)
            {
                limiter.setThreshold (static_cast<float> (-(i % 24)));
                limiter.setAttack (static_cast<float> (1 + i % 300));
                limiter.setRelease (static_cast<float> (10 + i % 5000));
            }
        });

    auto source = sine (512, 2.0f, 441.0);
    bool bounded = true;
    for (int block = 0; block < 400; ++block)
    {
        auto buffer = source;
        limiter.process (buffer);
        for (int i = 0; i < 512; ++i)
            bounded = bounded && std::abs (buffer.getSample (0, i)) <= std::abs (source.getSample (0, i));
    }
    done.store (true, std::memory_order_release);
    editor.join();
    EXPECT_TRUE (bounded);
}

TEST (SimpleLimiter, LoadStateFillsDefaultsAndRestoresSavedSettings)
{
    SimpleLimiter limiter;
    limiter.setThreshold (-1.0f);
    limiter.setEnabled (false);
    limiter.loadState (juce::ValueTree ("state"));
    EXPECT_TRUE (limiter.isEnabled());
    EXPECT_EQ (limiter.getThreshold(), -6.0f);
    EXPECT_EQ (limiter.getAttack(), 250.0f);
    EXPECT_EQ (limiter.getHoldLength(), 125);
    EXPECT_EQ (limiter.getRelease(), 10000.0f);

    SimpleLimiter saved;
    saved.setEnabled (false);
    saved.setThreshold (-3.5f);
    saved.setAttack (41.0f);
    saved.setRelease (777.0f);
    juce::ValueTree tree ("state");
    saved.saveState (tree);

    // Corrupt numbers fall back to the defaults rather than poison the gain.
    tree.setProperty ("limRel", std::numeric_limits<double>::quiet_NaN(), nullptr);

    limiter.loadState (tree);
    EXPECT_FALSE (limiter.isEnabled());
    EXPECT_EQ (limiter.getThreshold(), -3.5f);
    EXPECT_EQ (limiter.getAttack(), 41.0f);
    EXPECT_EQ (limiter.getHoldLength(), 20);
    EXPECT_EQ (limiter.getRelease(), 10000.0f);
}
} // namespace
