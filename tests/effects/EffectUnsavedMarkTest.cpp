// Every internal effect's unsaved mark, as the preset selector of its slot shows it: a control of the
// effect moved after its session was loaded marks the preset, and moved back clears the mark,
// whatever the effect does with its own parameter moves.

#include "hosting/EffectsHost.h"
#include "hosting/InternalEffectFactory.h"
#include "hosting/PluginEffect.h"
#include "hosting/PluginReferencer.h"
#include "widgets/PresetsComboBox.h"

#include "support/StateTestProcessor.h"
#include "support/TestEffects.h"

#include <gtest/gtest.h>

using parvane::test::pumpUntil;

namespace
{
struct EffectType
{
    const char* name;
    int type;
};

void PrintTo (const EffectType& e, std::ostream* os)
{
    *os << e.name;
}

// The effects the factory builds for a slot.
std::vector<EffectType> slotEffects()
{
    return { { "EnvelopeFollower", envelopeFollowerEffectType },
             { "AutoFilter", autoFilterEffectType },
             { "MultibandCompressor", multibandCompressorEffectType },
             { "Delay", delayEffectType },
             { "MultiBandEQ", multiBandEQEffectType },
             { "TarnwellEQ", tarnwellEQEffectType },
             { "Flanger", flangerEffectType },
             { "Reverb", reverbEffectType },
             { "Glitch", glitchEffectType },
             { "FFT", fftEffectType },
             { "Chorus", chorusEffectType },
             { "Limiter", limiterEffectType },
             { "BitCrusher", bitCrusherEffectType },
             { "Overdrive", overdriveEffectType },
             { "Vellicor", vellicorEffectType },
             { "AudioVisual", audioVisualEffectType },
             { "Vocoder", vocoderEffectType },
             { "ChanceGate", chanceGateEffectType },
             { "RingMod", ringModEffectType },
             { "Tremolo", tremoloEffectType },
             { "Vibrato", vibratoEffectType },
             { "Mirebell", mirebellEffectType },
             { "Compressor", compressorEffectType },
             { "Scorcha", scorchaEffectType },
             { "GraphicEQ", graphicEQEffectType },
             { "Gain", gainEffectType },
             { "Stutter", stutterEffectType },
             { "Stereoizer", stereoizerEffectType } };
}

// The first control of the effect's own that a session saves; the effect's power switch (saved with
// every nested processor's session) for an effect without controls.
MidiParam* firstSavedControl (InternalPlugin& effect)
{
    for (int i = 0; i < effect.getNumParams(); ++i)
        if (auto* p = effect.getParam (i); p != nullptr && p->persistence == 0 && !p->isMetaParameter())
            return p;
    return effect.enabledParam.get();
}

// A control as the effect's panel moves it: inside a gesture, telling its listeners.
void turn (MidiParam& param, float normalised)
{
    param.beginGesture();
    param.setNormalisedValue (normalised, true, 0.0);
    param.endGesture();
}

// Waits for the effect's load pass to end without dispatching any message.
bool waitForLoadPass (InternalPlugin& effect)
{
    for (int i = 0; i < 5000 && (effect.isSessionLoadOutstanding() || effect.isLoading()); ++i)
        juce::Thread::sleep (1);
    return !effect.isSessionLoadOutstanding() && !effect.isLoading();
}

// Runs the message loop and the effect's audio requests for a while.
void pumpFor (InternalPlugin& effect, int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    pumpUntil (effect, [end] { return juce::Time::getMillisecondCounter() >= end; });
}

class EffectUnsavedMark : public testing::TestWithParam<EffectType>
{
};
} // namespace

TEST_P (EffectUnsavedMark, TheSlotsPresetBoxMarksAMovedControlAndClearsWhenItIsBack)
{
    EffectsHost chain{ nullptr };
    auto& slot = *chain.getSlot (0);
    PresetsComboBox box (&slot);
    box.setSize (160, 30);
    slot.loadPlugin (getNativeEffectDescription (GetParam().type), true);
    parvane::test::settle (chain);
    auto* effect = chain.getEffect (0)->getNativeEffect();
    ASSERT_NE (effect, nullptr);

    // The effect's own session handed back, as a preset or a restored chain brings it.
    const auto state = parvane::test::stateOf (*effect);
    effect->setStateInformation (state.getData(), (int) state.getSize());
    // The poller reads the mark whenever its timer comes round: here the moment the load pass has
    // ended, before the message thread has heard of the values it set and the effect has followed
    // them.
    ASSERT_TRUE (waitForLoadPass (*effect));
    effect->hasUnsavedChanges();
    ASSERT_TRUE (parvane::test::finishLoading (*effect));
    box.refresh();
    ASSERT_TRUE (pumpUntil (*effect, [&] { return !box.isModifiedText(); })) << box.getText();
    // A user reaches a control a while after the load: by then a move compares everything a save
    // would write, the effect's own data beyond its parameters included.
    pumpFor (*effect, 300);
    ASSERT_FALSE (box.isModifiedText()) << box.getText();

    auto* control = firstSavedControl (*effect);
    ASSERT_NE (control, nullptr);
    const float before = control->getValue();
    // To the far end of its travel, so that a stepped control moves too.
    turn (*control, before < 0.5f ? 1.0f : 0.0f);
    EXPECT_TRUE (pumpUntil (*effect, [&] { return box.isModifiedText(); })) << control->getName (64) << ": no mark";

    turn (*control, before);
    EXPECT_TRUE (pumpUntil (*effect, [&] { return !box.isModifiedText(); }))
        << control->getName (64) << ": the mark stayed: " << box.getText();
}

INSTANTIATE_TEST_SUITE_P (Effects, EffectUnsavedMark, testing::ValuesIn (slotEffects()),
                          [] (const testing::TestParamInfo<EffectType>& info)
                          { return std::string (info.param.name); });
