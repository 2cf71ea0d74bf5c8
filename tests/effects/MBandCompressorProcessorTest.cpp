/*
 * Checks the three-band compressor from its parameter table through to its audio output.
 * Parameters are reached by index: 0 to 2 are the mixes, then each band has seven in a row
 * starting at 3 + 7 * band. The audio tests set the shared rate first, then set parameters, call
 * prepareToPlay and push a sine through processInternal block by block. Processing is in place, so
 * the block is refilled every time, and b * blockSize + i keeps the sine continuous across blocks.
 * Levels are judged on the end of a run, once filters and gain have settled.
 */
#include "effects/MBandCompressorProcessor.h"

#include "effects/EffectTestSupport.h"
#include "support/ScopedSharedRate.h"
#include "support/SineFit.h"
#include "support/StateTestProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using parvane::test::fitSine;
using parvane::test::gainToDb;
using parvane::test::setPlain;

constexpr double pi = 3.14159265358979323846;
constexpr double rate = 44100.0;
constexpr int blockSize = 512;
} // namespace

TEST (MBandCompressorProcessor, ParametersMirrorTheBandsUnderNamesOfTheirOwn)
{
    MBandCompressorProcessor p;
    ASSERT_EQ (p.getNumParams(), 24);
    const char* mixes[] = { "Lo Mix", "Mid Mix", "Hi Mix" };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (p.getParam (i)->getName (100), juce::String (mixes[i]));

    const char* names[] = { "Threshold", "Ratio", "Attack", "Release", "Lookahead", "Gain", "Knee" };
    // Index of each named parameter inside a single compressor, whose order differs from the
    // panel's: knee is 7 there but comes last here. For band 1 and k = 4, parameter 3 + 7 + 4 = 14
    // is "Mid Lookahead" and must share its value with parameter 8 of the mid compressor.
    const int sources[] = { 3, 4, 5, 6, 8, 9, 7 };
    const char* bands[] = { "Lo ", "Mid ", "Hi " };
    juce::StringArray ids;
    for (int band = 0; band < 3; ++band)
        for (int k = 0; k < 7; ++k)
        {
            auto* param = p.getParam (3 + 7 * band + k);
            EXPECT_EQ (param->getName (100), juce::String (bands[band]) + names[k]);
            auto* source = p.getCompressor (band).getParam (sources[k]);
            // Sharing the value object itself, rather than holding an equal number, is what makes
            // an edit on either side show on the other.
            EXPECT_EQ (param->getValueObject(), source->getValueObject()) << band << " " << k;
            EXPECT_EQ (param->getFullRange().start, source->getFullRange().start);
            EXPECT_EQ (param->getFullRange().end, source->getFullRange().end);
            // A repeated ID is not added, so two parameters with the same ID would leave the count
            // below 21.
            ids.addIfNotAlreadyThere (param->getParameterID());
        }
    // Three bands' values must not overwrite each other in a saved state.
    EXPECT_EQ (ids.size(), 21);
}

// Writing one mix must move the other two and the crossover's own, while a band's threshold must
// leave the other bands at their default of -15 dB.
TEST (MBandCompressorProcessor, TheMixesShareOneValueAndABandsParameterMovesOnlyItsCompressor)
{
    MBandCompressorProcessor p;
    setPlain (*p.getParam (0), 50.0f);
    for (int i = 1; i < 3; ++i)
        EXPECT_NEAR (p.getParam (i)->getCurrentValue(), 50.0f, 1.0e-3f);
    EXPECT_NEAR (p.crossover.getParam (0)->getCurrentValue(), 50.0f, 1.0e-3f);

    setPlain (*p.getParam (3), -33.0f);
    EXPECT_NEAR (p.lo.getParam (CompressorProcessor::thresholdIndex)->getCurrentValue(), -33.0f, 1.0e-3f);
    EXPECT_NEAR (p.mid.getParam (CompressorProcessor::thresholdIndex)->getCurrentValue(), -15.0f, 1.0e-3f);
    EXPECT_NEAR (p.hi.getParam (CompressorProcessor::thresholdIndex)->getCurrentValue(), -15.0f, 1.0e-3f);
}

// With every compressor idle (threshold 0 dB, a -40 dBFS tone) the three bands sum flat: the
// Linkwitz-Riley split and the low band's all-pass leave only phase.
TEST (MBandCompressorProcessor, IdleBandsSumFlat)
{
    const parvane::test::ScopedSharedRate shared (rate, blockSize);
    MBandCompressorProcessor p;
    for (int band = 0; band < 3; ++band)
        setPlain (*p.getParam (3 + 7 * band), 0.0f);
    p.prepareToPlay (rate, blockSize);
    for (const double hz : { 40.0, 150.0, 200.0, 260.0, 1000.0, 5000.0, 8000.0, 12000.0, 18000.0 })
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        std::vector<float> out;
        // 0.4 s gives 34 blocks, and only the last 8 (4096 samples) are kept, about 0.3 s in. The
        // same processor serves every tone, so this wait also lets the previous tone die away in
        // the filters.
        const int blocks = (int) (0.4 * rate / blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (c, i, (float) (0.01 * std::sin (2.0 * pi * hz * (b * blockSize + i) / rate)));
            p.processInternal (block, midi);
            if (b >= blocks - 8)
                out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
        }
        EXPECT_NEAR (gainToDb (fitSine (out.data(), (int) out.size(), hz / rate).amplitude / 0.01), 0.0, 0.1) << hz;
    }
}

// A loud low tone is compressed by the low band only: the high band's compressor, at a threshold it
// would cross, never sees it.
TEST (MBandCompressorProcessor, EachBandIsCompressedByItsOwnCompressor)
{
    const parvane::test::ScopedSharedRate shared (rate, blockSize);
    for (const bool lowBandActs : { false, true })
    {
        MBandCompressorProcessor p;
        for (int band = 0; band < 3; ++band)
        {
            // Threshold and knee start at 0 in every band, so a -6 dBFS tone leaves all the
            // compressors idle except the one set up below.
            setPlain (*p.getParam (3 + 7 * band), 0.0f);
            setPlain (*p.getParam (9 + 7 * band), 0.0f);
        }
        // Index 3 is the low band's threshold and 17 = 3 + 7 * 2 the high band's; 4 and 18 are
        // their ratios. A ratio value of 1.0 compresses heavily here: the low band has to bring -6
        // dB down below -20 dB.
        setPlain (*p.getParam (lowBandActs ? 3 : 17), -40.0f);
        setPlain (*p.getParam (lowBandActs ? 4 : 18), 1.0f);
        p.prepareToPlay (rate, blockSize);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        float peak = 0.0f;
        for (int b = 0; b < 80; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (c, i, (float) (0.5 * std::sin (2.0 * pi * 60.0 * (b * blockSize + i) / rate)));
            p.processInternal (block, midi);
            // Overwritten each time, so the last block counts. It spans 512 * 60 / 44100 = 0.7 of
            // a cycle, more than half, so a crest of the sine always falls inside it.
            peak = block.getMagnitude (0, 0, blockSize);
        }
        if (lowBandActs)
            EXPECT_LT (gainToDb (peak), -20.0);
        else
            EXPECT_NEAR (gainToDb (peak), gainToDb (0.5), 0.3);
    }
}

TEST (MBandCompressorProcessor, BandValuesRoundTripApart)
{
    const parvane::test::ScopedSharedRate shared (rate, blockSize);
    MBandCompressorProcessor source;
    // Indices 3, 10 and 17 are the three thresholds. Their values differ so that bands swapped or
    // merged in the state would show.
    setPlain (*source.getParam (3), -31.0f);
    setPlain (*source.getParam (10), -22.0f);
    setPlain (*source.getParam (17), -7.0f);
    const auto saved = parvane::test::stateOf (source);
    MBandCompressorProcessor target;
    target.setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (parvane::test::finishLoading (target));
    EXPECT_NEAR (target.lo.getParam (3)->getCurrentValue(), -31.0f, 1.0e-3f);
    EXPECT_NEAR (target.mid.getParam (3)->getCurrentValue(), -22.0f, 1.0e-3f);
    EXPECT_NEAR (target.hi.getParam (3)->getCurrentValue(), -7.0f, 1.0e-3f);
}

namespace
{
struct MixCase
{
    float mixPercent;
    float lookaheadMs;
};

// GoogleTest prints a case through this operator when naming it in its output; it has to sit in
// the namespace of MixCase to be found.
std::ostream& operator<< (std::ostream& out, const MixCase& c)
{
    return out << c.mixPercent << " % mix, " << c.lookaheadMs << " ms look-ahead";
}

class MBandCompressorMix : public testing::TestWithParam<MixCase>
{
protected:
    // Every band's threshold, gain, look-ahead and the shared Mix set; ready to process.
    void setUp (MBandCompressorProcessor& p, float thresholdDb, float mixPercent)
    {
        for (int band = 0; band < 3; ++band)
        {
            setPlain (*p.getParam (3 + 7 * band), thresholdDb);
            setPlain (*p.getParam (4 + 7 * band), 1.0f);
            setPlain (*p.getParam (7 + 7 * band), GetParam().lookaheadMs);
            setPlain (*p.getParam (8 + 7 * band), 0.0f);
        }
        // Any of the three mix indices would do, since they share one value.
        setPlain (*p.getParam (1), mixPercent);
        p.prepareToPlay (rate, blockSize);
    }

    // The fitted output of a sine of that amplitude, past the compressors' settling.
    static parvane::test::SineFit run (MBandCompressorProcessor& p, double hz, double amplitude)
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        std::vector<float> out;
        // 51 blocks, of which the last 8 are fitted, so the compressors have about 0.5 s to
        // settle.
        const int blocks = (int) (0.6 * rate / blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (c, i, (float) (amplitude * std::sin (2.0 * pi * hz * (b * blockSize + i) / rate)));
            p.processInternal (block, midi);
            if (b >= blocks - 8)
                out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
        }
        return fitSine (out.data(), (int) out.size(), hz / rate);
    }

    // A fixture member is built before the test body and destroyed after it, so the rate is in
    // place for the whole life of every processor made there.
    const parvane::test::ScopedSharedRate shared{ rate, blockSize };
};
} // namespace

// The Mix blends each band's compressed signal with the band itself, which waits as long as the
// compressor looks ahead: with the compressors idle every blend sums flat (a dry band out of step
// with its compressed self would cancel it at some frequency), and with one compressing, the
// output is the blend of the compressed and the untouched level.
TEST_P (MBandCompressorMix, BlendsEachCompressedBandWithItselfInStep)
{
    const float mix = GetParam().mixPercent / 100.0f;
    // At a look-ahead of 5 ms, 100 Hz is the telling tone: a dry band out of step by that much
    // would be half a cycle off and cancel at 50 % mix. From 400 Hz up, 5 ms is a whole number of
    // cycles for each of these tones.
    for (const double hz : { 60.0, 100.0, 400.0, 1000.0, 5000.0, 12000.0 })
    {
        MBandCompressorProcessor idle;
        setUp (idle, 0.0f, GetParam().mixPercent);
        EXPECT_NEAR (gainToDb (run (idle, hz, 0.01).amplitude / 0.01), 0.0, 0.1) << hz << " Hz";
    }

    MBandCompressorProcessor full, blended;
    setUp (full, -40.0f, 100.0f);
    setUp (blended, -40.0f, GetParam().mixPercent);
    const double compressed = run (full, 60.0, 0.5).amplitude;
    // Without clear compression the blend would equal the input at any mix, and the comparison
    // below would prove nothing.
    ASSERT_LT (gainToDb (compressed / 0.5), -10.0);
    // In step, the amplitudes add linearly: a compressed level of 0.05 at 50 % mix would give
    // 0.025 + 0.25 = 0.275, about -11.2 dB.
    EXPECT_NEAR (gainToDb (run (blended, 60.0, 0.5).amplitude), gainToDb (mix * compressed + (1.0 - mix) * 0.5), 0.2);
}

INSTANTIATE_TEST_SUITE_P (Cases, MBandCompressorMix,
                          testing::Values (MixCase{ 0.0f, 2.0f }, MixCase{ 25.0f, 10.0f }, MixCase{ 50.0f, 0.0f },
                                           MixCase{ 50.0f, 5.0f }));
