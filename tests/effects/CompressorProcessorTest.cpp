/*
 * Measures a compressor from outside by feeding constant levels, an impulse or a tone through
 * processInternal and comparing the output with figures worked out by hand. The audio tests follow
 * one path: hold a shared rate for the test's whole length, build and prepare a processor, set
 * parameters in plain units, run blocks in place and read the settled end of the last block.
 * Because the envelope lives in the processor, tests that compare two settings build a fresh one
 * for each. The remaining tests check the parameter table, the reset defaults and what survives a
 * save and load.
 */
#include "effects/CompressorProcessor.h"

#include "support/ScopedSharedRate.h"
#include "support/StateTestProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Index = CompressorProcessor::ParameterIndex;
constexpr double rate = 48000.0;
// At 48 kHz, 480 samples last exactly 10 ms, so one second is 100 blocks. The lookahead and tone
// tests lean on this: the longest lookahead is one block, and a 100 Hz cycle fills one block.
constexpr int blockSize = 480;

// Parameters are set in 0..1 form, so the plain value is first converted through the range of the
// parameter's own value object. If that range changes afterwards, the normalised position no
// longer stands for the same plain value.
void setPlain (CompressorProcessor& p, int index, float value)
{
    auto* param = p.getParam (index);
    param->setNormalisedValue (param->getValueObject()->convertTo0to1 (value), false, 0.0);
}

// Uses the amplitude rule (20 dB per factor of ten), not the power rule: -20 dB gives 0.1 and -60
// dB gives 0.001.
float dbToGain (float db)
{
    return std::pow (10.0f, db / 20.0f);
}

// A compressor with a hard knee and near-instant timing, for static measurements.
void makeStatic (CompressorProcessor& p, int mode, float thresholdDb, float ratio, float knee)
{
    // The knee is hard only when the caller passes 0; some curve cases pass 0.25 or 0.5. Peak
    // detection, stereo link, side-chain and make-up are not touched here, so a test that depends
    // on them sets them itself.
    p.setCompressorMode (mode);
    setPlain (p, Index::thresholdIndex, thresholdDb);
    setPlain (p, Index::ratioIndex, ratio);
    setPlain (p, Index::kneeIndex, knee);
    // Both times are the lowest their ranges allow: at 48 kHz, 0.01 ms is about half a sample and
    // 0.1 ms about five. A test that wants another time must set it after makeStatic, or it is
    // overwritten here.
    setPlain (p, Index::attackIndex, 0.01f);
    setPlain (p, Index::releaseIndex, 0.1f);
}

// Runs `seconds` of a constant level per channel through the processor; returns the last block.
juce::AudioBuffer<float> runConstant (CompressorProcessor& p, std::vector<float> levels, double seconds)
{
    // The number of levels sets the channel count: two for plain stereo, four when channels 2 and
    // 3 carry the side-chain.
    juce::AudioBuffer<float> block ((int) levels.size(), blockSize);
    juce::MidiBuffer midi;
    // A fraction of a block is dropped: 0.5 s gives 50 blocks. `seconds` must cover at least one
    // block (10 ms), otherwise the loop never runs and the returned buffer was never filled.
    for (int b = 0; b < (int) (seconds * rate / blockSize); ++b)
    {
        // The levels are written again for each block because processing happens in place; without
        // this the compressor would be fed its own output.
        for (int c = 0; c < (int) levels.size(); ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), levels[(size_t) c], blockSize);
        p.processInternal (block, midi);
    }
    return block;
}
} // namespace

// ---- Parameter table ------------------------------------------------------------------------------

struct ParameterRow
{
    // An empty name means that the name is not compared. `value` is what a newly built processor
    // holds, which can differ from the default that a reset returns to.
    int index;
    const char* name;
    const char* units;
    float start, end, value;
};

class CompressorParameters : public testing::TestWithParam<ParameterRow>
{
};

TEST_P (CompressorParameters, MatchTheTable)
{
    CompressorProcessor p;
    const auto& row = GetParam();
    // Stops before the lookup by index if the parameter count and the enum disagree.
    ASSERT_EQ (p.getNumParams(), (int) Index::numParameters);
    auto* param = p.getParam (row.index);
    EXPECT_EQ (param->getValueObject()->getUnits(), row.units);
    EXPECT_EQ (param->getFullRange().start, row.start);
    EXPECT_EQ (param->getFullRange().end, row.end);
    EXPECT_NEAR (param->getCurrentValue(), row.value, 1.0e-4f);
    // Looks at the first character, so "" skips the name check; row 1 uses this.
    if (*row.name != 0)
    {
        EXPECT_EQ (param->getName(), row.name);
    }
}

// Ratio is a slope from 0.1 to 1, not the usual n:1 figure: it is the share of the overshoot that
// is removed. 0.5 acts as 2:1, 0.75 as 4:1 and 1 as a limiter. Rows 10 and 14 have the same name,
// so only the index tells them apart.
INSTANTIATE_TEST_SUITE_P (
    Rows, CompressorParameters,
    testing::Values (
        ParameterRow{ 1, "", "%", 0.0f, 100.0f, 100.0f }, ParameterRow{ 2, "Pre", "dB", 0.0f, 20.0f, 0.0f },
        ParameterRow{ 3, "Threshold", "dB", -60.0f, 0.0f, -15.0f }, ParameterRow{ 4, "Ratio", "", 0.1f, 1.0f, 0.5f },
        ParameterRow{ 5, "Attack", "ms", 0.01f, 400.0f, 1.0f },
        ParameterRow{ 6, "Release", "ms", 0.1f, 5000.0f, 50.0f }, ParameterRow{ 7, "Knee", "", 0.0f, 1.0f, 0.5f },
        ParameterRow{ 8, "Lookahead", "ms", 0.0f, 10.0f, 0.0f }, ParameterRow{ 9, "Post", "dB", -80.0f, 24.0f, 0.0f },
        ParameterRow{ 10, "Auto", "", 0.0f, 1.0f, 0.0f }, ParameterRow{ 11, "Sidechain", "", 0.0f, 1.0f, 0.0f },
        ParameterRow{ 12, "Mid Side Mode", "", 0.0f, 4.0f, 0.0f },
        ParameterRow{ 13, "Stereo Link", "%", 0.0f, 100.0f, 0.0f }, ParameterRow{ 14, "Auto", "", 0.0f, 1.0f, 0.0f },
        ParameterRow{ 15, "Peak", "", 0.0f, 1.0f, 1.0f }, ParameterRow{ 16, "Soft Clip", "%", 0.0f, 100.0f, 0.0f },
        ParameterRow{ 17, "Saturation", "%", 0.0f, 100.0f, 0.0f },
        ParameterRow{ 18, "TanH Saturation", "%", 0.0f, 100.0f, 0.0f },
        ParameterRow{ 19, "Enable EQ", "", 0.0f, 1.0f, 1.0f }));

TEST (CompressorProcessor, DefaultsTheHostResetsTo)
{
    CompressorProcessor p;
    // Several of these differ on purpose from the starting values in the table above: threshold
    // starts at -15 but resets to -12, attack 1 against 5, release 50 against 100. Making the two
    // sets equal would break one of the tests.
    const std::pair<int, float> defaults[] = { { Index::thresholdIndex, -12.0f },
                                               { Index::attackIndex, 5.0f },
                                               { Index::releaseIndex, 100.0f },
                                               { Index::postGainIndex, 0.0f },
                                               { Index::kneeIndex, 0.5f } };
    for (const auto& [index, plain] : defaults)
    {
        auto* param = p.getParam (index);
        // The default is stored normalised, so it is converted back before comparing. The
        // tolerance grows with the value: 0.001 at 0 dB, about 0.1 at 100 ms.
        EXPECT_NEAR (param->getValueObject()->convertFrom0to1 (param->getDefaultValue()), plain,
                     1.0e-3f * (1.0f + std::abs (plain)))
            << param->getName();
    }
}

// ---- Static curve ----------------------------------------------------------------------------------

struct CurveCase
{
    // Positive results of the curve are decibels taken away and negative ones decibels added. Mode
    // 0 cuts above the threshold, mode 1 lifts below it, mode 2 cuts below it and mode 3 lifts
    // above it.
    int mode;
    float thresholdDb, ratio, knee, levelDb;
};

// The textbook curves, written out apart from the processor: hard curves per mode, and for mode 0
// the quadratic knee R (x - T + K)^2 / 4K inside it.
float expectedGainValue (const CurveCase& c)
{
    // K is half the width of the knee, so a setting of 0.5 bends the curve from 12 dB below to 12
    // dB above the threshold. The quadratic meets the hard curve at both ends: 0 at T - K and R x
    // K at T + K.
    const float x = c.levelDb, T = c.thresholdDb, R = c.ratio, K = c.knee * 24.0f;
    // With T -20, R 0.5 and K 12, a level of -20 dB gives 0.5 x 12 x 12 / 48 = 1.5 dB and -14 dB
    // gives 0.5 x 18 x 18 / 48 = 3.375 dB. The 0.1 dB margin sends -8.05 dB to the hard curve,
    // 5.975 dB, which differs from the quadratic by less than 0.001 dB there.
    if (c.mode == 0 && K > 0.0f && std::abs (x - T) < K - 0.1f)
        return R * (x - T + K) * (x - T + K) / (4.0f * K);
    switch (c.mode)
    {
        case 0:
            return x > T ? (x - T) * R : 0.0f;
        case 1:
            return x < T ? -(T - x) * R : 0.0f;
        case 2:
            return x < T ? (T - x) * R : 0.0f;
        default:
            return x > T ? (T - x) * R : 0.0f;
    }
}

class CompressorStaticCurve : public testing::TestWithParam<CurveCase>
{
};

TEST_P (CompressorStaticCurve, SteadyLevelsFollowTheGainComputer)
{
    const auto& c = GetParam();
    const float expected = expectedGainValue (c);
    // The gain computer is checked alone first and the whole processor second, so a failure of
    // only the second half points to detection, smoothing or routing rather than to the curve.
    const auto knee = CompressorDetector::makeKnee (c.mode, c.thresholdDb, c.ratio, c.knee);
    EXPECT_NEAR (
        CompressorDetector::computeGain (c.mode, c.levelDb, c.thresholdDb, c.ratio, knee.width, knee.yLow, knee.yHigh),
        expected, 1.0e-3f);

    // Declared before the processor so that it is also destroyed after it; the processor's whole
    // life falls within the shared rate.
    const parvane::test::ScopedSharedRate shared (rate, blockSize);
    CompressorProcessor p;
    p.prepareToPlay (rate, blockSize);
    makeStatic (p, c.mode, c.thresholdDb, c.ratio, c.knee);
    // Peak detection is on in a new processor, so it has to be switched off explicitly.
    setPlain (p, Index::usePeakIndex, 0.0f);
    const float level = dbToGain (c.levelDb);
    const auto out = runConstant (p, { level, level }, 0.5);
    // The curve gives a reduction, hence the minus sign: 10 dB over the threshold at ratio 0.5
    // yields 5, and the output sits 5 dB below the input. The last sample is read so that the
    // envelope has settled.
    EXPECT_NEAR (20.0f * std::log10 (out.getSample (0, blockSize - 1) / level), -expected, 0.05f);
    EXPECT_NEAR (20.0f * std::log10 (out.getSample (1, blockSize - 1) / level), -expected, 0.05f);
}

// Levels lie on both sides of the threshold for modes 0 and 1, so the untouched side is covered
// too. Mode 1 at -30 dB gives -(10 x 0.5) = -5, a lift of 5 dB; mode 2 at -26 dB gives a cut of 3
// dB; mode 3 at -12 dB gives a lift of 4 dB.
INSTANTIATE_TEST_SUITE_P (
    Cases, CompressorStaticCurve,
    testing::Values (CurveCase{ 0, -20.0f, 0.5f, 0.0f, -10.0f }, CurveCase{ 0, -20.0f, 0.5f, 0.0f, -30.0f },
                     CurveCase{ 0, -40.0f, 0.75f, 0.0f, -6.0f }, CurveCase{ 0, -20.0f, 0.5f, 0.5f, -20.0f },
                     CurveCase{ 0, -20.0f, 0.5f, 0.5f, -14.0f }, CurveCase{ 0, -20.0f, 0.5f, 0.5f, -8.05f },
                     CurveCase{ 0, -30.0f, 1.0f, 0.25f, -27.0f }, CurveCase{ 1, -20.0f, 0.5f, 0.0f, -30.0f },
                     CurveCase{ 1, -20.0f, 0.5f, 0.0f, -10.0f }, CurveCase{ 2, -20.0f, 0.5f, 0.0f, -26.0f },
                     CurveCase{ 3, -20.0f, 0.5f, 0.0f, -12.0f }));

// Upward modes on a nearly silent input would lift it by (T + 100) x R: up to 100 dB.
TEST (CompressorProcessor, UpwardGainIsCappedAtTwentyFourDecibels)
{
    const parvane::test::ScopedSharedRate shared (rate, blockSize);
    CompressorProcessor p;
    p.prepareToPlay (rate, blockSize);
    makeStatic (p, CompressorDetector::compressUp, 0.0f, 1.0f, 0.0f);
    // An input of 1e-6 is -120 dB, far enough below the 0 dB threshold for the cap, not the curve,
    // to decide the gain.
    const auto out = runConstant (p, { 1.0e-6f, 1.0e-6f }, 0.3);
    EXPECT_NEAR (20.0f * std::log10 (out.getSample (0, blockSize - 1) / 1.0e-6f), 24.0f, 0.05f);
    EXPECT_NEAR (p.getOutputLevelDb (0.0f), -24.0f, 1.0e-4f);
}

// ---- Timing ----------------------------------------------------------------------------------------

struct TimingCase
{
    bool isAttack;
    float ms;
};

class CompressorTiming : public testing::TestWithParam<TimingCase>
{
};

// A limiter at -60 dB turns the envelope into the output (out = level x 10^(T/20) / envelope), so
// the envelope's step response is read off the output: it reaches 63.2 % of the step after one time
// constant (plus, for release, the 1 ms peak window still holding the old level).
TEST_P (CompressorTiming, StepResponseHasTheSetTimeConstant)
{
    const auto& c = GetParam();
    const parvane::test::ScopedSharedRate shared (rate, blockSize);
    CompressorProcessor p;
    p.prepareToPlay (rate, blockSize);
    // Both test levels, 0.01 (-40 dB) and 1 (0 dB), stay above the threshold, so the limiter acts
    // throughout and the envelope can be recovered at each sample.
    makeStatic (p, CompressorDetector::compressDown, -60.0f, 1.0f, 0.0f);
    setPlain (p, Index::usePeakIndex, 1.0f);
    // Replaces only the time under test; the other keeps its near-instant value from makeStatic.
    setPlain (p, c.isAttack ? Index::attackIndex : Index::releaseIndex, c.ms);

    const float before = c.isAttack ? 0.01f : 1.0f, after = c.isAttack ? 1.0f : 0.01f;
    // Settles on the old level for fifteen time constants plus 100 ms, so the step starts from a
    // steady envelope: 4.6 s for the 300 ms case.
    runConstant (p, { before, before }, 1.5 * c.ms / 1000.0 * 10.0 + 0.1);

    // Attack climbs from 0.01 towards 1 and is caught at about 0.636; release falls from 1 towards
    // 0.01 and is caught at about 0.374.
    const float target = before + 0.632f * (after - before);
    const float threshold = dbToGain (-60.0f);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int crossing = -1;
    // Searches eight time constants plus two blocks, six blocks in all for 5 ms. The -1 in
    // `crossing` means not found yet, and both loops stop at the first hit so that later samples
    // cannot replace it.
    for (int b = 0; b < (int) (c.ms / 1000.0 * 8.0 * rate / blockSize) + 2 && crossing < 0; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), after, blockSize);
        p.processInternal (block, midi);
        for (int i = 0; i < blockSize && crossing < 0; ++i)
        {
            // The limiter formula solved for the envelope. Just after an attack step the envelope
            // is still 0.01, so the output is 1 x 0.001 / 0.01 = 0.1; it then falls to 0.001 as
            // the envelope reaches 1.
            const float envelope = after * threshold / block.getSample (0, i);
            if (c.isAttack ? envelope >= target : envelope <= target)
                crossing = b * blockSize + i;
        }
    }
    // An attack of 5 ms should cross at sample 240; a release of 50 ms at 2400 + 48 = 2448. The
    // tolerance is 2 % of that plus one detector chunk.
    const double expected = c.ms / 1000.0 * rate + (c.isAttack ? 0.0 : rate / 1000.0);
    EXPECT_NEAR (crossing, expected, 0.02 * expected + CompressorDetector::chunkLength);
}

INSTANTIATE_TEST_SUITE_P (Cases, CompressorTiming,
                          testing::Values (TimingCase{ true, 5.0f }, TimingCase{ true, 40.0f },
                                           TimingCase{ false, 50.0f }, TimingCase{ false, 300.0f }));

// ---- Routing ---------------------------------------------------------------------------------------

TEST (CompressorProcessor, LookaheadDelaysByItsLengthAndIsReportedAsLatency)
{
    const parvane::test::ScopedSharedRate shared (rate, blockSize);
    CompressorProcessor p;
    setPlain (p, Index::lookaheadIndex, 10.0f);
    // A 0.5 impulse is about -6 dB, below the threshold but inside the default knee, where a
    // steady level would lose 0.5 x 6 x 6 / 48 = 0.375 dB. The search therefore looks for anything
    // above 0.25 rather than for exactly 0.5.
    setPlain (p, Index::thresholdIndex, 0.0f);
    p.prepareToPlay (rate, blockSize);
    EXPECT_EQ (p.getLatencySamples(), 480);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int found = -1;
    for (int b = 0; b < 3; ++b)
    {
        block.clear();
        // Only the first block carries the impulse; the later ones are silent so that the delayed
        // copy can come out.
        if (b == 0)
            block.setSample (0, 100, 0.5f), block.setSample (1, 100, 0.5f);
        p.processInternal (block, midi);
        for (int i = 0; i < blockSize; ++i)
            if (block.getSample (0, i) > 0.25f)
                found = b * blockSize + i;
    }
    // Sample 100 plus 480 samples of lookahead, which is index 100 of the second block. `found`
    // keeps the last sample above the limit, so an extra, later copy would fail the test as well.
    EXPECT_EQ (found, 580);

    // Switched off, nothing is delayed (or touched).
    p.enabledParam->setNormalisedValue (0.0f, false, 0.0);
    // The buffer still holds the output of the previous run and has to be emptied first.
    block.clear();
    block.setSample (0, 7, 0.5f);
    p.processInternal (block, midi);
    EXPECT_EQ (block.getSample (0, 7), 0.5f);
}

// (side-chain switch, expected main-channel gain in dB): the loud side-chain compresses the quiet
// main signal only when the detector listens to it.
TEST (CompressorProcessor, TheSideChainDrivesTheGainOfEveryChannel)
{
    const parvane::test::ScopedSharedRate shared (rate, blockSize);
    for (const bool sideChain : { false, true })
    {
        CompressorProcessor p;
        p.prepareToPlay (rate, blockSize);
        makeStatic (p, CompressorDetector::compressDown, -20.0f, 0.5f, 0.0f);
        setPlain (p, Index::usePeakIndex, 0.0f);
        setPlain (p, Index::sidechainIndex, sideChain ? 1.0f : 0.0f);
        // Channels 0 and 1 are the main signal at -40 dB, 20 dB below the threshold, and channels
        // 2 and 3 the side-chain at 0 dB, 20 dB above it. Listening to the side-chain gives 20 x
        // 0.5 = 10 dB of reduction; otherwise the main signal passes unchanged.
        const auto out = runConstant (p, { 0.01f, 0.01f, 1.0f, 1.0f }, 0.3);
        const float expectedDb = sideChain ? -10.0f : 0.0f;
        EXPECT_NEAR (20.0f * std::log10 (out.getSample (0, blockSize - 1) / 0.01f), expectedDb, 0.05f) << sideChain;
        EXPECT_NEAR (20.0f * std::log10 (out.getSample (1, blockSize - 1) / 0.01f), expectedDb, 0.05f) << sideChain;
    }
}

// Full link gives both channels the gain of their mid signal, so the image stays put; without link
// the louder channel is compressed on its own.
TEST (CompressorProcessor, FullStereoLinkKeepsTheBalance)
{
    const parvane::test::ScopedSharedRate shared (rate, blockSize);
    for (const float link : { 0.0f, 100.0f })
    {
        CompressorProcessor p;
        p.prepareToPlay (rate, blockSize);
        makeStatic (p, CompressorDetector::compressDown, -40.0f, 0.5f, 0.0f);
        setPlain (p, Index::usePeakIndex, 0.0f);
        setPlain (p, Index::stereoLinkIndex, link);
        // The inputs are about -6 and -26 dB, 20 dB apart. Unlinked, they are 34 and 14 dB over
        // the threshold and lose 17 and 7 dB, which leaves 10 dB between them; with one shared
        // gain the full 20 dB remains.
        const auto out = runConstant (p, { 0.5f, 0.05f }, 0.3);
        const float balanceDb =
            20.0f * std::log10 (out.getSample (0, blockSize - 1) / out.getSample (1, blockSize - 1));
        EXPECT_NEAR (balanceDb, link > 0.0f ? 20.0f : 10.0f, 0.05f) << link;
    }
}

TEST (CompressorProcessor, MidSideDefaultsLeaveASideSignalAlone)
{
    const parvane::test::ScopedSharedRate shared (rate, blockSize);
    CompressorProcessor p;
    p.prepareToPlay (rate, blockSize);
    makeStatic (p, CompressorDetector::compressDown, -30.0f, 1.0f, 0.0f);
    // The mid and side routing stays as built, since those defaults are what is being tested.
    p.useMidSideMode.store (true);
    // Opposite channels have no mid signal. The side lies some 24 dB over the threshold, so any
    // compression of it would show clearly.
    const auto side = runConstant (p, { 0.5f, -0.5f }, 0.3);
    EXPECT_NEAR (side.getSample (0, blockSize - 1), 0.5f, 1.0e-5f);
    EXPECT_NEAR (side.getSample (1, blockSize - 1), -0.5f, 1.0e-5f);

    // Equal channels are all mid, which the limiter brings down to -30 dB, about 0.0316. The same
    // processor runs on, and 0.3 s is ample for it to settle on the new input.
    const auto mid = runConstant (p, { 0.5f, 0.5f }, 0.3);
    EXPECT_NEAR (mid.getSample (0, blockSize - 1), dbToGain (-30.0f), 1.0e-4f);
}

// Deep expansion of a quiet input would ask the automatic make-up for +30 dB; it stops at +24 dB.
TEST (CompressorProcessor, AutomaticMakeUpIsCapped)
{
    const parvane::test::ScopedSharedRate shared (rate, blockSize);
    CompressorProcessor p;
    p.prepareToPlay (rate, blockSize);
    makeStatic (p, CompressorDetector::expandDown, 0.0f, 1.0f, 0.0f);
    setPlain (p, Index::autoMakeupIndex, 1.0f);
    const float level = dbToGain (-60.0f);
    // The expander takes (0 + 60) x 1 = 60 dB away and the capped make-up returns 24, so the net
    // gain is -36 dB.
    const auto out = runConstant (p, { level, level }, 1.0);
    EXPECT_NEAR (20.0f * std::log10 (out.getSample (0, blockSize - 1) / level), -60.0f + 24.0f, 0.05f);
}

TEST (CompressorProcessor, PostGainAtItsMinimumScalesByATenThousandth)
{
    const parvane::test::ScopedSharedRate shared (rate, blockSize);
    CompressorProcessor p;
    p.prepareToPlay (rate, blockSize);
    // With a hard knee at 0 dB, the -20 dB input is not compressed, so the measured ratio is the
    // post gain alone.
    makeStatic (p, CompressorDetector::compressDown, 0.0f, 0.5f, 0.0f);
    setPlain (p, Index::postGainIndex, -80.0f);
    const auto out = runConstant (p, { 0.1f, 0.1f }, 0.5);
    // -80 dB is a factor of 1e-4, and the tolerance is a thousand times smaller, so a minimum
    // treated as full mute would fail.
    EXPECT_NEAR (out.getSample (0, blockSize - 1) / 0.1f, 1.0e-4f, 1.0e-7f);
}

TEST (CompressorProcessor, ModesAndRoutingRoundTripThroughTheState)
{
    CompressorProcessor source;
    source.setCompressorMode (2);
    // The two routing values differ so that swapping them on save or load would be noticed.
    source.midCompBy.store (1);
    source.sideCompBy.store (0);
    source.useMidSideMode.store (true);
    juce::ValueTree tree ("Compressor");
    source.saveExtraState (tree);

    CompressorProcessor target;
    // Cleared first, so that finding it set afterwards proves the load raised it.
    target.settingsChanged.store (false);
    target.loadExtraState (tree);
    EXPECT_EQ (target.compressorMode.load(), 2);
    EXPECT_EQ (target.midCompBy.load(), 1);
    EXPECT_EQ (target.sideCompBy.load(), 0);
    EXPECT_TRUE (target.useMidSideMode.load());
    EXPECT_TRUE (target.settingsChanged.load());
}

// ---- Detector equaliser ----------------------------------------------------------------------------

// The equaliser shapes only what the detector hears: a fourth-order high pass at 2 kHz on the
// detector keeps a loud 100 Hz tone (some 200 dB down in the detector) from being compressed, while
// the same tone without the equaliser is pulled down to the threshold. The audio itself is never
// filtered.
TEST (CompressorProcessor, TheDetectorEqualiserShapesWhatDrivesTheGain)
{
    const parvane::test::ScopedSharedRate shared (rate, blockSize);
    for (const bool useEq : { false, true })
    {
        CompressorProcessor p;
        p.prepareToPlay (rate, blockSize);
        makeStatic (p, CompressorDetector::compressDown, -40.0f, 1.0f, 0.0f);
        setPlain (p, Index::usePeakIndex, 1.0f);
        setPlain (p, Index::enableEqIndex, useEq ? 1.0f : 0.0f);
        // Takes the other bands out of use, leaving band 0 as the only filter in front of the
        // detector.
        for (int j = 1; j < TarnwellEQAP::numBands; ++j)
            p.eq.bands[(size_t) j].filter.setInUse (false);
        p.eq.bands[0].filter.setFilterType (MultiModeFilter::highPass);
        p.eq.bands[0].filter.setOrder (4);
        // Comes before the frequency is set, because that value is converted through the
        // parameter's range.
        p.eq.updateBandRanges (0);
        setPlain (p, Index::enableEqIndex, useEq ? 1.0f : 0.0f);
        auto& freq = *p.eq.getParam (2);
        freq.setNormalisedValue (freq.getValueObject()->convertTo0to1 (2000.0f), false, 0.0);

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        const double hz = 100.0;
        float peak = 0.0f;
        const int blocks = (int) (2.0 * rate / blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            // The phase counts samples from the start of the run, not of the block, which keeps
            // the tone continuous for any frequency or block size.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (
                        c, i, (float) (0.5 * std::sin (2.0 * 3.14159265358979 * hz * (b * blockSize + i) / rate)));
            p.processInternal (block, midi);
            // Only the last of the 200 blocks is measured, after filter and envelope have settled.
            // It holds one full 100 Hz cycle, so its magnitude is the true peak.
            if (b == blocks - 1)
                peak = block.getMagnitude (0, 0, blockSize);
        }
        // Ratio 1 is a limiter: without the equaliser the peak lands on the -40 dB threshold.
        EXPECT_NEAR (20.0f * std::log10 (peak), useEq ? 20.0f * std::log10 (0.5f) : -40.0f, 0.5f) << useEq;
    }
}

// The equaliser's band settings and parameter values travel inside the compressor's state.
TEST (CompressorProcessor, TheDetectorEqualiserIsKeptInTheCompressorsState)
{
    const parvane::test::ScopedSharedRate shared (rate, blockSize);
    CompressorProcessor source;
    source.eq.bands[5].filter.setInUse (true);
    source.eq.bands[5].filter.setEnabled (true);
    source.eq.bands[5].filter.setFilterType (MultiModeFilter::lowShelf);
    // Each band takes three parameters, and the gain of band j is at 3 + 3j: index 18 for band 5.
    auto& gain = *source.eq.getParam (3 + 3 * 5);
    gain.setNormalisedValue (gain.getValueObject()->convertTo0to1 (7.5f), false, 0.0);
    const auto saved = parvane::test::stateOf (source);

    CompressorProcessor target;
    target.setStateInformation (saved.getData(), (int) saved.getSize());
    // The load must have finished before anything is read back, so a failure here ends the test.
    ASSERT_TRUE (parvane::test::finishLoading (target));
    EXPECT_TRUE (target.eq.bands[5].isActive());
    EXPECT_EQ (target.eq.bands[5].filter.getFilterType(), MultiModeFilter::lowShelf);
    EXPECT_NEAR (target.eq.getParam (3 + 3 * 5)->getCurrentValue(), 7.5f, 1.0e-3f);
    // The compressor's own keys sit beside the equaliser's, and its limiter stays off.
    EXPECT_FALSE (target.eq.bandLimiter.isEnabled());
}
