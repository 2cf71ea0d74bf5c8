#include "effects/DelayProcessor.h"

#include "effects/EffectTestSupport.h"
#include "hosting/InternalEffectFactory.h"
#include "modulation/WaveGenMod.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace parvane::test;

constexpr double rate = 44100.0;
constexpr int blockSize = 512;
// At 120 bpm in 4/4 one measure lasts two seconds.
constexpr double samplesPerMeasure = 2.0 * rate;

// A host transport whose sample position the tests move.
struct TestTransport : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature{ 4, 4 });
        info.setTimeInSamples (timeInSamples);
        info.setIsPlaying (true);
        return info;
    }
    juce::int64 timeInSamples = 0;
};

// Tap 1 alone audible and flat: its filter a 0 dB peak (the identity), no feedback, Wet and Mix at
// 0 dB, the pan centred and tap 2 silent; the dry signal off, so only echoes come out.
void makeTapOneTransparent (DelayProcessor& d, float timeMeasures, float offsetMeasures)
{
    for (int k = 0; k < DelayProcessor::numTaps; ++k)
    {
        auto& filter = d.getTap (k).filter;
        filter.setFilterType (MultiModeFilter::peak);
        setExact (*filter.gainParam, 0.0f);
    }
    const int tap1 = 3, tap2 = 15;
    setExact (*d.wetParam, 0.0f);
    setExact (*d.dryParam, -80.0f);
    setExact (*d.getParam (tap1 + 0), 0.0f);
    setExact (*d.getParam (tap1 + 1), 0.0f);
    setExact (*d.getParam (tap1 + 2), timeMeasures);
    setExact (*d.getParam (tap1 + 3), offsetMeasures);
    setExact (*d.getParam (tap1 + 4), 0.0f);
    setExact (*d.getParam (tap2 + 0), -80.0f);
    setExact (*d.getParam (tap2 + 1), 0.0f);
}

// Runs silence long enough for every glide to settle, then one impulse per channel (given levels)
// at the start of a block, and returns what follows it.
std::vector<std::vector<float>> echoOfImpulse (DelayProcessor& d, float left, float right, int length)
{
    std::vector<std::vector<float>> input (2, std::vector<float> ((size_t) (length + 20 * blockSize)));
    const size_t at = 20 * blockSize;
    input[0][at] = left;
    input[1][at] = right;
    auto out = runThrough (d, input, blockSize);
    for (auto& channel : out)
        channel.erase (channel.begin(), channel.begin() + (long) at);
    return out;
}

int peakIndex (const std::vector<float>& x)
{
    int best = 0;
    for (int i = 1; i < (int) x.size(); ++i)
        if (std::abs (x[(size_t) i]) > std::abs (x[(size_t) best]))
            best = i;
    return best;
}

const float inf = anyValue;

TEST (DelayProcessor, ParametersMatchTheTable)
{
    DelayProcessor d;
    ASSERT_EQ (d.getParameters().size(), 27);
    const float wetDefault = (float) (-80.0 + 80.0 * std::pow (0.7, 1.0 / 3.0)); // skew 3 at 0.7
    EXPECT_EQ (d.getParam (0)->getParameterID(), "intPlugEnabled");
    EXPECT_EQ (d.getParam (0)->getValueObject(), d.enabledParam->getValueObject());
    expectParameterMatches (d, { 1, "Wet", "Wet", -80.0f, 0.0f, wetDefault, "dB" });
    expectParameterMatches (d, { 2, "Dry", "Dry", -80.0f, 0.0f, 0.0f, "dB" });

    for (int k = 1; k <= 2; ++k)
    {
        const int b = 12 * (k - 1);
        const juce::String n (k);
        struct Row
        {
            int index;
            juce::String id, name;
            float start, end, defaultPlain;
            const char* units;
        };
        const Row tapRows[] = {
            { b + 3, "Gain " + n, "Mix " + n, -80.0f, 0.0f, -6.0f, "dB" },
            { b + 4, "Feedback " + n, "Feedback " + n, 0.0f, 97.0f, 0.0f, "%" },
            { b + 5, "Time " + n, "Time " + n, 1.0f / 64.0f, 1.0f, 0.25f, "meas" },
            { b + 6, "Offset " + n, "Offset " + n, 0.0f, 1.0f, 0.0f, "meas" },
            { b + 7, "Pan " + n, "Pan " + n, -100.0f, 100.0f, 0.0f, "%" },
            { b + 8, "Sweep " + n, "Freq " + n, inf, inf, inf, "Hz" },
            { b + 9, "Res " + n, "Res " + n, inf, inf, inf, nullptr },
            { b + 10, "Filter Gain " + n, "Gain " + n, inf, inf, inf, nullptr },
            { b + 11, "LFO F " + n, "LFO F " + n, 1.0f / 64.0f, 2.0f, inf, "meas" },
            { b + 12, "LFO Amt " + n, "LFO Amt " + n, inf, inf, inf, nullptr },
            { b + 13, "LFO Skew " + n, "LFO Skew " + n, inf, inf, inf, nullptr },
            { b + 14, "LFO Offset " + n, "LFO Offset " + n, inf, inf, inf, nullptr },
        };
        for (const auto& r : tapRows)
            expectParameterMatches (
                d, { r.index, r.id.toRawUTF8(), r.name.toRawUTF8(), r.start, r.end, r.defaultPlain, r.units });
        // The links move the tap filter's own parameters.
        EXPECT_EQ (d.getParam (b + 8)->getValueObject(), d.getTap (k - 1).filter.freqParam->getValueObject());
    }

    // Set at construction: tap 1 at 3 kHz and half a measure, tap 2 at 18 kHz and a quarter.
    EXPECT_NEAR (d.getParam (8)->getCurrentValue(), 3000.0f, 0.5f);
    EXPECT_FLOAT_EQ (d.getParam (5)->getCurrentValue(), 0.5f);
    EXPECT_NEAR (d.getParam (20)->getCurrentValue(), 18000.0f, 0.5f);
    EXPECT_FLOAT_EQ (d.getParam (17)->getCurrentValue(), 0.25f);
    // Each tap's LFO sweeps its own filter at depth 0.5.
    ASSERT_GE (d.getNumModulators(), 2);
    EXPECT_EQ (d.getModulator (0)->getModType(), lfoModulator);
    EXPECT_EQ (d.getModulator (1)->getModType(), lfoModulator);
    EXPECT_FLOAT_EQ (d.getParam (8)->getValueObject()->getModScalar (0), 0.5f);
    EXPECT_FLOAT_EQ (d.getParam (20)->getValueObject()->getModScalar (1), 0.5f);
    EXPECT_EQ (d.getTap (0).filter.getFilterType(), MultiModeFilter::bandPass);
}

TEST (DelayProcessor, TheEffectFactoryBuildsIt)
{
    auto effect = createInternalEffect (delayEffectType);
    ASSERT_NE (effect, nullptr);
    EXPECT_EQ (effect->getName(), "Delay");
    EXPECT_EQ (effect->getTailLengthSeconds(), 10.0);
    EXPECT_EQ (getNativeEffectDescription (delayEffectType).name, "Delay");
}

struct TimeCase
{
    double value;
    DelayProcessor::TimeUnits units;
    double bpm;
    int beats;
    double expectedSamples;
};

class DelayTimes : public testing::TestWithParam<TimeCase>
{
};

TEST_P (DelayTimes, ConvertToSamples)
{
    const auto& c = GetParam();
    // The rate per millisecond is taken in single precision: 44.1f is 44.0999985.
    EXPECT_NEAR (DelayProcessor::timeToSamples (c.value, c.units, rate, c.bpm, c.beats), c.expectedSamples, 0.01);
}

using U = DelayProcessor::TimeUnits;
INSTANTIATE_TEST_SUITE_P (Cases, DelayTimes,
                          testing::Values (TimeCase{ 0.25, U::measures, 120.0, 4, 22050.0 },
                                           TimeCase{ 0.25, U::measures, 0.0, 0, 22050.0 },
                                           TimeCase{ 1.0, U::measures, 90.0, 3, 88200.0 },
                                           TimeCase{ 4.0, U::hertz, 120.0, 4, 11025.0 },
                                           TimeCase{ 0.5, U::seconds, 120.0, 4, 22050.0 },
                                           TimeCase{ 250.0, U::milliseconds, 120.0, 4, 11025.0 }));

struct EchoCase
{
    const char* name;
    float left, right;
    float panPercent;
    float wetDb;
    float offsetMeasures;
    double expectedLeftDb, expectedRightDb; // NaN: no echo at all
};

class DelayEchoes : public testing::TestWithParam<EchoCase>
{
};

// The echo comes time plus offset after the impulse, summed to mono and panned by
// 10^(-3 (2p)^3 / 20), with the wet gain applied once.
TEST_P (DelayEchoes, ComeAtTimePlusOffsetWithThePanLaw)
{
    const auto& c = GetParam();
    DelayProcessor d;
    d.prepareToPlay (rate, blockSize);
    makeTapOneTransparent (d, 0.25f, c.offsetMeasures);
    setExact (*d.getParam (7), c.panPercent);
    setExact (*d.wetParam, c.wetDb);

    const int expectedAt = (int) ((0.25 + c.offsetMeasures) * samplesPerMeasure);
    const auto out = echoOfImpulse (d, c.left, c.right, expectedAt + 4 * blockSize);
    if (std::isnan (c.expectedLeftDb))
    {
        // Past the dry impulse (at -80 dB) nothing comes.
        for (auto channel : out)
        {
            channel.erase (channel.begin(), channel.begin() + blockSize);
            EXPECT_LT (std::abs (channel[(size_t) peakIndex (channel)]), 1.0e-6f);
        }
        return;
    }
    const double expected[2] = { c.expectedLeftDb, c.expectedRightDb };
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& x = out[(size_t) ch];
        EXPECT_EQ (peakIndex (x), expectedAt) << ch;
        EXPECT_NEAR (toDb (std::abs (x[(size_t) expectedAt])), expected[ch], 0.01) << ch;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Cases, DelayEchoes,
    testing::Values (EchoCase{ "OneChannelCentred", 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, -3.0, -3.0 },
                     EchoCase{ "BothChannelsAddUp", 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, -3.0 + 6.0206, -3.0 + 6.0206 },
                     EchoCase{ "OppositeChannelsCancel", 1.0f, -1.0f, 0.0f, 0.0f, 0.0f, NAN, NAN },
                     EchoCase{ "HardLeft", 1.0f, 0.0f, -100.0f, 0.0f, 0.0f, 0.0, -24.0 },
                     EchoCase{ "HardRight", 0.0f, 1.0f, 100.0f, 0.0f, 0.0f, -24.0, 0.0 },
                     EchoCase{ "WetMinusSixOnce", 1.0f, 0.0f, 0.0f, -6.0f, 0.0f, -9.0, -9.0 },
                     EchoCase{ "WithAnEighthOffset", 1.0f, 0.0f, 0.0f, 0.0f, 0.125f, -3.0, -3.0 }),
    [] (const auto& info) { return std::string (info.param.name); });

// Repeats lose 3 % per pass and follow each other by the delay time; only the first carries the
// offset.
TEST (DelayProcessor, FeedbackRepeatsAreSpacedByTheTime)
{
    DelayProcessor d;
    d.prepareToPlay (rate, blockSize);
    makeTapOneTransparent (d, 0.125f, 0.125f);
    setExact (*d.getParam (4), 97.0f);

    const int time = (int) (0.125 * samplesPerMeasure);
    const auto out = echoOfImpulse (d, 1.0f, 0.0f, 5 * time);
    const auto& x = out[0];
    const float first = x[(size_t) (2 * time)];
    EXPECT_NEAR (toDb (first), -3.0, 0.01);
    for (int pass = 1; pass <= 2; ++pass)
        EXPECT_NEAR (x[(size_t) (2 * time + pass * time)] / first, std::pow (0.97, pass), 1.0e-4) << pass;
    // Nothing between the repeats.
    EXPECT_LT (std::abs (x[(size_t) (2 * time + time / 2)]), 1.0e-6f);
}

// A time shorter than the block is read one block back.
TEST (DelayProcessor, ATimeShorterThanTheBlockIsRaisedToOneBlock)
{
    DelayProcessor d;
    d.prepareToPlay (rate, 4096);
    makeTapOneTransparent (d, 1.0f / 64.0f, 0.0f); // 1378 samples
    std::vector<std::vector<float>> input (2, std::vector<float> (20 * 4096));
    input[0][10 * 4096] = 1.0f;
    auto out = runThrough (d, input, 4096);
    EXPECT_EQ (peakIndex (out[0]) - 10 * 4096, 4096);
}

// A locate of the transport clears the lines: echoes from before it are not heard after it, while
// a render that follows the transport sample by sample keeps them.
TEST (DelayProcessor, ATransportJumpClearsTheLines)
{
    for (const bool isJumping : { false, true })
    {
        TestTransport transport;
        auto shared = MySharedData::getInstance();
        DelayProcessor d;
        d.prepareToPlay (rate, blockSize);
        makeTapOneTransparent (d, 0.25f, 0.0f);

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        float echo = 0.0f;
        for (int k = 0; k < 100; ++k)
        {
            block.clear();
            if (k == 20)
                block.setSample (0, 0, 1.0f);
            transport.timeInSamples =
                (juce::int64) k * blockSize + (isJumping && k >= 30 ? 10 * (juce::int64) rate : 0);
            shared->playHead.syncFromHost (&transport);
            d.processBlock (block, midi);
            echo = std::max (echo, block.getMagnitude (0, 0, blockSize));
        }
        transport.timeInSamples = 0;
        shared->playHead.syncFromHost (&transport);
        if (isJumping)
        {
            EXPECT_LT (echo, 1.0e-3f); // only the dry impulse at -80 dB
        }
        else
        {
            EXPECT_NEAR (toDb (echo), -3.0, 0.01);
        }
    }
}

// While a tap is inaudible its write position stays put.
TEST (DelayProcessor, ASkippedTapDoesNotAdvance)
{
    DelayProcessor d;
    d.prepareToPlay (rate, blockSize);
    makeTapOneTransparent (d, 0.25f, 0.0f);
    setExact (*d.wetParam, -80.0f);
    setExact (*d.getParam (3), -80.0f);
    juce::AudioBuffer<float> block (2, blockSize);
    block.clear();
    juce::MidiBuffer midi;
    for (int k = 0; k < 5; ++k)
        d.processBlock (block, midi);
    EXPECT_EQ (d.getTap (0).writePosition, 0.0);
    setExact (*d.wetParam, 0.0f);
    setExact (*d.getParam (3), 0.0f);
    d.processBlock (block, midi);
    EXPECT_EQ (d.getTap (0).writePosition, (double) blockSize);
}

// Depths are kept per modulator position on value objects that the tap filter shares, and the tap
// filter's own LFO holds position 0 there: each tap's LFO must reach its own Freq only, on a new
// delay as after a load.
TEST (DelayProcessor, EachTapsLfoSweepsOnlyItsOwnFilter)
{
    for (const bool reloaded : { false, true })
    {
        DelayProcessor d;
        if (reloaded)
        {
            juce::ValueTree saved ("Delay");
            d.saveExtraState (saved);
            d.loadExtraState (saved);
            ASSERT_TRUE (runUntil (
                [&] {
                    return !d.getTap (0).filter.isSessionLoadOutstanding() &&
                           !d.getTap (1).filter.isSessionLoadOutstanding();
                }));
        }
        auto* freq1 = d.getParam (8)->getValueObject();
        auto* freq2 = d.getParam (20)->getValueObject();
        EXPECT_FLOAT_EQ (freq1->getModScalar (0), 0.5f) << reloaded;
        EXPECT_FLOAT_EQ (freq1->getModScalar (1), 0.0f) << reloaded;
        EXPECT_FLOAT_EQ (freq2->getModScalar (0), 0.0f) << reloaded;
        EXPECT_FLOAT_EQ (freq2->getModScalar (1), 0.5f) << reloaded;

        // In a slot the delay runs its own modulators: tap 1's LFO at full amount, tap 2's at none.
        d.hostedInSlot = true;
        d.prepareToPlay (rate, blockSize);
        // The LFOs' waves are rendered on their generators' own thread.
        for (int m = 0; m < DelayProcessor::numTaps; ++m)
        {
            auto* lfo = dynamic_cast<WaveGenMod*> (d.getModulator (m).get());
            ASSERT_NE (lfo, nullptr);
            ASSERT_TRUE (runUntil ([&] { return lfo->generator->getInstalledCount() > 0; }));
        }
        d.getParam (12)->setNormalisedValue (1.0f, false, 0.0);
        d.getParam (24)->setNormalisedValue (0.0f, false, 0.0);
        float moved1 = 0.0f, moved2 = 0.0f;
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < 40; ++b)
        {
            block.clear();
            d.processBlock (block, midi);
            moved1 = std::max (moved1, std::abs (freq1->getBlockModulationOffset()));
            moved2 = std::max (moved2, std::abs (freq2->getBlockModulationOffset()));
        }
        EXPECT_GT (moved1, 0.01f) << reloaded;
        EXPECT_EQ (moved2, 0.0f) << reloaded;
    }
}

// The tap filters' states come back from "filter0" and "filter1"; the older percentage "Mix"
// becomes Wet and a "wet" child.
TEST (DelayProcessor, StateKeepsBothTapFiltersAndMigratesTheOldMix)
{
    DelayProcessor source;
    source.getTap (0).filter.setFilterType (MultiModeFilter::highPass);
    source.getTap (1).filter.setOrder (4);
    juce::ValueTree saved ("Delay");
    source.saveExtraState (saved);
    ASSERT_TRUE (saved.getChildWithName ("filter0").isValid());
    ASSERT_TRUE (saved.getChildWithName ("filter1").isValid());

    saved.appendChild (juce::ValueTree ("Mix").setProperty ("value", 50.0, nullptr), nullptr);
    DelayProcessor d;
    d.loadExtraState (saved);
    ASSERT_TRUE (runUntil (
        [&] {
            return !d.getTap (0).filter.isSessionLoadOutstanding() && !d.getTap (1).filter.isSessionLoadOutstanding();
        }));
    EXPECT_EQ (d.getTap (0).filter.getFilterType(), MultiModeFilter::highPass);
    EXPECT_EQ (d.getTap (1).filter.getOrder(), 4);
    EXPECT_FLOAT_EQ (d.wetParam->getNormalisedValue(), 0.5f);
    EXPECT_FLOAT_EQ ((float) saved.getChildWithName ("wet")["value"], d.wetParam->getCurrentValue());
    EXPECT_FLOAT_EQ (d.mixParam->getNormalisedValue(), 1.0f);
}
} // namespace
