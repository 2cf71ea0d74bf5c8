#include "effects/GlitchProcessor.h"

#include "hosting/InternalEffectFactory.h"
#include "modulation/WaveGenMod.h"
#include "support/EffectTestSupport.h"
#include "support/HostTransport.h"
#include "support/RingLevelsCheck.h"
#include "support/ScopedSharedRate.h"
#include "support/SineFit.h"
#include "support/StateTestProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

namespace
{
using parvane::test::HostTransport;
using parvane::test::ParameterRow;
using parvane::test::ScopedSharedRate;
using parvane::test::setPlain;

constexpr double rate = 44100.0;
constexpr int bar = 88200; // 120 bpm, 4/4

void setExact (MidiParam& p, float value)
{
    auto* vo = p.getValueObject();
    vo->setValue (value, false);
    vo->setNormalisedValueField (vo->convertTo0to1 (value));
}

// A row for a parameter that shows another's value object as it stands.
ParameterRow rowOf (const MidiParam& source, const char* name, const char* stateId, float defaultNormalised)
{
    // A deque keeps every text in place as it grows.
    static std::deque<std::string> units;
    units.push_back (source.getUnits().toStdString());
    const auto range = source.getFullRange();
    return { name, stateId, units.back().c_str(), range.start, range.end, source.getCurrentValue(), defaultNormalised };
}

// One block of DC (or silence) through the frame while the transport moves on; returns channel 0.
std::vector<float> runBlock (GlitchProcessor& g, HostTransport& transport, int n, float level = 1.0f)
{
    juce::AudioBuffer<float> b (2, n);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), level, n);
    juce::MidiBuffer midi;
    g.processBlock (b, midi);
    transport.advance (n);
    return { b.getReadPointer (0), b.getReadPointer (0) + n };
}

void setAllSteps (GlitchProcessor& g, float p)
{
    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        g.sequence.setProbability (i, p);
}

// The ring as the glitch reads it: stretches not written since the ring was last emptied are
// silence.
juce::AudioBuffer<float> ringAsHeard (const GlitchProcessor& g)
{
    const int length = g.ringLength.load();
    juce::AudioBuffer<float> heard (g.captureRing.getNumChannels(), length);
    for (int c = 0; c < heard.getNumChannels(); ++c)
        for (int k = 0; k < length; ++k)
            heard.setSample (c, k, g.ringLevels.holdsSamples (k) ? g.captureRing.getSample (c, k) : 0.0f);
    return heard;
}
} // namespace

TEST (GlitchProcessor, ParametersMatchTheDesign)
{
    auto made = createInternalEffect (glitchEffectType);
    ASSERT_NE (dynamic_cast<GlitchProcessor*> (made.get()), nullptr);
    GlitchProcessor g;
    EXPECT_EQ (g.getName(), "Glitch Machine");
    auto lfo = g.getModulator (0);
    auto* wave = dynamic_cast<WaveGenMod*> (lfo.get());
    ASSERT_NE (wave, nullptr);
    EXPECT_TRUE (wave->isTypeLocked());

    const float volumeDefault = g.dryNode.volume->getDefaultValue();
    auto& f = g.filter;
    auto& e = g.envelope;
    const auto envelopeRow = [&] (MidiParam* p, const char* name, const char* id, float d)
    {
        auto row = rowOf (*p, name, id, d);
        row.value = p->getValueObject()->convertFrom0to1 (d);
        return row;
    };
    parvane::test::expectParameterTable (
        g, { { "Enabled", "intPlugEnabled", "", 0.0f, 1.0f, 1.0f, g.enabledParam->getDefaultValue() },
             { "Volume", "Dry", "dB", -80.0f, 6.0f, 0.0f, volumeDefault },
             { "Volume", "Wet", "dB", -80.0f, 6.0f, 0.0f, volumeDefault },
             { "Length", "Length", "meas", 1.0f / 64.0f, 1.0f, 0.5f, 0.5f },
             { "Repeats", "Repeats", "", 1.0f, 16.0f, 8.0f, 0.5f },
             { "Decay", "Decay", "dB", 0.0f, 3.0f, 0.2f, 0.5f },
             { "Pan", "Pan", "%", -100.0f, 100.0f, 0.0f, g.wetNode.pan->getDefaultValue() },
             { "Reverse Chance", "ReverseChance", "%", 0.0f, 100.0f, 0.0f, 0.5f },
             { "Pitch Chance", "PitchChance", "%", 0.0f, 100.0f, 0.0f, 0.5f },
             { "Pitch Shift", "PitchShift", "semis", -12.0f, 12.0f, 0.0f, 0.5f },
             { "Pitch Ramp", "PitchRamp", "%", 0.0f, 100.0f, 50.0f, 0.0f },
             rowOf (*f.getParam (0), "Filter Enabled", "FilterEnabled", f.getParam (0)->getDefaultValue()),
             rowOf (*f.getParam (1), "Filter Mix", "FilterMix", f.getParam (1)->getDefaultValue()),
             rowOf (*f.getParam (2), "Filter Freq", "FilterFreq", f.getParam (2)->getDefaultValue()),
             rowOf (*f.getParam (3), "Filter Res", "FilterRes", f.getParam (3)->getDefaultValue()),
             rowOf (*f.getParam (4), "Filter Gain", "FilterGain", f.getParam (4)->getDefaultValue()),
             rowOf (*wave->freqParam, "Freq", "FilterLFOFreq", wave->freqParam->getDefaultValue()),
             rowOf (*wave->ampParam, "Amp", "FilterLFO", wave->ampParam->getDefaultValue()),
             rowOf (*wave->skewParam, "Skew", "FilterLFOSkew", wave->skewParam->getDefaultValue()),
             rowOf (*wave->phaseParam, "Phase", "FilterLFOPhase", wave->phaseParam->getDefaultValue()),
             envelopeRow (e.attackParam, "Attack", "ADSRAttack", 0.0f),
             envelopeRow (e.decayParam, "Decay", "ADSRDecay", 0.5f),
             envelopeRow (e.sustainParam, "Sustain", "ADSRSustain", 1.0f),
             envelopeRow (e.releaseParam, "Release", "ADSRRelease", 1.0f) });
    EXPECT_EQ (g.getParam (GlitchProcessor::lfoFreqIndex)->getValueObject(), wave->freqParam->getValueObject());
    EXPECT_EQ (g.getParam (GlitchProcessor::filterFreqIndex)->getValueObject(), f.freqParam->getValueObject());
    EXPECT_EQ (f.getFilterType(), MultiModeFilter::bandPass);
    EXPECT_EQ (g.mixParam->getNormalisedValue(), 1.0f);
    EXPECT_EQ (g.sequence.currentStep.load(), -1);
}

// Every step at probability one half with a seeded draw: the steps that fire are those an
// independent generator with the same seed picks, each acted on in the first block whose end
// reaches the step's first sample (steps are B / 16 samples of the ring's write index).
struct GridCase
{
    double bpm;
    int blockSize;
    int bar;
};

class GlitchGrid : public testing::TestWithParam<GridCase>
{
};

TEST_P (GlitchGrid, StepsFireOnTheTempoGridWithTheSeededDraw)
{
    const auto& c = GetParam();
    const ScopedSharedRate shared (rate, c.blockSize);
    HostTransport transport;
    transport.bpm = c.bpm;
    transport.sync();
    GlitchProcessor g;
    setAllSteps (g, 0.5f);
    // One short pass per glitch: each has ended before the next step.
    setExact (*g.getParam (GlitchProcessor::lengthIndex), 1.0f / 64.0f);
    setExact (*g.getParam (GlitchProcessor::repeatsIndex), 1.0f);
    g.prepareToPlay (rate, c.blockSize);
    g.sequence.random.setSeed (1234);
    ASSERT_EQ (g.getBarSamples(), c.bar);
    ASSERT_EQ (g.ringLength.load(), 2 * c.bar);

    const int step = c.bar / 16;
    juce::Random draws (1234);
    std::vector<std::pair<int, int>> expected, fired; // (block, step)
    for (int j = 1; j < 32; ++j)
        if (0.5f > draws.nextFloat())
            expected.push_back ({ (j * step + c.blockSize - 1) / c.blockSize - 1, j % 16 });

    const int blocks = 31 * step / c.blockSize + 2;
    int last = -1;
    for (int k = 0; k < blocks; ++k)
    {
        runBlock (g, transport, c.blockSize, 0.1f);
        const int now = g.sequence.currentStep.load();
        if (now >= 0 && now != last)
            fired.push_back ({ k, now });
        last = now;
    }
    EXPECT_EQ (fired, expected);
}

INSTANTIATE_TEST_SUITE_P (Tempi, GlitchGrid,
                          testing::Values (GridCase{ 120.0, 441, 88200 }, GridCase{ 90.0, 512, 117600 },
                                           GridCase{ 140.0, 256, 75600 }));

// The repeats of one glitch: each pass is the piece's length (1/16 bar, 5512 samples) and Decay dB
// quieter than the last; after Repeats passes the glitch ends. (The output also carries the
// envelope, which the next step's failed draw releases, so the pass gain is read from the glitch.)
struct RepeatCase
{
    int repeats;
    float decayDb;
};

class GlitchRepeats : public testing::TestWithParam<RepeatCase>
{
};

TEST_P (GlitchRepeats, EachPassIsDecayQuieterAndTheGlitchEnds)
{
    const auto& c = GetParam();
    constexpr int block = 441;
    const ScopedSharedRate shared (rate, block);
    HostTransport transport;
    GlitchProcessor g;
    setExact (*g.getParam (GlitchProcessor::lengthIndex), 1.0f / 16.0f);
    setExact (*g.getParam (GlitchProcessor::repeatsIndex), (float) c.repeats);
    setExact (*g.getParam (GlitchProcessor::decayIndex), c.decayDb);
    g.prepareToPlay (rate, block);

    // Two bars and a half fill the ring; then step 7 of the next bar fires.
    int k = 0;
    for (; k < 500; ++k)
        runBlock (g, transport, block);
    g.sequence.setProbability (7, 1.0f);
    std::vector<float> gains;
    std::vector<int> steps;
    int start = -1;
    for (; k < 1000; ++k)
    {
        runBlock (g, transport, block);
        if (start < 0 && g.sequence.currentStep.load() == 7)
            start = (int) gains.size() * block;
        gains.push_back (g.decayGain);
        steps.push_back (g.sequence.currentStep.load());
    }
    ASSERT_GE (start, 0);
    const int piece = bar / 16;
    for (int r = 0; r < c.repeats; ++r)
    {
        const auto b = (size_t) ((start + r * piece + piece / 2) / block);
        EXPECT_NEAR (parvane::test::gainToDb (gains[b]), -c.decayDb * (float) r, 0.01) << "pass " << r;
        EXPECT_EQ (steps[b], 7) << "pass " << r;
    }
    EXPECT_EQ (steps[(size_t) ((start + c.repeats * piece) / block + 1)], -1);
}

INSTANTIATE_TEST_SUITE_P (Table, GlitchRepeats,
                          testing::Values (RepeatCase{ 4, 3.0f }, RepeatCase{ 1, 0.2f }, RepeatCase{ 3, 1.5f }));

// The draws shape the piece: reversed plays from its end backwards at speed -1; pitched covers
// |speed| x length ring samples and always plays forwards.
struct DrawCase
{
    float reversePercent, pitchPercent, semitones;
    float expectedSpeed;
};

class GlitchDraws : public testing::TestWithParam<DrawCase>
{
};

TEST_P (GlitchDraws, ShapeThePiece)
{
    const auto& c = GetParam();
    constexpr int block = 441;
    const ScopedSharedRate shared (rate, block);
    HostTransport transport;
    GlitchProcessor g;
    setPlain (*g.getParam (GlitchProcessor::reverseChanceIndex), c.reversePercent);
    setPlain (*g.getParam (GlitchProcessor::pitchChanceIndex), c.pitchPercent);
    setExact (*g.getParam (GlitchProcessor::pitchShiftIndex), c.semitones);
    setExact (*g.getParam (GlitchProcessor::pitchRampIndex), 0.0f);
    g.prepareToPlay (rate, block);
    setAllSteps (g, 1.0f);
    int k = 0;
    while (g.sequence.currentStep.load() < 0 && k++ < 100)
        runBlock (g, transport, block);
    ASSERT_GE (g.sequence.currentStep.load(), 0);

    EXPECT_FLOAT_EQ (g.startSpeed, c.expectedSpeed);
    const int ring = g.ringLength.load();
    const int piece = (g.segmentEnd.load() - g.segmentStart.load() + ring) % ring;
    EXPECT_EQ (piece, (int) (std::abs (c.expectedSpeed) * (float) (bar / 2)));
    // One block played from the piece's start (or, reversed, its end) at the drawn speed.
    const float from = (float) (c.expectedSpeed > 0.0f ? g.segmentStart.load() : g.segmentEnd.load());
    const float moved = std::fmod (g.playPosition.load() - from + (float) ring, (float) ring);
    EXPECT_NEAR (moved, std::fmod (c.expectedSpeed * block + (float) ring, (float) ring), 0.05f);
}

INSTANTIATE_TEST_SUITE_P (Table, GlitchDraws,
                          testing::Values (DrawCase{ 0.0f, 0.0f, 0.0f, 1.0f }, DrawCase{ 100.0f, 0.0f, 0.0f, -1.0f },
                                           DrawCase{ 0.0f, 100.0f, 12.0f, 2.0f },
                                           DrawCase{ 100.0f, 100.0f, 12.0f, 2.0f }));

// A stopped transport records nothing and, its write index resting on step 0, starts no glitch.
TEST (GlitchProcessor, AStoppedTransportRecordsAndTriggersNothing)
{
    constexpr int block = 512;
    const ScopedSharedRate shared (rate, block);
    HostTransport transport;
    transport.isPlaying = false;
    transport.sync();
    GlitchProcessor g;
    setAllSteps (g, 1.0f);
    g.prepareToPlay (rate, block);
    for (int k = 0; k < 400; ++k)
        runBlock (g, transport, block);
    EXPECT_EQ (g.sequence.currentStep.load(), -1);
    EXPECT_EQ (g.writePosition.load(), 0);
    EXPECT_EQ (g.captureRing.getMagnitude (0, g.ringLength.load()), 0.0f);
}

// The panel's levels of the ring follow what the ring holds, across its wrap and after a tempo
// change empties it.
TEST (GlitchProcessor, TheRingsLevelsFollowTheRing)
{
    constexpr int block = 300;
    const ScopedSharedRate shared (rate, block);
    HostTransport transport;
    transport.bpm = 240.0;
    transport.sync();
    GlitchProcessor g;
    g.prepareToPlay (rate, block);
    const auto run = [&] (int blocks)
    {
        for (int k = 0; k < blocks; ++k)
            runBlock (g, transport, block, (float) (k % 7 + 1) / 8.0f);
    };
    run (310); // past the end of the 88200-sample ring
    EXPECT_TRUE (parvane::test::levelsMatchRing (g.ringLevels, ringAsHeard (g), g.ringLength.load()));

    transport.bpm = 200.0;
    transport.advance (0);
    run (20);
    EXPECT_EQ (g.ringLength.load(), 2 * 52920);
    EXPECT_TRUE (parvane::test::levelsMatchRing (g.ringLevels, ringAsHeard (g), g.ringLength.load()));
    // Emptied without being wiped: what was recorded before lies where nothing was written since.
    EXPECT_GT (g.captureRing.getMagnitude (0, 60000, 10000), 0.0f);
    EXPECT_EQ (ringAsHeard (g).getMagnitude (0, 60000, 10000), 0.0f);
}

// After a tempo change a glitch replays only what was recorded since: a piece from where nothing
// was written yet is silence, as from a wiped ring, though the samples from before still lie there.
TEST (GlitchProcessor, AfterATempoChangeAPieceFromTheEmptiedRingIsSilent)
{
    constexpr int block = 300;
    const ScopedSharedRate shared (rate, block);
    HostTransport transport;
    transport.bpm = 240.0;
    transport.sync();
    GlitchProcessor g;
    setExact (*g.dryNode.mute, 1.0f); // only the glitch is heard
    setExact (*g.getParam (GlitchProcessor::lengthIndex), 1.0f / 16.0f);
    g.prepareToPlay (rate, block);
    const auto loudest = [&] (int blocks)
    {
        float peak = 0.0f;
        for (int k = 0; k < blocks; ++k)
            for (float x : runBlock (g, transport, block))
                peak = std::max (peak, std::abs (x));
        return peak;
    };
    loudest (310); // the whole ring holds the input, and the dry strip has faded out

    // Before the change, a glitch replays the recorded input: the constant input reaches the output
    // only as the swept band pass rings at each piece's edges, about -25 dB.
    setAllSteps (g, 1.0f);
    EXPECT_GT (loudest (40), 0.02f);

    // The change ends the running glitch; once the filter's tail has died away, the glitches of the
    // next bar (each from the bar before, recorded before the change) are silent.
    transport.bpm = 200.0;
    transport.advance (0);
    loudest (20);
    EXPECT_EQ (loudest (80), 0.0f);
    EXPECT_GE (g.sequence.currentStep.load(), 0);
}

// The probabilities and the filter's own settings travel in the effect's state.
TEST (GlitchProcessor, StateKeepsTheStepsAndTheFilter)
{
    const ScopedSharedRate shared (rate, 512);
    GlitchProcessor source;
    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        source.sequence.setProbability (i, (float) i / 15.0f);
    setPlain (*source.filter.resParam, 4.0f);
    const auto saved = parvane::test::stateOf (source);

    GlitchProcessor target;
    target.setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (parvane::test::finishLoading (target));
    ASSERT_TRUE (parvane::test::finishLoading (target.filter));
    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        EXPECT_FLOAT_EQ (target.sequence.getProbability (i), (float) i / 15.0f);
    EXPECT_NEAR (target.filter.resParam->getCurrentValue(), 4.0f, 1.0e-3f);
    EXPECT_EQ (target.filter.getFilterType(), MultiModeFilter::bandPass);
}
