// From the editor a host opens: controllers learnt through the parameter menus of the master chain's
// mix fader and of a knob of the effect in a slot are kept in the host's session, and move both again
// in the instance the host makes when it reopens the project.

#include "JourneyTestSupport.h"

#include "hosting/EffectsHost.h"
#include "hosting/PluginEffect.h"
#include "widgets/QM_Slider.h"

#include <gtest/gtest.h>

using namespace parvane::test;

namespace
{
QM_Slider* sliderFor (juce::Component& root, const MidiParam* parameter)
{
    std::vector<QM_Slider*> all;
    collect (root, all);
    for (auto* s : all)
        if (s->getParameter() == parameter && s->isShowing())
            return s;
    return nullptr;
}

// One block of the top processor with a controller message at its input.
void sendController (HostedEditor& host, int controller, int value)
{
    juce::AudioBuffer<float> audio (4, HostedEditor::blockSize);
    audio.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, value), 0);
    host.processor->processBlock (audio, midi);
}

// The slider's right click, "Learn" > "Add Midi Trigger", then the controller turned.
bool learn (HostedEditor& host, QM_Slider& slider, int controller)
{
    if (auto* view = slider.findParentComponentOfClass<ChainView>())
        host.mouse.scrollIntoView (view->getViewport(), slider);
    if (!host.mouse.rightClick (slider) || !chooseFromOpenMenu ({ "Learn", "Add Midi Trigger" }))
        return false;
    sendController (host, controller, 64);
    auto* parameter = slider.getParameter();
    return runUntil ([&] { return parameter->hasMapping(); });
}

// The index in effect's parameters of the first knob of its panel that a user can reach and that
// stands for one of them; -1 when there is none.
int firstReachableKnob (HostedEditor& host, ChainView& view, juce::Component& panel, InternalPlugin& effect,
                        QM_Slider*& knob)
{
    std::vector<QM_Slider*> all;
    collect (panel, all);
    for (auto* s : all)
    {
        if (!s->isShowing() || s->getWidth() <= 10 || !host.mouse.scrollIntoView (view.getViewport(), *s))
            continue;
        for (int i = 0; i < effect.getNumParams(); ++i)
            if (effect.getParam (i) == s->getParameter())
            {
                knob = s;
                return i;
            }
    }
    return -1;
}
} // namespace

TEST (ChainMidiMapJourney, ControllersLearntOnTheMasterMixAndAnEffectsKnobMoveThemAgainInTheReopenedProject)
{
    constexpr int masterController = 30, knobController = 31;
    juce::MemoryBlock session;
    int knobIndex = -1;
    {
        HostedEditor host;
        auto* view = host.openMasterChain();
        ASSERT_NE (view, nullptr);
        auto& chain = *host.processor->getEffectsHost();
        auto* row = slotRows (*view).front();
        ASSERT_TRUE (host.chooseEffect (*row, "Delay"));
        ASSERT_TRUE (runUntil ([&] { return chain.getEffect (0)->isNativeEffect(); }));

        auto* masterMix = sliderFor (*view, chain.fxMix.get());
        ASSERT_NE (masterMix, nullptr) << "the chain shows no master mix fader";
        ASSERT_TRUE (learn (host, *masterMix, masterController)) << openMenuTitles().joinIntoString (", ");

        auto* delay = dynamic_cast<InternalPlugin*> (chain.getHostedProcessor (0));
        ASSERT_TRUE (delay != nullptr &&
                     runUntil ([&] { return row->getPanel() != nullptr && row->getPanel()->isShowing(); }));
        QM_Slider* knob = nullptr;
        knobIndex = firstReachableKnob (host, *view, *row->getPanel(), *delay, knob);
        ASSERT_GE (knobIndex, 0) << "the delay's panel shows no knob of its parameters";
        ASSERT_TRUE (learn (host, *knob, knobController)) << openMenuTitles().joinIntoString (", ");
        host.processor->getStateInformation (session);
    }

    HostedEditor host (false);
    host.processor->setStateInformation (session.getData(), (int) session.getSize());
    auto& chain = *host.processor->getEffectsHost();
    ASSERT_TRUE (runUntil ([&] { return !host.processor->isBusy() && chain.getEffect (0)->isNativeEffect(); }, 15000));

    auto* delay = dynamic_cast<InternalPlugin*> (chain.getHostedProcessor (0));
    ASSERT_NE (delay, nullptr);
    auto* knobParameter = delay->getParam (knobIndex);
    ASSERT_NE (knobParameter, nullptr);
    EXPECT_TRUE (knobParameter->hasMapping());

    sendController (host, masterController, 0);
    sendController (host, knobController, 0);
    EXPECT_LT (chain.fxMix->getValue(), 0.01f);
    EXPECT_LT (knobParameter->getValue(), 0.01f);
    sendController (host, masterController, 127);
    sendController (host, knobController, 127);
    EXPECT_GT (chain.fxMix->getValue(), 0.99f);
    EXPECT_GT (knobParameter->getValue(), 0.99f);
}
