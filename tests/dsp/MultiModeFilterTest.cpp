#include "dsp/MultiModeFilter.h"
#include "dsp/LinearRamp.h"

#include <juce_dsp/juce_dsp.h>

#include "support/AllocationGuard.h"
#include "support/SineFit.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
using parvane::test::fitSine;
using parvane::test::gainToDb;
using Complex = std::complex<double>;

constexpr double pi = 3.14159265358979323846;

// A filter at 44.1 kHz of one design, settled on it (it does not glide there from its start).
void setUpSettled (MultiModeFilter& f, int type, int order, float frequencyHz, float q, float linearGain)
{
    f.setSampleRate (44100.0f);
    f.setFilterType (type);
    f.setOrder (order);
    f.design (44100.0f, frequencyHz, q, linearGain);
    f.settle();
}

// Analog prototype of one section, bilinear-transformed with its frequency warped onto the design
// frequency: s = j tan(pi f / rate) / tan(pi f0 / rate). stageGain is the section's linear gain.
Complex analogSection (int type, double f, double f0, double rate, double q, double stageGain)
{
    const Complex s (0.0, std::tan (pi * f / rate) / std::tan (pi * f0 / rate));
    const double a = std::sqrt (stageGain); // the shelf and peak parameter A
    const Complex one (1.0, 0.0);
    switch (type)
    {
        case MultiModeFilter::lowPass:
            return one / (s * s + s / q + one);
        case MultiModeFilter::highPass:
            return s * s / (s * s + s / q + one);
        case MultiModeFilter::bandPass:
            return (s / q) / (s * s + s / q + one);
        case MultiModeFilter::notch:
            return (s * s + one) / (s * s + s / q + one);
        case MultiModeFilter::lowShelf:
            return a * (s * s + s * std::sqrt (a) / q + a) / (a * s * s + s * std::sqrt (a) / q + one);
        case MultiModeFilter::highShelf:
            return a * (a * s * s + s * std::sqrt (a) / q + one) / (s * s + s * std::sqrt (a) / q + a);
        default:
            return (s * s + s * a / q + one) / (s * s + s / (a * q) + one);
    }
}

// Runs a sine through the filter in blocks until the glide and the transient are over, then
// measures the output's gain at the sine's frequency.
double measureGainDb (MultiModeFilter& filter, double frequencyHz, double rate, int blockSize = 256)
{
    const int settle = (int) (0.3 * rate), measure = (int) (0.2 * rate);
    juce::AudioBuffer<float> buffer (2, settle + measure);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const float x = (float) std::sin (2.0 * pi * frequencyHz * i / rate);
        buffer.setSample (0, i, x);
        buffer.setSample (1, i, x);
    }

    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int n = std::min (blockSize, buffer.getNumSamples() - start);
        float* channels[2] = { buffer.getWritePointer (0, start), buffer.getWritePointer (1, start) };
        filter.processBlock (channels, 2, n);
    }

    const auto left = fitSine (buffer.getReadPointer (0, settle), measure, frequencyHz / rate);
    const auto right = fitSine (buffer.getReadPointer (1, settle), measure, frequencyHz / rate);
    EXPECT_NEAR (left.amplitude, right.amplitude, 1.0e-6);
    return gainToDb (left.amplitude);
}

struct ShapeCase
{
    int type;
    int order;
};

class MultiModeFilterShape : public testing::TestWithParam<ShapeCase>
{
};

// Measured sine gain at the design frequency, and an octave and a quarter above it, against the
// analytic response of the whole cascade; the filter's own response curve must agree too.
TEST_P (MultiModeFilterShape, MatchesTheAnalyticMagnitudeAtAndAboveTheCutOff)
{
    const auto [type, order] = GetParam();
    const double rate = 48000.0, f0 = 1000.0;
    const bool isResonant = type == MultiModeFilter::bandPass || type == MultiModeFilter::notch || type >= 7;
    const double q = isResonant ? 2.0 : 0.70710677;
    const double gain = std::pow (10.0, 12.0 / 20.0); // +12 dB for the shapes that use gain

    for (const double f : { f0, 2.5 * f0 })
    {
        MultiModeFilter filter;
        filter.setSampleRate ((float) rate);
        filter.setFilterType (type);
        filter.setOrder (order);
        filter.design ((float) rate, (float) f0, (float) q, (float) gain);

        const double stageGain = std::pow (gain, 1.0 / order);
        const double expected = order * gainToDb (std::abs (analogSection (type, f, f0, rate, q, stageGain)));
        const double measured = measureGainDb (filter, f, rate);
        SCOPED_TRACE (testing::Message() << "type " << type << " order " << order << " at " << f << " Hz");

        if (expected < -60.0)
            EXPECT_LT (measured, -60.0);
        else
            EXPECT_NEAR (measured, expected, 0.02);

        const double curveDb = gainToDb (filter.getMagnitudeForFrequency (f, rate));
        if (expected < -60.0)
            EXPECT_LT (curveDb, -60.0);
        else
            EXPECT_NEAR (curveDb, expected, 0.02);
    }
}

std::vector<ShapeCase> allShapesAndOrders()
{
    std::vector<ShapeCase> cases;
    for (int type = 1; type <= 8; ++type)
        for (int order : { 1, 2, 4, 8 })
            cases.push_back ({ type, order });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (AllShapes, MultiModeFilterShape, testing::ValuesIn (allShapesAndOrders()),
                          [] (const testing::TestParamInfo<ShapeCase>& info) {
                              return "type" + std::to_string (info.param.type) + "_order" +
                                     std::to_string (info.param.order);
                          });

// The cut-off is kept below Nyquist at every rate, so no pole lands on or outside the unit circle
// even for the highest frequency (asked for far above Nyquist), Q and gain: the poles sit inside
// the unit circle and the ringing after a burst of noise dies away.
class MultiModeFilterRate : public testing::TestWithParam<double>
{
};

TEST_P (MultiModeFilterRate, StaysStableAtTheHighestSettings)
{
    const double rate = GetParam();
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (int type = 1; type <= 8; ++type)
    {
        SCOPED_TRACE (testing::Message() << "type " << type << " at " << rate);
        const float frequency = 1.0e9f;
        const auto design = MultiModeFilter::makeDesign (type, 8, (float) rate, frequency, 20.0f, 100.0f);
        for (const auto& b : { design.main, design.allPass })
        {
            // Both poles inside the unit circle (the stability triangle of a biquad).
            EXPECT_LT (std::abs (b.a2), 1.0);
            EXPECT_LT (std::abs (b.a1), 1.0 + b.a2);
        }

        MultiModeFilter filter;
        filter.setSampleRate ((float) rate);
        filter.setFilterType (type);
        filter.setOrder (8);
        filter.design ((float) rate, frequency, 20.0f, 100.0f);

        juce::AudioBuffer<float> buffer (2, 4096);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, noise (random));
        filter.processBlock (buffer);
        const float burstPeak = buffer.getMagnitude (0, buffer.getNumSamples());
        EXPECT_TRUE (std::isfinite (burstPeak));

        for (int block = 0; block < 12; ++block)
        {
            buffer.clear();
            filter.processBlock (buffer);
        }
        EXPECT_LE (buffer.getMagnitude (0, buffer.getNumSamples()), 1.0e-6f * burstPeak);
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, MultiModeFilterRate, testing::Values (22050.0, 32000.0, 44100.0, 96000.0, 192000.0));

// Sections beyond the order hold still, and take the designs that came meanwhile when the order
// reaches them: to the bit as a filter whose sections all took each design when it came (made so
// by adopting every design at the highest order in an empty block). Orders move up and down while
// designs glide, come faster than a glide lasts, and rest.
class MultiModeFilterOrderSteps : public testing::TestWithParam<std::vector<int>>
{
};

TEST_P (MultiModeFilterOrderSteps, SectionsBeyondTheOrderTakeTheDesignsAsIfGivenAtOnce)
{
    const auto& orders = GetParam();
    constexpr int blockSize = 64;
    MultiModeFilter lagging, eager;
    for (auto* f : { &lagging, &eager })
    {
        f->setSampleRate (44100.0f);
        f->setFilterType (MultiModeFilter::peak);
        f->setOrder (orders.front());
        f->design (44100.0f, 500.0f, 2.0f, 2.0f);
        f->settle();
    }
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (size_t block = 0; block < 3 * orders.size(); ++block)
    {
        // A new design every other block for a while (each glides for seven blocks), then none.
        const size_t step = block / 3;
        if (block % 2 == 0 && block < 2 * orders.size())
            for (auto* f : { &lagging, &eager })
                f->design (44100.0f, 200.0f + 150.0f * (float) block, 0.5f + 0.25f * (float) (block % 5), 1.5f);
        eager.setOrder (MultiModeFilter::maxStages);
        float* const none[2] = { nullptr, nullptr };
        eager.processBlock (none, 2, 0);
        for (auto* f : { &lagging, &eager })
            f->setOrder (orders[step]);

        juce::AudioBuffer<float> a (2, blockSize);
        for (int i = 0; i < blockSize; ++i)
            for (int c = 0; c < 2; ++c)
                a.setSample (c, i, noise (random));
        juce::AudioBuffer<float> b (a);
        lagging.processBlock (a);
        eager.processBlock (b);
        EXPECT_EQ (lagging.isGliding(), eager.isGliding()) << "block " << block;
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (0, std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * blockSize))
                << "block " << block << ", channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P (Orders, MultiModeFilterOrderSteps,
                          testing::Values (std::vector<int>{ 1, 4, 8, 2, 8, 1, 3, 8, 8, 8 },
                                           std::vector<int>{ 2, 2, 5, 5, 8, 8, 1, 1, 8, 8 },
                                           std::vector<int>{ 8, 1, 8, 1, 8, 1, 8, 1, 8, 1 },
                                           std::vector<int>{ 1, 1, 1, 1, 1, 1, 1, 2, 6, 7 }));

TEST (MultiModeFilter, ClampsStoredTypeAndOrderToTheSections)
{
    MultiModeFilter filter;
    filter.setOrder (20);
    EXPECT_EQ (filter.getOrder(), MultiModeFilter::maxStages);
    filter.setOrder (-3);
    EXPECT_EQ (filter.getOrder(), 0);
    filter.setFilterType (0);
    EXPECT_EQ (filter.getFilterType(), MultiModeFilter::lowPass);
    filter.setFilterType (99);
    EXPECT_EQ (filter.getFilterType(), MultiModeFilter::peakDefault);

    // Order 0 is a straight wire even when enabled.
    filter.setFilterType (MultiModeFilter::lowPass);
    filter.design (48000.0f, 100.0f, 0.7f, 1.0f);
    juce::AudioBuffer<float> buffer (2, 64);
    for (int i = 0; i < 64; ++i)
        buffer.setSample (0, i, (float) i);
    filter.processBlock (buffer);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (buffer.getSample (0, i), (float) i);
    EXPECT_DOUBLE_EQ (filter.getMagnitudeForFrequency (10000.0, 48000.0), 1.0);
}

// A design is JUCE's maker for the shape and its all-pass maker, each normalised by a0 in single
// precision and widened to double, to the bit: for every shape, at the clamps of frequency, Q and
// gain and between them.
MultiModeFilter::Biquad normalisedByJuce (const std::array<float, 6>& c)
{
    const float a0Inverse = 1.0f / c[3];
    return { (double) (c[0] * a0Inverse), (double) (c[1] * a0Inverse), (double) (c[2] * a0Inverse),
             (double) (c[4] * a0Inverse), (double) (c[5] * a0Inverse) };
}

bool isSameToTheBit (const MultiModeFilter::Biquad& a, const MultiModeFilter::Biquad& b)
{
    const double x[5] = { a.b0, a.b1, a.b2, a.a1, a.a2 };
    const double y[5] = { b.b0, b.b1, b.b2, b.a1, b.a2 };
    return std::memcmp (x, y, sizeof (x)) == 0;
}

class MultiModeFilterDesign : public testing::TestWithParam<int>
{
};

TEST_P (MultiModeFilterDesign, IsJuceMakersNormalisedToTheBit)
{
    using Maker = juce::dsp::IIR::ArrayCoefficients<float>;
    const int type = GetParam();
    for (const float rate : { 8000.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f })
        for (const float hz : { 1.0f, 20.0f, 20.000002f, 63.5f, 440.0f, 1234.567f, 8000.1f, 0.49f * rate, 19999.998f,
                                20000.0f, 30000.0f })
            for (const float q : { 0.001f, 0.01f, 0.1f, 0.70710677f, 1.0f, 3.3f, 20.0f, 50.0f })
                for (const float gain : { 0.0001f, 0.001f, 0.5f, 1.0f, 7.0f, 100.0f, 1000.0f })
                    for (const int order : { 1, 3, 8 })
                    {
                        const float highestHz = std::min (20000.0f, 0.49f * rate);
                        const float f = juce::jlimit (std::min (20.0f, highestHz), highestHz, hz);
                        const float clampedQ = juce::jlimit (0.01f, 20.0f, q);
                        const float stageGain = std::pow (juce::jlimit (0.001f, 100.0f, gain), 1.0f / (float) order);
                        const double r = (double) rate;
                        std::array<float, 6> main{};
                        switch (type)
                        {
                            case MultiModeFilter::lowPass:
                                main = Maker::makeLowPass (r, f, clampedQ);
                                break;
                            case MultiModeFilter::highPass:
                                main = Maker::makeHighPass (r, f, clampedQ);
                                break;
                            case MultiModeFilter::bandPass:
                                main = Maker::makeBandPass (r, f, clampedQ);
                                break;
                            case MultiModeFilter::notch:
                                main = Maker::makeNotch (r, f, clampedQ);
                                break;
                            case MultiModeFilter::lowShelf:
                                main = Maker::makeLowShelf (r, f, clampedQ, stageGain);
                                break;
                            case MultiModeFilter::highShelf:
                                main = Maker::makeHighShelf (r, f, clampedQ, stageGain);
                                break;
                            default:
                                main = Maker::makePeakFilter (r, f, clampedQ, stageGain);
                                break;
                        }
                        const auto design = MultiModeFilter::makeDesign (type, order, rate, hz, q, gain);
                        SCOPED_TRACE (testing::Message() << "rate " << rate << ", Hz " << hz << ", Q " << q << ", gain "
                                                         << gain << ", order " << order);
                        EXPECT_TRUE (isSameToTheBit (design.main, normalisedByJuce (main)));
                        EXPECT_TRUE (
                            isSameToTheBit (design.allPass, normalisedByJuce (Maker::makeAllPass (r, f, clampedQ))));
                    }
}

INSTANTIATE_TEST_SUITE_P (Shapes, MultiModeFilterDesign,
                          testing::Range ((int) MultiModeFilter::lowPass, (int) MultiModeFilter::peakDefault + 1));

// A new design glides over rate / 100 samples, whatever the block size.
class MultiModeFilterGlide : public testing::TestWithParam<double>
{
};

TEST_P (MultiModeFilterGlide, GlidesOverOneHundredthOfASecond)
{
    const double rate = GetParam();
    const int rampLength = (int) (rate / 100.0);
    MultiModeFilter filter;
    filter.setSampleRate ((float) rate);
    filter.setFilterType (MultiModeFilter::lowPass);
    filter.design ((float) rate, 500.0f, 0.7f, 1.0f);

    juce::AudioBuffer<float> buffer (2, 3 * rampLength);
    buffer.clear();
    filter.processBlock (buffer); // glide from the identity to the first design is over

    filter.design ((float) rate, 5000.0f, 0.7f, 1.0f);
    juce::AudioBuffer<float> block (2, 7);
    block.clear();
    int processed = 0;
    while (processed + 7 <= rampLength - 1)
    {
        filter.processBlock (block);
        processed += 7;
    }
    juce::AudioBuffer<float> rest (2, rampLength - 1 - processed);
    rest.clear();
    filter.processBlock (rest);
    EXPECT_TRUE (filter.isGliding());

    juce::AudioBuffer<float> last (2, 1);
    last.clear();
    filter.processBlock (last);
    EXPECT_FALSE (filter.isGliding());
}

INSTANTIATE_TEST_SUITE_P (Rates, MultiModeFilterGlide, testing::Values (44100.0, 96000.0));

TEST (MultiModeFilter, SteadyOutputDoesNotDependOnHowTheBlockIsSplit)
{
    auto makeFilter = []
    {
        auto f = std::make_unique<MultiModeFilter>();
        f->setSampleRate (48000.0f);
        f->setFilterType (MultiModeFilter::peak);
        f->setOrder (4);
        f->design (48000.0f, 2000.0f, 3.0f, 4.0f);
        juce::AudioBuffer<float> settle (2, 2048);
        settle.clear();
        f->processBlock (settle);
        return f;
    };

    auto whole = makeFilter();
    auto split = makeFilter();
    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    juce::AudioBuffer<float> a (2, 5000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            a.setSample (c, i, noise (random));
    juce::AudioBuffer<float> b (a);

    whole->processBlock (a);
    std::uniform_int_distribution<int> length (1, 700);
    for (int start = 0; start < b.getNumSamples();)
    {
        const int n = std::min (length (random), b.getNumSamples() - start);
        float* channels[2] = { b.getWritePointer (0, start), b.getWritePointer (1, start) };
        split->processBlock (channels, 2, n);
        start += n;
    }

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_NEAR (a.getSample (c, i), b.getSample (c, i), 1.0e-6f) << c << ", " << i;
}

// Both channels together give exactly what each channel gives alone, block after block (the
// stereo path runs the channels side by side and keeps each one's states apart).
TEST (MultiModeFilter, StereoOutputEqualsEachChannelFilteredAlone)
{
    auto makeFilter = [] (bool useLeft, bool useRight)
    {
        auto f = std::make_unique<MultiModeFilter>();
        f->setSampleRate (44100.0f);
        f->setFilterType (MultiModeFilter::lowPass);
        f->setOrder (3);
        f->design (44100.0f, 900.0f, 0.9f, 1.0f);
        f->setUseLeft (useLeft);
        f->setUseRight (useRight);
        return f;
    };
    auto stereo = makeFilter (true, true);
    auto leftOnly = makeFilter (true, false);
    auto rightOnly = makeFilter (false, true);

    std::mt19937 random (5);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int block = 0; block < 4; ++block)
    {
        juce::AudioBuffer<float> both (2, 300);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < both.getNumSamples(); ++i)
                both.setSample (c, i, noise (random));
        juce::AudioBuffer<float> left (both), right (both);
        if (block == 1) // a new design glides in chunks on all three
            for (auto* f : { stereo.get(), leftOnly.get(), rightOnly.get() })
                f->design (44100.0f, 3000.0f, 0.7f, 1.0f);
        stereo->processBlock (both);
        leftOnly->processBlock (left);
        rightOnly->processBlock (right);
        for (int i = 0; i < both.getNumSamples(); ++i)
        {
            ASSERT_EQ (both.getSample (0, i), left.getSample (0, i)) << block << ", " << i;
            ASSERT_EQ (both.getSample (1, i), right.getSample (1, i)) << block << ", " << i;
        }
    }
}

class MultiModeFilterPair : public testing::TestWithParam<int>
{
};

// Two filters run as a pair give to the bit what each gives alone, block after block of random
// lengths: steady (where the pair shares one pass), gliding into a new design, with one channel
// left out, with orders that differ, and with one of the two switched off.
TEST_P (MultiModeFilterPair, GivesExactlyWhatEachFilterGivesAlone)
{
    const int order = GetParam();
    auto makeFilter = [order] (int type, float hz, float gain)
    {
        auto f = std::make_unique<MultiModeFilter>();
        f->setSampleRate (44100.0f);
        f->setFilterType (type);
        f->setOrder (order);
        f->design (44100.0f, hz, 0.8f, gain);
        f->settle();
        return f;
    };
    std::array<std::unique_ptr<MultiModeFilter>, 2> paired{ makeFilter (MultiModeFilter::lowPass, 300.0f, 1.0f),
                                                            makeFilter (MultiModeFilter::peak, 3000.0f, 3.0f) };
    std::array<std::unique_ptr<MultiModeFilter>, 2> alone{ makeFilter (MultiModeFilter::lowPass, 300.0f, 1.0f),
                                                           makeFilter (MultiModeFilter::peak, 3000.0f, 3.0f) };

    std::mt19937 random ((unsigned) order);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::uniform_int_distribution<int> length (1, 700);
    for (int block = 0; block < 12; ++block)
    {
        for (auto* set : { &paired, &alone })
        {
            auto& a = *(*set)[0];
            auto& b = *(*set)[1];
            if (block == 2)
                a.design (44100.0f, 2000.0f, 0.8f, 1.0f); // a glides, b is steady
            if (block == 5)
                b.setUseRight (false);
            if (block == 6)
                b.setUseRight (true);
            if (block == 8)
                b.setOrder (order % MultiModeFilter::maxStages + 1);
            if (block == 9)
                b.setOrder (order);
            if (block == 10)
                a.setEnabled (false);
        }

        const int n = length (random);
        juce::AudioBuffer<float> together (4, n);
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < n; ++i)
                together.setSample (c, i, noise (random));
        juce::AudioBuffer<float> separate (together);

        float* const* t = together.getArrayOfWritePointers();
        MultiModeFilter::processPair (*paired[0], t, *paired[1], t + 2, n);
        float* const* s = separate.getArrayOfWritePointers();
        alone[0]->processBlock (s, 2, n);
        alone[1]->processBlock (s + 2, 2, n);

        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (together.getSample (c, i), separate.getSample (c, i))
                    << "block " << block << ", channel " << c << ", sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Orders, MultiModeFilterPair, testing::Range (1, MultiModeFilter::maxStages + 1));

class MultiModeFilterPairBlocks : public testing::TestWithParam<std::tuple<int, int>>
{
};

// The steady pair works through its block four samples at a time with the rest one by one: every
// block size, whole fours or not, gives to the bit what each filter gives alone, and so does the
// state carried into the following blocks.
TEST_P (MultiModeFilterPairBlocks, SteadyPairMatchesEachFilterAloneAtEveryBlockSize)
{
    const auto [order, blockSize] = GetParam();
    auto makeFilter = [order = order] (int type, float hz)
    {
        auto f = std::make_unique<MultiModeFilter>();
        f->setSampleRate (44100.0f);
        f->setFilterType (type);
        f->setOrder (order);
        f->design (44100.0f, hz, 0.8f, 2.0f);
        f->settle();
        return f;
    };
    auto pairedA = makeFilter (MultiModeFilter::highPass, 200.0f),
         pairedB = makeFilter (MultiModeFilter::peak, 5000.0f);
    auto aloneA = makeFilter (MultiModeFilter::highPass, 200.0f), aloneB = makeFilter (MultiModeFilter::peak, 5000.0f);

    std::mt19937 random ((unsigned) (order * 1000 + blockSize));
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int block = 0; block < 3; ++block)
    {
        juce::AudioBuffer<float> together (4, blockSize);
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < blockSize; ++i)
                together.setSample (c, i, noise (random));
        juce::AudioBuffer<float> separate (together);

        float* const* t = together.getArrayOfWritePointers();
        MultiModeFilter::processPair (*pairedA, t, *pairedB, t + 2, blockSize);
        float* const* s = separate.getArrayOfWritePointers();
        aloneA->processBlock (s, 2, blockSize);
        aloneB->processBlock (s + 2, 2, blockSize);

        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (together.getSample (c, i), separate.getSample (c, i))
                    << "block " << block << ", channel " << c << ", sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (OrdersAndSizes, MultiModeFilterPairBlocks,
                          testing::Combine (testing::Values (1, 2, 5, MultiModeFilter::maxStages),
                                            testing::Values (1, 3, 4, 5, 8, 63, 512, 1024)));

// How the two filters of a gliding pair are moved before each block: both redesigned every block
// (a DJ filter's cutoff under automation), one of them every third block so that its glide ends
// inside a block while the other's goes on, or one steady while the other glides.
enum class PairGlides
{
    bothEveryBlock,
    oneEveryThirdBlock,
    oneSteady
};

class MultiModeFilterGlidingPair : public testing::TestWithParam<std::tuple<int, PairGlides>>
{
};

// While either filter of a pair glides, the pair still shares one pass, carrying each filter's
// states over at its own chunk ends, and a stereo filter alone carries its states over the same
// way: both give to the bit what the filters give one channel at a time, at block lengths shorter
// and longer than a chunk and a glide, also when the order grows in the middle of a glide (the
// sections then glide apart for a while), through silence and when the designs stop.
TEST_P (MultiModeFilterGlidingPair, MatchesEachChannelFilteredAloneWhileTheDesignsMove)
{
    const auto [order, glides] = GetParam();
    const int types[2] = { MultiModeFilter::bandPass, MultiModeFilter::peak };
    auto makeFilter = [order = order] (int type, bool useLeft, bool useRight)
    {
        auto f = std::make_unique<MultiModeFilter>();
        f->setSampleRate (44100.0f);
        f->setFilterType (type);
        f->setOrder (order);
        f->design (44100.0f, 1000.0f, 2.0f, 2.0f);
        f->settle();
        f->setUseLeft (useLeft);
        f->setUseRight (useRight);
        return f;
    };
    // Per filter of the pair: paired, stereo alone, left alone, right alone.
    std::array<std::array<std::unique_ptr<MultiModeFilter>, 4>, 2> filters;
    for (int k = 0; k < 2; ++k)
        filters[(size_t) k] = { makeFilter (types[k], true, true), makeFilter (types[k], true, true),
                                makeFilter (types[k], true, false), makeFilter (types[k], false, true) };

    std::mt19937 random ((unsigned) (order * 10 + (int) glides));
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const int lengths[] = { 1, 9, 10, 11, 37, 512, 440, 442, 3, 1000, 64, 7, 333, 20, 2048, 5, 128, 256 };
    int block = 0;
    for (const int n : lengths)
    {
        const bool designsMove = block < 14;
        const auto hz = (float) (900.0 + 150.0 * std::sin (0.7 * block));
        for (int way = 0; way < 4; ++way)
        {
            auto& a = *filters[0][(size_t) way];
            auto& b = *filters[1][(size_t) way];
            if (designsMove && glides != PairGlides::oneSteady)
                a.design (44100.0f, hz, 2.0f, 2.0f);
            if (designsMove && (glides == PairGlides::bothEveryBlock || block % 3 == 0))
                b.design (44100.0f, 2.0f * hz, 3.0f, 1.5f + 0.01f * (float) block);
            if (block == 6 && order < MultiModeFilter::maxStages)
                for (auto* f : { &a, &b })
                    f->setOrder (order + 1);
        }

        // Per way, a's left and right, then b's. Blocks 9 to 11 are silent: the tails die away
        // into the small states that are flushed at chunk ends.
        std::array<juce::AudioBuffer<float>, 4> blocks;
        blocks[0].setSize (4, n);
        const bool isSilent = block >= 9 && block <= 11;
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < n; ++i)
                blocks[0].setSample (c, i, isSilent ? 0.0f : noise (random));
        for (int way = 1; way < 4; ++way)
            blocks[(size_t) way].makeCopyOf (blocks[0]);

        float* const* p = blocks[0].getArrayOfWritePointers();
        MultiModeFilter::processPair (*filters[0][0], p, *filters[1][0], p + 2, n);
        for (int way = 1; way < 4; ++way)
            for (int k = 0; k < 2; ++k)
                filters[(size_t) k][(size_t) way]->processBlock (blocks[(size_t) way].getArrayOfWritePointers() + 2 * k,
                                                                 2, n);

        for (int c = 0; c < 4; ++c)
        {
            // The channel as the filter gives it on its own.
            const auto& single = blocks[c % 2 == 0 ? 2 : 3];
            for (int i = 0; i < n; ++i)
            {
                ASSERT_EQ (blocks[0].getSample (c, i), single.getSample (c, i))
                    << "paired, block " << block << ", channel " << c << ", sample " << i;
                ASSERT_EQ (blocks[1].getSample (c, i), single.getSample (c, i))
                    << "stereo, block " << block << ", channel " << c << ", sample " << i;
            }
        }
        ++block;
    }
    EXPECT_FALSE (filters[0][0]->isGliding() || filters[1][0]->isGliding());
}

INSTANTIATE_TEST_SUITE_P (OrdersAndGlides, MultiModeFilterGlidingPair,
                          testing::Combine (testing::Values (1, 2, 4, MultiModeFilter::maxStages),
                                            testing::Values (PairGlides::bothEveryBlock, PairGlides::oneEveryThirdBlock,
                                                             PairGlides::oneSteady)));

// A gliding pair whose chunks end together, and a gliding stereo filter alone, take two chunks at a
// time, stepping the glides themselves while they have more than two chunks to go. The first block
// (the designs moving at its start) sets how far the glides have gone when the next blocks start,
// so that the last chunks of a glide (11, 10 and fewer samples of it left) and the ends of the
// blocks fall on every kind of place in those steps; the pair and the stereo filter still give each
// channel what the filter gives it alone, to the bit.
class MultiModeFilterGlidingSteps : public testing::TestWithParam<std::tuple<int, int>>
{
};

TEST_P (MultiModeFilterGlidingSteps, MatchEachChannelFilteredAloneAtTheEdgesOfTheSteps)
{
    const auto [order, firstBlock] = GetParam();
    // Per filter of the pair: paired, stereo alone, left alone, right alone.
    std::array<std::array<MultiModeFilter, 4>, 2> filters;
    for (int k = 0; k < 2; ++k)
        for (int way = 0; way < 4; ++way)
        {
            auto& f = filters[(size_t) k][(size_t) way];
            setUpSettled (f, k == 0 ? MultiModeFilter::lowPass : MultiModeFilter::bandPass, order, 500.0f, 1.0f, 1.0f);
            f.setUseLeft (way != 3);
            f.setUseRight (way != 2);
        }

    std::mt19937 random ((unsigned) (order * 1000 + firstBlock));
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const int lengths[] = { firstBlock, 19, 20, 21, 40, 41, 139, 512 };
    for (int block = 0; block < (int) std::size (lengths); ++block)
    {
        const int n = lengths[block];
        // Both glides start with the first block; b's starts again with the second, so that the
        // two end in different blocks.
        for (int way = 0; way < 4; ++way)
        {
            if (block == 0)
                filters[0][(size_t) way].design (44100.0f, 3000.0f, 2.0f, 1.0f);
            if (block <= 1)
                filters[1][(size_t) way].design (44100.0f, 1500.0f + 700.0f * (float) block, 3.0f, 1.0f);
        }

        juce::AudioBuffer<float> paired (4, n);
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < n; ++i)
                paired.setSample (c, i, noise (random));
        juce::AudioBuffer<float> stereo (paired), left (paired), right (paired);

        float* const* p = paired.getArrayOfWritePointers();
        MultiModeFilter::processPair (filters[0][0], p, filters[1][0], p + 2, n);
        for (int k = 0; k < 2; ++k)
        {
            filters[(size_t) k][1].processBlock (stereo.getArrayOfWritePointers() + 2 * k, 2, n);
            filters[(size_t) k][2].processBlock (left.getArrayOfWritePointers() + 2 * k, 2, n);
            filters[(size_t) k][3].processBlock (right.getArrayOfWritePointers() + 2 * k, 2, n);
        }

        for (int c = 0; c < 4; ++c)
        {
            const auto& single = c % 2 == 0 ? left : right;
            for (int i = 0; i < n; ++i)
            {
                ASSERT_EQ (paired.getSample (c, i), single.getSample (c, i))
                    << "paired, block " << block << ", channel " << c << ", sample " << i;
                ASSERT_EQ (stereo.getSample (c, i), single.getSample (c, i))
                    << "stereo, block " << block << ", channel " << c << ", sample " << i;
            }
        }
    }
    EXPECT_FALSE (filters[0][0].isGliding() || filters[1][0].isGliding());
}

INSTANTIATE_TEST_SUITE_P (OrdersAndFirstBlocks, MultiModeFilterGlidingSteps,
                          testing::Combine (testing::Values (1, 4, MultiModeFilter::maxStages),
                                            testing::Values (1, 20, 21, 22, 30, 400, 410, 411, 420, 421, 422, 431,
                                                             441)));

// A gliding pair takes its two-chunk steps while both glides have more than two chunks to go and
// the block has room for them, counting them before the first. Both glides start together; the
// first block sets how many samples of them are left where the second block could take its first
// step (19 to 41, or most of the glide), and the second block's length how much room it has past
// that step (19, 20, 39, 40 samples, or most of the block). Each channel still gets what the filter
// gives it alone, to the bit, and each glide is left where the filter alone leaves it.
class MultiModeFilterGlidingPairSteps : public testing::TestWithParam<std::tuple<int, int>>
{
};

TEST_P (MultiModeFilterGlidingPairSteps, MatchEachChannelFilteredAloneWhereTheStepsStop)
{
    const auto [firstBlock, secondBlock] = GetParam();
    // Per filter of the pair: paired, left alone, right alone.
    std::array<std::array<MultiModeFilter, 3>, 2> filters;
    for (int k = 0; k < 2; ++k)
        for (int way = 0; way < 3; ++way)
        {
            auto& f = filters[(size_t) k][(size_t) way];
            setUpSettled (f, k == 0 ? MultiModeFilter::lowPass : MultiModeFilter::bandPass, 4, 500.0f, 1.0f, 1.0f);
            f.setUseLeft (way != 2);
            f.setUseRight (way != 1);
            f.design (44100.0f, k == 0 ? 3000.0f : 1500.0f, 2.0f, 1.0f);
        }

    std::mt19937 random ((unsigned) (firstBlock * 1000 + secondBlock));
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const int lengths[] = { firstBlock, secondBlock, 512 };
    for (int block = 0; block < (int) std::size (lengths); ++block)
    {
        const int n = lengths[block];
        juce::AudioBuffer<float> paired (4, n);
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < n; ++i)
                paired.setSample (c, i, noise (random));
        juce::AudioBuffer<float> left (paired), right (paired);

        float* const* p = paired.getArrayOfWritePointers();
        MultiModeFilter::processPair (filters[0][0], p, filters[1][0], p + 2, n);
        for (int k = 0; k < 2; ++k)
        {
            filters[(size_t) k][1].processBlock (left.getArrayOfWritePointers() + 2 * k, 2, n);
            filters[(size_t) k][2].processBlock (right.getArrayOfWritePointers() + 2 * k, 2, n);
        }

        for (int c = 0; c < 4; ++c)
        {
            const auto& single = c % 2 == 0 ? left : right;
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (paired.getSample (c, i), single.getSample (c, i))
                    << "block " << block << ", channel " << c << ", sample " << i;
        }
        // Coefficients a step took a little past the glide's end differ from its target by a
        // rounding, which the output may not show: the glide would still go on.
        for (int k = 0; k < 2; ++k)
            ASSERT_EQ (filters[(size_t) k][0].isGliding(), filters[(size_t) k][1].isGliding())
                << "block " << block << ", filter " << k;
    }
    EXPECT_FALSE (filters[0][0].isGliding() || filters[1][0].isGliding());
}

INSTANTIATE_TEST_SUITE_P (GlideLeftAndRoom, MultiModeFilterGlidingPairSteps,
                          testing::Combine (testing::Values (1, 390, 391, 410, 411, 412),
                                            testing::Values (29, 30, 49, 50, 512)));

// How the band gains of a band sum move: gliding as ramps of four lengths (ending inside a block at
// different samples, or running past it) and given new targets mid-glide; gliding together onto
// exactly 1, where the rest of the block needs no weights; held, one of them exactly 1; or all four
// held at exactly 1.
enum class BandGains
{
    gliding,
    glidingToUnity,
    steady,
    unity
};

// Block size, the gains, whether the sections are the crossover's low and high passes (whose b2
// equals b0) or peaks (whose b2 differs), and whether the band sum keeps its set-up from block to
// block or takes a fresh one each time.
class MultiModeFilterBandSum : public testing::TestWithParam<std::tuple<int, BandGains, bool, bool>>
{
};

// The crossover equaliser's one-pass band sum gives to the bit what filtering a copy of the block
// per band (outer bands through one section, inner bands through two) and summing the bands weighted
// by their ramps' values gives, at every block size and across blocks, and leaves the ramps where
// stepping them sample by sample leaves them; while a section glides it declines and leaves the
// block and the ramps alone. A kept set-up follows sections that moved (a glide, a glide cut short
// by settling) from the block they rest again.
TEST_P (MultiModeFilterBandSum, MatchesBandByBandFilteringAndSumming)
{
    const int blockSize = std::get<0> (GetParam());
    const BandGains gainForm = std::get<1> (GetParam());
    const bool areCrossovers = std::get<2> (GetParam());
    const bool keepsSetUp = std::get<3> (GetParam());
    MultiModeFilter::BandSumSetUp keptSetUp;
    // Per set: bands 0 and 3 (one section each), then bands 1 and 2 (two sections each), and the
    // bands' gain ramps.
    struct Set
    {
        std::array<MultiModeFilter, 6> filters;
        MultiModeFilter* outer[2] = { &filters[0], &filters[1] };
        MultiModeFilter* inner[2][2] = { { &filters[2], &filters[3] }, { &filters[4], &filters[5] } };
        std::array<LinearRamp, 4> gains{ LinearRamp (1.0f), LinearRamp (1.0f), LinearRamp (1.0f), LinearRamp (1.0f) };
    };
    const std::array<std::pair<int, float>, 6> designs{
        std::pair{ MultiModeFilter::lowPass, 200.0f },  std::pair{ MultiModeFilter::highPass, 8000.0f },
        std::pair{ MultiModeFilter::lowPass, 1265.0f }, std::pair{ MultiModeFilter::highPass, 200.0f },
        std::pair{ MultiModeFilter::lowPass, 8000.0f }, std::pair{ MultiModeFilter::highPass, 1265.0f }
    };
    Set together, separate;
    for (auto* set : { &together, &separate })
    {
        for (size_t k = 0; k < designs.size(); ++k)
            setUpSettled (set->filters[k], areCrossovers ? designs[k].first : (int) MultiModeFilter::peak, 2,
                          designs[k].second, 0.70710677f, areCrossovers ? 1.0f : 2.5f);
        for (int k = 0; k < 4; ++k)
        {
            const int length =
                gainForm == BandGains::glidingToUnity ? blockSize / 2 + 2 : (blockSize * (k + 1)) / 3 + k;
            set->gains[(size_t) k].setLengthAndJump (gainForm == BandGains::gliding && k == 1 ? 1 : length);
        }
    }

    std::mt19937 random ((unsigned) blockSize);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    // Two glides of 441 samples: the first from block 2 on, the second from the block after it has
    // ended, cut short by settling in its second block.
    const int glideBlocks = (441 + blockSize - 1) / blockSize;
    const int secondGlide = 3 + glideBlocks;
    const int numBlocks = secondGlide + 3;
    for (int block = 0; block < numBlocks; ++block)
    {
        for (auto* set : { &together, &separate })
        {
            if (block == 2)
                set->filters[3].design (44100.0f, 400.0f, 0.70710677f, 1.0f); // glides over this block
            if (block == secondGlide)
                set->filters[0].design (44100.0f, 180.0f, 0.70710677f, 1.0f);
            if (block == secondGlide + 1)
                set->filters[0].settle();
        }

        // The block's new targets, the same for both sets.
        std::array<float, 4> targets{};
        for (auto& t : targets)
            t = 1.0f + 0.5f * noise (random);
        for (int k = 0; k < 4; ++k)
        {
            for (auto* set : { &together, &separate })
            {
                auto& ramp = set->gains[(size_t) k];
                if (gainForm == BandGains::gliding && (block != 1 || k % 2 == 0))
                    ramp.setTargetValue (targets[(size_t) k]);
                else if (gainForm == BandGains::glidingToUnity)
                    ramp.setTargetValue (block % 2 == 0 ? targets[(size_t) k] : 1.0f);
                else if (gainForm == BandGains::steady)
                    ramp.setCurrentAndTargetValue (k == 1 ? 1.0f : targets[(size_t) k]);
                else if (gainForm == BandGains::unity)
                    ramp.setCurrentAndTargetValue (1.0f);
            }
        }

        juce::AudioBuffer<float> io (2, blockSize);
        for (int i = 0; i < blockSize; ++i)
            for (int c = 0; c < 2; ++c)
                io.setSample (c, i, noise (random));
        const juce::AudioBuffer<float> input (io);
        // What the equaliser does band by band: a copy of the input per band through its sections,
        // then the bands weighted by their ramps' values, one step per sample, summed from zero in
        // band order.
        const auto bandByBand = [&] (Set& set)
        {
            const std::array<std::vector<MultiModeFilter*>, 4> sections{
                std::vector{ set.outer[0] }, std::vector{ set.inner[0][0], set.inner[0][1] },
                std::vector{ set.inner[1][0], set.inner[1][1] }, std::vector{ set.outer[1] }
            };
            std::array<juce::AudioBuffer<float>, 4> bands;
            for (size_t k = 0; k < 4; ++k)
            {
                bands[k] = input;
                for (auto* section : sections[k])
                    section->processBlock (bands[k]);
            }
            juce::AudioBuffer<float> weights (4, blockSize), sum (2, blockSize);
            for (int i = 0; i < blockSize; ++i)
                for (int k = 0; k < 4; ++k)
                    weights.setSample (k, i, set.gains[(size_t) k].getNextValue());
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                {
                    float v = 0.0f;
                    for (int k = 0; k < 4; ++k)
                        v += weights.getSample (k, i) * bands[(size_t) k].getSample (c, i);
                    sum.setSample (c, i, v);
                }
            return sum;
        };

        MultiModeFilter::BandGains weights;
        for (size_t k = 0; k < 4; ++k)
        {
            const auto& ramp = together.gains[k];
            weights.value[k] = ramp.getCurrentValue();
            weights.step[k] = ramp.getStep();
            weights.target[k] = ramp.getTargetValue();
            weights.steps[k] = ramp.countSteps (blockSize);
        }
        const auto weightsBefore = weights;
        float* const channels[2] = { io.getWritePointer (0), io.getWritePointer (1) };
        std::vector<float> scratch ((size_t) blockSize * MultiModeFilter::bandSumScratchPerSample);
        MultiModeFilter::BandSumSetUp freshSetUp;
        const bool isOnePass =
            MultiModeFilter::processBandSum (together.outer, together.inner, channels, weights, scratch.data(),
                                             blockSize, keepsSetUp ? keptSetUp : freshSetUp);
        // Block 2 starts a glide (which lasts past it for blocks shorter than the glide), and so does
        // the second glide's block.
        if (block == 2 || block == secondGlide)
            EXPECT_FALSE (isOnePass);
#if defined(__x86_64__)
        if (block < 2 || block == secondGlide - 1 || block > secondGlide)
            EXPECT_EQ (isOnePass, __builtin_cpu_supports ("avx") != 0) << "block " << block;
#endif
        if (isOnePass)
        {
            for (size_t k = 0; k < 4; ++k)
                together.gains[k].moveOn (blockSize, weights.value[k]);
        }
        else
        {
            ASSERT_EQ (0, std::memcmp (&weights, &weightsBefore, sizeof (weights)));
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ (0, std::memcmp (io.getReadPointer (c), input.getReadPointer (c),
                                           sizeof (float) * (size_t) blockSize));
            io = bandByBand (together);
        }
        const auto expected = bandByBand (separate);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (io.getSample (c, i), expected.getSample (c, i))
                    << "block " << block << ", channel " << c << ", sample " << i;
        for (size_t k = 0; k < 4; ++k)
        {
            const float current[2] = { together.gains[k].getCurrentValue(), separate.gains[k].getCurrentValue() };
            ASSERT_EQ (0, std::memcmp (&current[0], &current[1], sizeof (float)))
                << "block " << block << ", band " << k;
            ASSERT_EQ (together.gains[k].getRemainingSamples(), separate.gains[k].getRemainingSamples())
                << "block " << block << ", band " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (BlockSizes, MultiModeFilterBandSum,
                          testing::Combine (testing::Values (1, 3, 4, 5, 63, 512),
                                            testing::Values (BandGains::gliding, BandGains::glidingToUnity,
                                                             BandGains::steady, BandGains::unity),
                                            testing::Bool(), testing::Bool()));

// A design made on another thread reaches the audio thread whole: the adopted target is always
// one of the designs made (or the identity it starts from), never a mixture. Also run under TSan.
TEST (MultiModeFilter, DesignsFromAnotherThreadArriveWhole)
{
    MultiModeFilter filter;
    filter.setFilterType (MultiModeFilter::lowPass);
    filter.setOrder (2);
    filter.design (48000.0f, 300.0f, 0.7f, 1.0f);
    const auto low = MultiModeFilter::makeDesign (MultiModeFilter::lowPass, 2, 48000.0f, 300.0f, 0.7f, 1.0f);
    const auto high = MultiModeFilter::makeDesign (MultiModeFilter::lowPass, 2, 48000.0f, 9000.0f, 4.0f, 1.0f);

    std::atomic<bool> isDone{ false };
    std::thread designer (
        [&]
        {
            for (int i = 0; i < 20000; ++i)
                filter.design (48000.0f, i % 2 == 0 ? 9000.0f : 300.0f, i % 2 == 0 ? 4.0f : 0.7f, 1.0f);
            isDone = true;
        });

    juce::AudioBuffer<float> buffer (2, 16);
    int mixtures = 0;
    while (!isDone)
    {
        buffer.clear();
        filter.processBlock (buffer);
        const auto& adopted = filter.getAdoptedDesign();
        const MultiModeFilter::Biquad identity; // until a design could be read whole
        if (!(adopted.main == low.main || adopted.main == high.main || adopted.main == identity))
            ++mixtures;
        if (!(adopted.allPass == low.allPass || adopted.allPass == high.allPass || adopted.allPass == identity))
            ++mixtures;
    }
    designer.join();
    EXPECT_EQ (mixtures, 0);
}

TEST (MultiModeFilter, NeverAllocatesWhileProcessingAnyBlockSize)
{
    MultiModeFilter filter;
    filter.setSampleRate (48000.0f);
    filter.setFilterType (MultiModeFilter::bandPass);
    filter.setOrder (8);
    filter.design (48000.0f, 1000.0f, 1.0f, 1.0f);
    juce::AudioBuffer<float> warmUp (2, 64);
    warmUp.clear();
    filter.processBlock (warmUp);

    std::vector<juce::AudioBuffer<float>> blocks;
    for (int n : { 1, 7, 32, 256, 1024, 4096, 8192 })
        blocks.emplace_back (2, n);

    parvane::test::AllocationGuard guard;
    for (auto& block : blocks)
    {
        block.clear();
        filter.design (48000.0f, 100.0f + (float) block.getNumSamples(), 1.0f, 1.0f); // keep it gliding
        filter.processBlock (block);
        filter.processAllPass (block);
    }
    EXPECT_EQ (guard.allocations(), 0u);
}

// The all-pass cascade leaves every frequency at unity gain.
TEST (MultiModeFilter, AllPassKeepsTheLevel)
{
    MultiModeFilter filter;
    filter.setSampleRate (48000.0f);
    filter.setFilterType (MultiModeFilter::lowPass);
    filter.setOrder (4);
    filter.design (48000.0f, 1000.0f, 0.7f, 1.0f);

    for (const double f : { 200.0, 1000.0, 6000.0 })
    {
        juce::AudioBuffer<float> buffer (1, 24000);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, (float) std::sin (2.0 * pi * f * i / 48000.0));
        filter.processAllPass (buffer);
        const auto fit = fitSine (buffer.getReadPointer (0, 12000), 12000, f / 48000.0);
        EXPECT_NEAR (gainToDb (fit.amplitude), 0.0, 0.01) << f;
    }
}
} // namespace
