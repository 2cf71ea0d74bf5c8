// The top processor's unsaved mark, as its preset selector shows it: whatever the user changes that
// a save would write differently marks the preset, and changing it back clears the mark. A plug-in
// hosted in a chain is never asked for its state to make the mark.

#include "engine/ParvaneProcessor.h"

#include "context/MySharedData.h"
#include "effects/CompressorProcessor.h"
#include "engine/SamplePlayer.h"
#include "engine/SamplePlayerEffectsHost.h"
#include "hosting/InternalEffectFactory.h"
#include "hosting/PluginEffect.h"
#include "hosting/PluginReferencer.h"
#include "widgets/PresetsComboBox.h"
#include "base/SharedFolders.h"
#include "base/ToastMessage.h"
#include "presets/PresetFiles.h"

#include "editor/JourneyTestSupport.h"
#include "effect_ui/CompressorUI.h"
#include "effect_ui/CurveGraph.h"
#include "effects/VellicorAP.h"
#include "modulation/CurveMod.h"
#include "modulation_ui/CurveEditor.h"
#include "support/FocusHoldingWindow.h"
#include "support/MessageLoop.h"
#include "support/StateTestProcessor.h"
#include "support/TestEffects.h"
#include "support/TestPlugins.h"
#include "support/TopProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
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

namespace
{
// The top processor with its editor open and the test plug-in in its first master slot, the
// session just saved by the host, so that nothing is marked. Its state ends with paddingBytes zero
// bytes, as a plug-in with a large preset (an impulse, a sampled instrument) has.
class HostedPluginMark : public testing::Test
{
protected:
    void open (long long paddingBytes)
    {
        box.reset();
        editor.reset();
        p.reset();
        module.setStatePadding (paddingBytes);

        juce::OwnedArray<juce::PluginDescription> found;
        juce::VST3PluginFormat format;
        MySharedData::getInstance()->knownPlugins.scanAndAddFile (parvane::test::testGainPluginFile().getFullPathName(),
                                                                  false, found, format);
        ASSERT_EQ (found.size(), 1);

        p = makeTop();
        editor.reset (p->createEditor());
        ASSERT_NE (editor, nullptr);
        auto* chain = p->getEffectsHost();
        chain->getSlot (0)->loadPlugin (*found.getFirst(), true);
        parvane::test::settle (*chain);
        ASSERT_NE (chain->getHostedProcessor (0), nullptr);
        ASSERT_FALSE (chain->getEffect (0)->isNativeEffect());

        // The host saves the project: what it holds is the session's own.
        parvane::test::stateOf (*p);
        box = std::make_unique<PresetsComboBox> (p.get());
        ASSERT_TRUE (pumpUntil (*p, [&] { return !box->isModifiedText(); })) << box->getText();
    }

    // Runs the message loop and the processor's poller for about ms milliseconds, calling act (when
    // given) every 20 ms as a control moved by the user would; returns the longest single dispatch
    // (one message, or one poll) in milliseconds.
    double pumpFor (int ms, const std::function<void()>& act)
    {
        double longest = 0.0;
        const auto timed = [&longest] (auto&& f)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            const bool result = f();
            longest = std::max (longest, juce::Time::getMillisecondCounterHiRes() - start);
            return result;
        };
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        auto nextAct = juce::Time::getMillisecondCounter();
        while (juce::Time::getMillisecondCounter() < end)
        {
            if (act && juce::Time::getMillisecondCounter() >= nextAct)
            {
                act();
                nextAct += 20;
            }
            while (timed ([] { return juce::dispatchNextMessageOnSystemQueue (true); }))
            {
            }
            timed (
                [this]
                {
                    p->dispatchAudioRequests();
                    return true;
                });
            juce::Thread::sleep (2);
        }
        return longest;
    }

    parvane::test::TestGainModule module;
    std::unique_ptr<ParvaneProcessor> p;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<PresetsComboBox> box;
};
} // namespace

// A deck's volume moved for seconds and then the program left idle: the mark follows the move, but
// the plug-in is never asked for its state (only a save asks for it), and no dispatch of the message
// loop takes longer with a large state than with a small one.
TEST_F (HostedPluginMark, ThePluginIsNeverAskedForItsStateWhileAControlMovesOrTheProgramIdles)
{
    const long long paddings[] = { 1024, 8 * 1024 * 1024 };
    double longestMs[2] = {};
    for (int run = 0; run < 2; ++run)
    {
        open (paddings[run]);
        if (HasFatalFailure())
            return;
        const auto readsBefore = module.stateReads();
        auto* volume = p->players[1]->getParam (SamplePlayer::stripVolumeIndex);
        const float loaded = volume->getValue();
        int moves = 0;
        const double moving = pumpFor (3000, [&] { turn (*volume, (++moves % 2) == 0 ? loaded : elsewhere (loaded)); });
        turn (*volume, elsewhere (loaded));
        EXPECT_TRUE (pumpUntil (*p, [&] { return box->isModifiedText(); })) << "no mark after the moves";
        const double idle = pumpFor (3000, nullptr);

        EXPECT_EQ (module.stateReads(), readsBefore)
            << "the plug-in's state (" << paddings[run] << " bytes of padding) was asked for";
        longestMs[run] = std::max (moving, idle);
    }
    // A dispatch that rebuilt the state (the plug-in's write, its text form, a comparison of it) takes
    // seconds for eight megabytes; the bound only leaves room for a loaded machine.
    EXPECT_LT (longestMs[1], 2.0 * longestMs[0] + 150.0)
        << "longest dispatch " << longestMs[0] << " ms with a small state, " << longestMs[1] << " ms with a large one";
}

// The plug-in reports a change of its own (a file loaded in its own window; no parameter moved):
// the session is marked at once without the plug-in's state being read, and the host's next save,
// which reads it, takes the change as the session's own.
TEST_F (HostedPluginMark, AChangeThePluginReportsOfItsOwnMarksTheSessionUntilTheNextSave)
{
    open (1024);
    if (HasFatalFailure())
        return;
    const auto readsBefore = module.stateReads();

    EXPECT_GE (module.reportOwnChange(), 1);
    EXPECT_TRUE (pumpUntil (*p, [&] { return box->isModifiedText(); })) << "no mark after the plug-in's report";
    EXPECT_EQ (module.stateReads(), readsBefore) << "the mark read the plug-in's state";

    parvane::test::stateOf (*p);
    EXPECT_EQ (module.stateReads(), readsBefore + 1);
    EXPECT_TRUE (pumpUntil (*p, [&] { return !box->isModifiedText(); })) << "the mark stayed after the save";
}

namespace
{
// Where a move is made: on the message thread, or on a thread of its own (a plug-in's own thread, a
// host's automation).
enum class Side
{
    messageThread,
    anotherThread
};

// A move of something a save writes, with the session open as HostedPluginMark leaves it. A move of
// a hosted plug-in's parameter names the parameter, whose value the plug-in's own state (written by
// a save) then holds.
struct Move
{
    const char* name;
    Side side;
    std::function<void (ParvaneProcessor&, parvane::test::TestGainModule&)> make;
    int hostedParameter = -1;
    float movedTo = 0.0f;
};

void PrintTo (const Move& m, std::ostream* os)
{
    *os << m.name;
}

juce::AudioProcessorParameter& hostedParameter (ParvaneProcessor& p, int index)
{
    return *p.getEffectsHost()->getHostedProcessor (0)->getParameters()[index];
}

// The test plug-in's state holds its parameters' values as 32-bit floats, in order.
float savedValueOfHostedParameter (const juce::MemoryBlock& hostState, int index)
{
    std::function<juce::ValueTree (const juce::ValueTree&)> findSlot = [&] (const juce::ValueTree& tree)
    {
        if (tree.getProperty ("pluginName").toString().contains ("ParvaneTestGain") && tree.hasProperty ("state"))
            return tree;
        for (const auto& child : tree)
            if (auto found = findSlot (child); found.isValid())
                return found;
        return juce::ValueTree();
    };
    const auto slot = findSlot (parvane::test::treeOf (hostState));
    juce::MemoryBlock pluginState;
    pluginState.loadFromHexString (slot.getProperty ("state").toString());
    // JUCE's VST3 host wraps the plug-in's own state in its component state.
    const auto component = parvane::test::componentStateOf (pluginState);
    juce::MemoryInputStream in (component, false);
    in.skipNextBytes (4 * index);
    return in.getNumBytesRemaining() >= 4 ? in.readFloat() : -1.0f;
}

std::vector<Move> moves()
{
    const auto onSide = [] (Side side, std::function<void()> move)
    {
        if (side == Side::messageThread)
            move();
        else
            std::thread (move).join();
    };
    const auto hostedMove = [onSide] (const char* name, Side side, int index, float to)
    {
        return Move{ name, side,
                     [onSide, side, index, to] (ParvaneProcessor& p, parvane::test::TestGainModule&)
                     {
                         auto& parameter = hostedParameter (p, index);
                         // As the plug-in's own window moves it (JUCE's VST3 host turns the plug-in's
                         // edit into this).
                         onSide (side, [&parameter, to] { parameter.setValueNotifyingHost (to); });
                     },
                     index, to };
    };
    const auto mappedMove = [] (const char* name, int index, float to, bool gestureEnds)
    {
        return Move{ name, Side::messageThread,
                     [index, to, gestureEnds] (ParvaneProcessor& p, parvane::test::TestGainModule&)
                     {
                         // As the chain row's knob for the plug-in's parameter sets it.
                         p.getEffectsHost()->getEffect (0)->getParam (index)->setNormalisedValue (to, true, 0.0);
                         if (!gestureEnds)
                             return;
                         juce::Component window;
                         window.setBounds (0, 0, 120, 80);
                         window.addToDesktop (0);
                         window.setVisible (true);
                         parvane::test::Mouse().click (window);
                     },
                     index, to };
    };
    const auto crossfade = [onSide] (const char* name, Side side)
    {
        return Move{ name, side,
                     [onSide, side] (ParvaneProcessor& p, parvane::test::TestGainModule&)
                     {
                         auto* crossfader = p.getParameters()[ParvaneProcessor::crossfadeIndex];
                         onSide (side, [crossfader] { crossfader->setValueNotifyingHost (0.2f); });
                     } };
    };
    return {
        hostedMove ("HostedParameter0", Side::messageThread, 0, 0.25f),
        hostedMove ("HostedParameter0OnAnotherThread", Side::anotherThread, 0, 0.75f),
        hostedMove ("HostedParameter10", Side::messageThread, 10, 0.125f),
        hostedMove ("HostedParameter10OnAnotherThread", Side::anotherThread, 10, 0.875f),
        mappedMove ("MappedControl0", 0, 0.25f, false),
        mappedMove ("MappedControl10", 10, 0.125f, false),
        mappedMove ("MappedControl0AndAGestureEnd", 0, 0.75f, true),
        mappedMove ("MappedControl10AndAGestureEnd", 10, 0.875f, true),
        crossfade ("Crossfader", Side::messageThread),
        crossfade ("CrossfaderOnAnotherThread", Side::anotherThread),
        { "ThePluginsOwnReportOfAChange", Side::messageThread,
          [] (ParvaneProcessor&, parvane::test::TestGainModule& module) { EXPECT_GE (module.reportOwnChange(), 1); } },
    };
}

class HostedPluginMoves : public HostedPluginMark, public testing::WithParamInterface<Move>
{
};
} // namespace

// Whatever moves, on whichever side and thread, marks the session until the host's next save, which
// carries the move and clears the mark; the plug-in is asked for its state by the save alone.
TEST_P (HostedPluginMoves, MarkTheSessionUntilTheNextSaveWhichCarriesThem)
{
    const auto& move = GetParam();
    open (1024);
    if (HasFatalFailure())
        return;
    const auto readsBefore = module.stateReads();

    move.make (*p, module);
    EXPECT_TRUE (pumpUntil (*p, [&] { return box->isModifiedText(); })) << "no mark after the move";
    EXPECT_TRUE (p->hasUnsavedChanges());
    EXPECT_EQ (module.stateReads(), readsBefore) << "the mark read the plug-in's state";

    const auto saved = parvane::test::stateOf (*p);
    if (move.hostedParameter >= 0)
        EXPECT_FLOAT_EQ (savedValueOfHostedParameter (saved, move.hostedParameter), move.movedTo);
    EXPECT_TRUE (pumpUntil (*p, [&] { return !box->isModifiedText(); })) << "the mark stayed after the save";
    EXPECT_FALSE (p->hasUnsavedChanges());
}

INSTANTIATE_TEST_SUITE_P (Moves, HostedPluginMoves, testing::ValuesIn (moves()),
                          [] (const testing::TestParamInfo<Move>& info) { return std::string (info.param.name); });

// The mark read by someone other than the poller (a box refreshing on the plug-in's report, a host
// asking) before the poller looks: the boxes are still told it, and told again once a save clears
// it.
TEST_F (HostedPluginMark, AMarkReadBeforeThePollerLooksIsShownAndClearedBySaves)
{
    open (1024);
    if (HasFatalFailure())
        return;

    EXPECT_GE (module.reportOwnChange(), 1);
    // Only the read, no message and no poll, until the change shows.
    bool read = false;
    for (int i = 0; i < 500 && !read; ++i)
    {
        read = p->hasUnsavedChanges();
        juce::Thread::sleep (2);
    }
    ASSERT_TRUE (read);
    EXPECT_TRUE (pumpUntil (*p, [&] { return box->isModifiedText(); })) << "the box never showed the mark";

    parvane::test::stateOf (*p);
    EXPECT_FALSE (p->hasUnsavedChanges());
    EXPECT_TRUE (pumpUntil (*p, [&] { return !box->isModifiedText(); })) << "the box kept the mark after the save";
}

// A session the host restores moves the plug-in's parameters back to where it saved them, and the
// plug-in reports each move: those moves are the session's own, and leave it unmarked once loaded.
TEST_F (HostedPluginMark, ASessionThatMovesThePluginsParametersBackIsNotMarkedOnceLoaded)
{
    open (1024);
    if (HasFatalFailure())
        return;
    hostedParameter (*p, 0).setValueNotifyingHost (0.25f);
    hostedParameter (*p, 10).setValueNotifyingHost (0.125f);
    const auto saved = parvane::test::stateOf (*p);
    hostedParameter (*p, 0).setValueNotifyingHost (0.75f);
    hostedParameter (*p, 10).setValueNotifyingHost (0.875f);
    parvane::test::stateOf (*p);
    ASSERT_TRUE (pumpUntil (*p, [&] { return !box->isModifiedText(); })) << box->getText();

    p->setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (parvane::test::finishLoading (*p));
    ASSERT_TRUE (pumpUntil (*p, [&] { return hostedParameter (*p, 0).getValue() == 0.25f; }));
    EXPECT_FLOAT_EQ (hostedParameter (*p, 10).getValue(), 0.125f);
    // What the plug-in and JUCE's host still tell of the restored values, from the message thread.
    pumpFor (500, nullptr);
    EXPECT_FALSE (box->isModifiedText()) << box->getText();
    EXPECT_FALSE (p->hasUnsavedChanges());
}

// A session's chains only ask their slots for their effects, which the slots load later from the
// message thread (restoring a hosted plug-in's state, whose parameters then report their moves):
// until then the session is not settled, so that the mark takes no baseline that those loads change,
// however the processor's timer and the slots' requests fall in the message queue.
TEST (UnsavedMarkBaseline, WaitsForTheEffectsTheSessionsChainsAskedFor)
{
    auto p = makeTop();
    for (auto* chain : { static_cast<EffectsHost*> (p->getEffectsHost()),
                         static_cast<EffectsHost*> (&p->players[2]->getPlayerChain()) })
    {
        ASSERT_TRUE (p->isSessionSettled());
        chain->getSlot (0)->loadPlugin (getNativeEffectDescription (InternalEffectType::gainEffectType), true);
        EXPECT_FALSE (p->isSessionSettled());
        settle (*chain);
        EXPECT_TRUE (pumpUntil (*p, [&] { return p->isSessionSettled(); }));
    }
}

// A setting of an effect that a save writes but that tells nothing when it changes (the
// compressor's mid/side switch, which its panel sets directly) marks the session once the user's
// gesture in a window ends, and the mark goes when the setting is back; nothing looks for it
// meanwhile.
TEST (UnsavedMarkAfterAGesture, ASettingThatTellsNothingMarksTheSessionWhenTheGestureEnds)
{
    auto p = makeTop();
    masterSlot (*p)->loadPlugin (getNativeEffectDescription (InternalEffectType::compressorEffectType), true);
    settle (*p->getEffectsHost());
    auto* compressor = dynamic_cast<CompressorProcessor*> (masterSlot (*p)->getEffect()->getNativeEffect());
    ASSERT_NE (compressor, nullptr);
    parvane::test::stateOf (*p);
    PresetsComboBox box (p.get());
    ASSERT_TRUE (pumpUntil (*p, [&] { return !box.isModifiedText(); })) << box.getText();

    // A window of the program's, where the user's press lands.
    juce::Component window;
    window.setBounds (0, 0, 120, 80);
    window.addToDesktop (0);
    window.setVisible (true);
    parvane::test::Mouse mouse;

    const bool midSide = compressor->useMidSideMode.load();
    compressor->useMidSideMode.store (!midSide);
    ASSERT_TRUE (mouse.click (window));
    EXPECT_TRUE (pumpUntil (*p, [&] { return box.isModifiedText(); })) << "no mark after the gesture";

    compressor->useMidSideMode.store (midSide);
    ASSERT_TRUE (mouse.click (window));
    EXPECT_TRUE (pumpUntil (*p, [&] { return !box.isModifiedText(); })) << "the mark stayed: " << box.getText();
}

namespace
{
// An edit made with the keyboard alone, in a window of the program's, of a setting that a save writes
// but that tells nothing when it changes: the panel it is made in (built on the processor, the effect
// it shows loaded into a slot first), the control the keyboard focus is on (where a press of the
// user's, or Tab, put it) and the key. The setting, read as text, tells that the key changed it.
struct KeyEdit
{
    const char* name;
    struct Panel
    {
        std::unique_ptr<juce::Component> panel;
        juce::Component* focused = nullptr;
        std::function<juce::String()> setting;
    };
    std::function<Panel (ParvaneProcessor&)> build;
    // A juce::KeyPress code (the table outlives JUCE's count of live objects, so no KeyPress is kept).
    int keyCode;
};

void PrintTo (const KeyEdit& e, std::ostream* os)
{
    *os << e.name;
}

template <typename Effect>
Effect* loadIntoMasterSlot (ParvaneProcessor& p, int type)
{
    masterSlot (p)->loadPlugin (getNativeEffectDescription (type), true);
    settle (*p.getEffectsHost());
    return dynamic_cast<Effect*> (masterSlot (p)->getEffect()->getNativeEffect());
}

juce::MouseEvent pressAt (juce::Component& c, float x, float y)
{
    const juce::Point<float> where (x, y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where,
                             juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), where, juce::Time::getCurrentTime(), 1, false);
}

// Vellicor's curve graph at 300 x 300 with the point of its first bank at (-40, -20) dB selected; the
// press selects it without a gesture's end reaching the program (the key alone is to be heard).
KeyEdit::Panel vellicorCurve (ParvaneProcessor& p)
{
    auto* vellicor = loadIntoMasterSlot<VellicorAP> (p, InternalEffectType::vellicorEffectType);
    if (vellicor == nullptr)
        return {};
    auto graph = std::make_unique<CurveGraph> (vellicor);
    graph->setSize (300, 300);
    graph->mouseDown (pressAt (*graph, 71.0f, 144.0f));
    KeyEdit::Panel panel;
    panel.focused = graph.get();
    panel.setting = [vellicor]
    {
        const juce::ScopedLock sl (vellicor->banks[0].getLock());
        return juce::String (vellicor->banks[0].size()) + " points";
    };
    panel.panel = std::move (graph);
    return panel;
}

std::vector<KeyEdit> keyEdits()
{
    return {
        { "AVellicorCurvePointDeletedWithDelete", vellicorCurve, juce::KeyPress::deleteKey },
        { "AVellicorCurvePointDeletedWithBackspace", vellicorCurve, juce::KeyPress::backspaceKey },
        { "ACurveModulatorsPointDeleted",
          [] (ParvaneProcessor& p)
          {
              auto* modulator = dynamic_cast<CurveMod*> (p.createModulator (curveModulator).get());
              if (modulator == nullptr)
                  return KeyEdit::Panel{};
              auto editor = std::make_unique<CurveEditor> (&modulator->curve);
              editor->setSize (200, 100);
              // The curve's first point, (0, 0), selected by a press.
              editor->mouseDown (pressAt (*editor, 0.0f, 100.0f));
              editor->mouseUp (pressAt (*editor, 0.0f, 100.0f));
              KeyEdit::Panel panel;
              panel.focused = editor.get();
              panel.setting = [modulator]
              {
                  const juce::ScopedLock sl (modulator->curve.getLock());
                  return juce::String (modulator->curve.points.size()) + " points";
              };
              panel.panel = std::move (editor);
              return panel;
          },
          juce::KeyPress::deleteKey },
        { "ACompressorsMidSideSwitchPressedWithReturn",
          [] (ParvaneProcessor& p)
          {
              auto* compressor = loadIntoMasterSlot<CompressorProcessor> (p, InternalEffectType::compressorEffectType);
              if (compressor == nullptr)
                  return KeyEdit::Panel{};
              auto ui = std::make_unique<CompressorUI> (compressor);
              // The input view, which shows the switch.
              ui->inputButton.setToggleState (true, juce::sendNotificationSync);
              KeyEdit::Panel panel;
              panel.focused = &ui->stereoButton;
              panel.setting = [compressor] { return juce::String ((int) compressor->useMidSideMode.load()); };
              panel.panel = std::move (ui);
              return panel;
          },
          juce::KeyPress::returnKey },
    };
}

class UnsavedMarkAfterAKey : public testing::TestWithParam<KeyEdit>
{
};
} // namespace

// The keyboard alone changes a setting that tells nothing of its own: the session is marked, as it
// is when a gesture of the mouse ends.
TEST_P (UnsavedMarkAfterAKey, MarksTheSession)
{
    auto p = makeTop();
    auto panel = GetParam().build (*p);
    ASSERT_NE (panel.panel, nullptr);
    parvane::test::stateOf (*p);
    PresetsComboBox box (p.get());
    ASSERT_TRUE (pumpUntil (*p, [&] { return !box.isModifiedText(); })) << box.getText();

    parvane::test::FocusHoldingWindow window ({ 0, 0, 700, 450 });
    window.addAndMakeVisible (*panel.panel);
    panel.focused->grabKeyboardFocus();
    ASSERT_TRUE (panel.focused->hasKeyboardFocus (false));
    // Whoever follows the focus hears of it from the message loop, as a user's press lets it run.
    // And no comparison of the mark is still due from the set-up (the mark looks at the chain at
    // most every 200 ms): the key alone is to be heard.
    const auto settledUntil = juce::Time::getMillisecondCounter() + 400;
    pumpUntil (*p, [&] { return juce::Time::getMillisecondCounter() > settledUntil; });
    ASSERT_FALSE (box.isModifiedText()) << box.getText();

    // The key as the window's peer hands it on: down and pressed, then (JUCE's buttons and combo
    // boxes act on it from the message loop) up.
    const auto before = panel.setting();
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    peer->handleKeyUpOrDown (true);
    peer->handleKeyPress (juce::KeyPress (GetParam().keyCode));
    ASSERT_TRUE (pumpUntil (*p, [&] { return panel.setting() != before; })) << "the key changed nothing";
    peer->handleKeyUpOrDown (false);

    EXPECT_TRUE (pumpUntil (*p, [&] { return box.isModifiedText(); })) << "no mark after the key";
    window.removeChildComponent (panel.panel.get());
}

INSTANTIATE_TEST_SUITE_P (KeyEdits, UnsavedMarkAfterAKey, testing::ValuesIn (keyEdits()),
                          [] (const testing::TestParamInfo<KeyEdit>& info) { return std::string (info.param.name); });

namespace
{
// A way the preset writer refuses (or fails) to write the top processor's preset, and the step that
// lets the next save through again.
struct Refusal
{
    const char* name;
    std::function<void (ParvaneProcessor&)> make;
    std::function<void (ParvaneProcessor&)> undo;
};

void PrintTo (const Refusal& r, std::ostream* os)
{
    *os << r.name;
}

juce::File topPresetsFolder()
{
    return userPresetsFolder().getChildFile ("Parvane");
}

// The preset's data as the save panel gives it: its name, and whatever else the case adds.
void nameThePreset (ParvaneProcessor& p, const juce::String& name, const juce::String& comments = {})
{
    juce::ValueTree meta ("Preset");
    meta.setProperty ("name", name, nullptr);
    meta.setProperty ("preset_name", name, nullptr);
    if (comments.isNotEmpty())
        meta.setProperty ("comments", comments, nullptr);
    p.adoptPresetMeta (meta);
}

std::vector<Refusal> refusals()
{
    const auto backToBase = [] (ParvaneProcessor& p) { nameThePreset (p, "Base"); };
    return {
        { "NoName", [] (ParvaneProcessor& p) { nameThePreset (p, {}); }, backToBase },
        { "ANameThatCannotBeAFile", [] (ParvaneProcessor& p) { nameThePreset (p, "../Base"); }, backToBase },
        { "AnUnwritableFolder",
          [] (ParvaneProcessor&)
          {
              // A regular file where the product's presets folder should be.
              topPresetsFolder().deleteRecursively();
              topPresetsFolder().replaceWithText ("not a folder");
          },
          [] (ParvaneProcessor&) { topPresetsFolder().deleteFile(); } },
        { "OverTheSizeLimit",
          [] (ParvaneProcessor& p)
          { nameThePreset (p, "Base", juce::String::repeatedString ("0", (int) maxPresetFileBytes)); },
          backToBase },
    };
}

// The top processor's presets folder, gone before and after.
class TopPresetsFolder : public testing::Test
{
protected:
    void SetUp() override { topPresetsFolder().deleteRecursively(); }
    void TearDown() override
    {
        topPresetsFolder().deleteRecursively();
        topPresetsFolder().deleteFile();
        ToastMessage::clearRecentTexts();
    }
};

class RefusedPresetSave : public TopPresetsFolder, public testing::WithParamInterface<Refusal>
{
};

using RefusedPresetSaveOnTheSaveThread = TopPresetsFolder;
} // namespace

// A preset save that is refused or fails writes nothing and says so: the session is still unsaved,
// so the preset box keeps its mark and the state last saved stays what it was (a later step through
// the presets would otherwise discard the edits without a sign). The next save that is written
// clears the mark.
TEST_P (RefusedPresetSave, KeepsTheMarkAndTheSavedStateUntilASaveIsWritten)
{
    auto p = makeTop();
    // An effect in the master chain, whose own session the top processor's saves write too.
    loadGainInto (*p->getEffectsHost());
    auto* effect = masterSlot (*p)->getEffect()->getNativeEffect();
    ASSERT_NE (effect, nullptr);
    const auto state = parvane::test::stateOf (*p);
    p->setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (parvane::test::finishLoading (*p));
    effect = masterSlot (*p)->getEffect()->getNativeEffect();
    ASSERT_NE (effect, nullptr);
    PresetsComboBox box (p.get());
    nameThePreset (*p, "Base");
    ASSERT_TRUE (p->savePresetFile());
    ASSERT_TRUE (pumpUntil (*p, [&] { return box.getText() == "Base"; })) << box.getText();
    ASSERT_FALSE (effect->hasUnsavedChanges());

    p->getParameters()[ParvaneProcessor::crossfadeIndex]->setValueNotifyingHost (0.2f);
    turn (*effect->getParam (0), elsewhere (effect->getParam (0)->getValue()));
    ASSERT_TRUE (pumpUntil (*p, [&] { return box.getText() == "*Base*" && effect->hasUnsavedChanges(); }))
        << box.getText();
    const auto savedBefore = p->getSavedStateCopy();
    const auto presetFile = topPresetsFolder().getChildFile ("User").getChildFile ("Base.fx");
    const auto fileBefore = presetFile.loadFileAsString();

    GetParam().make (*p);
    ToastMessage::clearRecentTexts();
    EXPECT_FALSE (p->savePresetFile());
    EXPECT_EQ (ToastMessage::getRecentTexts().size(), 1) << ToastMessage::getRecentTexts().joinIntoString ("|");
    // Nothing was written over the preset saved before (gone with its folder in one case).
    EXPECT_TRUE (!presetFile.existsAsFile() || presetFile.loadFileAsString() == fileBefore);

    // Whatever the poller and the box make of it meanwhile.
    const auto until = juce::Time::getMillisecondCounter() + 300;
    pumpUntil (*p, [&] { return juce::Time::getMillisecondCounter() > until; });
    EXPECT_TRUE (p->hasUnsavedChanges());
    EXPECT_TRUE (box.isModifiedText()) << box.getText();
    EXPECT_TRUE (p->getSavedStateCopy().isEquivalentTo (savedBefore)) << "the refused save took the state as saved";
    EXPECT_TRUE (effect->hasUnsavedChanges()) << "the refused save took the effect's state as saved";

    GetParam().undo (*p);
    ASSERT_TRUE (p->savePresetFile());
    EXPECT_TRUE (pumpUntil (*p, [&] { return box.getText() == "Base"; })) << box.getText();
    EXPECT_FALSE (p->hasUnsavedChanges());
    EXPECT_FALSE (effect->hasUnsavedChanges());
}

INSTANTIATE_TEST_SUITE_P (Refusals, RefusedPresetSave, testing::ValuesIn (refusals()),
                          [] (const testing::TestParamInfo<Refusal>& info) { return std::string (info.param.name); });

// The same on the processor's load/save thread (a save asked for through its save request), where
// the marks of the effects its chains hold are reached under the message thread's lock: a save the
// disk refuses keeps the top processor's mark and the effect's; the next one that is written clears
// both.
TEST_F (RefusedPresetSaveOnTheSaveThread, KeepsTheMarksUntilASaveIsWritten)
{
    auto p = makeTop();
    loadGainInto (*p->getEffectsHost());
    const auto state = parvane::test::stateOf (*p);
    p->setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (parvane::test::finishLoading (*p));
    auto* effect = masterSlot (*p)->getEffect()->getNativeEffect();
    ASSERT_NE (effect, nullptr);
    nameThePreset (*p, "Base");
    const auto preset = topPresetsFolder().getChildFile ("User").getChildFile ("Base.fx");
    // A save pass, to its end: the file written, or a notice saying why not.
    const auto saveOnItsThread = [&] (bool isWritten)
    {
        ToastMessage::clearRecentTexts();
        p->saveRequest.sendChangeMessage();
        return pumpUntil (*p,
                          [&] {
                              return !p->isSaving() &&
                                     (isWritten ? preset.existsAsFile() : !ToastMessage::getRecentTexts().isEmpty());
                          });
    };
    ASSERT_TRUE (saveOnItsThread (true));
    ASSERT_TRUE (pumpUntil (*p, [&] { return !p->hasUnsavedChanges() && !effect->hasUnsavedChanges(); }));

    p->getParameters()[ParvaneProcessor::crossfadeIndex]->setValueNotifyingHost (0.2f);
    turn (*effect->getParam (0), elsewhere (effect->getParam (0)->getValue()));
    ASSERT_TRUE (pumpUntil (*p, [&] { return p->hasUnsavedChanges() && effect->hasUnsavedChanges(); }));

    topPresetsFolder().deleteRecursively();
    ASSERT_TRUE (topPresetsFolder().replaceWithText ("not a folder"));
    ASSERT_TRUE (saveOnItsThread (false));
    const auto until = juce::Time::getMillisecondCounter() + 300;
    pumpUntil (*p, [&] { return juce::Time::getMillisecondCounter() > until; });
    EXPECT_TRUE (p->hasUnsavedChanges());
    EXPECT_TRUE (effect->hasUnsavedChanges());

    ASSERT_TRUE (topPresetsFolder().deleteFile());
    ASSERT_TRUE (saveOnItsThread (true));
    EXPECT_TRUE (pumpUntil (*p, [&] { return !p->hasUnsavedChanges() && !effect->hasUnsavedChanges(); }));
}
