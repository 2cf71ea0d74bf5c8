// What every modulation effect must show, as one table over the effects: built by the factory
// under its type and listed, no allocation on the audio thread at any rate and block size while
// parameters sweep, the tempo changes and state loads, finite output for any parameter value and
// input, and a state round trip that keeps every key and survives damage.

#include "effects/ChorusProcessor.h"
#include "effects/FlangerProcessor.h"
#include "effects/RingModProcessor.h"
#include "effects/StereoizerProcessor.h"
#include "effects/TremoloProcessor.h"
#include "effects/VibratoProcessor.h"
#include "effects/WaveGenProcessor.h"

#include "hosting/InternalEffectFactory.h"
#include "support/AllocationGuard.h"
#include "support/MessageLoop.h"
#include "support/ScopedSharedRate.h"
#include "support/StateTestProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
using parvane::test::AllocationGuard;
using parvane::test::finishLoading;
using parvane::test::stateOf;
using parvane::test::treeOf;

struct EffectCase
{
    const char* name;
    int typeId; // -1: embedded only, never built by the factory
    std::function<std::unique_ptr<InternalPlugin>()> make;
    // The child of the session tree that holds the effect's extra state (empty: none).
    const char* extraStateChild;
};

template <typename Effect>
std::function<std::unique_ptr<InternalPlugin>()> maker()
{
    return [] { return std::unique_ptr<InternalPlugin> (new Effect()); };
}

const EffectCase effects[] = {
    { "LFO", -1, maker<WaveGenProcessor>(), "WaveGenProcessor" },
    { "Tremolo", tremoloEffectType, maker<TremoloProcessor>(), "WaveGenProcessor" },
    { "Flanger", flangerEffectType, maker<FlangerProcessor>(), "WaveGenProcessor" },
    { "Stereoizer", stereoizerEffectType, maker<StereoizerProcessor>(), "" },
    { "Vibrato", vibratoEffectType, maker<VibratoProcessor>(), "WaveGenProcessor" },
    { "Chorus", chorusEffectType, maker<ChorusProcessor>(), "WaveGenProcessor" },
    { "RingMod", ringModEffectType, maker<RingModProcessor>(), "Chorus" },
};

std::string caseName (const testing::TestParamInfo<EffectCase>& info)
{
    return info.param.name;
}

void fillNoise (juce::AudioBuffer<float>& b, juce::Random& random, float peak)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, peak * (2.0f * random.nextFloat() - 1.0f));
}

class ModulationEffect : public testing::TestWithParam<EffectCase>
{
};

TEST_P (ModulationEffect, FactoryBuildsItUnderItsTypeAndListsIt)
{
    const auto& c = GetParam();
    if (c.typeId < 0)
    {
        EXPECT_EQ (createInternalEffect (waveGenEffectType), nullptr);
        return;
    }
    auto effect = createInternalEffect (c.typeId);
    ASSERT_NE (effect, nullptr);
    EXPECT_EQ (effect->getName(), juce::String (c.name));
    EXPECT_EQ (effect->typeId, c.typeId);
    const auto& list = getNativeEffectList();
    EXPECT_TRUE (std::any_of (list.begin(), list.end(),
                              [&] (const auto& e) { return e.typeId == c.typeId && juce::String (e.name) == c.name; }));
    EXPECT_EQ (getNativeEffectDescription (c.typeId).name, juce::String (c.name));
}

// Every rate and block size, through the whole frame, after one warm-up block: parameter sweeps,
// tempo changes and a state load between blocks never make the audio thread allocate.
TEST_P (ModulationEffect, NoAllocationOnTheAudioThread)
{
    const auto sharedData = MySharedData::getInstance(); // keeps the transport alive
    auto& transport = sharedData->playHead;
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        parvane::test::ScopedSharedRate sharedRate (rate, 4096);
        auto effect = GetParam().make();
        effect->prepareToPlay (rate, 4096);
        const auto savedState = stateOf (*effect);

        juce::Random random (7);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> storage (2, 4096);
        fillNoise (storage, random, 1.0f);
        effect->processBlock (storage, midi);

        for (const int n : { 1, 7, 64, 333, 512, 4096, 2 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, block " << n);
            for (int round = 0; round < 3; ++round)
            {
                // Off the audio thread between blocks: a new tempo and a state load in flight.
                transport.setBpm (round == 1 ? 20.0f : 120.0f + 40.0f * (float) round);
                if (round == 2)
                    effect->setStateInformation (savedState.getData(), (int) savedState.getSize());

                juce::AudioBuffer<float> view (storage.getArrayOfWritePointers(), 2, 0, n);
                fillNoise (view, random, 1.0f);
                AllocationGuard guard;
                for (int i = 0; i < effect->getNumParams(); ++i)
                    effect->getParam (i)->setNormalisedValue (random.nextFloat(), false, 0.0);
                effect->processBlock (view, midi);
                EXPECT_EQ (guard.allocations(), 0u);
            }
        }
        finishLoading (*effect);
    }
    transport.setBpm (120.0f);
}

// Every parameter at its minimum, default and maximum, with silence, DC and full-scale noise in:
// the output stays finite and bounded.
TEST_P (ModulationEffect, FiniteForAnyParameterValueAndInput)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    parvane::test::ScopedSharedRate sharedRate (rate, block);
    auto effect = GetParam().make();
    effect->prepareToPlay (rate, block);
    juce::Random random (3);
    juce::MidiBuffer midi;

    for (int setting = 0; setting < 3; ++setting)
        for (int input = 0; input < 3; ++input)
        {
            for (int i = 0; i < effect->getNumParams(); ++i)
            {
                auto* p = effect->getParam (i);
                p->setNormalisedValue (setting == 0 ? 0.0f : setting == 1 ? p->getDefaultValue() : 1.0f, true, 0.0);
            }
            float peak = 0.0f;
            for (int k = 0; k < 40; ++k)
            {
                juce::AudioBuffer<float> b (2, block);
                if (input == 0)
                    b.clear();
                else if (input == 1)
                    for (int c = 0; c < 2; ++c)
                        juce::FloatVectorOperations::fill (b.getWritePointer (c), 1.0f, block);
                else
                    fillNoise (b, random, 1.0f);
                effect->processBlock (b, midi);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < block; ++i)
                    {
                        const float x = b.getSample (c, i);
                        ASSERT_TRUE (std::isfinite (x)) << setting << " " << input;
                        peak = std::max (peak, std::abs (x));
                    }
            }
            EXPECT_LT (peak, 8.0f) << setting << " " << input;
        }
}

// Save, load into a new instance and save again gives the same bytes, the extra-state child
// included; damaged or foreign state leaves a working effect with its defaults.
TEST_P (ModulationEffect, StateRoundTripsAndDamagedStateGivesDefaults)
{
    const auto& c = GetParam();
    auto source = c.make();
    juce::Random random (11);
    for (int i = 0; i < source->getNumParams(); ++i)
        source->getParam (i)->setNormalisedValue (random.nextFloat(), true, 0.0);
    // The parameters' reactions (the LFO's generator follows them) run first.
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
    const auto saved = stateOf (*source);
    if (juce::String (c.extraStateChild).isNotEmpty())
    {
        const auto session = treeOf (saved).getChildWithName (source->getSessionType());
        EXPECT_TRUE (session.getChildWithName (c.extraStateChild).isValid()) << session.toXmlString();
    }

    auto target = c.make();
    target->setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (finishLoading (*target));
    for (int i = 0; i < source->getNumParams(); ++i)
        EXPECT_NEAR (target->getParam (i)->getNormalisedValue(), source->getParam (i)->getNormalisedValue(), 1.0e-5f)
            << target->getParam (i)->getName();
    EXPECT_EQ (stateOf (*target), saved);

    // Garbage is refused and the effect keeps its defaults; damaged extra state loads into a
    // working effect with every parameter inside its range.
    auto fresh = c.make();
    const auto reference = c.make();
    const char garbage[] = "\x01\x02not a tree at all\xff\xfe";
    fresh->setStateInformation (garbage, (int) sizeof (garbage));
    ASSERT_TRUE (finishLoading (*fresh));
    for (int i = 0; i < fresh->getNumParams(); ++i)
        EXPECT_EQ (fresh->getParam (i)->getNormalisedValue(), reference->getParam (i)->getNormalisedValue())
            << fresh->getParam (i)->getName();

    juce::ValueTree damaged ("state");
    juce::ValueTree session (fresh->getSessionType());
    session.appendChild (juce::ValueTree ("WaveGenProcessor").setProperty ("waveType", "bent", nullptr), nullptr);
    damaged.appendChild (session, nullptr);
    juce::MemoryOutputStream out;
    damaged.writeToStream (out);
    fresh->setStateInformation (out.getData(), (int) out.getDataSize());
    ASSERT_TRUE (finishLoading (*fresh));
    for (int i = 0; i < fresh->getNumParams(); ++i)
    {
        const float v = fresh->getParam (i)->getNormalisedValue();
        EXPECT_TRUE (v >= 0.0f && v <= 1.0f) << fresh->getParam (i)->getName();
    }

    fresh->prepareToPlay (44100.0, 128);
    juce::AudioBuffer<float> b (2, 128);
    b.clear();
    juce::MidiBuffer midi;
    fresh->processBlock (b, midi);
    EXPECT_TRUE (std::isfinite (b.getMagnitude (0, 128)));
}

INSTANTIATE_TEST_SUITE_P (Effects, ModulationEffect, testing::ValuesIn (effects), caseName);
} // namespace
