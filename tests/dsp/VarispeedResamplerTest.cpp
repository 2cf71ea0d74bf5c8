#include "dsp/VarispeedResampler.h"

#include "support/AllocationGuard.h"
#include "support/SineFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

namespace
{
using parvane::test::fitSine;
using parvane::test::gainToDb;

constexpr double pi = 3.14159265358979323846;
constexpr double rate = 48000.0;

juce::AudioBuffer<float> makeSine (int channels, int length, double cyclesPerSample)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, (float) std::sin (2.0 * pi * cyclesPerSample * i));
    return b;
}

// Gain of the first-order low pass (bilinear, warped onto the cut-off) at a normalised frequency.
double firstOrderGain (double cyclesPerSample, double cutoffRatio)
{
    if (cutoffRatio >= 0.5)
        return 1.0;
    const double x = std::tan (pi * cyclesPerSample) / std::tan (pi * cutoffRatio);
    return 1.0 / std::sqrt (1.0 + x * x);
}

double resamplerCutoff (double speed)
{
    const double ratio = speed > 1.0 ? 0.5 / speed : 0.5 * speed;
    return ratio > 0.49 ? 0.5 : ratio;
}

//==================================================================================================
// Delay-line reads: linear interpolation at the read position, no filter.

TEST (VarispeedResampler, SpeedOneFromAWholePositionCopiesTheLineUnderTheFadeIn)
{
    VarispeedResampler resampler;
    resampler.prepare ((int) rate);
    juce::AudioBuffer<float> line (2, 3000), out (2, 1500);
    for (int i = 0; i < line.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            line.setSample (c, i, (float) (i + 1000 * c));

    std::vector<float> speeds (1500, 1.0f);
    resampler.processWithSpeedBuffer (line, out, speeds.data(), 5.0f, 1500);
    for (int i = 0; i < 1500; ++i)
        for (int c = 0; c < 2; ++c)
            ASSERT_NEAR (out.getSample (c, i), line.getSample (c, 5 + i) * std::min (1.0f, 0.001f * (i + 1)),
                         1.0e-5f * line.getSample (c, 5 + i))
                << c << ", " << i;
}

TEST (VarispeedResampler, AJumpMutesAndRestartsTheFadeIn)
{
    VarispeedResampler resampler;
    juce::AudioBuffer<float> line (1, 4000), out (1, 2000);
    for (int i = 0; i < line.getNumSamples(); ++i)
        line.setSample (0, i, 1.0f);
    std::vector<float> speeds (2000, 1.0f);
    speeds[1200] = 100.0f;

    resampler.processWithSpeedBuffer (line, out, speeds.data(), 0.0f, 2000);
    ASSERT_EQ (resampler.getJumps().size(), 1);
    EXPECT_EQ (resampler.getJumps()[0], 1200.0f);
    EXPECT_FLOAT_EQ (out.getSample (0, 1199), 1.0f);
    EXPECT_FLOAT_EQ (out.getSample (0, 1200), 0.0f);
    EXPECT_NEAR (out.getSample (0, 1200 + 500), 0.5f, 1.0e-4f);
}

// Any speed, either direction: the output is the line's sine at each read position.
class DelayLineSpeed : public testing::TestWithParam<float>
{
};

TEST_P (DelayLineSpeed, ReadsTheSineAtEveryPosition)
{
    const float speed = GetParam();
    const int length = 48000;
    const double cycles = 200.0 / rate; // 200 periods fit the line exactly, so it wraps seamlessly
    const auto line = makeSine (2, length, cycles);
    juce::AudioBuffer<float> out (2, 3000);
    std::vector<float> speeds (3000, speed);

    VarispeedResampler resampler;
    const float start = 101.25f;
    resampler.processWithSpeedBuffer (line, out, speeds.data(), start, 3000);

    double p = start;
    for (int i = 0; i < 3000; ++i, p += speed)
    {
        if (i < 1000)
            continue; // fade-in
        const double expected = std::sin (2.0 * pi * cycles * p);
        ASSERT_NEAR (out.getSample (0, i), expected, 2.0e-4) << "sample " << i << " at " << p;
        ASSERT_EQ (out.getSample (0, i), out.getSample (1, i));
    }
}

INSTANTIATE_TEST_SUITE_P (Speeds, DelayLineSpeed, testing::Values (0.5f, 1.0f, 1.5f, 2.0f, -0.5f, -1.0f, -1.5f));

// A speed more negative than the whole line, or a start far outside it, still lands inside the
// line: every output sample is written from a real position, none is left stale.
TEST (VarispeedResampler, WrapsAnyPositionIntoTheLine)
{
    const int length = 1000;
    juce::AudioBuffer<float> line (1, length), out (1, 64);
    for (int i = 0; i < length; ++i)
        line.setSample (0, i, (float) i);
    for (int i = 0; i < 64; ++i)
        out.setSample (0, i, -12345.0f);

    std::vector<float> speeds (64, -7.25f);
    speeds[0] = -2.5f * length - 3.0f; // a jump: muted, then fading in
    VarispeedResampler resampler;
    resampler.processWithSpeedBuffer (line, out, speeds.data(), -7777.0f, 64);

    double p = std::fmod (-7777.0, length) + length;
    for (int i = 0; i < 64; ++i)
    {
        const float gain = 0.001f * i;
        if (p < length - 1)
        {
            ASSERT_NEAR (out.getSample (0, i), (float) p * gain, 1.0e-3f) << i;
        }
        ASSERT_NE (out.getSample (0, i), -12345.0f) << i;
        p = std::fmod (p + speeds[(size_t) i], (double) length);
        if (p < 0)
            p += length;
    }
}

TEST (VarispeedResampler, NonFiniteSpeedsAndEmptyBlocksAreHarmless)
{
    VarispeedResampler resampler;
    const auto line = makeSine (2, 1000, 0.01);
    juce::AudioBuffer<float> out (2, 8);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float speeds[8] = { 1.0f, nan, inf, -inf, 1.0f, 1.0f, nan, 1.0f };

    EXPECT_TRUE (std::isfinite (resampler.processWithSpeedBuffer (line, out, speeds, 3.0f, 8)));
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE (std::isfinite (out.getSample (0, i)));
    EXPECT_EQ (resampler.processWithSpeedBuffer (line, out, speeds, 3.5f, 0), 0.5); // nothing to divide by
    EXPECT_TRUE (std::isfinite (resampler.getSpeed()));

    juce::Array<float> array (speeds, 8);
    out.clear();
    EXPECT_TRUE (std::isfinite (resampler.processWithSpeedArray (line, out, array, 10.0f)));
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE (std::isfinite (out.getSample (1, i)));

    juce::AudioBuffer<float> empty (2, 0);
    out.clear();
    resampler.processWithSpeedBuffer (empty, out, speeds, 0.0f, 8);
    EXPECT_EQ (out.getMagnitude (0, 8), 0.0f);
}

//==================================================================================================
// Buffer reads with the anti-alias low pass.

class FilteredReadSpeed : public testing::TestWithParam<float>
{
};

// A 500 Hz sine read at the speed comes out as a pure sine at 500 Hz x |speed|, at the level the
// first-order low pass gives it: before interpolation at the source rate when reading faster,
// after it at the output rate when slower. No jitter, no gaps between blocks.
TEST_P (FilteredReadSpeed, GivesThePureSineAtTheFilteredLevel)
{
    const float speed = GetParam();
    const double cycles = 500.0 / rate;
    const auto source = makeSine (2, 48000, cycles);
    VarispeedResampler resampler;
    resampler.prepare ((int) rate, 512);

    const int blocks = 40, blockSize = 97;
    juce::AudioBuffer<float> out (2, blocks * blockSize);
    out.clear();
    juce::Array<float> speeds;
    for (int i = 0; i < blockSize; ++i)
        speeds.add (speed);

    float position = speed > 0 ? 100.0f : 30000.0f;
    for (int b = 0; b < blocks; ++b)
    {
        juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, b * blockSize, blockSize);
        position = resampler.processWithSpeedArray (source, block, speeds, position);
    }

    const double absoluteSpeed = std::abs (speed);
    const bool isFast = absoluteSpeed > 1.0001;
    const double expectedDb =
        gainToDb (firstOrderGain (isFast ? cycles : cycles * absoluteSpeed, resamplerCutoff (absoluteSpeed)));
    const int skip = 1000, measured = out.getNumSamples() - skip;
    for (int c = 0; c < 2; ++c)
    {
        const auto fit = fitSine (out.getReadPointer (c, skip), measured, cycles * absoluteSpeed);
        EXPECT_NEAR (gainToDb (fit.amplitude), expectedDb, 0.01) << "channel " << c;
        EXPECT_LT (fit.residualRms, 1.0e-3) << "channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P (Speeds, FilteredReadSpeed,
                          testing::Values (0.5f, 1.0f, 1.5f, 2.0f, -0.5f, -1.0f, -1.5f, -2.0f));

// Back at speed 1 after another speed the filter is out of the way (no pole at Nyquist): the
// source comes through sample for sample.
TEST (VarispeedResampler, SpeedOneAfterAnotherSpeedPassesTheSourceUnchanged)
{
    VarispeedResampler resampler;
    resampler.prepare (22050);
    resampler.setSpeed (1.5f);
    resampler.setSpeed (1.0f);
    EXPECT_EQ (resampler.getCutoffRatio(), 0.5);

    const auto source = makeSine (2, 2000, 0.45); // close to Nyquist
    juce::AudioBuffer<float> out (2, 1000);
    out.clear();
    juce::Array<float> speeds;
    for (int i = 0; i < 1000; ++i)
        speeds.add (1.0f);
    resampler.processWithSpeedArray (source, out, speeds, 10.0f);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (out.getSample (0, i), source.getSample (0, 10 + i)) << i;
}

TEST (VarispeedResampler, LeavesChannelsBeyondTheSecondAlone)
{
    VarispeedResampler resampler;
    const auto source = makeSine (4, 2000, 0.01);
    juce::AudioBuffer<float> out (4, 256);
    out.clear();
    juce::Array<float> speeds;
    for (int i = 0; i < 256; ++i)
        speeds.add (1.7f);
    resampler.processWithSpeedArray (source, out, speeds, 0.0f);
    EXPECT_GT (out.getMagnitude (1, 0, 256), 0.5f);
    EXPECT_EQ (out.getMagnitude (2, 0, 256), 0.0f);
    EXPECT_EQ (out.getMagnitude (3, 0, 256), 0.0f);
}

TEST (VarispeedResampler, NeverAllocatesWhileReading)
{
    VarispeedResampler resampler;
    resampler.prepare ((int) rate, 4096);
    const auto source = makeSine (2, 100000, 0.01);
    std::vector<float> raw (4096);
    juce::Array<float> speeds;
    speeds.ensureStorageAllocated (4096);
    juce::AudioBuffer<float> out (2, 4096);
    out.clear();

    std::vector<int> sizes{ 1, 7, 32, 256, 1024, 4096 };
    parvane::test::AllocationGuard guard;
    float position = 10.0f;
    for (int n : sizes)
    {
        speeds.clearQuick();
        for (int i = 0; i < n; ++i)
        {
            raw[(size_t) i] = i % 50 == 0 ? 100.0f : 1.3f; // jumps too
            speeds.add (i % 2 == 0 ? 0.7f : 1.9f);
        }
        resampler.processWithSpeedBuffer (source, out, raw.data(), position, n);
        position = resampler.processWithSpeedArray (source, out, speeds, position);
    }
    EXPECT_EQ (guard.allocations(), 0u);
}

//==================================================================================================
// Offline conversion.

TEST (VarispeedResampler, ConvertsAClipBetweenRates)
{
    // One second at 44.1 kHz becomes one second at 48 kHz: speed 0.91875, the output low-passed
    // at 0.459375 of the rate; a 1 kHz sine stays a 1 kHz sine, right to the last sample.
    auto source = makeSine (2, 44100, 1000.0 / 44100.0);
    juce::AudioBuffer<float> out (2, 48000);
    VarispeedResampler resampler;
    resampler.resampleOffline (source, out);

    EXPECT_FLOAT_EQ (resampler.getSpeed(), 0.91875f);
    EXPECT_NEAR (resampler.getCutoffRatio(), 0.459375, 1.0e-7);

    const double cycles = 1000.0 / 48000.0;
    const auto fit = fitSine (out.getReadPointer (0, 100), 47800, cycles);
    EXPECT_NEAR (gainToDb (fit.amplitude), gainToDb (firstOrderGain (cycles, 0.459375)), 0.01);
    EXPECT_LT (fit.residualRms, 1.0e-3);
}

TEST (VarispeedResampler, ShorteningLowPassesFirstAndEmptyBuffersAreHarmless)
{
    auto source = makeSine (1, 30000, 1000.0 / 48000.0);
    juce::AudioBuffer<float> out (1, 10001); // speed just under 3, output length rounded up
    VarispeedResampler resampler;
    resampler.resampleOffline (source, out);
    const double ratio = 30000.0 / 10001.0;
    const auto fit = fitSine (out.getReadPointer (0, 100), 9800, 1000.0 / 48000.0 * ratio);
    EXPECT_NEAR (gainToDb (fit.amplitude), gainToDb (firstOrderGain (1000.0 / 48000.0, 0.5 / ratio)), 0.01);
    EXPECT_LT (fit.residualRms, 1.0e-3);

    juce::AudioBuffer<float> empty (1, 0), none (1, 0);
    resampler.resampleOffline (empty, out);
    EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
    resampler.resampleOffline (source, none);
}

//==================================================================================================
// The sample player's per-channel reader.

double readerGain (double cyclesPerSample, double speed)
{
    const double limited = std::min (speed, 10000.0);
    const double r = juce::jlimit (0.025, 0.45, limited > 1.0 ? 0.5 / limited : 0.5 * limited);
    const double x = std::tan (pi * cyclesPerSample) / std::tan (pi * r);
    return 1.0 / (1.0 + x * x * x * x); // two second-order Butterworth low passes in series
}

class ReaderSpeed : public testing::TestWithParam<float>
{
};

TEST_P (ReaderSpeed, GivesThePureSineAtTheFilteredLevel)
{
    const float speed = GetParam();
    const double cycles = 500.0 / rate;
    const auto source = makeSine (1, 48000, cycles);
    VarispeedReader reader;
    reader.reset (0.0f);

    const int blocks = 40, blockSize = 97;
    std::vector<float> out ((size_t) (blocks * blockSize));
    juce::Array<float> speeds;
    for (int i = 0; i < blockSize; ++i)
        speeds.add (speed);

    double position = speed > 0 ? 100.0 : 30000.0;
    for (int b = 0; b < blocks; ++b)
        position += reader.processWithSpeedValues (out.data() + b * blockSize, source.getReadPointer (0), 48000,
                                                   (float) position, speeds, false);

    const double absoluteSpeed = std::abs (speed);
    const bool isFast = absoluteSpeed > 1.0001;
    const double expectedDb = gainToDb (readerGain (isFast ? cycles : cycles * absoluteSpeed, absoluteSpeed));
    const int skip = 1000;
    const auto fit = fitSine (out.data() + skip, (int) out.size() - skip, cycles * absoluteSpeed);
    EXPECT_NEAR (gainToDb (fit.amplitude), expectedDb, 0.01);
    EXPECT_LT (fit.residualRms, 1.0e-3);
}

INSTANTIATE_TEST_SUITE_P (Speeds, ReaderSpeed, testing::Values (0.5f, 1.0f, 1.5f, 2.0f, -0.5f, -1.0f, -1.5f, -2.0f));

// At speed 1 from a whole position the reader gives the source samples themselves, wrapping or
// not, in blocks of any size.
TEST (VarispeedReader, ReadsTheSourceExactlyAtSpeedOne)
{
    const int length = 5000;
    std::vector<float> source ((size_t) length);
    juce::Random random (3);
    for (auto& x : source)
        x = random.nextFloat() * 2.0f - 1.0f;

    for (bool wrap : { false, true })
    {
        VarispeedReader reader;
        const int start = 1200;
        reader.reset (source[(size_t) start]);
        reader.setReadIndex (start);
        double position = start;
        int read = 0;
        std::vector<float> out (4096);
        while (read < 4000)
        {
            juce::Array<float> speeds;
            const int n = 1 + random.nextInt (300);
            for (int i = 0; i < n; ++i)
                speeds.add (1.0f);
            position += reader.processWithSpeedValues (out.data(), source.data(), length, position, speeds, wrap);
            for (int i = 0; i < n && read + i < length - start; ++i)
                ASSERT_EQ (out[(size_t) i], source[(size_t) ((start + read + i) % length)]) << read + i;
            read += n;
        }
    }
}

// Leaving speed 1 (where the filters rest) the filters take up from the signal's level: no step
// beyond a few of the tone's own sample-to-sample changes (the filters' delay of about a sample
// sets in at once), where filters taking up from a stale state would jump by the tone's level.
TEST (VarispeedReader, LeavesSpeedOneWithoutAStep)
{
    const double cycles = 200.0 / rate;
    const auto source = makeSine (1, 48000, cycles);
    for (const float next : { 0.99f, 1.05f })
    {
        VarispeedReader reader;
        reader.reset (0.0f);
        juce::Array<float> speeds;
        for (int i = 0; i < 2000; ++i)
            speeds.add (i < 1000 ? 1.0f : next);
        std::vector<float> out (2000);
        reader.processWithSpeedValues (out.data(), source.getReadPointer (0), 48000, 100.0, speeds, false);
        const double largestStep = 3.0 * 2.0 * pi * cycles; // three of the tone's steepest steps
        for (int i = 1001; i < 1100; ++i)
            ASSERT_LT (std::abs (out[(size_t) i] - out[(size_t) i - 1]), largestStep) << next << " at " << i;
    }
}

TEST (VarispeedReader, FadesToSilenceBelowOneHundredthOfTheSpeed)
{
    std::vector<float> source (1000, 1.0f), out (2000);
    for (const float speed : { 0.0025f, 0.005f, 0.0075f })
    {
        VarispeedReader reader;
        reader.reset (1.0f);
        juce::Array<float> speeds;
        for (int i = 0; i < 2000; ++i)
            speeds.add (speed);
        reader.processWithSpeedValues (out.data(), source.data(), 1000, 10.0f, speeds, false);
        EXPECT_NEAR (out.back(), speed / 0.01f, 1.0e-4f) << speed;
    }
}

TEST (VarispeedReader, RedesignsOnlyForChangesOfFivePercent)
{
    VarispeedReader reader;
    reader.updateAntiAlias (1.0f);
    reader.updateAntiAlias (1.04f);
    EXPECT_DOUBLE_EQ (reader.getDesignedSpeed(), 1.0);
    reader.updateAntiAlias (1.06f);
    EXPECT_NEAR (reader.getDesignedSpeed(), 1.06, 1.0e-6);
    reader.updateAntiAlias (std::numeric_limits<float>::quiet_NaN());
    EXPECT_NEAR (reader.getDesignedSpeed(), 1.06, 1.0e-6);
}

TEST (VarispeedReader, EmptySourcesAndNonFiniteSpeedsAreHarmless)
{
    VarispeedReader reader;
    std::vector<float> out (4, 99.0f), source (100, 0.5f);
    juce::Array<float> speeds{ 1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               2.0f };
    EXPECT_EQ (reader.processWithSpeedValues (out.data(), nullptr, 0, 0.0f, speeds, true), 3.0);
    for (float v : out)
        EXPECT_EQ (v, 0.0f);

    for (bool wrap : { false, true })
    {
        reader.processWithSpeedValues (out.data(), source.data(), 100, 98.5f, speeds, wrap);
        for (float v : out)
            EXPECT_TRUE (std::isfinite (v));
    }
}

// Runs of one speed (fast, exactly 1, backwards, slow) with changes between them, read in one
// block or in random pieces: the same samples (within the rounding of the caller's separately
// summed position), so that the reader's state carries over between runs within a block as it
// does between blocks.
TEST (VarispeedReader, RunsOfSpeedsReadTheSameInOneBlockOrInRandomPieces)
{
    const int length = 3000;
    std::vector<float> source ((size_t) length);
    juce::Random random (5);
    for (auto& x : source)
        x = random.nextFloat() * 2.0f - 1.0f;

    juce::Array<float> speeds;
    for (const auto& [speed, count] : { std::pair{ 1.07f, 700 },
                                        { 1.0f, 300 },
                                        { 1.5f, 250 },
                                        { -1.2f, 400 },
                                        { -1.0f, 200 },
                                        { 0.8f, 150 },
                                        { 2.5f, 500 },
                                        { 1.0f, 100 } })
        for (int i = 0; i < count; ++i)
            speeds.add (speed);
    const int total = speeds.size();

    for (bool wrap : { false, true })
    {
        VarispeedReader whole;
        whole.reset (0.0f);
        std::vector<float> expected ((size_t) total);
        const double wholeMoved =
            whole.processWithSpeedValues (expected.data(), source.data(), length, 100.0, speeds, wrap);

        VarispeedReader pieces;
        pieces.reset (0.0f);
        std::vector<float> actual ((size_t) total);
        double position = 100.0, moved = 0.0;
        for (int done = 0; done < total;)
        {
            const int n = std::min (total - done, 1 + random.nextInt (120));
            juce::Array<float> piece (speeds.begin() + done, n);
            const double step =
                pieces.processWithSpeedValues (actual.data() + done, source.data(), length, position, piece, wrap);
            position += step;
            moved += step;
            done += n;
        }

        EXPECT_NEAR (moved, wholeMoved, 1.0e-9) << wrap;
        for (int i = 0; i < total; ++i)
            ASSERT_NEAR (actual[(size_t) i], expected[(size_t) i], 1.0e-5f) << "wrap " << wrap << " at " << i;
    }
}

// A stereo pair read together gives, to the bit, what each head gives alone: blocks of one speed
// (the shared pass) and blocks of changing speeds (each head alone), wrapped or not, from two
// sources or one, so that the pair's state carries over between both kinds of block. The first
// block reads at speed 1 from a whole position; speeds of hundreds make single outputs walk a long
// way through the filters, and a speed of the source's length leaves the filters where they are.
// A third pair is given each block of one speed as that speed alone (processPairAtSpeed), across
// the edges of the shared pass: just below, at and just above the filtering threshold, just
// either side of 1, and a speed that is no number.
class ReaderPair : public testing::TestWithParam<std::tuple<bool, bool>>
{
};

TEST_P (ReaderPair, ReadsExactlyAsEachHeadAlone)
{
    const auto [wrap, isMono] = GetParam();
    const int length = 2000;
    std::vector<float> left ((size_t) length), right ((size_t) length);
    juce::Random random (9);
    for (size_t k = 0; k < left.size(); ++k)
    {
        left[k] = random.nextFloat() * 2.0f - 1.0f;
        right[k] = random.nextFloat() * 2.0f - 1.0f;
    }
    const float* sourceRight = isMono ? left.data() : right.data();

    VarispeedReader pairLeft, pairRight, aloneLeft, aloneRight, heldLeft, heldRight;
    for (auto* head : { &pairLeft, &pairRight, &aloneLeft, &aloneRight, &heldLeft, &heldRight })
        head->reset (0.1f);
    double position = 30.0;
    std::vector<float> pairOut[2], aloneOut[2], heldOut[2];
    for (auto* out : { &pairOut[0], &pairOut[1], &aloneOut[0], &aloneOut[1], &heldOut[0], &heldOut[1] })
        out->resize (700);
    juce::Array<float> scratch;
    scratch.ensureStorageAllocated (700);
    const float nan = std::numeric_limits<float>::quiet_NaN();

    for (const float speed :
         { 1.0f, 1.07f,    1.07f,    1.0f,    2.5f,     -1.3f,   -1.3f,     0.5f,  1.07f,   40.0f, 0.0f,
           1.2f, 600.0f,   1.07f,    -600.0f, -3.0f,    2000.0f, 2000.0f,   1.07f, 1.0001f, 1.07f, 1.00011f,
           0.0f, 1.00011f, 0.99999f, 1.0f,    1.00001f, -1.0f,   -1.00011f, nan,   1.07f,   1.0f })
    {
        const int n = 1 + random.nextInt (700);
        juce::Array<float> speeds;
        for (int i = 0; i < n; ++i) // speed 0 stands for a block of changing speeds
            speeds.add (speed != 0.0f ? speed : (i % 7 < 4 ? 1.5f : 0.9f));

        const double moved =
            VarispeedReader::processPairWithSpeedValues (pairLeft, pairRight, pairOut[0].data(), pairOut[1].data(),
                                                         left.data(), sourceRight, length, position, speeds, wrap);
        const double expected =
            aloneLeft.processWithSpeedValues (aloneOut[0].data(), left.data(), length, position, speeds, wrap);
        aloneRight.processWithSpeedValues (aloneOut[1].data(), sourceRight, length, position, speeds, wrap);

        const double heldMoved =
            speed != 0.0f ? VarispeedReader::processPairAtSpeed (heldLeft, heldRight, heldOut[0].data(),
                                                                 heldOut[1].data(), left.data(), sourceRight, length,
                                                                 position, speed, n, scratch, wrap)
                          : VarispeedReader::processPairWithSpeedValues (heldLeft, heldRight, heldOut[0].data(),
                                                                         heldOut[1].data(), left.data(), sourceRight,
                                                                         length, position, speeds, wrap);

        ASSERT_EQ (moved, expected) << speed;
        ASSERT_EQ (heldMoved, expected) << speed;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                ASSERT_EQ (pairOut[c][(size_t) i], aloneOut[c][(size_t) i])
                    << "speed " << speed << ", channel " << c << ", sample " << i;
                ASSERT_EQ (heldOut[c][(size_t) i], aloneOut[c][(size_t) i])
                    << "held speed " << speed << ", channel " << c << ", sample " << i;
            }
        position += moved;
        if (!wrap)
            position = juce::jlimit (0.0, (double) length - 1.0, position);
    }
}

INSTANTIATE_TEST_SUITE_P (WrapAndMono, ReaderPair, testing::Combine (testing::Bool(), testing::Bool()));

TEST (VarispeedReader, NeverAllocatesWhileReading)
{
    VarispeedReader reader;
    reader.reset (0.0f);
    const auto source = makeSine (1, 50000, 0.01);
    std::vector<float> out (4096);
    juce::Array<float> speeds;
    speeds.ensureStorageAllocated (4096);
    for (int i = 0; i < 4096; ++i)
        speeds.add (i % 3 == 0 ? 0.4f : 2.5f);

    // A held speed the pair cannot read as one run (below the filtering threshold) goes through the
    // scratch array, within its reserved storage.
    VarispeedReader left, right;
    std::vector<float> outRight (4096);
    juce::Array<float> scratch;
    scratch.ensureStorageAllocated (4096);

    parvane::test::AllocationGuard guard;
    reader.processWithSpeedValues (out.data(), source.getReadPointer (0), 50000, 5.0f, speeds, true);
    VarispeedReader::processPairAtSpeed (left, right, out.data(), outRight.data(), source.getReadPointer (0),
                                         source.getReadPointer (0), 50000, 5.0, 0.4f, 4096, scratch, true);
    EXPECT_EQ (guard.allocations(), 0u);
}
} // namespace
