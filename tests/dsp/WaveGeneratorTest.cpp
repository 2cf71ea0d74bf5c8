/*
 * Checks the wave generator's tables and reads against references worked out here: Fourier sums
 * for the band-limited shapes, closed formulas for the skewed ones, and single reads for the block
 * reads. A typical test sets the shape and limits, waits through the polling helpers until a
 * background renderer has installed the tables, and then reads them back by phase and playback
 * ratio. Reading before that wait would give silence or stale tables. The octave and block-read
 * tests share a generator rendered once per suite and leave its settings alone. Later tests set
 * the renderer against overlapping requests, destruction and a thread that keeps reading.
 */
#include "dsp/WaveGenerator.h"

#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
constexpr double twoPi = juce::MathConstants<double>::twoPi;
// Samples in one cycle of the table. Harmonics up to n / 2 fit in it, which is where the octave
// limits further down start from.
constexpr int n = WaveGenerator::tableSize;

// Waits (generously, sanitiser builds are slow) until the condition holds; false on time-out.
bool waitUntil (const std::function<bool()>& condition)
{
    // A steady clock keeps the deadline right even if the system time changes during the wait. The
    // condition is tested before the clock, so one that already holds returns true without a
    // sleep.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

// The caller has to read previousCount before it makes its request. A count read afterwards may
// already include the new install, and the wait would then run into its time-out.
bool waitForInstallAfter (const WaveGenerator& generator, int previousCount)
{
    return waitUntil ([&] { return generator.getInstalledCount() > previousCount; });
}

// Waits until every request made so far has been served and something is installed.
bool waitUntilRendered (const WaveGenerator& generator)
{
    // The count matters too: a generator that was not asked for anything has no render pending
    // either, yet there is no table to read.
    return waitUntil ([&] { return !generator.isRenderPending() && generator.getInstalledCount() > 0; });
}

// The sample at index j of the installed table g (its fraction 0 makes the read exact).
float tableSample (const WaveGenerator& generator, int j, int g = 0)
{
    // A ratio of 2^g lands on table g without a blend, for example g = 4 reads at ratio 16. The
    // default g = 0 is ratio 1, the table that exists even with octaveTables off.
    return generator.getSample (static_cast<float> (twoPi * j / n), std::pow (2.0f, static_cast<float> (g)));
}

// The ideal band-limited shape: its Fourier series up to the highest harmonic that fits in the table.
double idealSample (int shape, double theta, int maxHarmonic)
{
    double sum = 0.0;
    for (int k = 1; k <= maxHarmonic; ++k)
    {
        const double s = std::sin (k * theta);
        switch (shape)
        {
            case WaveShape::sineWave:
                // A sine has no overtones, so the first pass gives the whole answer whatever the
                // limit. With maxHarmonic below 1 the loop is skipped and every shape gives 0.
                return std::sin (theta);
            case WaveShape::fallingSawWave:
                // The signs alternate with k, so the wave passes through 0 at theta = 0 and jumps
                // at theta = pi. The rising saw is the same sum with the opposite sign: 2/pi *
                // (sin theta - sin (2 theta) / 2 + ...), which tends to theta / pi between the
                // jumps.
                sum -= 2.0 / pi * ((k % 2 == 1) ? 1.0 : -1.0) * s / k;
                break;
            case WaveShape::risingSawWave:
                sum += 2.0 / pi * ((k % 2 == 1) ? 1.0 : -1.0) * s / k;
                break;
            case WaveShape::triangleWave:
                // Odd harmonics with signs +, -, + for k = 1, 3, 5. At theta = pi/2 the terms add
                // up, 8/pi^2 * (1 + 1/9 + 1/25 + ...), towards a peak of 1.
                if (k % 2 == 1)
                    sum += 8.0 / (pi * pi) * (((k - 1) / 2) % 2 == 0 ? 1.0 : -1.0) * s / (k * k);
                break;
            case WaveShape::squareWave:
                // Cutting this sum off leaves ripple beside the jumps, and with k = 1 alone the
                // peak is 4/pi = 1.27. The table is cut off at the same harmonic, so the
                // comparison expects that ripple instead of a flat +-1.
                if (k % 2 == 1)
                    sum += 4.0 / pi * s / k;
                break;
            default:
                break;
        }
    }
    return sum;
}

// One row of the shape test. toneOffset is in semitones, and overtones counts harmonics of the
// table's whole cycle, not of the repeated wave inside it.
struct ShapeCase
{
    int shape;
    float toneOffset;
    float overtones;
};

// GoogleTest needs unique names made of letters, digits and underscores, so the floats are cut to
// whole numbers: the last square case at tone 0 becomes square_tone0_overtones1. Two cases that
// differ only after the decimal point would clash. The shape value indexes the array, so its order
// must follow the WaveShape constants.
std::string shapeCaseName (const testing::TestParamInfo<ShapeCase>& info)
{
    static const char* const names[] = { "sine", "fallingSaw", "risingSaw", "triangle", "square", "noise" };
    return std::string (names[info.param.shape]) + "_tone" + std::to_string (static_cast<int> (info.param.toneOffset)) +
           "_overtones" + std::to_string (static_cast<int> (info.param.overtones));
}

class WaveGeneratorShape : public testing::TestWithParam<ShapeCase>
{
};

TEST_P (WaveGeneratorShape, TableMatchesTheIdealBandLimitedShape)
{
    const auto c = GetParam();
    WaveGenerator generator;
    // The reads below stay at ratio 1, so octave tables are not needed. There is no rerender()
    // here: the setters that follow have to request the render themselves, or the wait times out.
    generator.octaveTables = false;
    generator.setToneOffset (c.toneOffset);
    generator.setWaveType (c.shape);
    generator.setOvertoneLimit (c.overtones);
    ASSERT_TRUE (waitUntilRendered (generator));

    // An offset of 12 semitones puts 2 cycles in the table and 24 puts 4. Harmonic k of the wave
    // is then harmonic k * cycles of the table, so a limit of 128 over 2 cycles leaves 128 / 2 =
    // 64 harmonics for the reference sum.
    const double cycles = std::pow (2.0, c.toneOffset / 12.0);
    const int maxHarmonic = static_cast<int> (c.overtones / cycles);
    double worstError = 0.0, mean = 0.0;
    for (int j = 0; j < n; ++j)
    {
        const double actual = tableSample (generator, j);
        worstError =
            std::max (worstError, std::abs (actual - idealSample (c.shape, twoPi * cycles * j / n, maxHarmonic)));
        mean += actual / n;
    }
    // -50 dB of the full scale: the jumps are placed to a fraction of a sample.
    EXPECT_LT (worstError, 0.00316);
    EXPECT_NEAR (mean, 0.0, 1.0e-4); // no DC
}

INSTANTIATE_TEST_SUITE_P (Shapes, WaveGeneratorShape,
                          testing::Values (ShapeCase{ WaveShape::sineWave, 0.0f, 128.0f },
                                           ShapeCase{ WaveShape::fallingSawWave, 0.0f, 128.0f },
                                           ShapeCase{ WaveShape::risingSawWave, 0.0f, 128.0f },
                                           ShapeCase{ WaveShape::triangleWave, 0.0f, 128.0f },
                                           ShapeCase{ WaveShape::squareWave, 0.0f, 128.0f },
                                           ShapeCase{ WaveShape::squareWave, 0.0f, 1.0f }, // only the fundamental
                                           ShapeCase{ WaveShape::fallingSawWave, 12.0f, 128.0f }, // two cycles
                                           ShapeCase{ WaveShape::squareWave, 12.0f, 128.0f },
                                           ShapeCase{ WaveShape::triangleWave, 24.0f, 256.0f }),
                          shapeCaseName);

TEST (WaveGenerator, SkewWarpsThePhase)
{
    WaveGenerator generator;
    generator.octaveTables = false;
    // The fields are written before rerender(), so the render requested there is sure to see them.
    generator.skew = 0.5f;
    generator.rerender();
    ASSERT_TRUE (waitUntilRendered (generator));

    // The warped sine is smooth, so the band limit keeps it whole apart from its DC.
    std::vector<double> warped (n);
    double mean = 0.0;
    for (int j = 0; j < n; ++j)
    {
        // At j = 0 the warped phase is 0.5 and the sine 0.479. The mean over the cycle is about
        // 0.242, so the table, which carries no DC, should hold about 0.237 there.
        const double phi = twoPi * j / n;
        warped[static_cast<size_t> (j)] = std::sin (phi + 0.5 * std::cos (phi));
        mean += warped[static_cast<size_t> (j)] / n;
    }
    for (int j = 0; j < n; j += 16)
        EXPECT_NEAR (tableSample (generator, j), warped[static_cast<size_t> (j)] - mean, 1.0e-3) << j;
}

TEST (WaveGenerator, ReadsBetweenSamplesAndIsSilentBeforeTheFirstRender)
{
    WaveGenerator generator;
    // No render has been requested yet, so there is no table and the read must give exactly 0.
    EXPECT_EQ (generator.getSample (1.0f, 1.0f), 0.0f);

    generator.rerender();
    ASSERT_TRUE (waitUntilRendered (generator));
    EXPECT_NEAR (generator.getSample (static_cast<float> (pi / 2), 1.0f), 1.0f, 1.0e-4f);
    // Eight whole turns further on, and then a negative phase, must wrap back into the cycle. The
    // default shape is relied on to be a sine.
    EXPECT_NEAR (generator.getSample (static_cast<float> (pi / 2 + 8 * twoPi), 1.0f), 1.0f, 1.0e-4f);
    EXPECT_NEAR (generator.getSample (static_cast<float> (-pi / 2), 1.0f), -1.0f, 1.0e-4f);
    // Half-way between table samples the cubic read is still on the sine.
    const float between = static_cast<float> (twoPi * 100.5 / n);
    EXPECT_NEAR (generator.getSample (between, 1.0f), std::sin (between), 1.0e-5f);
    // A NaN phase reads as phase 0 and a NaN ratio as ratio 1. Exact equality also rules out a NaN
    // result, which would not equal itself.
    EXPECT_EQ (generator.getSample (std::nanf (""), std::nanf ("")), generator.getSample (0.0f, 1.0f));
}

// Reference for the blend between tables: a cubic through y0 at t = 0 and y1 at t = 1, with ym1
// and y2 shaping the slopes. At t = 0 the slope is (y1 - ym1) / 2.
float catmullRom (float ym1, float y0, float y1, float y2, float t)
{
    return y0 + t * 0.5f * (y1 - ym1) + t * t * (ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2) +
           t * t * t * (1.5f * y0 - 0.5f * ym1 - 1.5f * y1 + 0.5f * y2);
}

// Holds one square-wave generator with octave tables for the whole suite, so that they are
// rendered once. The tests must leave its settings alone, since a change would reach whichever
// test runs next.
class WaveGeneratorOctaves : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        generator = new WaveGenerator();
        generator->setWaveType (WaveShape::squareWave);
        // Half the table size is the highest limit the table can carry, so what thins out the
        // harmonics in the higher tables is the octave and not this setting.
        generator->setOvertoneLimit (WaveGenerator::tableSize / 2);
        ASSERT_TRUE (waitUntilRendered (*generator));
    }
    static void TearDownTestSuite()
    {
        delete generator;
        generator = nullptr;
    }
    static WaveGenerator* generator;
};

WaveGenerator* WaveGeneratorOctaves::generator = nullptr;

TEST_F (WaveGeneratorOctaves, EachOctaveTableKeepsFewerHarmonics)
{
    for (int g : { 4, 7, 10 })
    {
        // The shift applies to n / 2 = 2048: table 4 keeps 128 - 1 = 127 harmonics, table 7 keeps
        // 15, and table 10 keeps 1, the bare fundamental.
        const int maxHarmonic = (n / 2 >> g) - 1; // table g keeps harmonics below 2048 / 2^g
        double worstError = 0.0;
        for (int j = 0; j < n; j += 3)
            worstError =
                std::max (worstError, std::abs (tableSample (*generator, j, g) -
                                                idealSample (WaveShape::squareWave, twoPi * j / n, maxHarmonic)));
        EXPECT_LT (worstError, 0.00316) << "table " << g;
    }
}

TEST_F (WaveGeneratorOctaves, PlaybackRatioBlendsFourNeighbouringTables)
{
    // Ratio 3 lies log2 (3) - 1 of an octave above table 1 and blends tables 0 to 3.
    const float fraction = std::log2 (3.0f) - 1.0f;
    EXPECT_NEAR (fraction, 0.585f, 0.001f);
    for (float phase : { 0.3f, 1.0f, 2.5f, 4.0f, 6.0f })
    {
        // Ratios 1, 2, 4 and 8 read tables 0 to 3 unblended. These are the four points of the
        // cubic, with tables 1 and 2 as its ends and 0 and 3 as the outer neighbours.
        float t[4];
        for (int g = 0; g < 4; ++g)
            t[g] = generator->getSample (phase, std::pow (2.0f, static_cast<float> (g)));
        EXPECT_NEAR (generator->getSample (phase, 3.0f), catmullRom (t[0], t[1], t[2], t[3], fraction), 1.0e-5f);
    }
    // Below one octave there is nothing to blend; far above, the last table is read.
    EXPECT_EQ (generator->getSample (1.0f, 0.25f), generator->getSample (1.0f, 1.0f));
    // 1024 = 2^10, so the last table is number 10 and a huge ratio must stop there instead of
    // indexing beyond it.
    EXPECT_EQ (generator->getSample (1.0f, 1.0e9f), generator->getSample (1.0f, 1024.0f));
}

TEST_F (WaveGeneratorOctaves, AudioThreadReadsNeverAllocateOrFree)
{
    float sum = generator->getSample (0.1f, 3.0f); // warm-up
    parvane::test::AllocationGuard guard;
    // The ratios run through 1 to 5, so the loop takes both unblended reads (1, 2, 4) and blended
    // ones (3, 5).
    for (int i = 0; i < 1024; ++i)
        sum += generator->getSample (static_cast<float> (i) * 0.01f, 1.0f + static_cast<float> (i % 5));
    {
        // The reader is created and destroyed while the guard is counting, so taking and releasing
        // the tables is held to the same rule as the reads.
        WaveGenerator::ScopedReader reader (*generator);
        for (int i = 0; i < 1024; ++i)
            sum += reader.getSample (static_cast<float> (i) * 0.01f, 3.0f);
    }
    // The counters are read before sum is checked. That last check gives the sum a use, so the
    // reads cannot be optimised away.
    EXPECT_EQ (guard.allocations(), 0u);
    EXPECT_EQ (guard.deallocations(), 0u);
    EXPECT_TRUE (std::isfinite (sum));
}

// Inherits the static generator and its set-up. GoogleTest runs suites one after another, so the
// pointer is deleted by one suite before the other fills it again.
class WaveGeneratorBlockRead : public WaveGeneratorOctaves, public testing::WithParamInterface<std::tuple<int, float>>
{
};

// A block of reads, written in place over its phases, gives each sample's own read to the bit:
// phases inside and outside the cycle, at its edges (where a read takes the neighbours across the
// wrap), negative and not finite, at one ratio or blending octaves.
TEST_P (WaveGeneratorBlockRead, MatchesOneReadPerSample)
{
    const auto [blockSize, ratio] = GetParam();
    // The first value below 2 pi, 2 pi itself, and the first and last samples are where the
    // cubic's neighbours lie on the other side of the wrap. The tiny negative value would round to
    // a full cycle if 2 pi were simply added to it.
    const float cycleEdges[] = { 0.0f,
                                 std::nextafter (static_cast<float> (twoPi), 0.0f),
                                 static_cast<float> (twoPi),
                                 static_cast<float> (twoPi / n),
                                 static_cast<float> (twoPi * (n - 1) / n),
                                 static_cast<float> (twoPi * (n - 2) / n),
                                 -1.0e-7f };
    std::vector<float> phases ((size_t) blockSize);
    // The ramp starts at -0.9, turns positive at i = 66 and passes 2 pi at i = 525, so the largest
    // block has phases on both sides of the cycle. A block of 7 gets the first edge at i = 2 and a
    // NaN at i = 5; from 512 up all seven edges occur.
    for (int i = 0; i < blockSize; ++i)
        phases[(size_t) i] = i % 97 == 5   ? std::nanf ("")
                             : i % 11 == 2 ? cycleEdges[(size_t) (i / 11) % std::size (cycleEdges)]
                                           : static_cast<float> (i) * 0.0137f - 0.9f;

    // The read overwrites block, so phases keeps the inputs for the single reads below.
    std::vector<float> block = phases;
    const WaveGenerator::ScopedReader reader (*generator);
    reader.getSamples (block.data(), block.data(), blockSize, ratio);
    for (int i = 0; i < blockSize; ++i)
        ASSERT_EQ (block[(size_t) i], generator->getSample (phases[(size_t) i], ratio)) << "sample " << i;
}

// Ratios 0.25 and 1 read the first table, 3 blends four tables and 1.0e9 reads the last one.
INSTANTIATE_TEST_SUITE_P (BlocksAndRatios, WaveGeneratorBlockRead,
                          testing::Combine (testing::Values (1, 7, 512, 1024),
                                            testing::Values (0.25f, 1.0f, 3.0f, 1.0e9f)));

TEST (WaveGenerator, StateRoundTripsAndMissingDepthMeans64)
{
    WaveGenerator source;
    source.volume = 0.7f;
    source.pan = 0.25f;
    source.skew = -0.3f;
    source.stereo = true;
    source.setToneOffset (12.0f);
    source.setWaveType (WaveShape::triangleWave);
    // Both trees need the same type name, because isEquivalentTo compares the type as well as the
    // properties.
    juce::ValueTree saved ("WaveGenProcessor");
    source.saveState (saved);
    EXPECT_FLOAT_EQ (static_cast<float> (saved.getProperty ("toneOffset")), 12.0f);

    WaveGenerator restored;
    restored.restoreState (saved);
    juce::ValueTree savedAgain ("WaveGenProcessor");
    restored.saveState (savedAgain);
    EXPECT_TRUE (savedAgain.isEquivalentTo (saved));

    // savedAgain still holds the depth from the save above, so the 64 must be written by this last
    // save.
    saved.removeProperty ("blepOvertoneDepth", nullptr);
    restored.restoreState (saved);
    restored.saveState (savedAgain);
    EXPECT_FLOAT_EQ (static_cast<float> (savedAgain.getProperty ("blepOvertoneDepth")), 64.0f);
}

TEST (WaveGenerator, BadStoredValuesGiveFiniteTables)
{
    const double nan = std::nan ("");
    juce::ValueTree tree ("WaveGenProcessor");
    tree.setProperty ("waveType", 99, nullptr);
    tree.setProperty ("volume", nan, nullptr);
    tree.setProperty ("skew", 1.0e9, nullptr);
    tree.setProperty ("blepOvertoneDepth", -5, nullptr);
    tree.setProperty ("phaseAngleTarget", nan, nullptr);
    tree.setProperty ("toneOffset", 1.0e12, nullptr);

    WaveGenerator generator;
    generator.octaveTables = false;
    generator.restoreState (tree);
    // restoreState has to request the render itself, as nothing else here does.
    ASSERT_TRUE (waitUntilRendered (generator));
    EXPECT_EQ (generator.getWaveType(), 0);
    EXPECT_TRUE (std::isfinite (generator.volume.load()));
    EXPECT_LE (generator.getToneOffset(), WaveGenerator::maxToneOffsetSemitones);
    for (int j = 0; j < n; j += 7)
    {
        const float v = tableSample (generator, j);
        // The bound of 2 leaves room for the overshoot of a band-limited jump while still catching
        // a runaway table.
        ASSERT_TRUE (std::isfinite (v) && std::abs (v) <= 2.0f) << j;
    }
}

TEST (WaveGenerator, RequestsMadeDuringARenderAreNotLost)
{
    WaveGenerator generator;
    generator.octaveTables = false;
    generator.rerender();
    // Both land while the first render is (most likely) running; the final tables must show them.
    generator.skew = 0.5f;
    generator.rerender();
    generator.setWaveType (WaveShape::triangleWave);
    ASSERT_TRUE (waitUntilRendered (generator));

    // The triangle (slope 2/pi per radian, 0 at phase 0) of the warped phase, less its DC.
    auto triangle = [] (double phi)
    {
        // The added pi/2 makes phase 0 land on f = 0.25, where 4 * f - 1 = 0. With the warp, phi =
        // 0 gives f = 0.33 and a value of 0.318, which is 0.5 * 2/pi.
        const double f = std::fmod (phi + 0.5 * std::cos (phi) + pi / 2 + twoPi, twoPi) / twoPi;
        return f < 0.5 ? 4.0 * f - 1.0 : 3.0 - 4.0 * f;
    };
    double mean = 0.0;
    for (int j = 0; j < n; ++j)
        mean += triangle (twoPi * j / n) / n;
    // The reference has sharp corners, which a limited number of harmonics rounds off, so the
    // tolerance is wider than for the skewed sine.
    for (int j : { 0, 500, 1500, 3000 })
        EXPECT_NEAR (tableSample (generator, j), triangle (twoPi * j / n) - mean, 0.01) << j;
}

TEST (WaveGenerator, NoiseFollowsItsSeed)
{
    // Every call builds a fresh generator, so two equal results can come only from the seed and
    // not from state left by an earlier render.
    auto render = [] (juce::int64 seed)
    {
        WaveGenerator generator;
        generator.octaveTables = false;
        generator.setNoiseSeed (seed);
        generator.setWaveType (WaveShape::noiseWave);
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and this lambda
        // returns the table.
        EXPECT_TRUE (waitUntilRendered (generator));
        std::vector<float> table;
        for (int j = 0; j < n; j += 64)
            table.push_back (tableSample (generator, j));
        return table;
    };
    EXPECT_EQ (render (42), render (42));
    EXPECT_NE (render (42), render (43));
}

TEST (WaveGenerator, DestroyingDuringARenderStopsTheRenderer)
{
    // Counts the rounds that had no table installed just before destruction. If every render had
    // finished first, the timing would prove nothing, hence the check after the loop.
    int roundsCutShort = 0;
    for (int i = 0; i < 3; ++i)
    {
        // Held by pointer so that the destructor can be run, and timed, at a chosen moment.
        auto generator = std::make_unique<WaveGenerator>();
        generator->rerender(); // all six shapes with octave tables: the longest render
        ASSERT_TRUE (generator->isRenderPending());
        // Nothing installed yet: the generator goes in the middle of its first render.
        if (generator->getInstalledCount() == 0)
            ++roundsCutShort;
        const auto start = std::chrono::steady_clock::now();
        generator.reset();
        const auto stopMs =
            std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();
        // The renderer is asked to stop and must be gone within a second, not after its render.
        EXPECT_LT (stopMs, 1000) << "round " << i;
    }
    EXPECT_GT (roundsCutShort, 0);
}

TEST (WaveGeneratorStress, ReadsWhileTheRendererRepublishes)
{
    WaveGenerator generator;
    std::atomic<bool> stop{ false };
    std::atomic<int> badValues{ 0 };
    std::atomic<long> reads{ 0 };

    // Plays the audio thread. It captures the locals by reference, so it must be joined before any
    // of them goes out of scope.
    std::thread audio (
        [&]
        {
            float phase = 0.0f;
            while (!stop.load())
            {
                {
                    // One reader spans 64 reads, so installs can arrive while it is held. It ends
                    // before the plain getSample below, which exercises the other way in.
                    WaveGenerator::ScopedReader block (generator);
                    for (int i = 0; i < 64; ++i)
                    {
                        const float v = block.getSample (phase, 2.5f);
                        if (!std::isfinite (v) || std::abs (v) > 2.0f)
                            ++badValues;
                    }
                }
                const float v = generator.getSample (phase, 1.0f);
                if (!std::isfinite (v) || std::abs (v) > 2.0f)
                    ++badValues;
                phase = std::fmod (phase + 0.01f, 6.28f);
                ++reads;
            }
        });

    for (int round = 0; round < 24; ++round)
    {
        // Read before the settings change, so an install caused by this round cannot be missed.
        const int before = generator.getInstalledCount();
        // Every third round leaves the octave tables out while the reading thread keeps asking for
        // ratio 2.5, so the reads must cope with both kinds of table set.
        generator.octaveTables = round % 3 != 0;
        generator.skew = static_cast<float> (round % 5) * 0.2f - 0.4f;
        generator.setWaveType (round % WaveGenerator::numShapes);
        generator.rerender();
        // Any one new install ends the wait. As a round may make more than one request, the next
        // can begin while a render is still running.
        if (!waitForInstallAfter (generator, before))
        {
            // Records the failure and leaves the loop instead of using ASSERT: returning here
            // would destroy a thread that is still joinable, which ends the whole test program.
            ADD_FAILURE() << "no install in round " << round;
            break;
        }
    }
    // On a busy machine the renders may finish before the reading thread has done much. Waiting
    // for 100 passes keeps the result from being empty.
    while (reads.load() < 100)
        std::this_thread::yield();
    stop = true;
    audio.join();
    EXPECT_EQ (badValues.load(), 0);
}
} // namespace
