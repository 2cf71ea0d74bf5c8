#include "effects/WaveGenProcessor.h"

#include "hosting/InternalEffectFactory.h"
#include "support/AllocationGuard.h"
#include "support/EffectTestSupport.h"
#include "support/ScopedSharedRate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using parvane::test::ScopedSharedRate;
using parvane::test::setPlain;

constexpr double pi = juce::MathConstants<double>::pi;
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double rate = 44100.0;
constexpr int block = 512;

bool renderTables (WaveGenProcessor& lfo)
{
    const int before = lfo.generator->getInstalledCount();
    lfo.generator->rerender();
    return parvane::test::runUntil (
        [&] { return lfo.generator->getInstalledCount() > before && !lfo.generator->isRenderPending(); }, 60000);
}

// n samples of both channels, rendered block by block.
std::vector<std::vector<float>> run (WaveGenProcessor& lfo, int n, int blockSize = block)
{
    std::vector<std::vector<float>> out (2, std::vector<float> ((size_t) n));
    for (int start = 0; start < n; start += blockSize)
        lfo.render (out[0].data() + start, out[1].data() + start, std::min (blockSize, n - start));
    return out;
}

// Upward zero crossings per second over the signal, from the first crossing to the last.
double measuredRateHz (const std::vector<float>& x)
{
    int first = -1, last = -1, count = 0;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            if (first < 0)
                first = (int) i;
            else
                ++count;
            last = (int) i;
        }
    return count > 0 ? count * rate / (last - first) : 0.0;
}

class WaveGenProcessorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        lfo.prepareToPlay (rate, block);
        ASSERT_TRUE (renderTables (lfo));
    }

    ScopedSharedRate sharedRate{ rate, block };
    WaveGenProcessor lfo;
};

TEST (WaveGenProcessorParameters, MatchTheDesign)
{
    WaveGenProcessor lfo;
    EXPECT_EQ (lfo.getName(), "LFO");
    EXPECT_EQ (lfo.typeId, 9);
    EXPECT_EQ (createInternalEffect (9), nullptr);
    EXPECT_FALSE (lfo.presetsEnabled);
    parvane::test::expectParameterTable (lfo,
                                         { { "Freq", "Freq", "Hz", 0.1f, 10.0f, 1.0f, 0.5f },
                                           { "Amp", "Amp", "%", 0.0f, 100.0f, 100.0f, 0.9f },
                                           { "Skew", "Warp", "%", -100.0f, 100.0f, 0.0f, 0.5f },
                                           { "Phase", "Phase", "\xc2\xb0", -180.0f, 180.0f, 0.0f, 0.5f },
                                           { "Tone", "Tone", "", 0.0f, 24.0f, 0.0f, 0.0f },
                                           { "Tone Depth", "ToneDepth", "", 4.0f, 128.0f, 4.0f, 0.5f },
                                           { "Pitch Offset", "PitchOffset", "semis", -24.0f, 24.0f, 0.0f, 0.5f } });
    // Skew 0.5 puts a quarter of the span at the middle; 0.25 bar sits in the middle of the beat range.
    EXPECT_NEAR (lfo.freqParam->getFullRange().convertFrom0to1 (0.5f), 0.1f + 9.9f * 0.25f, 1.0e-4f);
    const auto bars = lfo.freqParam->getValueObject()->getMode (ParameterValueObject::beatModeIndex).fullRange;
    EXPECT_NEAR (bars.start, 1.0f / 64.0f, 1.0e-6f);
    EXPECT_NEAR (bars.end, 2.0f, 1.0e-6f);
    EXPECT_NEAR (bars.convertFrom0to1 (0.5f), 0.25f, 1.0e-5f);
}

TEST (MeasuresToHz, Table)
{
    EXPECT_DOUBLE_EQ (measuresToHz (0.001, 120.0, 4.0), 0.00390625);
    EXPECT_DOUBLE_EQ (measuresToHz (1.0, 0.0, 0.0), 0.5);
    EXPECT_DOUBLE_EQ (measuresToHz (0.25, 120.0, 4.0), 2.0);
    EXPECT_DOUBLE_EQ (measuresToHz (1.0, 90.0, 3.0), 0.5);
}

struct RateCase
{
    const char* name;
    bool isBars;
    float value;
    float bpm;
    double expectedHz;
};

class WaveGenProcessorRate : public WaveGenProcessorTest, public testing::WithParamInterface<RateCase>
{
};

// The rate counted from zero crossings over 8 s, in Hz and in bars at the transport's tempo.
TEST_P (WaveGenProcessorRate, FromZeroCrossings)
{
    const auto& c = GetParam();
    const auto sharedData = MySharedData::getInstance(); // keeps the transport alive
    auto& transport = sharedData->playHead;
    transport.setBpm (c.bpm);
    if (c.isBars)
        lfo.freqParam->setQuantiseType (5);
    setPlain (*lfo.freqParam, c.value);
    run (lfo, (int) rate); // past the 50 ms rate glide
    const auto out = run (lfo, (int) (8 * rate));
    transport.setBpm (120.0f);
    EXPECT_NEAR (measuredRateHz (out[0]), c.expectedHz, c.expectedHz * 0.002);
}

INSTANTIATE_TEST_SUITE_P (Cases, WaveGenProcessorRate,
                          testing::Values (RateCase{ "OneHz", false, 1.0f, 120.0f, 1.0 },
                                           RateCase{ "TenHz", false, 10.0f, 120.0f, 10.0 },
                                           RateCase{ "OneBarAt120", true, 1.0f, 120.0f, 0.5 },
                                           RateCase{ "QuarterBarAt120", true, 0.25f, 120.0f, 2.0 },
                                           RateCase{ "QuarterBarAt60", true, 0.25f, 60.0f, 1.0 }),
                          [] (const auto& info) { return std::string (info.param.name); });

// A tempo change between blocks changes the rate from the next block on (after its glide).
TEST_F (WaveGenProcessorTest, TempoChangeTakesEffectInTheNextBlock)
{
    const auto sharedData = MySharedData::getInstance(); // keeps the transport alive
    auto& transport = sharedData->playHead;
    lfo.freqParam->setQuantiseType (5);
    setPlain (*lfo.freqParam, 0.25f);
    run (lfo, block);
    const float stepAt120 = lfo.getTargetPhaseStep();
    transport.setBpm (90.0f);
    run (lfo, block);
    const float stepAt90 = lfo.getTargetPhaseStep();
    transport.setBpm (120.0f);
    EXPECT_NEAR (stepAt120, 2.0 / rate * twoPi, 1.0e-9);
    EXPECT_NEAR (stepAt90, 1.5 / rate * twoPi, 1.0e-9);
}

struct ShapeCase
{
    const char* name;
    int shape;
    // The ideal shape at phases 0.25pi, 0.75pi, 1.25pi and 1.75pi (away from every corner).
    float expected[4];
    float tolerance;
};

class WaveGenProcessorShape : public WaveGenProcessorTest, public testing::WithParamInterface<ShapeCase>
{
};

// The output at a table of phases: "Phase" moves the reading point, and each reading is the first
// sample after a preparation (which jumps the offset to its target). Band-limited corners come
// within the tolerance of the ideal shape.
TEST_P (WaveGenProcessorShape, ValuesAtATableOfPhases)
{
    const auto& c = GetParam();
    lfo.generator->setWaveType (c.shape);
    ASSERT_TRUE (renderTables (lfo));
    for (int k = 0; k < 4; ++k)
    {
        const float degrees = 45.0f + 90.0f * (float) k;
        setPlain (*lfo.phaseParam, degrees > 180.0f ? degrees - 360.0f : degrees);
        lfo.prepareToPlay (rate, block);
        ASSERT_LT (lfo.getPhase(), 1.0e-3f); // four samples at 1 Hz so far
        float left = 0.0f, right = 0.0f;
        lfo.render (&left, &right, 1);
        EXPECT_NEAR (left, c.expected[k], c.tolerance) << degrees;
    }
}

constexpr float r2 = 0.70710678f;
INSTANTIATE_TEST_SUITE_P (
    Shapes, WaveGenProcessorShape,
    testing::Values (ShapeCase{ "Sine", sineWave, { r2, r2, -r2, -r2 }, 0.06f },
                     ShapeCase{ "FallingSaw", fallingSawWave, { -0.25f, -0.75f, 0.75f, 0.25f }, 0.08f },
                     ShapeCase{ "RisingSaw", risingSawWave, { 0.25f, 0.75f, -0.75f, -0.25f }, 0.08f },
                     ShapeCase{ "Triangle", triangleWave, { 0.5f, 0.5f, -0.5f, -0.5f }, 0.08f },
                     ShapeCase{ "Square", squareWave, { 1.0f, 1.0f, -1.0f, -1.0f }, 0.12f }),
    [] (const auto& info) { return std::string (info.param.name); });

// "Amp" 100 -> 0 %: a linear fade over 50 ms (2205 samples), not a step.
TEST_F (WaveGenProcessorTest, AmpFadesOverFiftyMilliseconds)
{
    lfo.freqParam->getValueObject()->setValue (0.1f, false);
    setPlain (*lfo.phaseParam, 90.0f); // stands near the crest, sin = 1
    lfo.prepareToPlay (rate, block);
    run (lfo, block);
    setPlain (*lfo.ampParam, 0.0f);
    const auto out = run (lfo, 3000, 300);
    for (const int i : { 0, 551, 1102, 1653 })
        EXPECT_NEAR (out[0][(size_t) i], 1.0 - (i + 1) / 2205.0, 0.01) << i;
    EXPECT_EQ (out[0][2204], 0.0f);
    EXPECT_EQ (out[0][2999], 0.0f);
}

// With the stereo flag channel 1 is channel 0 a quarter cycle on; without it they are equal.
TEST_F (WaveGenProcessorTest, StereoFlagLeadsChannelOneByAQuarterCycle)
{
    setPlain (*lfo.freqParam, 10.0f); // 4410 samples per cycle
    run (lfo, (int) rate);
    auto out = run (lfo, 8820);
    EXPECT_EQ (out[0], out[1]);

    lfo.generator->stereo = true;
    out = run (lfo, 8820 + 1103);
    for (int i = 0; i < 8820; i += 441)
        EXPECT_NEAR (out[1][(size_t) i], out[0][(size_t) i + 1102], 0.002) << i;
}

// "Phase" 180 degrees turns the wave over, reached in 50 ms (a quarter turn after 25 ms).
TEST_F (WaveGenProcessorTest, PhaseShiftsHalfACycleOverFiftyMilliseconds)
{
    lfo.freqParam->getValueObject()->setValue (0.1f, false);
    lfo.prepareToPlay (rate, block);
    run (lfo, block); // standing at phase ~0: sin ~ 0
    setPlain (*lfo.phaseParam, 180.0f);
    const double base = lfo.getPhase();
    const double step = lfo.getTargetPhaseStep();
    const auto out = run (lfo, 4410);
    for (const int i : { 0, 1102, 2204, 4409 })
    {
        const double offset = pi * std::min (1.0, (i + 1) / 2205.0);
        EXPECT_NEAR (out[0][(size_t) i], std::sin (base + i * step + offset), 0.005) << i;
    }
}

// Without a shared sample rate the phase never moves: the output is constant.
TEST_F (WaveGenProcessorTest, NoSharedRateGivesConstantOutput)
{
    MySharedData::getInstance()->setSampleRateAndBlockSize (0.0, block);
    WaveGenProcessor still;
    setPlain (*still.phaseParam, 30.0f);
    still.prepareToPlay (rate, block);
    ASSERT_TRUE (renderTables (still));
    const auto out = run (still, 4096);
    MySharedData::getInstance()->setSampleRateAndBlockSize (rate, block);
    for (float x : out[0])
        ASSERT_NEAR (x, 0.5f, 1.0e-3f);
}

// A block longer than the prepared one is rendered whole, without allocating, exactly as the same
// samples in prepared-size blocks.
TEST_F (WaveGenProcessorTest, LongBlockIsRenderedCompletely)
{
    WaveGenProcessor split;
    split.generator = lfo.generator; // the same tables
    split.prepareToPlay (rate, block);
    for (auto* p : { &lfo, &split })
        setPlain (*p->freqParam, 7.0f);

    juce::AudioBuffer<float> whole (2, 8 * block + 3);
    juce::MidiBuffer midi;
    {
        parvane::test::AllocationGuard guard;
        lfo.processInternal (whole, midi);
        EXPECT_EQ (guard.allocations(), 0u);
    }
    const auto pieces = run (split, whole.getNumSamples());
    for (int i = 0; i < whole.getNumSamples(); ++i)
        ASSERT_NEAR (whole.getSample (0, i), pieces[0][(size_t) i], 1.0e-4f) << i;
    EXPECT_GT (whole.getMagnitude (0, 8 * block, 3), 0.0f);
}

// The transport starting in bar mode puts the phase where the time since zero says: time x rate
// cycles, whole cycles dropped.
TEST_F (WaveGenProcessorTest, TransportStartAlignsThePhaseToTheTime)
{
    struct Host : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return info; }
        PositionInfo info;
    } host;
    const auto sharedData = MySharedData::getInstance(); // keeps the transport alive
    auto& transport = sharedData->playHead;
    lfo.freqParam->setQuantiseType (5);
    setPlain (*lfo.freqParam, 0.25f); // 2 Hz at 120 bpm

    host.info.setBpm (120.0);
    host.info.setIsPlaying (false);
    transport.syncFromHost (&host);
    run (lfo, block);
    host.info.setIsPlaying (true);
    host.info.setTimeInSeconds (1.1);
    transport.syncFromHost (&host);
    run (lfo, 1);
    const float phase = lfo.getPhase();
    host.info.setTimeInSeconds (0.0);
    transport.syncFromHost (&host);

    // 1.1 s x 2 Hz = 2.2 cycles: 0.2 of a turn, plus the one sample rendered.
    EXPECT_NEAR (phase, 0.2 * twoPi + 2.0 / rate * twoPi, 1.0e-3);
}

// The generator's settings survive save and load in the child "WaveGenProcessor"; damaged values
// give a usable generator, and a state without the child keeps the owner's configuration.
TEST (WaveGenProcessorState, RoundTripsAndDamagedStateGivesDefaults)
{
    WaveGenProcessor source;
    source.generator->setWaveType (triangleWave);
    source.generator->skew = 0.25f;
    source.generator->stereo = true;
    juce::ValueTree saved ("state");
    source.saveExtraState (saved);
    ASSERT_TRUE (saved.getChildWithName ("WaveGenProcessor").isValid());

    WaveGenProcessor copy;
    copy.loadExtraState (saved);
    EXPECT_EQ (copy.generator->getWaveType(), triangleWave);
    EXPECT_FLOAT_EQ (copy.generator->skew.load(), 0.25f);
    EXPECT_TRUE (copy.generator->stereo.load());
    juce::ValueTree again ("state");
    copy.saveExtraState (again);
    EXPECT_TRUE (again.isEquivalentTo (saved));

    juce::ValueTree damaged ("state");
    juce::ValueTree child ("WaveGenProcessor");
    child.setProperty ("waveType", "garbage", nullptr);
    child.setProperty ("skew", std::numeric_limits<double>::quiet_NaN(), nullptr);
    damaged.appendChild (child, nullptr);
    copy.loadExtraState (damaged);
    EXPECT_EQ (copy.generator->getWaveType(), sineWave);
    EXPECT_TRUE (std::isfinite (copy.generator->skew.load()));
    EXPECT_FALSE (copy.generator->stereo.load());
    copy.generator->stereo = true;
    copy.loadExtraState (juce::ValueTree ("state"));
    EXPECT_TRUE (copy.generator->stereo.load());
}
} // namespace
