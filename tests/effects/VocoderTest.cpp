#include "effects/Vocoder.h"

#include "support/SineFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using parvane::test::fitSine;
using parvane::test::gainToDb;

constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;

// Runs a sine (amplitude 0.5, both channels) through a vocoder prepared for blocks of blockSize and
// returns channel 0 of the output.
std::vector<float> runSine (Vocoder& v, double frequencyHz, int blockSize, int numBlocks, int channels = 2)
{
    std::vector<float> out;
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < numBlocks; ++b)
    {
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (c, i, 0.5f * (float) std::sin (2.0 * pi * frequencyHz * (b * blockSize + i) / rate));
        v.processInternal (block, midi);
        out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
    }
    return out;
}

void setPlain (MidiParam& p, float value)
{
    p.setNormalisedValue (p.getValueObject()->convertTo0to1 (value), false, 0.0);
}
} // namespace

TEST (Vocoder, ParametersMatchTheTable)
{
    Vocoder v;
    ASSERT_EQ (v.getNumParams(), 3);
    EXPECT_EQ (v.getParam (0)->getValueObject(), v.mixParam->getValueObject());
    for (int i : { 1, 2 })
    {
        auto* p = v.getParam (i);
        EXPECT_EQ (p->getName(), i == 1 ? "Pitch Shift" : "Pitch Shift 2");
        EXPECT_EQ (p->getValueObject()->getUnits(), "semis");
        EXPECT_EQ (p->getFullRange().start, -24.0f);
        EXPECT_EQ (p->getFullRange().end, 24.0f);
        EXPECT_EQ (p->getCurrentValue(), 0.0f);
        EXPECT_FLOAT_EQ (p->getDefaultValue(), 0.5f);
    }
}

// Unshifted, the full-window pair overlap-adds to unity: the output is the input three hops later,
// at its own level, with no ripple at the hop rate.
TEST (Vocoder, UnshiftedOutputIsTheInputDelayedByThreeHops)
{
    Vocoder v;
    v.prepareToPlay (rate, 512);
    ASSERT_EQ (v.getFFTSize(), 512);
    const double f = 1000.0;
    const auto out = runSine (v, f, 512, 40);
    const int delay = 3 * 512 / 4;
    double worst = 0.0;
    for (int i = 4096; i < (int) out.size(); ++i)
        worst = std::max (worst, std::abs (out[(size_t) i] - 0.5 * std::sin (2.0 * pi * f * (i - delay) / rate)));
    EXPECT_LT (worst, 0.5 * (std::pow (10.0, 0.1 / 20.0) - 1.0)); // within 0.1 dB of the delayed input
}

struct ShiftCase
{
    float semitones;
    double inputHz, outputHz;
};

class VocoderShift : public testing::TestWithParam<ShiftCase>
{
};

// An octave up doubles a sine's frequency, an octave down halves it; the output is dominated by the
// shifted tone.
TEST_P (VocoderShift, MovesASineByThePitchRatio)
{
    const auto& c = GetParam();
    Vocoder v;
    v.prepareToPlay (rate, 1024);
    setPlain (*v.pitchParam, c.semitones);
    const auto out = runSine (v, c.inputHz, 1024, 60);
    const int start = 20 * 1024, length = 32768;
    const auto shifted = fitSine (out.data() + start, length, c.outputHz / rate);
    const auto original = fitSine (out.data() + start, length, c.inputHz / rate);
    EXPECT_GT (gainToDb (shifted.amplitude / 0.5), -6.0);
    EXPECT_LT (gainToDb (original.amplitude / shifted.amplitude), -20.0);
}

// Bin-centred input frequencies at N = 1024, 48 kHz (46.875 Hz per bin).
INSTANTIATE_TEST_SUITE_P (Cases, VocoderShift,
                          testing::Values (ShiftCase{ 12.0f, 937.5, 1875.0 }, ShiftCase{ -12.0f, 1875.0, 937.5 }));

TEST (Vocoder, TheSecondPitchShiftChangesNothing)
{
    Vocoder a, b;
    a.prepareToPlay (rate, 256);
    b.prepareToPlay (rate, 256);
    setPlain (*b.pitch2Param, 7.0f);
    EXPECT_EQ (runSine (a, 440.0, 256, 20), runSine (b, 440.0, 256, 20));
}

TEST (Vocoder, ChannelsBeyondTheSecondAndSilenceComeOutSilent)
{
    Vocoder v;
    v.prepareToPlay (rate, 256);
    juce::AudioBuffer<float> block (4, 256);
    juce::MidiBuffer midi;
    for (int b = 0; b < 10; ++b)
    {
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < 256; ++i)
                block.setSample (c, i, c < 2 ? 0.0f : 0.5f);
        v.processInternal (block, midi);
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ (block.getMagnitude (c, 0, 256), 0.0f) << c;
    }
}

// Tiny blocks would give a hop of 0 (and a frame loop that never ends); a block size of 0 is not a
// preparation at all.
TEST (Vocoder, TinyBlocksKeepAFrameOfAtLeast256)
{
    Vocoder v;
    v.prepareToPlay (rate, 1);
    EXPECT_EQ (v.getFFTSize(), Vocoder::minFFTSize);
    v.prepareInternal (rate, 0);
    EXPECT_EQ (v.getFFTSize(), Vocoder::minFFTSize);
    const auto out = runSine (v, 1000.0, 1, 2000);
    EXPECT_GT (*std::max_element (out.begin(), out.end()), 0.4f);
}
