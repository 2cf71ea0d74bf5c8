#include "engine/PitchShifter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 44100.0;

// The shifter written out plainly, in double precision with a sine per sample: two taps half a
// window apart sweep a delay line at the ratio, weighted sin^2 and cos^2 of the tap phase.
std::vector<std::vector<float>> referenceShift (const std::vector<std::vector<float>>& input, double ratio)
{
    const double window = std::floor (rate * PitchShifter::windowSeconds);
    const int lineLength = (int) window + 8;
    std::vector<std::vector<double>> line (2, std::vector<double> ((size_t) lineLength, 0.0));
    auto output = input;
    int writeIndex = 0;
    double phase = 0.0;
    auto tap = [&] (int c, double delay)
    {
        double position = writeIndex - delay;
        if (position < 0.0)
            position += lineLength;
        const int below = (int) position;
        const int above = (below + 1) % lineLength;
        const double t = position - below;
        return line[(size_t) c][(size_t) below] * (1.0 - t) + line[(size_t) c][(size_t) above] * t;
    };
    for (size_t i = 0; i < input[0].size(); ++i)
    {
        writeIndex = (writeIndex + 1) % lineLength;
        for (int c = 0; c < 2; ++c)
            line[(size_t) c][(size_t) writeIndex] = input[(size_t) c][i];
        phase += (1.0 - ratio) / window;
        phase -= std::floor (phase);
        const double other = std::fmod (phase + 0.5, 1.0);
        const double a = std::pow (std::sin (juce::MathConstants<double>::pi * phase), 2.0);
        for (int c = 0; c < 2; ++c)
            output[(size_t) c][i] = (float) (a * tap (c, phase * window) + (1.0 - a) * tap (c, other * window));
    }
    return output;
}

class PitchShifterRatio : public ::testing::TestWithParam<float>
{
};

// Against the plain form, on noise and a tone, in blocks of varying size: the difference stays
// below -100 dB of the signal.
TEST_P (PitchShifterRatio, MatchesThePlainFormWithinMinus100Db)
{
    const float ratio = GetParam();
    const int length = 3 * 44100;
    std::vector<std::vector<float>> input (2, std::vector<float> ((size_t) length));
    juce::Random random (7);
    for (int i = 0; i < length; ++i)
    {
        input[0][(size_t) i] = 0.5f * (random.nextFloat() * 2.0f - 1.0f);
        input[1][(size_t) i] = 0.7f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate);
    }
    const auto expected = referenceShift (input, ratio);

    PitchShifter shifter;
    shifter.prepare (rate);
    juce::AudioBuffer<float> block (2, 1024);
    std::vector<std::vector<float>> actual (2, std::vector<float> ((size_t) length));
    for (int start = 0; start < length;)
    {
        const int n = std::min (length - start, 1 + random.nextInt (1024));
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input[(size_t) c].data() + start, n);
        shifter.process (block, 0, n, ratio);
        for (int c = 0; c < 2; ++c)
            std::copy (block.getReadPointer (c), block.getReadPointer (c) + n, actual[(size_t) c].data() + start);
        start += n;
    }

    for (int c = 0; c < 2; ++c)
    {
        double error = 0.0, signal = 0.0;
        for (int i = 0; i < length; ++i)
        {
            const double d = (double) actual[(size_t) c][(size_t) i] - expected[(size_t) c][(size_t) i];
            error += d * d;
            signal += (double) expected[(size_t) c][(size_t) i] * expected[(size_t) c][(size_t) i];
        }
        EXPECT_LT (10.0 * std::log10 (error / signal), -100.0) << "channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P (Ratios, PitchShifterRatio, ::testing::Values (0.5f, 1.0f / 1.07f, 1.5f, 2.0f));

class PitchShifterPieces : public ::testing::TestWithParam<std::tuple<double, float>>
{
};

// One long block and pieces of one to three samples give the same output to the bit (long blocks
// go four samples at a time where the processor allows, pieces under four sample by sample), over
// many turns of the line. At 51.2 kHz the window is 2048 samples, so that at ratio 0.5 the phases
// land exactly on 0 and 1/2, where a tap reads its own sample's frame.
TEST_P (PitchShifterPieces, GivesTheSameOutputInOneBlockAsInPiecesUnderFourSamples)
{
    const auto [sampleRate, ratio] = GetParam();
    const int length = 20000;
    juce::AudioBuffer<float> whole (2, length);
    juce::Random random (11);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            whole.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
    juce::AudioBuffer<float> pieces (whole);

    PitchShifter inOneBlock, inPieces;
    inOneBlock.prepare (sampleRate);
    inPieces.prepare (sampleRate);
    inOneBlock.process (whole, 0, length, ratio);
    for (int start = 0; start < length;)
    {
        const int n = std::min (length - start, 1 + random.nextInt (3));
        inPieces.process (pieces, start, n, ratio);
        start += n;
    }

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            ASSERT_EQ (whole.getSample (c, i), pieces.getSample (c, i)) << "channel " << c << ", sample " << i;
}

// At ratio 1 the line is only written (eight frames at a time where the processor allows, the rest
// one by one): written in one long block or in short pieces across the line's end, it then gives
// the same shifted output to the bit.
TEST (PitchShifter, ALineWrittenAtRatioOneInOneBlockOrInPiecesShiftsTheSameAfterwards)
{
    const int written = 5000, shifted = 3000;
    juce::AudioBuffer<float> input (2, written + shifted);
    juce::Random random (23);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

    for (const int longestPiece : { 3, 20 })
    {
        juce::AudioBuffer<float> whole (input), pieces (input);
        PitchShifter inOneBlock, inPieces;
        inOneBlock.prepare (rate);
        inPieces.prepare (rate);
        inOneBlock.process (whole, 0, written, 1.0f);
        for (int start = 0; start < written;)
        {
            const int n = std::min (written - start, 1 + random.nextInt (longestPiece));
            inPieces.process (pieces, start, n, 1.0f);
            start += n;
        }
        inOneBlock.process (whole, written, shifted, 1.5f);
        inPieces.process (pieces, written, shifted, 1.5f);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < whole.getNumSamples(); ++i)
                ASSERT_EQ (whole.getSample (c, i), pieces.getSample (c, i))
                    << "pieces up to " << longestPiece << ", channel " << c << ", sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (RatesAndRatios, PitchShifterPieces,
                          ::testing::Combine (::testing::Values (44100.0, 51200.0),
                                              ::testing::Values (0.5f, 1.0f / 1.07f, 1.5f, 2.0f)));
} // namespace
