#include "effects/FlangerProcessor.h"

#include "support/EffectTestSupport.h"
#include "support/ScopedSharedRate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using parvane::test::ScopedSharedRate;
using parvane::test::setPlain;

constexpr double rate = 44100.0;
constexpr int block = 512;

// Both output channels for an input that is zero except for `impulses` (sample index, value).
std::vector<std::vector<float>> respond (FlangerProcessor& f, int n, std::vector<std::pair<int, float>> impulses,
                                         float rightScale = 1.0f)
{
    std::vector<std::vector<float>> out (2);
    juce::MidiBuffer midi;
    for (int start = 0; start < n; start += block)
    {
        juce::AudioBuffer<float> b (2, std::min (block, n - start));
        b.clear();
        for (auto [at, value] : impulses)
            if (at >= start && at < start + b.getNumSamples())
            {
                b.setSample (0, at - start, value);
                b.setSample (1, at - start, value * rightScale);
            }
        f.processInternal (b, midi);
        for (int c = 0; c < 2; ++c)
            out[(size_t) c].insert (out[(size_t) c].end(), b.getReadPointer (c),
                                    b.getReadPointer (c) + b.getNumSamples());
    }
    return out;
}

double sumOver (const std::vector<float>& x, int from, int to)
{
    double s = 0.0;
    for (int i = from; i < to; ++i)
        s += x[(size_t) i];
    return s;
}

TEST (FlangerProcessor, ParametersMatchTheDesign)
{
    FlangerProcessor f;
    // A skewed knob's host default is where its default value sits on the knob's travel.
    const float freqDefault = f.freqParam->getFullRange().convertTo0to1 (0.17f);
    parvane::test::expectParameterTable (f, { { "Mix", "Mix", "%", 0.0f, 100.0f, 100.0f, 1.0f },
                                              { "Depth", "Amp", "ms", 0.025f, 10.0f, 8.0f, (3.0f - 0.025f) / 9.975f },
                                              { "Feedback", "Feedback", "%", 0.0f, 50.0f, 5.0f, 0.1f },
                                              { "Freq", "Freq", "Hz", 0.1f, 10.0f, 0.199f, freqDefault },
                                              { "Warp", "Warp", "%", -100.0f, 100.0f, 0.0f, 0.5f },
                                              { "Phase", "Phase", "\xc2\xb0", -180.0f, 180.0f, 0.0f, 0.5f },
                                              { "Tone", "Tone", "", 0.0f, 24.0f, 0.0f, 0.0f },
                                              { "Spread", "Spread", "%", 0.0f, 200.0f, 150.0f, 0.5f } });
    const auto bars = f.freqParam->getValueObject()->getMode (ParameterValueObject::beatModeIndex).fullRange;
    EXPECT_NEAR (bars.end, 4.0f, 1.0e-6f);
    EXPECT_NEAR (bars.convertFrom0to1 (0.5f), 0.25f, 1.0e-5f);
    EXPECT_TRUE (f.lfo.generator->stereo.load());
    EXPECT_EQ (f.lfo.ampParam->getCurrentValue(), 1.0f);
}

struct DelayCase
{
    float phaseDegrees;
    float depthMs;
    double expectedDelaySamples; // 2000 + depth x (1 - sin (phase)) / 2
};

class FlangerDelay : public testing::TestWithParam<DelayCase>
{
};

// With the LFO standing at a chosen phase, an impulse comes back (half level, spread over the two
// samples around a fractional delay) exactly the expected number of samples later: the sweep spans
// 2000 .. 2000 + depth samples.
TEST_P (FlangerDelay, EchoLandsAtTheSweptDelay)
{
    const auto& c = GetParam();
    ScopedSharedRate noRate (0.0, block);
    FlangerProcessor f;
    ASSERT_TRUE (parvane::test::waitForTables (*f.lfo.generator));
    setPlain (*f.phaseParam, c.phaseDegrees);
    setPlain (*f.depthParam, c.depthMs);
    setPlain (*f.feedbackParam, 0.0f);
    setPlain (*f.spreadParam, 100.0f);
    f.prepareToPlay (rate, block);

    const int at = 3000;
    const auto out = respond (f, 6000, { { at, 1.0f } });
    EXPECT_NEAR (out[0][(size_t) at], 0.5f, 1.0e-6f);
    const double total = sumOver (out[0], at + 1, 6000);
    double moment = 0.0;
    for (int i = at + 1; i < 6000; ++i)
        moment += (double) i * out[0][(size_t) i];
    EXPECT_NEAR (total, 0.5, 1.0e-4);
    EXPECT_NEAR (moment / total - at, c.expectedDelaySamples, 0.01);
}

INSTANTIATE_TEST_SUITE_P (Cases, FlangerDelay,
                          testing::Values (DelayCase{ 90.0f, 10.0f, 2000.0 }, DelayCase{ -90.0f, 10.0f, 2441.0 },
                                           DelayCase{ 0.0f, 10.0f, 2220.5 }, DelayCase{ 30.0f, 4.0f, 2044.1 },
                                           DelayCase{ -90.0f, 0.025f, 2001.1025 }));

struct FeedbackCase
{
    float percent;
    double echo; // level of each path of the fed-back echo
};

class FlangerFeedback : public testing::TestWithParam<FeedbackCase>
{
};

// The wet signal returns through a ring of a sixteenth of a bar (5512 samples at the transport's
// defaults: 120 bpm in 4/4, a rate of 0 counted as 44.1 kHz): the fed-back echo appears in the dry path one ring length after the first echo and in
// the wet path 2000 samples later, each at half the feedback; at 0 % nothing comes back.
TEST_P (FlangerFeedback, EchoComesBackOneRingLengthLater)
{
    ScopedSharedRate noRate (0.0, block);
    FlangerProcessor f;
    ASSERT_TRUE (parvane::test::waitForTables (*f.lfo.generator));
    setPlain (*f.phaseParam, 90.0f);
    setPlain (*f.feedbackParam, GetParam().percent);
    f.prepareToPlay (rate, block);
    ASSERT_EQ (f.getFeedbackRingLength(), 88200 / 16);

    const int at = 3000, firstEcho = at + 2000, ring = 5512;
    const auto out = respond (f, 15000, { { at, 1.0f } });
    EXPECT_NEAR (sumOver (out[0], firstEcho - 3, firstEcho + 3), 0.5, 1.0e-4);
    EXPECT_NEAR (sumOver (out[0], firstEcho + ring - 3, firstEcho + ring + 3), GetParam().echo, 1.0e-4);
    EXPECT_NEAR (sumOver (out[0], firstEcho + ring + 2000 - 3, firstEcho + ring + 2000 + 3), GetParam().echo, 1.0e-4);
    EXPECT_NEAR (sumOver (out[0], firstEcho + 10, firstEcho + ring - 10), 0.0, 1.0e-6);
}

INSTANTIATE_TEST_SUITE_P (Cases, FlangerFeedback,
                          testing::Values (FeedbackCase{ 0.0f, 0.0 }, FeedbackCase{ 25.0f, 0.125 },
                                           FeedbackCase{ 50.0f, 0.25 }));

// Spread scales the wet side signal: 100 % leaves the image, 0 % makes it mono, 200 % doubles the
// side. Measured on the echo of a stereo impulse (left 1, right 0.2).
TEST (FlangerProcessor, SpreadScalesTheWetSideSignal)
{
    ScopedSharedRate noRate (0.0, block);
    std::vector<std::vector<float>> echoes;
    for (const float spread : { 100.0f, 0.0f, 200.0f })
    {
        FlangerProcessor f;
        ASSERT_TRUE (parvane::test::waitForTables (*f.lfo.generator));
        setPlain (*f.phaseParam, 90.0f);
        setPlain (*f.feedbackParam, 0.0f);
        setPlain (*f.spreadParam, spread);
        f.prepareToPlay (rate, block);
        const auto out = respond (f, 6000, { { 3000, 1.0f } }, 0.2f);
        echoes.push_back ({ (float) sumOver (out[0], 4990, 5010), (float) sumOver (out[1], 4990, 5010) });
    }
    // Unchanged: half of (1, 0.2).
    EXPECT_NEAR (echoes[0][0], 0.5f, 1.0e-4f);
    EXPECT_NEAR (echoes[0][1], 0.1f, 1.0e-4f);
    const float mid = 0.5f * (echoes[0][0] + echoes[0][1]), side = 0.5f * (echoes[0][1] - echoes[0][0]);
    EXPECT_NEAR (echoes[1][0], mid, 1.0e-4f);
    EXPECT_NEAR (echoes[1][1], mid, 1.0e-4f);
    EXPECT_NEAR (echoes[2][0], mid - 2.0f * side, 1.0e-4f);
    EXPECT_NEAR (echoes[2][1], mid + 2.0f * side, 1.0e-4f);
}

// A slower tempo lengthens the feedback ring (a sixteenth of the longer bar); a faster one never
// shortens it again.
TEST (FlangerProcessor, SlowerTempoGrowsTheFeedbackRing)
{
    ScopedSharedRate sharedRate (rate, block);
    const auto sharedData = MySharedData::getInstance(); // keeps the transport alive
    auto& transport = sharedData->playHead;
    FlangerProcessor f;
    f.prepareToPlay (rate, block);
    juce::AudioBuffer<float> b (2, block);
    b.clear();
    juce::MidiBuffer midi;
    f.processInternal (b, midi);
    EXPECT_EQ (f.getFeedbackRingLength(), 88200 / 16);
    transport.setBpm (60.0f);
    f.processInternal (b, midi);
    EXPECT_EQ (f.getFeedbackRingLength(), 176400 / 16);
    transport.setBpm (120.0f);
    f.processInternal (b, midi);
    EXPECT_EQ (f.getFeedbackRingLength(), 176400 / 16);
}

// A loaded state cannot widen the LFO's amplitude or the feedback range.
TEST (FlangerProcessor, LoadingStateRestoresTheFixedRanges)
{
    FlangerProcessor f;
    f.feedbackParam->setRange (0.0f, 100.0f);
    f.lfo.ampParam->setRange (0.0f, 100.0f);
    f.loadExtraState (juce::ValueTree ("state"));
    EXPECT_EQ (f.feedbackParam->getFullRange().end, 50.0f);
    EXPECT_EQ (f.feedbackParam->getCurrentRange().end, 50.0f);
    EXPECT_EQ (f.lfo.ampParam->getFullRange().end, 1.0f);
    EXPECT_EQ (f.lfo.ampParam->getUnits(), juce::String());
}
} // namespace
