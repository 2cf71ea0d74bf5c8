#include "effects/StutterProcessor.h"

#include "hosting/InternalEffectFactory.h"
#include "support/EffectTestSupport.h"
#include "support/HostTransport.h"
#include "support/RingLevelsCheck.h"
#include "support/ScopedSharedRate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using parvane::test::HostTransport;
using parvane::test::ScopedSharedRate;

constexpr double rate = 44100.0;
constexpr int block = 441;
constexpr int bar = 88200; // 120 bpm, 4/4

float rampAt (juce::int64 t)
{
    // Unique per sample within a bar, repeating every bar.
    return (float) (t % bar + 1) / (float) bar * 0.5f;
}

// Sets a plain value exactly, past the musical fractions the controls snap to.
void setExact (MidiParam& p, float value)
{
    auto* vo = p.getValueObject();
    vo->setValue (value, false);
    vo->setNormalisedValueField (vo->convertTo0to1 (value));
}

float normalisedOnCentredRange (float start, float end, float centre, float value)
{
    juce::NormalisableRange<float> r (start, end);
    r.setSkewForCentre (centre);
    return r.convertTo0to1 (value);
}

// One block of the test signal through the frame while the transport moves on; returns the block.
juce::AudioBuffer<float> runBlock (StutterProcessor& s, HostTransport& transport, bool silent = false)
{
    juce::AudioBuffer<float> b (2, block);
    for (int i = 0; i < block; ++i)
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i, silent ? 0.0f : rampAt (transport.samples + i));
    juce::MidiBuffer midi;
    s.processBlock (b, midi);
    transport.advance (block);
    return b;
}
} // namespace

TEST (StutterProcessor, ParametersMatchTheDesign)
{
    auto made = createInternalEffect (stutterEffectType);
    ASSERT_NE (dynamic_cast<StutterProcessor*> (made.get()), nullptr);
    StutterProcessor s;
    EXPECT_EQ (s.getName(), "Stutter");
    const float grainDefault = normalisedOnCentredRange (1.0f / 256.0f, 0.5f, 1.0f / 16.0f, 0.125f);
    const float mix = s.mixParam->getCurrentValue(), mixDefault = s.mixParam->getDefaultValue();
    const float volumeDefault = s.thruNode.volume->getDefaultValue();
    parvane::test::expectParameterTable (
        s, { { "Enabled", "intPlugEnabled", "", 0.0f, 1.0f, 1.0f, s.enabledParam->getDefaultValue() },
             { "Mix", "Mix", "%", 0.0f, 100.0f, mix, mixDefault },
             { "Size", "GrainLength", "meas", 1.0f / 256.0f, 0.5f, 0.125f, grainDefault },
             { "Window", "GrainWindow", "meas", 1.0f / 256.0f, 0.5f, 0.125f, grainDefault },
             { "Freq", "GrainFreq", "semis", -24.0f, 24.0f, 0.0f, 0.5f },
             { "Move", "GrainMove", "meas", -4.0f, 4.0f, 0.0f, 0.5f },
             { "Position", "GrainPosition", "%", 0.0f, 100.0f, 0.0f, 0.0f },
             { "Fade", "FadeLength", "%", 0.0f, 100.0f, 0.0f, 0.0f },
             { "Volume", "Thru", "dB", -80.0f, 6.0f, 0.0f, volumeDefault },
             { "Volume", "Stutters", "dB", -80.0f, 6.0f, 0.0f, volumeDefault } });
    EXPECT_EQ (s.getParam (0)->getValueObject(), s.enabledParam->getValueObject());
    EXPECT_EQ (s.getParam (8)->getValueObject(), s.thruNode.volume->getValueObject());
    EXPECT_EQ (s.getParam (9)->getValueObject(), s.stutterNode.volume->getValueObject());
    // A new stutter loops at the original speed; an octave up doubles it.
    EXPECT_EQ (s.getSpeedTarget(), 1.0f);
    EXPECT_FLOAT_EQ (s.speedRatioOf (12.0f), 2.0f);
    EXPECT_FLOAT_EQ (s.speedRatioOf (-24.0f), 0.25f);
}

// The grain that loops: ceil(length in bars x samples per bar x speed) + 1 samples, at any tempo the
// transport keeps; a bar longer than the ring (7/4 at 20 bpm, 21 s) is cut to the ring's 12 s.
struct GrainCase
{
    double bpm;
    int numerator;
    float bars;
    float semitones;
    int expected;
};

class StutterGrainLength : public testing::TestWithParam<GrainCase>
{
};

TEST_P (StutterGrainLength, FollowsTempoLengthAndPitch)
{
    const auto& c = GetParam();
    const ScopedSharedRate shared (rate, block);
    HostTransport transport;
    transport.bpm = c.bpm;
    transport.numerator = c.numerator;
    transport.sync();
    StutterProcessor s;
    setExact (*s.getParam (StutterProcessor::grainLengthIndex), c.bars);
    setExact (*s.getParam (StutterProcessor::grainFreqIndex), c.semitones);
    s.prepareToPlay (rate, block);
    runBlock (s, transport);
    EXPECT_EQ (s.grainLength.load(), c.expected);
}

INSTANTIATE_TEST_SUITE_P (
    Tempi, StutterGrainLength,
    testing::Values (GrainCase{ 120.0, 4, 0.125f, 0.0f, 11026 }, GrainCase{ 120.0, 4, 0.125f, 12.0f, 22051 },
                     GrainCase{ 90.0, 4, 0.25f, 0.0f, 29401 }, GrainCase{ 140.0, 4, 0.5f, -12.0f, 18901 },
                     GrainCase{ 20.0, 4, 0.5f, 24.0f, 1058401 }, GrainCase{ 20.0, 7, 0.5f, 0.0f, 264601 }));

// A bar of a ramp that is unique per sample is captured; the grain moved to a quarter of the bar
// then loops the captured samples exactly (speed 1, no interpolation), apart from its 1 ms fades,
// and repeats every 11026 samples.
TEST (StutterProcessor, TheLoopRepeatsTheCapturedAudioSampleForSample)
{
    const ScopedSharedRate shared (rate, block);
    HostTransport transport;
    StutterProcessor s;
    parvane::test::setPlain (*s.thruNode.mute, 1.0f);
    s.prepareToPlay (rate, block);
    for (int k = 0; k < 250; ++k)
        runBlock (s, transport);

    s.getParam (StutterProcessor::grainPositionIndex)->setPlainValue (25.0f);
    std::vector<float> out;
    for (int k = 0; k < 120; ++k)
    {
        const auto b = runBlock (s, transport);
        out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + block);
    }
    ASSERT_EQ (s.grainStart.load(), bar / 4);
    const int e = 11026, fade = 44;
    ASSERT_EQ (s.grainLength.load(), e);

    // Find where the grain's sample 1000 plays in the last two loops, then check both loops whole.
    const float marker = rampAt (bar / 4 + 1000);
    const int searchFrom = (int) out.size() - 3 * e;
    int at = -1;
    for (int i = searchFrom; i < searchFrom + e && at < 0; ++i)
        if (out[(size_t) i] == marker)
            at = i;
    ASSERT_GE (at, 0);
    const int loopStart = at - 1000;
    for (int loop = 0; loop < 2; ++loop)
        for (int j = fade; j < e - fade; ++j)
            ASSERT_EQ (out[(size_t) (loopStart + loop * e + j)], rampAt (bar / 4 + j)) << "loop " << loop << " j " << j;
}

// With "Gate" on, choosing a grain closes the thru (the input) within 10 ms, so the stutters play
// alone; the thru opens again when the gate is switched off.
TEST (StutterProcessor, TheGateClosesTheThruWhileAChosenGrainPlays)
{
    const ScopedSharedRate shared (rate, block);
    HostTransport transport;
    StutterProcessor s;
    // Only the thru is heard.
    parvane::test::setPlain (*s.stutterNode.mute, 1.0f);
    s.prepareToPlay (rate, block);
    for (int k = 0; k < 250; ++k)
        runBlock (s, transport);
    const float open = runBlock (s, transport).getMagnitude (0, block);
    ASSERT_GT (open, 0.05f);

    // The panel's "Gate" switch: the gate opens, and the thru still plays.
    s.gateEnabled.store (true);
    s.gateTarget.store (1.0f);
    EXPECT_GT (runBlock (s, transport).getMagnitude (0, block), 0.05f);

    s.getParam (StutterProcessor::grainPositionIndex)->setPlainValue (25.0f);
    runBlock (s, transport);
    runBlock (s, transport);
    EXPECT_LT (runBlock (s, transport).getMagnitude (0, block), 1.0e-6f);

    s.gateEnabled.store (false);
    runBlock (s, transport);
    runBlock (s, transport);
    EXPECT_GT (runBlock (s, transport).getMagnitude (0, block), 0.05f);
}

// Starts snap to the window grid (1/8 bar = 11025 samples), to the next point when more than 80 %
// of the way there; a start inside the playing grain is ignored.
TEST (StutterProcessor, StartsSnapToTheWindowGrid)
{
    const ScopedSharedRate shared (rate, block);
    HostTransport transport;
    const int w = 11025;
    const std::pair<int, int> table[] = {
        { 2 * w + w * 9 / 10, 3 * w }, { 2 * w + w / 2, 2 * w }, { w + w * 8 / 10, w }, { 5000, 0 }, { bar - 100, 0 },
        { 7 * w + 1, 7 * w }
    };
    for (const auto& [requested, expected] : table)
    {
        StutterProcessor s;
        s.prepareToPlay (rate, block);
        s.setGrainStart (requested);
        EXPECT_EQ (s.grainStart.load(), expected) << requested;
        EXPECT_NEAR (s.getParam (StutterProcessor::grainPositionIndex)->getNormalisedValue(),
                     (float) expected / (float) bar, 1.0e-6f);
    }
}

// Fade 0 gives 1 ms ramps at both grain ends; Fade 100 % ramps over half the grain each way.
TEST (StutterProcessor, FadeLengthShapesTheGrainEnds)
{
    const ScopedSharedRate shared (rate, block);
    for (const float fade : { 0.0f, 100.0f })
    {
        HostTransport transport;
        StutterProcessor s;
        parvane::test::setPlain (*s.getParam (StutterProcessor::fadeLengthIndex), fade);
        s.prepareToPlay (rate, block);
        juce::AudioBuffer<float> dc (2, block);
        juce::MidiBuffer midi;
        // Two bars: the first begins with the input strip's fade-in.
        for (int k = 0; k < 410; ++k)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (dc.getWritePointer (c), 1.0f, block);
            s.processBlock (dc, midi);
            transport.advance (block);
        }
        s.reloadGrain (false);
        const int e = s.grainLength.load();
        ASSERT_EQ (e, 11026);
        const int ramp = fade == 0.0f ? 44 : e / 2;
        const float* g = s.grainAudio.getReadPointer (0);
        EXPECT_EQ (g[0], 0.0f);
        // Half way up and half way down each ramp (to one step of the shorter ramp).
        EXPECT_NEAR (g[ramp / 2], 0.5f, 0.03f);
        EXPECT_NEAR (g[e - 1 - ramp / 2], 0.5f, 0.03f);
        EXPECT_NEAR (g[e / 2], 1.0f, 0.001f);
        EXPECT_NEAR (g[ramp + 1], 1.0f, 0.001f);
    }
}

// With dynamics on, a silent input under a sounding loop pulls the loop down to the lowest gain;
// silence on both sides leaves the gain finite.
TEST (StutterProcessor, DynamicsFollowTheInputAndStayFiniteInSilence)
{
    const ScopedSharedRate shared (rate, block);
    HostTransport transport;
    StutterProcessor s;
    s.dynamicsEnabled.store (true);
    s.prepareToPlay (rate, block);
    for (int k = 0; k < 20; ++k)
    {
        const auto b = runBlock (s, transport, true);
        EXPECT_TRUE (std::isfinite (b.getMagnitude (0, block)));
    }
    EXPECT_TRUE (std::isfinite (s.getDynamicsTarget()));

    for (int k = 0; k < 210; ++k)
        runBlock (s, transport);
    s.reloadGrain (false);
    for (int k = 0; k < 5; ++k)
        runBlock (s, transport, true);
    EXPECT_FLOAT_EQ (s.getDynamicsTarget(), StutterProcessor::minDynamicsGain);
}

// The panel's levels of the ring follow what the ring holds, across its wrap and after a tempo
// change empties it.
TEST (StutterProcessor, TheRingsLevelsFollowTheRing)
{
    const ScopedSharedRate shared (rate, block);
    HostTransport transport;
    StutterProcessor s;
    s.prepareToPlay (rate, block);
    for (int k = 0; k < 230; ++k) // past the end of the one-bar ring
        runBlock (s, transport);
    EXPECT_TRUE (parvane::test::levelsMatchRing (s.ringLevels, s.captureRing, s.ringLength.load()));

    transport.bpm = 150.0;
    transport.advance (0);
    for (int k = 0; k < 20; ++k)
        runBlock (s, transport);
    EXPECT_EQ (s.ringLength.load(), 70560);
    EXPECT_TRUE (parvane::test::levelsMatchRing (s.ringLevels, s.captureRing, s.ringLength.load()));
}
