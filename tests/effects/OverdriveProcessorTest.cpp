#include "effects/OverdriveProcessor.h"

#include "support/EffectTestSupport.h"
#include "support/ScopedSharedRate.h"
#include "support/SineFit.h"
#include "support/StateTestProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using parvane::test::ScopedSharedRate;
using parvane::test::setPlain;

constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr double pi = 3.14159265358979323846;

// Channel 0 of a sine (both channels) through the effect's frame in blocks.
std::vector<float> runSine (OverdriveProcessor& od, double hz, float amplitude, int total)
{
    std::vector<float> out;
    juce::AudioBuffer<float> b (2, block);
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += block)
    {
        for (int i = 0; i < block; ++i)
            for (int c = 0; c < 2; ++c)
                b.setSample (c, i, amplitude * (float) std::sin (2.0 * pi * hz * (start + i) / rate));
        od.processBlock (b, midi);
        out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + block);
    }
    return out;
}

// Amplitude at hz over the last half of the signal (past every ramp and filter transient).
double amplitudeAt (const std::vector<float>& y, double hz)
{
    const int half = (int) y.size() / 2;
    return parvane::test::fitSine (y.data() + half, half, hz / rate).amplitude;
}

// Switched on, the compressor out of the way of the levels these tests use.
void switchOn (OverdriveProcessor& od)
{
    setPlain (*od.getParam (OverdriveProcessor::enabledIndex), 1.0f);
    setPlain (*od.getParam (OverdriveProcessor::thresholdIndex), 0.0f);
}
} // namespace

TEST (OverdriveProcessor, ParametersMatchTheDesign)
{
    OverdriveProcessor od;
    EXPECT_EQ (od.getName(), "Overdrive 5");
    EXPECT_EQ (od.typeId, 18);
    const auto& eq = od.equaliser;
    const auto& comp = od.compressor;
    auto id = [] (const MidiParam* p) { return p->getStateID().toString().toStdString(); };
    const auto lo = id (eq.gainParams[0]), mid = id (eq.gainParams[1]), midHi = id (eq.gainParams[2]),
               hi = id (eq.gainParams[3]);
    const auto threshold = id (comp.getParam (CompressorProcessor::thresholdIndex));
    const auto ratio = id (comp.getParam (CompressorProcessor::ratioIndex));
    const auto eqRange = eq.gainParams[0]->getFullRange();
    const auto thRange = comp.getParam (CompressorProcessor::thresholdIndex)->getFullRange();
    const auto raRange = comp.getParam (CompressorProcessor::ratioIndex)->getFullRange();
    const float eqDefault = eq.gainParams[0]->getDefaultValue();
    const float eqValue = eq.gainParams[0]->getCurrentValue();
    parvane::test::expectParameterTable (
        od, { { "Enabled", "intPlugEnabled", "", 0.0f, 1.0f, 0.0f, 1.0f },
              { "Mix", "Mix", "%", 0.0f, 100.0f, 100.0f, 1.0f },
              // A reset gives 0 dB, the middle of the skewed travel.
              { "Drive", "PreGain", "dB", -100.0f, 24.0f, 0.0f, 0.5f },
              { "Fatten", "Fatten", "%", 0.0f, 100.0f, 0.0f, 0.0f },
              { "Dist B", "DistB", "%", 0.0f, 100.0f, 0.0f, 0.0f },
              { "Dist C", "DistC", "%", 0.0f, 100.0f, 0.0f, 0.0f },
              { "Dist D", "DistD", "%", 0.0f, 100.0f, 0.0f, 0.0f },
              { "Dist E", "DistE", "%", 0.0f, 100.0f, 0.0f, 0.0f },
              { "Lo", lo.c_str(), "dB", eqRange.start, eqRange.end, eqValue, eqDefault },
              { "Mid", mid.c_str(), "dB", eqRange.start, eqRange.end, eqValue, eqDefault },
              { "Mid-Hi", midHi.c_str(), "dB", eqRange.start, eqRange.end, eqValue, eqDefault },
              { "Hi", hi.c_str(), "dB", eqRange.start, eqRange.end, eqValue, eqDefault },
              { "Threshold", threshold.c_str(), "dB", thRange.start, thRange.end, -15.0f,
                comp.getParam (CompressorProcessor::thresholdIndex)->getDefaultValue() },
              { "Ratio", ratio.c_str(), "", raRange.start, raRange.end, 0.5f,
                comp.getParam (CompressorProcessor::ratioIndex)->getDefaultValue() },
              { "Post Gain", "Gain", "dB", 0.0f, 24.0f, 0.0f, 0.0f } });
    EXPECT_NEAR (od.getParam (OverdriveProcessor::fattenIndex)->getFullRange().convertFrom0to1 (0.5f), 25.0f, 1.0e-3f);
    EXPECT_NEAR (comp.getParam (CompressorProcessor::attackIndex)->getCurrentValue(), 15.0f, 1.0e-3f);
    EXPECT_NEAR (comp.getParam (CompressorProcessor::releaseIndex)->getCurrentValue(), 350.0f, 1.0e-2f);
    for (int i = 0; i < od.getNumParams(); ++i)
        EXPECT_EQ (od.getParameters()[i], od.getParam (i));
}

// Fatten's curve at full amount (k = 12) against (k + 1) x / (k |x| + 1) worked by hand.
TEST (OverdriveProcessor, FattenCurveAtFullAmount)
{
    const std::pair<float, float> table[] = { { 0.0f, 0.0f },     { 0.5f, 0.928571f }, { -0.5f, -0.928571f },
                                              { 1.0f, 1.0f },     { 0.1f, 0.590909f }, { 0.01f, 0.116071f },
                                              { 4.0f, 1.061224f } };
    for (const auto& [x, y] : table)
        EXPECT_NEAR (OverdriveProcessor::fatten (x, 12.0f), y, 1.0e-5f) << x;
    EXPECT_EQ (OverdriveProcessor::fatten (0.3f, 0.0f), 0.3f);
}

TEST (OverdriveProcessor, ANewInstancePassesAudioUnchanged)
{
    const ScopedSharedRate shared (rate, block);
    OverdriveProcessor od;
    od.prepareToPlay (rate, block);
    juce::Random random (4);
    juce::AudioBuffer<float> b (2, block), in (2, block);
    juce::MidiBuffer midi;
    // Past the frame's fade-in after preparation.
    b.clear();
    for (int k = 0; k < 10; ++k)
        od.processBlock (b, midi);
    for (int k = 0; k < 8; ++k)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                b.setSample (c, i, random.nextFloat() - 0.5f);
        in.makeCopyOf (b);
        od.processBlock (b, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                ASSERT_EQ (b.getSample (c, i), in.getSample (c, i));
    }
}

TEST (OverdriveProcessor, DriveAtMinus100SilencesTheChain)
{
    const ScopedSharedRate shared (rate, block);
    OverdriveProcessor od;
    switchOn (od);
    setPlain (*od.getParam (OverdriveProcessor::driveIndex), -100.0f);
    setPlain (*od.getParam (OverdriveProcessor::distCIndex), 100.0f);
    setPlain (*od.getParam (OverdriveProcessor::fattenIndex), 100.0f);
    od.prepareToPlay (rate, block);
    const auto y = runSine (od, 1000.0, 0.8f, 24 * block);
    float peak = 0.0f;
    for (size_t i = y.size() / 2; i < y.size(); ++i)
        peak = std::max (peak, std::abs (y[i]));
    EXPECT_LT (peak, 1.0e-6f);
}

// Dist C at 100 %: the third harmonic of a sine of amplitude a is the Chebyshev T3's a^3 / 4 x 4 =
// a^3 at weight 1. The chain after the shapers is linear at these levels, so that harmonic must come
// out as a sine of that amplitude at 3f does through the same chain with Dist C at 0.
TEST (OverdriveProcessor, DistCAddsTheThirdHarmonicAtWeightOne)
{
    const ScopedSharedRate shared (rate, block);
    constexpr float a = 0.1f;
    OverdriveProcessor distorted, reference;
    for (auto* od : { &distorted, &reference })
    {
        switchOn (*od);
        od->prepareToPlay (rate, block);
    }
    setPlain (*distorted.getParam (OverdriveProcessor::distCIndex), 100.0f);

    const auto y = runSine (distorted, 1000.0, a, 48 * block);
    const auto r = runSine (reference, 3000.0, a * a * a, 48 * block);
    EXPECT_NEAR (parvane::test::gainToDb (amplitudeAt (y, 3000.0) / amplitudeAt (r, 3000.0)), 0.0, 0.2);
    // Orders 2 and 4 stay silent: their weights are 0.
    EXPECT_LT (amplitudeAt (y, 2000.0), 1.0e-3 * amplitudeAt (y, 3000.0));
    EXPECT_FLOAT_EQ (distorted.getShaperWeight (1), 1.0f);
    EXPECT_FLOAT_EQ (distorted.getShaperWeight (0), 0.0f);
}

// The 5 ms weight ramp runs on across a change of block size, longer blocks than prepared included.
TEST (OverdriveProcessor, ABlockSizeChangeKeepsTheWeightRamp)
{
    const ScopedSharedRate shared (rate, block);
    OverdriveProcessor od;
    switchOn (od);
    od.prepareToPlay (rate, block);
    setPlain (*od.getParam (OverdriveProcessor::distBIndex), 100.0f);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> small (2, 48), large (2, 3 * block);
    small.clear();
    large.clear();
    od.processInternal (small, midi);
    // 48 of the 240 samples of the ramp.
    EXPECT_NEAR (od.getShaperWeight (0), 0.2f, 1.0e-4f);
    od.processInternal (small, midi);
    EXPECT_NEAR (od.getShaperWeight (0), 0.4f, 1.0e-4f);
    od.processInternal (large, midi);
    EXPECT_FLOAT_EQ (od.getShaperWeight (0), 1.0f);
}

// The equaliser's whole state comes back (its crossovers are no parameters of the overdrive);
// the compressor's own settings are those of construction.
TEST (OverdriveProcessor, StateBringsBackTheEqualiser)
{
    const ScopedSharedRate shared (44100.0, block);
    OverdriveProcessor source;
    setPlain (*source.equaliser.freqLoParam, 310.0f);
    setPlain (*source.getParam (OverdriveProcessor::hiIndex), -9.0f);
    setPlain (*source.getParam (OverdriveProcessor::thresholdIndex), -30.0f);
    setPlain (*source.getParam (OverdriveProcessor::distDIndex), 40.0f);
    setPlain (*source.compressor.getParam (CompressorProcessor::attackIndex), 80.0f);
    const auto saved = parvane::test::stateOf (source);

    OverdriveProcessor target;
    target.setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (parvane::test::finishLoading (target));
    ASSERT_TRUE (parvane::test::finishLoading (target.equaliser));
    EXPECT_NEAR (target.equaliser.freqLoParam->getCurrentValue(), 310.0f, 0.5f);
    EXPECT_NEAR (target.getParam (OverdriveProcessor::hiIndex)->getCurrentValue(), -9.0f, 1.0e-3f);
    EXPECT_NEAR (target.getParam (OverdriveProcessor::thresholdIndex)->getCurrentValue(), -30.0f, 1.0e-3f);
    EXPECT_NEAR (target.getParam (OverdriveProcessor::distDIndex)->getCurrentValue(), 40.0f, 1.0e-3f);
    EXPECT_NEAR (target.compressor.getParam (CompressorProcessor::attackIndex)->getCurrentValue(), 15.0f, 1.0e-3f);
    EXPECT_NEAR (target.getParam (OverdriveProcessor::driveIndex)->getDefaultValue(), 0.5f, 1.0e-4f);
}
