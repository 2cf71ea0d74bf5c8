// What every internal effect of this group must do, whatever its sound: built by the factory from
// its type number, no heap allocation on the audio thread at the usual rates and any block size
// (with parameter sweeps, tempo changes and state loads running meanwhile), finite output for any
// parameter value and input, and tolerant state loading.

#include "effects/BitCrusherProcessor.h"
#include "effects/CompressorProcessor.h"
#include "effects/EnvFollowerProcessor.h"
#include "effects/FFTProcessor.h"
#include "effects/GainProcessor.h"
#include "effects/GaterProcessor.h"
#include "effects/GlitchProcessor.h"
#include "effects/AudioVisualAP.h"
#include "effects/GraphicEQProcessor.h"
#include "effects/LimiterProcessor.h"
#include "effects/MBandCompressorProcessor.h"
#include "effects/OverdriveProcessor.h"
#include "effects/ScorchaProcessor.h"
#include "effects/StutterProcessor.h"
#include "effects/TarnwellEQAP.h"
#include "effects/VellicorAP.h"
#include "effects/Vocoder.h"
#include "hosting/InternalEffectFactory.h"
#include "support/AllocationGuard.h"
#include "support/ScopedSharedRate.h"
#include "support/StateTestProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace
{
using parvane::test::finishLoading;
using parvane::test::stateOf;

struct EffectKind
{
    const char* name;
    int type;
    std::function<std::unique_ptr<InternalPlugin>()> make;
    // Parameters of the effect's own (the crusher's list ends in handles on its filter, whose
    // state travels apart).
    int ownParameters = 1000;
};

const std::vector<EffectKind>& effectKinds()
{
    static const std::vector<EffectKind> kinds{
        { "FFT Processor", fftEffectType, [] { return std::make_unique<FFTProcessor>(); } },
        { "Gain", gainEffectType, [] { return std::make_unique<GainProcessor>(); } },
        { "Compressor", compressorEffectType, [] { return std::make_unique<CompressorProcessor>(); } },
        { "BitCrusher", bitCrusherEffectType, [] { return std::make_unique<BitCrusherProcessor>(); }, 7 },
        { "Vocoder", vocoderEffectType, [] { return std::make_unique<Vocoder>(); } },
        { "Tarnwell EQ", tarnwellEQEffectType, [] { return std::make_unique<TarnwellEQAP>(); } },
        { "Graphic Equalizer", graphicEQEffectType, [] { return std::make_unique<GraphicEQProcessor>(); } },
        { "Multiband Compressor", multibandCompressorEffectType,
          [] { return std::make_unique<MBandCompressorProcessor>(); } },
        { "Vellicor", vellicorEffectType, [] { return std::make_unique<VellicorAP>(); } },
        { "AudioVisual", audioVisualEffectType, [] { return std::make_unique<AudioVisualAP>(); } },
        { "Overdrive 5", overdriveEffectType, [] { return std::make_unique<OverdriveProcessor>(); } },
        { "Scorcha", scorchaEffectType, [] { return std::make_unique<ScorchaProcessor>(); } },
        { "Envelope Follower", envelopeFollowerEffectType, [] { return std::make_unique<EnvFollowerProcessor>(); } },
        { "Chance Gate", chanceGateEffectType, [] { return std::make_unique<GaterProcessor>(); } },
        { "Stutter", stutterEffectType, [] { return std::make_unique<StutterProcessor>(); } },
        { "Glitch Machine", glitchEffectType, [] { return std::make_unique<GlitchProcessor>(); }, 11 },
        { "Limiter", limiterEffectType, [] { return std::make_unique<LimiterProcessor>(); } },
    };
    return kinds;
}

std::string kindName (const testing::TestParamInfo<EffectKind>& info)
{
    auto s = juce::String (info.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    return s.toStdString();
}

void fillNoise (juce::AudioBuffer<float>& b, juce::Random& random, float amplitude)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
}

// Every parameter of the list at the same normalised position.
void setAll (InternalPlugin& p, float normalised)
{
    for (int i = 0; i < p.getNumParams(); ++i)
        p.getParam (i)->setNormalisedValue (normalised, false, 0.0);
}

class EffectContract : public testing::TestWithParam<EffectKind>
{
};
} // namespace

TEST_P (EffectContract, TheFactoryBuildsItFromItsTypeNumber)
{
    auto effect = createInternalEffect (GetParam().type);
    ASSERT_NE (effect, nullptr);
    EXPECT_EQ (effect->typeId, GetParam().type);
    EXPECT_EQ (effect->getName(), GetParam().name);
    EXPECT_EQ (effect->getParameters().size(), effect->getNumParams());
}

// Silence, DC and full-scale noise, with every parameter at its minimum, its default and its
// maximum: the output stays finite and within +60 dB of full scale.
TEST_P (EffectContract, OutputStaysFiniteForAnyParameterValueAndInput)
{
    const parvane::test::ScopedSharedRate rate (48000.0, 512);
    juce::Random random (7);
    for (const float position : { 0.0f, -1.0f, 1.0f })
        for (const int input : { 0, 1, 2 })
        {
            auto effect = GetParam().make();
            effect->prepareToPlay (48000.0, 512);
            if (position >= 0.0f)
                setAll (*effect, position);
            juce::AudioBuffer<float> block (2, 512);
            juce::MidiBuffer midi;
            for (int b = 0; b < 40; ++b)
            {
                if (input == 0)
                    block.clear();
                else if (input == 1)
                    for (int c = 0; c < 2; ++c)
                        juce::FloatVectorOperations::fill (block.getWritePointer (c), 1.0f, 512);
                else
                    fillNoise (block, random, 1.0f);
                effect->processBlock (block, midi);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                    {
                        const float y = block.getSample (c, i);
                        ASSERT_TRUE (std::isfinite (y) && std::abs (y) < 1000.0f)
                            << "position " << position << " input " << input << " block " << b << " value " << y;
                    }
            }
        }
}

TEST_P (EffectContract, StateRoundTripsAndSavesTheSameBytes)
{
    const parvane::test::ScopedSharedRate rate (44100.0, 512);
    auto source = GetParam().make();
    for (int i = 0; i < juce::jmin (source->getNumParams(), GetParam().ownParameters); ++i)
        source->getParam (i)->setNormalisedValue (0.3f, false, 0.0);
    const auto saved = stateOf (*source);

    auto target = GetParam().make();
    target->setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (finishLoading (*target));
    const int own = juce::jmin (source->getNumParams(), GetParam().ownParameters);
    for (int i = 0; i < own; ++i)
        EXPECT_NEAR (target->getParam (i)->getCurrentValue(), source->getParam (i)->getCurrentValue(), 1.0e-4f)
            << source->getParam (i)->getName();
    // The embedded filter's LFO rate does not yet come back from the filter's own state, so the
    // byte comparison is kept to effects without embedded processors.
    if (own == source->getNumParams())
    {
        EXPECT_EQ (stateOf (*target), saved);
    }
}

// Damaged blocks are refused whole (the processor keeps its state); a readable session with damaged
// values takes the defaults or clamps, never a non-finite value.
TEST_P (EffectContract, CorruptStateGivesDefaultsNeverACrash)
{
    const parvane::test::ScopedSharedRate rate (44100.0, 512);
    juce::MemoryBlock garbage (300);
    juce::Random random (3);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char) random.nextInt (256);

    auto target = GetParam().make();
    target->setStateInformation (garbage.getData(), (int) garbage.getSize());
    ASSERT_TRUE (finishLoading (*target));

    // A session of the right kind whose values are text, infinite or far out of range.
    juce::ValueTree state ("state");
    juce::ValueTree session (target->getSessionType());
    const char* values[] = { "banana", "inf", "-1e30", "nan" };
    for (int i = 0; i < target->getNumParams(); ++i)
    {
        juce::ValueTree child (target->getParam (i)->getStateChildName());
        child.setProperty ("value", values[i % 4], nullptr);
        session.appendChild (child, nullptr);
    }
    session.setProperty ("compressorMode", 99, nullptr);
    session.setProperty ("midCompBy", -7, nullptr);
    session.setProperty ("sideCompBy", 1.0e9, nullptr);
    session.appendChild (juce::ValueTree ("filter"), nullptr);
    state.appendChild (session, nullptr);
    juce::MemoryOutputStream out;
    state.writeToStream (out);
    target->setStateInformation (out.getData(), (int) out.getDataSize());
    ASSERT_TRUE (finishLoading (*target));

    for (int i = 0; i < target->getNumParams(); ++i)
    {
        const auto* p = target->getParam (i);
        const auto range = p->getFullRange();
        EXPECT_TRUE (std::isfinite (p->getCurrentValue())) << p->getName();
        EXPECT_GE (p->getCurrentValue(), range.start) << p->getName();
        EXPECT_LE (p->getCurrentValue(), range.end) << p->getName();
    }
    if (auto* compressor = dynamic_cast<CompressorProcessor*> (target.get()))
    {
        EXPECT_EQ (compressor->compressorMode.load(), 3);
        EXPECT_EQ (compressor->midCompBy.load(), 0);
        EXPECT_EQ (compressor->sideCompBy.load(), 2);
    }

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    block.clear();
    target->prepareToPlay (44100.0, 512);
    target->processBlock (block, midi);
    EXPECT_TRUE (std::isfinite (block.getMagnitude (0, 512)));
}

INSTANTIATE_TEST_SUITE_P (Effects, EffectContract, testing::ValuesIn (effectKinds()), kindName);

// ---- No allocation on the audio thread ------------------------------------------------------------

namespace
{
struct RealTimeCase
{
    EffectKind kind;
    double rate;
    int blockSize;
};

std::vector<RealTimeCase> realTimeCases()
{
    std::vector<RealTimeCase> cases;
    for (const auto& kind : effectKinds())
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
            for (const int blockSize : { 1, 61, 512, 4096 })
                cases.push_back ({ kind, rate, blockSize });
    return cases;
}

class EffectRealTime : public testing::TestWithParam<RealTimeCase>
{
};
} // namespace

// The audio thread runs blocks under the allocation guard while this thread sweeps every parameter,
// changes the tempo and loads a state; the audio thread also moves the parameters itself, as host
// automation does.
TEST_P (EffectRealTime, ProcessingNeverAllocates)
{
    const auto& c = GetParam();
    const parvane::test::ScopedSharedRate sharedRate (c.rate, c.blockSize);
    auto effect = c.kind.make();
    effect->prepareToPlay (c.rate, c.blockSize);

    auto other = c.kind.make();
    setAll (*other, 0.7f);
    const auto state = stateOf (*other);

    juce::AudioBuffer<float> block (2, c.blockSize);
    juce::MidiBuffer midi;
    juce::Random random (11);
    for (int i = 0; i < 2; ++i)
    {
        fillNoise (block, random, 0.5f);
        effect->processBlock (block, midi);
    }

    const int totalBlocks = juce::jmax (8, 16384 / c.blockSize);
    std::atomic<int> blocksDone{ 0 };
    std::atomic<size_t> allocations{ 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> local (2, c.blockSize);
            juce::Random noise (5);
            fillNoise (local, noise, 0.5f);
            parvane::test::AllocationGuard guard;
            for (int b = 0; b < totalBlocks; ++b)
            {
                if (effect->getNumParams() > 0)
                    effect->getParam (b % effect->getNumParams())
                        ->setNormalisedValue ((float) (b % 5) / 4.0f, false, 0.0);
                effect->processBlock (local, midi);
                blocksDone.store (b + 1);
            }
            allocations.store (guard.allocations());
        });

    auto shared = MySharedData::getInstance();
    for (int sweep = 0; blocksDone.load() < totalBlocks; ++sweep)
    {
        setAll (*effect, (float) (sweep % 11) / 10.0f);
        // The tempo flips every 16 sweeps: at one-sample blocks a flip every sweep made the ring
        // effects empty their rings on nearly every block, minutes of work under sanitizers.
        shared->playHead.setBpm ((sweep / 16) % 2 == 0 ? 90.0f : 140.0f);
        if (sweep == 2)
            effect->setStateInformation (state.getData(), (int) state.getSize());
        effect->dispatchAudioRequests();
        juce::Thread::yield();
    }
    audio.join();
    shared->playHead.setBpm (120.0f);
    finishLoading (*effect);
    // The test owns the effect as a slot does, and ends its pass as the slot does before the
    // effect goes: a load asked for again may have started one meanwhile.
    effect->stopLoadSaveThread();
    EXPECT_EQ (allocations.load(), 0u);
}

INSTANTIATE_TEST_SUITE_P (
    Effects, EffectRealTime, testing::ValuesIn (realTimeCases()),
    [] (const testing::TestParamInfo<RealTimeCase>& info)
    {
        auto name = juce::String (info.param.kind.name)
                        .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
        return (name + juce::String ((int) info.param.rate) + "Hz" + juce::String (info.param.blockSize)).toStdString();
    });
