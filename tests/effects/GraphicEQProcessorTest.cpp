#include "effects/GraphicEQProcessor.h"

#include "base/SharedFolders.h"

#include "effects/EffectTestSupport.h"
#include "support/MessageLoop.h"
#include "support/ScopedSharedRate.h"
#include "support/SineFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
using parvane::test::fitSine;
using parvane::test::gainToDb;
using parvane::test::setPlain;
using Complex = std::complex<double>;

constexpr double pi = 3.14159265358979323846;
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// The band edges of 31 bands, truncated to whole hertz, as the panel labels them.
constexpr int edges31[] = { 21,   25,   34,   47,   65,   88,   118,   155,   199,  253,  317,
                            394,  485,  595,  725,  881,  1068, 1294,  1567,  1899, 2305, 2804,
                            3421, 4189, 5150, 6362, 7901, 9869, 12404, 15695, 20000 };

Complex response (const juce::dsp::IIR::Coefficients<double>& k, double hz)
{
    const auto* c = k.coefficients.begin();
    const Complex z1 = std::polar (1.0, -2.0 * pi * hz / rate);
    // JUCE keeps b0, b1, b2, a1, a2 (a0 divided out).
    return (c[0] + c[1] * z1 + c[2] * z1 * z1) / (1.0 + c[3] * z1 + c[4] * z1 * z1);
}

// Band i alone: a low pass at its edge (not for the last band) after a high pass at the edge below
// (not for the first), both second order at Q, designed by JUCE.
Complex analyticBand (int i, double hz, double q)
{
    using Coefficients = juce::dsp::IIR::Coefficients<double>;
    const auto edge = [] (int band)
    { return (double) melSpectrumRange().convertFrom0to1 ((float) (band + 1) / 31.0f); };
    Complex h = 1.0;
    if (i < 30)
        h *= response (*Coefficients::makeLowPass (rate, edge (i), q), hz);
    if (i > 0)
        h *= response (*Coefficients::makeHighPass (rate, edge (i - 1), q), hz);
    return h;
}

// Measured steady-state gain at hz, amplitude 0.1 in.
double measure (GraphicEQProcessor& eq, double hz)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> out;
    const int blocks = (int) (0.5 * rate / blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (c, i, (float) (0.1 * std::sin (2.0 * pi * hz * (b * blockSize + i) / rate)));
        eq.processInternal (block, midi);
        if (b >= blocks - 16)
            out.insert (out.end(), block.getReadPointer (1), block.getReadPointer (1) + blockSize);
    }
    return fitSine (out.data(), (int) out.size(), hz / rate).amplitude / 0.1;
}

struct BandCase
{
    int band;
};

class GraphicEQBand : public testing::TestWithParam<BandCase>
{
};
} // namespace

TEST (GraphicEQProcessor, ThirtyOneBandsSitOnTheMelAxisWithTheirParameters)
{
    const parvane::test::ScopedSharedRate shared (rate, blockSize);
    GraphicEQProcessor eq;
    ASSERT_EQ (eq.getNumBands(), 31);
    ASSERT_EQ (eq.getNumParams(), 33);
    using Row = parvane::test::ParameterRow;
    parvane::test::expectParameterMatches (eq, Row{ 0, "Mix", "Mix", 0.0f, 100.0f, 100.0f, "%" });
    parvane::test::expectParameterMatches (eq, Row{ 1, "Q", "Q", 0.1f, 20.0f, 0.7071f, "" });
    EXPECT_NEAR (eq.getParam (1)->getNormalisedValue(), 0.5f, 1.0e-4f);
    for (int i = 0; i < 31; ++i)
    {
        EXPECT_EQ ((int) eq.getBandEdgeHz (i), edges31[i]) << i;
        const auto id = (juce::String (i) + "Band " + juce::String (edges31[i])).toStdString();
        const auto name = ("Freq " + juce::String (edges31[i])).toStdString();
        // A reset lands on 0 dB, where the band starts.
        parvane::test::expectParameterMatches (eq, Row{ 2 + i, id.c_str(), name.c_str(), -100.0f, 20.0f, 0.0f, "dB" });
        EXPECT_NEAR (eq.getParam (2 + i)->getCurrentValue(), 0.0f, 1.0e-4f);
    }
}

// One band at 0 dB, every other silenced: its gain at its upper edge, at the middle of the band,
// and an octave either side of the edge, against the analytic pair of sections.
TEST_P (GraphicEQBand, ABandAloneHasTheAnalyticResponse)
{
    const int band = GetParam().band;
    const parvane::test::ScopedSharedRate shared (rate, blockSize);
    GraphicEQProcessor eq;
    for (int i = 0; i < 31; ++i)
        setPlain (*eq.getParam (2 + i), i == band ? 0.0f : -100.0f);
    eq.prepareToPlay (rate, blockSize);

    const double edge = eq.getBandEdgeHz (band);
    const double lower = band > 0 ? eq.getBandEdgeHz (band - 1) : 20.0;
    for (const double hz : { edge, std::sqrt (edge * lower), edge / 2.0, edge * 2.0 })
    {
        if (hz > 0.45 * rate)
            continue;
        const double expected = std::abs (analyticBand (band, hz, 0.7071));
        EXPECT_NEAR (gainToDb (juce::jmax (measure (eq, hz), 1.0e-4)), gainToDb (juce::jmax (expected, 1.0e-4)), 0.1)
            << "band " << band << " at " << hz << " Hz";
    }
    // Silenced bands are not filtered at all.
    EXPECT_FALSE (eq.wasBandProcessed ((band + 1) % 31));
    EXPECT_TRUE (eq.wasBandProcessed (band));
}

INSTANTIATE_TEST_SUITE_P (Bands, GraphicEQBand,
                          testing::Values (BandCase{ 0 }, BandCase{ 7 }, BandCase{ 15 }, BandCase{ 24 }, BandCase{ 29 },
                                           BandCase{ 30 }));

// With every band at 0 dB the output is the complex sum of the bands, not the input: its ripple is
// what the analytic sum gives.
TEST (GraphicEQProcessor, AllBandsAtUnitySumToTheAnalyticBank)
{
    const parvane::test::ScopedSharedRate shared (rate, blockSize);
    GraphicEQProcessor eq;
    eq.prepareToPlay (rate, blockSize);
    for (const double hz : { 30.0, 100.0, 440.0, 1000.0, 3000.0, 10000.0 })
    {
        Complex sum = 0.0;
        for (int i = 0; i < 31; ++i)
            sum += analyticBand (i, hz, 0.7071);
        EXPECT_NEAR (gainToDb (measure (eq, hz)), gainToDb (std::abs (sum)), 0.1) << hz << " Hz";
    }
}

// A band cut from 0 to -100 dB glides to silence over 10 ms (no jump at the block start), the last
// band too; afterwards it is skipped.
TEST (GraphicEQProcessor, ABandCutGlidesOverTenMillisecondsThenIsSkipped)
{
    const parvane::test::ScopedSharedRate shared (rate, blockSize);
    for (const int band : { 0, 30 })
    {
        GraphicEQProcessor eq;
        for (int i = 0; i < 31; ++i)
            setPlain (*eq.getParam (2 + i), i == band ? 0.0f : -100.0f);
        eq.prepareToPlay (rate, 1024);
        const double hz = band == 0 ? 30.0 : 18000.0;
        juce::AudioBuffer<float> block (2, 1024);
        juce::MidiBuffer midi;
        float peakBefore = 0.0f;
        for (int b = 0; b < 40; ++b)
        {
            if (b == 30)
                setPlain (*eq.getParam (2 + band), -100.0f);
            for (int i = 0; i < 1024; ++i)
                block.setSample (0, i, (float) std::cos (2.0 * pi * hz * (b * 1024 + i) / rate)),
                    block.setSample (1, i, block.getSample (0, i));
            eq.processInternal (block, midi);
            if (b == 29)
                peakBefore = block.getMagnitude (0, 0, 1024);
            if (b == 30)
            {
                // 480 samples of glide: its first half still carries the signal, and from sample
                // 480 on there is nothing.
                EXPECT_GT (block.getMagnitude (0, 0, 240), 0.1f * peakBefore) << band;
                EXPECT_EQ (block.getMagnitude (0, 480, 1024 - 480), 0.0f) << band;
            }
        }
        EXPECT_FALSE (eq.wasBandProcessed (band));
    }
}

// A "Q" change is designed on the message thread and glides in at the next blocks; a band's
// response then follows the new Q.
TEST (GraphicEQProcessor, AQChangeRedesignsEveryBand)
{
    const parvane::test::ScopedSharedRate shared (rate, blockSize);
    GraphicEQProcessor eq;
    for (int i = 0; i < 31; ++i)
        setPlain (*eq.getParam (2 + i), i == 15 ? 0.0f : -100.0f);
    eq.prepareToPlay (rate, blockSize);
    auto* q = eq.getParam (1);
    q->setNormalisedValue (q->getValueObject()->convertTo0to1 (4.0f), true, 0.0);
    const auto designed = [&] { return eq.bands[15]->lowPass.getPublishedDesign().main; };
    const auto before = designed();
    ASSERT_TRUE (parvane::test::runUntil ([&] { return !(designed() == before); }));
    const double edge = eq.getBandEdgeHz (15);
    EXPECT_NEAR (gainToDb (measure (eq, edge)), gainToDb (std::abs (analyticBand (15, edge, 4.0))), 0.1);
}

// Blocks of another size than prepared, longer ones included, give the same output as one
// prepared-size run.
TEST (GraphicEQProcessor, OtherBlockSizesGiveTheSameOutput)
{
    const parvane::test::ScopedSharedRate shared (rate, blockSize);
    juce::Random random (9);
    std::vector<float> input (8192);
    for (auto& x : input)
        x = 0.3f * (2.0f * random.nextFloat() - 1.0f);

    std::vector<std::vector<float>> outputs;
    for (const int size : { 256, 1000, 4096 })
    {
        GraphicEQProcessor eq;
        setPlain (*eq.getParam (10), 6.0f);
        eq.prepareToPlay (rate, 256);
        juce::AudioBuffer<float> block (2, size);
        juce::MidiBuffer midi;
        std::vector<float> out;
        for (int start = 0; start < (int) input.size(); start += size)
        {
            const int n = juce::jmin (size, (int) input.size() - start);
            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, n);
            for (int c = 0; c < 2; ++c)
                view.copyFrom (c, 0, input.data() + start, n);
            eq.processInternal (view, midi);
            out.insert (out.end(), view.getReadPointer (0), view.getReadPointer (0) + n);
        }
        outputs.push_back (out);
    }
    for (size_t k = 1; k < outputs.size(); ++k)
        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_NEAR (outputs[k][i], outputs[0][i], 1.0e-5f) << k << " " << i;
}
