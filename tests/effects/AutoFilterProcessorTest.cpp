#include "effects/AutoFilterProcessor.h"

#include "effects/BitCrusherProcessor.h"
#include "hosting/InternalEffectFactory.h"
#include "modulation/WaveGenMod.h"
#include "support/AllocationGuard.h"
#include "support/SineFit.h"
#include "support/StateTestProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace
{
using parvane::test::fitSine;
using parvane::test::gainToDb;
using Complex = std::complex<double>;

constexpr double pi = 3.14159265358979323846;

void setPlain (MidiParam& p, float value)
{
    p.setNormalisedValue (p.getValueObject()->convertTo0to1 (value), false, 0.0);
}

// The response of a whole cascade of `order` identical sections at a frequency.
Complex cascadeResponse (const MultiModeFilter::Biquad& b, int order, double frequencyHz, double rate)
{
    const Complex z1 = std::polar (1.0, -2.0 * pi * frequencyHz / rate);
    const Complex h = (b.b0 + b.b1 * z1 + b.b2 * z1 * z1) / (1.0 + b.a1 * z1 + b.a2 * z1 * z1);
    return std::pow (h, order);
}

// Runs a sine through the processor's frame (nested) in blocks until every glide and transient is
// over, then fits the output at the sine's frequency (amplitude and phase).
parvane::test::SineFit runSine (AutoFilterProcessor& p, double frequencyHz, double rate, int blockSize = 480)
{
    const int settle = (int) (0.4 * rate), measure = (int) (0.2 * rate);
    std::vector<float> out;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (2, blockSize);
    for (int start = 0; start < settle + measure; start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const float x = (float) std::sin (2.0 * pi * frequencyHz * (start + i) / rate);
            block.setSample (0, i, x);
            block.setSample (1, i, x);
        }
        p.processBlock (block, midi);
        out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
    }
    return fitSine (out.data() + settle, measure, frequencyHz / rate);
}

struct ResponseCase
{
    const char* name;
    int type;
    int order;
    float cutoffHz;
    float q;
    float gainDb;
    double probeHz;
    double expectedDb;
};

class AutoFilterResponse : public testing::TestWithParam<ResponseCase>
{
};

// The whole cascade's gain: at the cut-off a section has gain Q for the passes (so order x 20 log Q),
// and shelf and peak gains are shared out so that the cascade reaches the requested gain.
TEST_P (AutoFilterResponse, MeasuredGainMatchesTheCascade)
{
    const auto& c = GetParam();
    constexpr double rate = 48000.0;
    AutoFilterProcessor p;
    p.setFilterType (c.type);
    p.setOrder (c.order);
    p.prepareToPlay (rate, 480);
    setPlain (*p.freqParam, c.cutoffHz);
    setPlain (*p.resParam, c.q);
    setPlain (*p.gainParam, c.gainDb);
    ASSERT_NEAR (p.resParam->getCurrentValue(), c.q, 1.0e-3f);

    const auto fit = runSine (p, c.probeHz, rate);
    EXPECT_NEAR (gainToDb (fit.amplitude), c.expectedDb, 0.05);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, AutoFilterResponse,
    testing::Values (ResponseCase{ "LowPassOrder4AtCutOff", 1, 4, 1000.0f, 0.70710677f, 0.0f, 1000.0, -12.041 },
                     ResponseCase{ "LowPassOrder1AtCutOff", 1, 1, 1000.0f, 2.0f, 0.0f, 1000.0, 6.021 },
                     ResponseCase{ "HighPassOrder2AtCutOff", 2, 2, 2000.0f, 1.0f, 0.0f, 2000.0, 0.0 },
                     ResponseCase{ "BandPassOrder4AtCentre", 3, 4, 3000.0f, 1.0f, 0.0f, 3000.0, 0.0 },
                     ResponseCase{ "LowShelfOrder2FarBelow", 5, 2, 2000.0f, 0.70710677f, 12.0f, 40.0, 12.0 },
                     ResponseCase{ "HighShelfOrder4FarAbove", 6, 4, 500.0f, 0.70710677f, -12.0f, 15000.0, -12.0 },
                     ResponseCase{ "PeakOrder8AtCentre", 7, 8, 1500.0f, 1.0f, 9.0f, 1500.0, 9.0 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (AutoFilterProcessor, ShelfGainIsSharedOutOverTheStages)
{
    AutoFilterProcessor p;
    p.setFilterType (MultiModeFilter::lowShelf);
    p.setOrder (2);
    p.prepareToPlay (48000.0, 480);
    setPlain (*p.gainParam, 12.0f);
    runSine (p, 100.0, 48000.0);

    const auto stage = p.filter.getPublishedDesign().main;
    EXPECT_NEAR (gainToDb (stage.getMagnitude (1.0, 48000.0)), 6.0, 0.01);
}

TEST (AutoFilterProcessor, TheEffectFactoryBuildsItWithItsParameters)
{
    auto effect = createInternalEffect (autoFilterEffectType);
    ASSERT_NE (effect, nullptr);
    EXPECT_EQ (effect->getName(), "AutoFilter");
    EXPECT_EQ (effect->typeId, autoFilterEffectType);
    ASSERT_EQ (effect->getParameters().size(), 9);
    EXPECT_EQ (effect->getParam (2)->getCurrentValue(), 8000.1f);
    // The LFO on "Freq" is built in and cannot be retyped; a blank modulator follows it.
    ASSERT_EQ (effect->getNumModulators(), 2);
    EXPECT_EQ (effect->getModulator (0)->getModType(), lfoModulator);
    EXPECT_TRUE (effect->getModulator (0)->isTypeLocked());
    EXPECT_EQ (effect->getParam (2)->getValueObject()->getModScalar (0), 1.0f);
}

struct RangeCase
{
    int type;
    int order;
    float highestResonance;
    bool isGainEnabled;
};

class AutoFilterRanges : public testing::TestWithParam<RangeCase>
{
};

TEST_P (AutoFilterRanges, ResonanceAndGainFollowTypeAndOrder)
{
    const auto& c = GetParam();
    AutoFilterProcessor p;
    p.setOrder (c.order);
    p.setFilterType (c.type);

    const auto range = p.resParam->getFullRange();
    EXPECT_FLOAT_EQ (range.start, 0.1f);
    EXPECT_FLOAT_EQ (range.end, c.highestResonance);
    EXPECT_FLOAT_EQ (p.resParam->getCurrentRange().end, c.highestResonance);
    EXPECT_EQ (p.gainParam->isEnabled(), c.isGainEnabled);
}

INSTANTIATE_TEST_SUITE_P (Types, AutoFilterRanges,
                          testing::Values (RangeCase{ 1, 1, 12.0f, false }, RangeCase{ 3, 1, 12.0f, false },
                                           RangeCase{ 3, 4, 12.0f, false }, RangeCase{ 5, 4, 3.0f, true },
                                           RangeCase{ 2, 8, 1.5f, false }, RangeCase{ 7, 8, 12.0f, true },
                                           RangeCase{ 4, 2, 12.0f, false }));

// Frequency, gain and Q glide over 50 ms; every block of the glide redesigns from where the glide
// has got to.
TEST (AutoFilterProcessor, FrequencyGlidesOverFiftyMilliseconds)
{
    constexpr double rate = 48000.0;
    constexpr int block = 240; // a tenth of the 2400-sample glide
    AutoFilterProcessor p;
    p.prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int i = 0; i < 20; ++i)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
    }

    setPlain (*p.freqParam, 1000.0f);
    const float startHz = 8000.1f;
    const float q = p.resParam->getCurrentValue();
    for (int k = 1; k <= 11; ++k)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
        const float expectedHz = k >= 10 ? 1000.0f : startHz + (1000.0f - startHz) * (float) k / 10.0f;
        const auto expected = MultiModeFilter::makeDesign (1, 1, (float) rate, expectedHz, q, 1.0f).main;
        const auto published = p.filter.getPublishedDesign().main;
        EXPECT_NEAR (published.b0, expected.b0, 1.0e-5) << "block " << k;
        EXPECT_NEAR (published.a1, expected.a1, 1.0e-4) << "block " << k;
        if (k == 10)
        {
            EXPECT_TRUE (p.filter.isGliding());
        }
    }
    // The coefficients have followed the last design over 10 ms (two blocks).
    EXPECT_FALSE (p.filter.isGliding());
}

// Mixed at 50 % inside another processor, the dry copy takes the all-pass phase so that it adds to
// the filtered signal in phase; at 100 % only the filtered signal is heard.
TEST (AutoFilterProcessor, NestedMixRunsTheDryCopyThroughTheAllPass)
{
    constexpr double rate = 48000.0, probeHz = 500.0;
    // The fitted phase of a cos model, for a sine input through a response g.
    auto expectedPhase = [] (Complex g) { return std::arg (g) - pi / 2.0; };
    auto phaseDistance = [] (double a, double b) { return std::abs (std::remainder (a - b, 2.0 * pi)); };

    for (const float mixPercent : { 50.0f, 100.0f })
    {
        AutoFilterProcessor p;
        p.mixWhenNested = true;
        p.setOrder (2);
        p.prepareToPlay (rate, 480);
        setPlain (*p.freqParam, 1000.0f);
        setPlain (*p.resParam, 0.70710677f);
        setPlain (*p.mixParam, mixPercent);

        const auto fit = runSine (p, probeHz, rate);
        const auto design = p.filter.getPublishedDesign();
        const Complex h = cascadeResponse (design.main, 2, probeHz, rate);
        const Complex a = cascadeResponse (design.allPass, 2, probeHz, rate);
        const double w = mixPercent / 100.0;
        const Complex expected = w * h + (1.0 - w) * a;
        EXPECT_NEAR (gainToDb (fit.amplitude), gainToDb (std::abs (expected)), 0.05) << mixPercent;
        EXPECT_LT (phaseDistance (fit.phaseRadians, expectedPhase (expected)), 0.01) << mixPercent;
        if (mixPercent < 100.0f)
        {
            // An unshifted dry copy would land far from there.
            const Complex unaligned = w * h + (1.0 - w);
            EXPECT_GT (phaseDistance (expectedPhase (unaligned), expectedPhase (expected)), 1.0);
        }
    }
}

TEST (AutoFilterProcessor, ResponseCurveHasAtMostFiveHundredPointsAndIsFlatAtOrderZero)
{
    AutoFilterProcessor p;
    p.prepareToPlay (48000.0, 480);
    juce::AudioBuffer<float> buffer (2, 480);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    p.filter.setOrder (0);
    p.computeResponseCurve (1000);
    ASSERT_EQ (p.getResponse().size(), AutoFilterProcessor::maxResponsePoints);
    for (auto v : p.getResponse())
        ASSERT_EQ (v, 0.0);
    EXPECT_EQ (p.getResponsePoints().size(), AutoFilterProcessor::maxResponsePoints);
}

// A "Res" value beyond what the order allows (set before an order change, or stored) is held to
// the order's range: an eighth-order low pass peaks at (12 / 8)^8, not at 10^8.
TEST (AutoFilterProcessor, ResonanceBeyondTheOrdersRangeIsBounded)
{
    constexpr double rate = 48000.0;
    AutoFilterProcessor p;
    p.setOrder (8);
    p.prepareToPlay (rate, 480);
    setPlain (*p.freqParam, 1000.0f);
    p.resParam->getValueObject()->setValue (10.0f, false);

    const auto fit = runSine (p, 1000.0, rate);
    EXPECT_NEAR (gainToDb (fit.amplitude), 8.0 * gainToDb (1.5), 0.1);
}

// Type, order and resonance changed on the message thread while the audio thread processes: every
// design the audio thread makes is whole, the output stays finite and bounded.
TEST (AutoFilterProcessor, MessageThreadChangesWhileProcessingStayWhole)
{
    AutoFilterProcessor p;
    p.prepareToPlay (44100.0, 128);
    std::atomic<bool> isDone{ false };
    std::atomic<bool> isFinite{ true };
    std::atomic<float> peak{ 0.0f };

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 128);
            juce::MidiBuffer midi;
            juce::Random random (1);
            while (!isDone.load())
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 128; ++i)
                        buffer.setSample (c, i, random.nextFloat() * 0.2f - 0.1f);
                p.processBlock (buffer, midi);
                const float m = buffer.getMagnitude (0, 128);
                if (!std::isfinite (m))
                    isFinite.store (false);
                peak.store (std::max (peak.load(), m));
            }
        });

    for (int k = 0; k < 300; ++k)
    {
        p.setFilterType (1 + k % 8);
        p.setOrder (1 << (k % 4));
        setPlain (*p.resParam, 0.1f + (float) (k % 7));
        setPlain (*p.freqParam, 100.0f + 50.0f * (float) (k % 11));
        std::this_thread::yield();
    }
    isDone.store (true);
    audio.join();

    EXPECT_TRUE (isFinite.load());
    EXPECT_LT (peak.load(), 1000.0f);
}

// Type, order, resonance and frequency changing faster than the coefficient glide lasts: every
// section must glide along a stable path. (Coefficients restarting their glides one by one once
// sent a resonant cascade to 1e18.)
TEST (AutoFilterProcessor, RedesignsFasterThanTheGlideStayBounded)
{
    for (int seed = 1; seed <= 5; ++seed)
    {
        AutoFilterProcessor p;
        p.prepareToPlay (44100.0, 128);
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        juce::Random random (seed);
        float peak = 0.0f;
        for (int k = 0; k < 400; ++k)
        {
            if (random.nextInt (3) == 0)
            {
                p.setFilterType (1 + random.nextInt (8));
                p.setOrder (1 << random.nextInt (4));
                setPlain (*p.resParam, 0.1f + (float) random.nextInt (7));
                setPlain (*p.freqParam, 100.0f + 50.0f * (float) random.nextInt (11));
            }
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 128; ++i)
                    buffer.setSample (c, i, random.nextFloat() * 0.2f - 0.1f);
            p.processBlock (buffer, midi);
            peak = std::max (peak, buffer.getMagnitude (0, 128));
        }
        EXPECT_LT (peak, 100.0f) << "seed " << seed;
    }
}

struct StoredCase
{
    juce::var filterType;
    juce::var order;
    int expectedType;
    int expectedOrder;
};

class AutoFilterStoredState : public testing::TestWithParam<StoredCase>
{
};

// Stored type and order index the filter's sections: whatever a preset holds, they come back within
// 1..8, and processing then stays within the sections (the sanitizer build checks every access).
TEST_P (AutoFilterStoredState, LoadsWithinTheSections)
{
    const auto& c = GetParam();
    AutoFilterProcessor p;
    juce::ValueTree state ("state");
    state.setProperty ("filterType", c.filterType, nullptr);
    state.setProperty ("order", c.order, nullptr);
    p.loadExtraState (state);
    EXPECT_EQ (p.getFilterType(), c.expectedType);
    EXPECT_EQ (p.getOrder(), c.expectedOrder);

    p.prepareToPlay (44100.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int k = 0; k < 4; ++k)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (c, i, (i % 16) < 8 ? 0.5f : -0.5f);
        p.processBlock (buffer, midi);
    }
    EXPECT_TRUE (std::isfinite (buffer.getSample (0, 255)));

    juce::ValueTree saved ("state");
    p.saveExtraState (saved);
    EXPECT_EQ ((int) saved["filterType"], c.expectedType);
    EXPECT_EQ ((int) saved["order"], c.expectedOrder);
}

INSTANTIATE_TEST_SUITE_P (Cases, AutoFilterStoredState,
                          testing::Values (StoredCase{ 0, 2, 1, 2 }, StoredCase{ 3, 4, 3, 4 },
                                           StoredCase{ 99, 20, 8, 8 }, StoredCase{ -5, -1, 1, 1 },
                                           StoredCase{ 6, 0, 6, 1 },
                                           StoredCase{ "junk", std::numeric_limits<double>::quiet_NaN(), 1, 1 }));

struct RealTimeCase
{
    double rate;
    int channels;
    bool isTopLevel;
};

class AutoFilterRealTime : public testing::TestWithParam<RealTimeCase>
{
};

// At the harshest settings (highest frequency, highest Q and gain, eight sections), at every rate
// from 22.05 to 192 kHz, with up to four channels and any block size up to the prepared one: no
// allocation and a finite, bounded output.
TEST_P (AutoFilterRealTime, NeverAllocatesAndStaysFinite)
{
    const auto& c = GetParam();
    constexpr int maxBlock = 512;
    AutoFilterProcessor p;
    p.setTopLevel (c.isTopLevel);
    p.setFilterType (MultiModeFilter::peak);
    p.setOrder (8);
    p.prepareToPlay (c.rate, maxBlock);
    setPlain (*p.freqParam, 20000.0f);
    setPlain (*p.resParam, 12.0f);
    setPlain (*p.gainParam, 24.0f);
    p.mixWhenNested = true;
    setPlain (*p.mixParam, 50.0f);

    juce::Random random (7);
    juce::AudioBuffer<float> storage (c.channels, maxBlock);
    juce::MidiBuffer midi;
    auto fill = [&]
    {
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < maxBlock; ++i)
                storage.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
    };
    fill();
    p.processBlock (storage, midi);

    float peak = 0.0f;
    for (const int n : { 1, 17, 255, 512, 64, 512, 333, 512, 512, 512 })
    {
        fill();
        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), c.channels, 0, n);
        parvane::test::AllocationGuard guard;
        p.processBlock (block, midi);
        ASSERT_EQ (guard.allocations(), 0u) << n;
        for (int ch = 0; ch < c.channels; ++ch)
            peak = std::max (peak, block.getMagnitude (ch, 0, n));
    }
    EXPECT_TRUE (std::isfinite (peak));
    // +24 dB on noise of 0.25 peak, with headroom for the resonance.
    EXPECT_LT (peak, 100.0f);

    if (c.isTopLevel)
        MySharedData::getInstance()->setSampleRateAndBlockSize (44100.0, 512);
}

INSTANTIATE_TEST_SUITE_P (Rates, AutoFilterRealTime,
                          testing::Values (RealTimeCase{ 22050.0, 2, false }, RealTimeCase{ 32000.0, 4, false },
                                           RealTimeCase{ 44100.0, 1, true }, RealTimeCase{ 96000.0, 4, true },
                                           RealTimeCase{ 192000.0, 2, false }));
} // namespace

namespace
{
// The built-in LFO's settings, none of them at its start value or its default.
struct LfoSettings
{
    float hz = 3.0f, amountPercent = 80.0f, skewPercent = 30.0f, phaseDegrees = 90.0f;
};

WaveGenMod* lfoOf (AutoFilterProcessor& filter)
{
    return dynamic_cast<WaveGenMod*> (filter.getModulator (0).get());
}

void setLfo (AutoFilterProcessor& filter, const LfoSettings& s)
{
    auto* lfo = lfoOf (filter);
    ASSERT_NE (lfo, nullptr);
    setPlain (*lfo->freqParam, s.hz);
    setPlain (*lfo->ampParam, s.amountPercent);
    setPlain (*lfo->skewParam, s.skewPercent);
    setPlain (*lfo->phaseParam, s.phaseDegrees);
}

void expectLfo (AutoFilterProcessor& filter, const LfoSettings& s)
{
    auto* lfo = lfoOf (filter);
    ASSERT_NE (lfo, nullptr);
    EXPECT_NEAR (lfo->freqParam->getCurrentValue(), s.hz, 1.0e-3f);
    EXPECT_NEAR (lfo->ampParam->getCurrentValue(), s.amountPercent, 1.0e-3f);
    EXPECT_NEAR (lfo->skewParam->getCurrentValue(), s.skewPercent, 1.0e-3f);
    EXPECT_NEAR (lfo->phaseParam->getCurrentValue(), s.phaseDegrees, 1.0e-3f);
}
} // namespace

TEST (AutoFilterProcessor, ItsLfoKeepsRateAmountSkewAndPhaseThroughAStateRoundTrip)
{
    const LfoSettings settings;
    AutoFilterProcessor source;
    setLfo (source, settings);
    const auto saved = parvane::test::stateOf (source);

    AutoFilterProcessor target;
    target.setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (parvane::test::finishLoading (target));
    expectLfo (target, settings);
}

TEST (AutoFilterProcessor, TheLfoOfAFilterEmbeddedInTheBitCrusherKeepsItsSettingsThroughAStateRoundTrip)
{
    const LfoSettings settings;
    BitCrusherProcessor source;
    setLfo (source.filter, settings);
    const auto saved = parvane::test::stateOf (source);

    BitCrusherProcessor target;
    target.setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (parvane::test::finishLoading (target));
    ASSERT_TRUE (parvane::test::finishLoading (target.filter));
    expectLfo (target.filter, settings);
}

// (a display shows the spectrum): a filter whose owner discards its output leaves its blocks as they
// are while no display shows it, and once heard again starts from silence on its latest design, as
// a twin that filtered every block and was settled at that moment does. With a display open it
// filters every block, as a twin never told anything does.
class AutoFilterDiscarded : public testing::TestWithParam<bool>
{
};

TEST_P (AutoFilterDiscarded, RestsUnheardAndStartsAgainFromSilence)
{
    const bool displayOpen = GetParam();
    constexpr double rate = 44100.0;
    constexpr int block = 512;
    AutoFilterProcessor rested, twin;
    for (auto* p : { &rested, &twin })
    {
        p->setFilterType (MultiModeFilter::bandPass);
        p->setOrder (4);
        p->prepareToPlay (rate, block);
    }
    const auto display = displayOpen ? rested.analyser.addDisplayReader() : ReaderCount::Registration();

    juce::MidiBuffer midi;
    int position = 0;
    const auto sine = [&]
    {
        juce::AudioBuffer<float> b (2, block);
        for (int i = 0; i < block; ++i, ++position)
            for (int c = 0; c < 2; ++c)
                b.setSample (c, i, (float) std::sin (2.0 * pi * 1000.0 * position / rate));
        return b;
    };
    const auto same = [] (const juce::AudioBuffer<float>& x, const juce::AudioBuffer<float>& y)
    {
        for (int c = 0; c < 2; ++c)
            if (std::memcmp (x.getReadPointer (c), y.getReadPointer (c), sizeof (float) * block) != 0)
                return false;
        return true;
    };

    // Long enough for the parameter glides (50 ms) and the coefficient glide after them to end.
    rested.setOutputDiscarded (true);
    for (int k = 0; k < 8; ++k)
    {
        const auto input = sine();
        auto a = input, b = input;
        rested.processInternal (a, midi);
        twin.processInternal (b, midi);
        EXPECT_EQ (same (a, input), !displayOpen) << k;
        if (displayOpen)
            EXPECT_TRUE (same (a, b)) << k;
    }

    rested.setOutputDiscarded (false);
    if (!displayOpen)
        twin.filter.settle();
    const auto input = sine();
    auto a = input, b = input;
    rested.processInternal (a, midi);
    twin.processInternal (b, midi);
    EXPECT_FALSE (same (a, input));
    EXPECT_TRUE (same (a, b));
}

INSTANTIATE_TEST_SUITE_P (Cases, AutoFilterDiscarded, testing::Values (false, true));
