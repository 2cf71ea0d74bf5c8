#include "effects/RingModProcessor.h"

#include "support/EffectTestSupport.h"
#include "support/ScopedSharedRate.h"
#include "support/StateTestProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using parvane::test::ScopedSharedRate;
using parvane::test::setPlain;

constexpr int block = 512;

// Each entry of the list shares the value of the member parameter the design names, under the
// design's name and identifier (which the state keeps without spaces).
TEST (RingModProcessor, ParametersShareTheMembersValues)
{
    RingModProcessor r;
    struct Row
    {
        const char* name;
        const char* stateId;
        MidiParam* source;
    };
    const Row rows[] = { { "Enabled", "intPlugEnabled", r.enabledParam.get() },
                         { "Mix", "Mix", r.mixParam.get() },
                         { "Freq", "Freq", r.carrier.freqParam },
                         { "Skew", "Warp", r.carrier.skewParam },
                         { "Phase", "Phase", r.carrier.phaseParam },
                         { "Tone", "Tone", r.carrier.toneParam },
                         { "Tone Depth", "ToneDepth", r.carrier.toneDepthParam },
                         { "Flanger Enable", "FlangerEnable", r.flanger.enabledParam.get() },
                         { "Flanger Mix", "FlangerMix", r.flanger.mixParam.get() },
                         { "Flanger F", "FlangerF", r.flanger.freqParam },
                         { "Flanger Feedback", "FlangerFeedback", r.flanger.feedbackParam },
                         { "Chorus Enable", "ChorusEnable", r.chorus.enabledParam.get() },
                         { "Chorus Mix", "ChorusMix", r.chorus.mixParam.get() },
                         { "Chorus F", "ChorusF", r.chorus.freqParam },
                         { "Chorus Depth", "ChorusDepth", r.chorus.depthParam },
                         { "Stereo Enable", "StereoEnable", r.stereo.enabledParam.get() },
                         { "Stereo Mix", "StereoMix", r.stereo.mixParam.get() },
                         { "Stereo Width", "StereoWidth", r.stereo.widthParam },
                         { "Stereo Min", "StereoMin", r.stereo.minFreqParam },
                         { "Stereo Max", "StereoMax", r.stereo.maxFreqParam } };
    ASSERT_EQ (r.getNumParams(), (int) std::size (rows));
    for (int i = 0; i < r.getNumParams(); ++i)
    {
        SCOPED_TRACE (rows[i].name);
        EXPECT_EQ (r.getParam (i)->getName(), juce::String (rows[i].name));
        EXPECT_EQ (r.getParam (i)->getStateID().toString(), juce::String (rows[i].stateId));
        EXPECT_EQ (r.getParam (i)->getValueObject(), rows[i].source->getValueObject());
    }

    // The carrier: a stereo sine in bars from 1/256 to 2 (a quarter bar in the middle), snapping
    // to powers of two; "Flanger F" snaps the same way.
    EXPECT_EQ (r.getParam (2)->getUnits(), "meas");
    EXPECT_NEAR (r.getParam (2)->getFullRange().start, 1.0f / 256.0f, 1.0e-7f);
    EXPECT_NEAR (r.getParam (2)->getFullRange().end, 2.0f, 1.0e-6f);
    EXPECT_NEAR (r.getParam (2)->getFullRange().convertFrom0to1 (0.5f), 0.25f, 1.0e-5f);
    EXPECT_EQ (r.getParam (2)->getValueObject()->getQuantiseType(), 3);
    EXPECT_EQ (r.getParam (9)->getValueObject()->getQuantiseType(), 3);
    EXPECT_EQ (r.getParam (9)->getUnits(), "meas");
    EXPECT_TRUE (r.carrier.generator->stereo.load());

    // Every section starts off, set up as the design gives.
    for (const int enable : { 7, 11, 15 })
        EXPECT_EQ (r.getParam (enable)->getCurrentValue(), 0.0f);
    EXPECT_NEAR (r.flanger.mixMirror->getNormalisedValue(), 1.0f, 1.0e-6f);
    EXPECT_NEAR (r.flanger.feedbackParam->getCurrentValue(), 10.0f, 1.0e-4f);
    EXPECT_NEAR (r.flanger.depthParam->getCurrentValue(), 0.32425f, 1.0e-4f);
    EXPECT_NEAR (r.flanger.spreadParam->getCurrentValue(), 1.0f, 1.0e-4f);
    EXPECT_NEAR (r.stereo.mixMirror->getNormalisedValue(), 1.0f, 1.0e-6f);
    EXPECT_NEAR (r.stereo.widthParam->getCurrentValue(), 0.5f, 1.0e-6f);
    EXPECT_EQ (r.chorus.stereoParam->getCurrentValue(), 1.0f);
    EXPECT_NEAR (r.chorus.depthParam->getCurrentValue(), 100.0f, 1.0e-4f);
}

// With the carrier standing (no shared sample rate yet) at phase 30 degrees, channel 0 is
// multiplied by 2 sin 30 = 1 and channel 1, a quarter cycle on, by 2 sin 120; a mono block has
// only its channel 0 modulated.
TEST (RingModProcessor, SectionsOffGiveTwiceInputTimesCarrier)
{
    ScopedSharedRate noRate (0.0, block);
    RingModProcessor r;
    ASSERT_TRUE (parvane::test::waitForTables (*r.carrier.generator));
    setPlain (*r.carrier.phaseParam, 30.0f);
    r.prepareToPlay (44100.0, block);

    juce::Random random (2);
    juce::MidiBuffer midi;
    const double gains[] = { 1.0, 2.0 * std::sin (juce::MathConstants<double>::pi * 2.0 / 3.0) };
    for (const int channels : { 2, 1 })
    {
        juce::AudioBuffer<float> in (channels, 700);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < in.getNumSamples(); ++i)
                in.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
        juce::AudioBuffer<float> out (in);
        r.processInternal (out, midi);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < in.getNumSamples(); i += 13)
                ASSERT_NEAR (out.getSample (c, i), gains[c] * in.getSample (c, i), 2.0e-4) << c << " " << i;
    }
}

// Amplitude (peak) of the component at hz in x, by correlation over a whole number of its cycles.
double amplitudeAt (const std::vector<float>& x, double hz, double rate)
{
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double a = juce::MathConstants<double>::twoPi * hz * (double) i / rate;
        re += x[i] * std::cos (a);
        im += x[i] * std::sin (a);
    }
    return 2.0 * std::sqrt (re * re + im * im) / (double) x.size();
}

// A 1000 Hz sine times a 128 Hz carrier (1/256 bar at 120 bpm in 4/4) gives the two sidebands at
// 872 and 1128 Hz, each at the input's amplitude, and nothing at 1000 Hz.
TEST (RingModProcessor, SidebandsAtTheSumAndDifferenceFrequencies)
{
    constexpr double rate = 44100.0;
    ScopedSharedRate sharedRate (rate, block);
    RingModProcessor r;
    ASSERT_TRUE (parvane::test::waitForTables (*r.carrier.generator));
    setPlain (*r.carrier.freqParam, 1.0f / 256.0f);
    r.prepareToPlay (rate, block);

    std::vector<float> out;
    juce::MidiBuffer midi;
    const int total = (int) rate * 2;
    for (int start = 0; start < total; start += block)
    {
        juce::AudioBuffer<float> b (2, block);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                b.setSample (
                    c, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (start + i) / rate));
        r.processInternal (b, midi);
        out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + block);
    }
    // The last second: the rate ramp has long settled.
    const std::vector<float> second (out.end() - (long) rate, out.end());
    const auto db = [] (double a) { return 20.0 * std::log10 (a); };
    EXPECT_NEAR (db (amplitudeAt (second, 872.0, rate)), db (0.5), 0.1);
    EXPECT_NEAR (db (amplitudeAt (second, 1128.0, rate)), db (0.5), 0.1);
    EXPECT_LT (db (amplitudeAt (second, 1000.0, rate)), db (0.5) - 60.0);
}

// The flanger's and the chorus's LFO settings come back each to its own section; a state written
// with one shared set gives it to both; "Flanger F" and "Chorus F" come back with their whole
// ranges available.
TEST (RingModProcessor, EachSectionKeepsItsOwnLfoSettings)
{
    RingModProcessor source;
    source.flanger.lfo.generator->setWaveType (2);
    source.chorus.lfo.generator->setWaveType (3);
    const auto saved = parvane::test::stateOf (source);

    RingModProcessor target;
    target.flangerFreqParam->setCurrentRange (0.5f, 1.0f);
    target.chorusFreqParam->setCurrentRange (0.5f, 1.0f);
    target.setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (parvane::test::finishLoading (target));
    EXPECT_EQ (target.flanger.lfo.generator->getWaveType(), 2);
    EXPECT_EQ (target.chorus.lfo.generator->getWaveType(), 3);
    for (auto* p : { target.flangerFreqParam, target.chorusFreqParam })
    {
        EXPECT_EQ (p->getCurrentRange().start, p->getFullRange().start);
        EXPECT_EQ (p->getCurrentRange().end, p->getFullRange().end);
    }

    auto tree = parvane::test::treeOf (saved);
    auto session = tree.getChildWithName (source.getSessionType());
    ASSERT_TRUE (session.isValid());
    session.removeChild (session.getChildWithName ("Flanger"), nullptr);
    session.removeChild (session.getChildWithName ("Chorus"), nullptr);
    session.appendChild (juce::ValueTree ("WaveGenProcessor").setProperty ("waveType", 4, nullptr), nullptr);
    juce::MemoryOutputStream old;
    tree.writeToStream (old);
    RingModProcessor fromOld;
    fromOld.setStateInformation (old.getData(), (int) old.getDataSize());
    ASSERT_TRUE (parvane::test::finishLoading (fromOld));
    EXPECT_EQ (fromOld.flanger.lfo.generator->getWaveType(), 4);
    EXPECT_EQ (fromOld.chorus.lfo.generator->getWaveType(), 4);
}
} // namespace
