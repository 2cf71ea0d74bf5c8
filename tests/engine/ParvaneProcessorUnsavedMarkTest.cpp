// The top processor's unsaved mark, as its preset selector shows it: whatever the user changes that
// a save would write differently marks the preset, and changing it back clears the mark.

#include "engine/ParvaneProcessor.h"

#include "engine/SamplePlayer.h"
#include "engine/SamplePlayerEffectsHost.h"
#include "hosting/InternalEffectFactory.h"
#include "hosting/PluginEffect.h"
#include "hosting/PluginReferencer.h"
#include "widgets/PresetsComboBox.h"

#include "support/StateTestProcessor.h"
#include "support/TestEffects.h"
#include "support/TopProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using parvane::test::pumpUntil;
using parvane::test::settle;

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;

std::unique_ptr<ParvaneProcessor> makeTop()
{
    return parvane::test::makeTopProcessor (rate, blockSize);
}

// A control as the widgets move it: inside a gesture, telling its listeners.
void turn (MidiParam& param, float normalised)
{
    param.beginGesture();
    param.setNormalisedValue (normalised, true, 0.0);
    param.endGesture();
}

float elsewhere (float normalised)
{
    return normalised < 0.5f ? normalised + 0.3f : normalised - 0.3f;
}

// One control of the top processor: what to set up before the session is saved, the move, and the
// move back to where it was.
struct Control
{
    const char* name;
    std::function<void (ParvaneProcessor&)> setUp;
    std::function<void (ParvaneProcessor&)> move;
    std::function<void (ParvaneProcessor&)> moveBack;
};

void PrintTo (const Control& c, std::ostream* os)
{
    *os << c.name;
}

// A parameter reached from the processor, turned away and back to the value it had.
Control parameterControl (const char* name, std::function<MidiParam*(ParvaneProcessor&)> find)
{
    auto before = std::make_shared<float> (0.0f);
    return { name, nullptr,
             [find, before] (ParvaneProcessor& p)
             {
                 auto* param = find (p);
                 ASSERT_NE (param, nullptr);
                 *before = param->getValue();
                 turn (*param, elsewhere (*before));
             },
             [find, before] (ParvaneProcessor& p) { turn (*find (p), *before); } };
}

PluginReferencer::Ptr masterSlot (ParvaneProcessor& p)
{
    return p.getEffectsHost()->getSlot (0);
}

void loadGainInto (EffectsHost& chain)
{
    chain.getSlot (0)->loadPlugin (getNativeEffectDescription (InternalEffectType::gainEffectType), true);
    settle (chain);
}

void clearSlotOf (EffectsHost& chain)
{
    chain.getSlot (0)->clearPlugin();
    settle (chain);
}

std::vector<Control> controls()
{
    return {
        // A host parameter, moved as a host moves it on the message thread.
        { "Crossfade", nullptr,
          [] (ParvaneProcessor& p)
          { p.getParameters()[ParvaneProcessor::crossfadeIndex]->setValueNotifyingHost (0.2f); },
          [] (ParvaneProcessor& p)
          { p.getParameters()[ParvaneProcessor::crossfadeIndex]->setValueNotifyingHost (0.5f); } },
        parameterControl ("MasterFxMix", [] (ParvaneProcessor& p) { return p.getEffectsHost()->fxMix.get(); }),
        parameterControl ("FxEnable", [] (ParvaneProcessor& p) { return p.getEffectsHost()->fxEnable.get(); }),
        { "AnEffectLoadedIntoAMasterSlot", nullptr, [] (ParvaneProcessor& p) { loadGainInto (*p.getEffectsHost()); },
          [] (ParvaneProcessor& p) { clearSlotOf (*p.getEffectsHost()); } },
        []
        {
            auto c = parameterControl ("AControlOfAMasterSlotsEffect",
                                       [] (ParvaneProcessor& p) -> MidiParam*
                                       {
                                           auto* effect = masterSlot (p)->getEffect()->getNativeEffect();
                                           return effect != nullptr ? effect->getParam (0) : nullptr;
                                       });
            c.setUp = [] (ParvaneProcessor& p) { loadGainInto (*p.getEffectsHost()); };
            return c;
        }(),
        { "AModulatorAdded", nullptr, [] (ParvaneProcessor& p) { p.createModulator (blankModulator); },
          [] (ParvaneProcessor& p) { p.removeModulatorFromParams (p.getNumModulators() - 1); } },
        { "AModulationDepth", nullptr,
          [] (ParvaneProcessor& p)
          { p.getParam (ParvaneProcessor::crossfadeIndex)->getValueObject()->setModScalar (0, 0.5f); },
          [] (ParvaneProcessor& p)
          { p.getParam (ParvaneProcessor::crossfadeIndex)->getValueObject()->setModScalar (0, 0.0f); } },
        parameterControl ("ADecksVolume",
                          [] (ParvaneProcessor& p) { return p.players[1]->getParam (SamplePlayer::stripVolumeIndex); }),
        []
        {
            auto before = std::make_shared<float> (0.0f);
            return Control{ "ADecksCue", nullptr,
                            [before] (ParvaneProcessor& p)
                            {
                                *before = p.players[2]->getCuePoint (1);
                                p.players[2]->setCuePoint (1, elsewhere (*before));
                            },
                            [before] (ParvaneProcessor& p) { p.players[2]->setCuePoint (1, *before); } };
        }(),
        { "AnEffectLoadedIntoADecksChain", nullptr,
          [] (ParvaneProcessor& p) { loadGainInto (p.players[3]->getPlayerChain()); },
          [] (ParvaneProcessor& p) { clearSlotOf (p.players[3]->getPlayerChain()); } },
    };
}

class UnsavedMark : public testing::TestWithParam<Control>
{
};
} // namespace

// Each control moved through the path the user's (or the host's) action takes marks the top
// processor's preset in its selector; moved back, the mark goes.
TEST_P (UnsavedMark, FollowsTheControlAndClearsWhenItIsBack)
{
    const auto& control = GetParam();
    auto p = makeTop();
    if (control.setUp)
        control.setUp (*p);
    // The session as a host restores it: the processor's own state handed back.
    const auto state = parvane::test::stateOf (*p);
    p->setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (parvane::test::finishLoading (*p));

    PresetsComboBox box (p.get());
    ASSERT_TRUE (pumpUntil (*p, [&] { return !box.isModifiedText(); })) << box.getText();

    control.move (*p);
    EXPECT_TRUE (pumpUntil (*p, [&] { return box.isModifiedText(); })) << "no mark after the move";

    control.moveBack (*p);
    EXPECT_TRUE (pumpUntil (*p, [&] { return !box.isModifiedText(); })) << "the mark stayed: " << box.getText();
}

INSTANTIATE_TEST_SUITE_P (TopProcessor, UnsavedMark, testing::ValuesIn (controls()),
                          [] (const testing::TestParamInfo<Control>& info) { return std::string (info.param.name); });

// A host's automation reaches the processor's parameters on its audio thread, just before the
// block: the mark follows it all the same, from the message thread.
TEST (UnsavedMarkUnderAutomation, FollowsAHostsAutomationFromItsAudioThread)
{
    auto p = makeTop();
    const auto state = parvane::test::stateOf (*p);
    p->setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (parvane::test::finishLoading (*p));
    PresetsComboBox box (p.get());
    ASSERT_TRUE (pumpUntil (*p, [&] { return !box.isModifiedText(); })) << box.getText();

    auto* crossfade = p->getParameters()[ParvaneProcessor::crossfadeIndex];
    const auto automate = [&] (float value)
    {
        std::thread audio (
            [&]
            {
                juce::AudioBuffer<float> buffer (4, blockSize);
                juce::MidiBuffer midi;
                buffer.clear();
                crossfade->setValueNotifyingHost (value);
                p->processBlock (buffer, midi);
            });
        audio.join();
    };

    automate (0.2f);
    EXPECT_TRUE (pumpUntil (*p, [&] { return box.isModifiedText(); })) << "no mark after the automation";
    automate (0.5f);
    EXPECT_TRUE (pumpUntil (*p, [&] { return !box.isModifiedText(); })) << "the mark stayed: " << box.getText();
}
