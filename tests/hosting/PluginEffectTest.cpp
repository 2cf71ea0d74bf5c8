// Effect slots hosting the test VST3 plug-in (a gain with "Gain" -12..12 dB, "Invert" Off/On and
// forty spare parameters) and the system's own effects.

#include "hosting/EffectsHost.h"
#include "hosting/PluginEffect.h"
#include "hosting/PluginReferencer.h"
#include "hosting/PluginWindow.h"
#include "base/SharedFolders.h"
#include "base/ThreadChecks.h"

#include "support/AllocationGuard.h"
#include "support/BlockingLockGuard.h"
#include "support/MessageLoop.h"
#include "support/MessagePostGuard.h"
#include "support/StateTestProcessor.h"
#include "support/TestEffects.h"
#include "support/TestPlugins.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using parvane::test::finishLoading;
using parvane::test::ScopedTestEffect;
using parvane::test::settle;
using parvane::test::TestGainEffect;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr float input = 0.5f;

float runBlock (EffectsHost& chain, int channels = 2, int channel = 0)
{
    juce::AudioBuffer<float> b (channels, blockSize);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), input, blockSize);
    juce::MidiBuffer midi;
    chain.process (b, midi);
    return b.getSample (channel, blockSize - 1);
}

void runBlocks (EffectsHost& chain, int count)
{
    for (int i = 0; i < count; ++i)
        runBlock (chain);
}

class PluginEffectTest : public ::testing::Test
{
protected:
    PluginEffectTest()
    {
        // Load failures are reported here.
        PluginEffect::errorReporter() = [this] (const juce::String& text) { errors.add (text); };

        // The test plug-in reaches the slots the way a user's does: through a scan into the list.
        juce::OwnedArray<juce::PluginDescription> found;
        juce::VST3PluginFormat format;
        shared->knownPlugins.scanAndAddFile (parvane::test::testGainPluginFile().getFullPathName(), false, found,
                                             format);
        if (found.size() == 1)
            gainDescription = *found.getFirst();

        chain.prepareToPlay (rate, blockSize);
    }

    ~PluginEffectTest() override { PluginEffect::errorReporter() = nullptr; }

    PluginReferencer& slot (int i = 0) { return *chain.getSlot (i); }
    PluginEffect& effect (int i = 0) { return *chain.getEffect (i); }

    void loadGain (int i = 0)
    {
        ASSERT_FALSE (gainDescription.name.isEmpty()) << "the test plug-in was not scanned";
        slot (i).loadPlugin (gainDescription, true);
        settle (chain);
        ASSERT_TRUE (slot (i).isPluginLoaded());
        ASSERT_EQ (effect (i).getPluginName(), "ParvaneTestGain");
    }

    // Loads one of the system's own effects into the first slot; the hosted effect, or null.
    InternalPlugin* loadInternal (const ScopedTestEffect& testEffect)
    {
        slot().loadPlugin (testEffect.description(), true);
        settle (chain);
        return effect().getNativeEffect();
    }

    juce::AudioProcessorParameter& pluginParameter (int index, int slotIndex = 0)
    {
        return *effect (slotIndex).getHostedProcessor()->getParameters()[index];
    }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    juce::PluginDescription gainDescription;
    juce::StringArray errors;
    EffectsHost chain{ nullptr };
};
} // namespace

TEST_F (PluginEffectTest, FirstPluginFadesInOverAThousandSamplesAndEnabledFadesItOut)
{
    loadGain();
    pluginParameter (1).setValue (1.0f); // Invert: wet = -input

    // The slot's ramp starts at 0: sample k of the first block has the wet share k / 1000.
    juce::AudioBuffer<float> b (2, blockSize);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), input, blockSize);
    juce::MidiBuffer midi;
    chain.process (b, midi);
    const float share = 255.0f / 1000.0f; // sample 255 of a ramp that reaches 256 / 1000
    EXPECT_NEAR (b.getSample (0, 255), (1.0f - share) * input - share * input, 1.0e-4f);
    runBlocks (chain, 4);
    EXPECT_NEAR (runBlock (chain), -input, 1.0e-5f);

    // "enabled" off: the plug-in keeps running, its share fades out over 1000 samples.
    effect().enabledParam->setNormalisedValue (0.0f, false, 0.0);
    EXPECT_GT (runBlock (chain), -input + 0.1f);
    runBlocks (chain, 4);
    EXPECT_NEAR (runBlock (chain), input, 1.0e-6f);
}

TEST_F (PluginEffectTest, OnlyChannelsZeroAndOneAreBlended)
{
    loadGain();
    pluginParameter (1).setValue (1.0f);
    for (int i = 0; i < 6; ++i)
        runBlock (chain, 4);
    EXPECT_NEAR (runBlock (chain, 4, 0), -input, 1.0e-5f);
    EXPECT_NEAR (runBlock (chain, 4, 1), -input, 1.0e-5f);
    EXPECT_EQ (runBlock (chain, 4, 2), input);
    EXPECT_EQ (runBlock (chain, 4, 3), input);
}

TEST_F (PluginEffectTest, MapsNumericOnOffAndLargePluginParameters)
{
    // A value left over from an earlier occupant must not reach the new plug-in.
    effect().getParam (0)->setNormalisedValue (0.9f, true, 0.0);
    loadGain();

    auto* gain = effect().getParam (0);
    EXPECT_EQ (gain->getName (10), "Gain");
    EXPECT_EQ (gain->getFullRange().start, -12.0f);
    EXPECT_EQ (gain->getFullRange().end, 12.0f);
    EXPECT_EQ (gain->getCurrentRange().start, -12.0f);
    EXPECT_EQ (gain->getUnits(), "dB");
    EXPECT_FLOAT_EQ (gain->getNormalisedValue(), pluginParameter (0).getValue());

    auto* invert = effect().getParam (1);
    EXPECT_EQ (invert->getName (10), "Invert");
    EXPECT_EQ (invert->getFullRange().start, 0.0f);
    EXPECT_EQ (invert->getFullRange().end, 1.0f);

    // Pending change messages of the mapping leave the plug-in's value alone.
    for (int i = 0; i < effect().getNumParams(); ++i)
        effect().getParam (i)->dispatchPendingMessages();
    EXPECT_FLOAT_EQ (pluginParameter (0).getValue(), 0.5f); // 0 dB

    // 42 parameters and the host's bypass: the array grows from ten to all of them, the added ones
    // named after their position.
    const int count = effect().getHostedProcessor()->getParameters().size();
    ASSERT_GE (count, 42);
    ASSERT_EQ (effect().getNumParams(), count);
    EXPECT_EQ (effect().getParam (10)->getParameterID(), "plugEffectParam11");
    EXPECT_EQ (effect().getParam (count - 1)->getParameterID(), "plugEffectParam" + juce::String (count));

    // Own parameter to plug-in: +6 dB on the mapped parameter reaches the plug-in.
    gain->setPlainValue (6.0f);
    gain->dispatchPendingMessages();
    EXPECT_NEAR (pluginParameter (0).getValue(), 0.75f, 1.0e-4f);
}

TEST_F (PluginEffectTest, SlotStateRoundTripRestoresThePlugin)
{
    loadGain();
    pluginParameter (0).setValue (0.25f); // -6 dB
    pluginParameter (1).setValue (1.0f);  // inverted
    effect().mixParam->setNormalisedValue (0.8f, false, 0.0);

    juce::ValueTree parent ("session");
    chain.saveChainState (parent);
    const auto saved = parent.getChildWithName ("effectsChain").getChildWithName ("effect0");
    EXPECT_EQ (saved.getProperty ("pluginName").toString(), gainDescription.createIdentifierString());
    EXPECT_TRUE (saved.getProperty ("state").toString().containsOnly ("0123456789abcdef "));

    EffectsHost restored (nullptr);
    restored.prepareToPlay (rate, blockSize);
    restored.loadChainState (parent);
    settle (restored);

    auto* hosted = restored.getHostedProcessor (0);
    ASSERT_NE (hosted, nullptr);
    EXPECT_FLOAT_EQ (hosted->getParameters()[0]->getValue(), 0.25f);
    EXPECT_FLOAT_EQ (hosted->getParameters()[1]->getValue(), 1.0f);
    EXPECT_NEAR (restored.getEffect (0)->mixParam->getNormalisedValue(), 0.8f, 1.0e-6f);

    // Audio through the restored slot: -6 dB inverted at 80 % wet.
    for (int i = 0; i < 6; ++i)
        runBlock (restored);
    const float wet = -input * juce::Decibels::decibelsToGain (-6.0f);
    EXPECT_NEAR (runBlock (restored), 0.8f * wet + 0.2f * input, 1.0e-4f);

    // Save, load and save again: the same tree.
    juce::ValueTree again ("session");
    restored.saveChainState (again);
    EXPECT_TRUE (again.isEquivalentTo (parent));
}

TEST_F (PluginEffectTest, StateTextIsReadBackAsBytesAndDamagedTextIsIgnored)
{
    loadGain();
    pluginParameter (0).setValue (0.25f);
    juce::ValueTree saved ("effect0");
    slot().saveState (saved);
    pluginParameter (0).setValue (0.9f);

    auto damaged = saved.createCopy();
    damaged.setProperty ("state", "zz not hex", nullptr);
    slot().loadState (damaged);
    settle (chain);
    EXPECT_FLOAT_EQ (pluginParameter (0).getValue(), 0.9f); // nothing reached the plug-in

    auto empty = saved.createCopy();
    empty.setProperty ("state", "", nullptr);
    slot().loadState (empty);
    settle (chain);
    EXPECT_FLOAT_EQ (pluginParameter (0).getValue(), 0.9f);

    // Onto the running plug-in (the same one is already hosted).
    slot().loadState (saved);
    settle (chain);
    EXPECT_FLOAT_EQ (pluginParameter (0).getValue(), 0.25f);
}

TEST_F (PluginEffectTest, FailedLoadKeepsTheOldPluginAndItsIdentifier)
{
    loadGain();
    pluginParameter (1).setValue (1.0f);
    const auto identifier = effect().getIdentifier();

    // Known to the list, but the module is gone. It shares the hosted plug-in's unique id: only the
    // identifier string tells them apart, so the slot must try (and fail) to load it.
    auto missing = gainDescription;
    missing.name = "Missing";
    missing.fileOrIdentifier = "/nonexistent/Missing.vst3";
    ASSERT_TRUE (shared->knownPlugins.addType (missing));

    slot().loadPlugin (missing, false);
    settle (chain);

    EXPECT_EQ (errors.size(), 1);
    EXPECT_EQ (effect().getPluginName(), "ParvaneTestGain");
    EXPECT_EQ (effect().getIdentifier(), identifier);
    EXPECT_EQ (slot().getDescription().createIdentifierString(), identifier);

    juce::ValueTree tree ("effect0");
    slot().saveState (tree);
    EXPECT_EQ (tree.getProperty ("pluginName").toString(), identifier);

    // Not in the list at all: nothing is loaded, nothing changes.
    auto unknown = gainDescription;
    unknown.fileOrIdentifier = "/elsewhere/Unknown.vst3";
    slot().loadPlugin (unknown, false);
    settle (chain);
    EXPECT_EQ (effect().getIdentifier(), identifier);

    shared->knownPlugins.removeType (missing);
}

TEST_F (PluginEffectTest, NativeIdZeroUnloadsWithoutWipingTheKnownList)
{
    loadGain();
    shared->saveKnownPlugins();
    const auto file = MySharedData::getKnownPluginsFile();

    juce::PluginDescription none;
    none.name = "None";
    none.category = "Native";
    none.uniqueId = 0;
    slot().loadPlugin (none, true);
    settle (chain);
    shared->knownPlugins.dispatchPendingMessages(); // a changed list is written to "plugins.xml"

    EXPECT_FALSE (slot().isPluginLoaded());
    EXPECT_NE (shared->knownPlugins.getTypeForIdentifierString (gainDescription.createIdentifierString()), nullptr);
    EXPECT_TRUE (file.loadFileAsString().contains ("ParvaneTestGain"));
}

TEST_F (PluginEffectTest, LiveMakesEnabledMomentary)
{
    loadGain();
    effect().setLive (true);
    EXPECT_EQ (effect().enabledParam->getTriggerMode(), 2);
    EXPECT_EQ (effect().enabledParam->getColour(), juce::Colour (0xffadd8e6));
    effect().setLive (false);
    EXPECT_EQ (effect().enabledParam->getTriggerMode(), 1);
    EXPECT_EQ (effect().enabledParam->getColour(), juce::Colour (0xffffd700));
}

TEST_F (PluginEffectTest, WindowsCloseWithTheirProcessors)
{
    loadGain();
    slot().openPluginWindow();
    slot().openPluginWindow();
    EXPECT_EQ (PluginWindow::getNumOpenWindows(), 1);

    slot().clearPlugin(); // unloading closes the window before the plug-in goes
    settle (chain);
    EXPECT_EQ (PluginWindow::getNumOpenWindows(), 0);

    // One of the system's own effects shows its own editor, and its window goes with it too.
    ScopedTestEffect testEffect;
    slot().loadPlugin (testEffect.description(), true);
    settle (chain);
    slot().openPluginWindow();
    EXPECT_EQ (PluginWindow::getNumOpenWindows(), 1);
    slot().clearPlugin();
    settle (chain);
    EXPECT_EQ (PluginWindow::getNumOpenWindows(), 0);
}

// Two instances in one host: when one top processor goes, only its windows close.
TEST_F (PluginEffectTest, TopProcessorClosesOnlyItsOwnWindows)
{
    auto makeTopWithWindow = [this]
    {
        auto top = std::make_unique<parvane::test::TestGainEffect>();
        top->setTopLevel (true);
        top->prepareToPlay (rate, blockSize);
        auto slot0 = top->getEffectsHost()->getSlot (0);
        slot0->loadPlugin (gainDescription, true);
        settle (*top->getEffectsHost());
        slot0->openPluginWindow();
        return top;
    };

    auto first = makeTopWithWindow();
    auto second = makeTopWithWindow();
    ASSERT_EQ (PluginWindow::getNumOpenWindows(), 2);

    first.reset();
    EXPECT_EQ (PluginWindow::getNumOpenWindows(), 1);
    second.reset();
    EXPECT_EQ (PluginWindow::getNumOpenWindows(), 0);
}

TEST_F (PluginEffectTest, TopProcessorChainIsSavedAndRestored)
{
    ScopedTestEffect testEffect;
    auto makeTop = []
    {
        auto p = std::make_unique<parvane::test::TestGainEffect>();
        p->setTopLevel (true);
        p->prepareToPlay (rate, blockSize);
        return p;
    };

    auto top = makeTop();
    auto* fx = top->getEffectsHost();
    ASSERT_NE (fx, nullptr);
    EXPECT_EQ (fx->getNumSlots(), 4);
    EXPECT_EQ (fx->name.toString(), "FXHost");
    fx->getSlot (0)->loadPlugin (gainDescription, true);
    fx->getSlot (2)->loadPlugin (testEffect.description(), true);
    settle (*fx);
    fx->getEffect (0)->getHostedProcessor()->getParameters()[1]->setValue (1.0f);
    fx->fxMix->setNormalisedValue (0.4f, false, 0.0);

    juce::ValueTree session ("TestGainEffect");
    top->saveEffectsHostState (session);
    ASSERT_TRUE (session.getChildWithName ("FXHost").isValid());

    auto restored = makeTop();
    restored->loadEffectsHostState (session);
    auto* restoredFx = restored->getEffectsHost();
    settle (*restoredFx);
    ASSERT_NE (restoredFx->getHostedProcessor (0), nullptr);
    EXPECT_EQ (restoredFx->getEffect (0)->getPluginName(), "ParvaneTestGain");
    EXPECT_FLOAT_EQ (restoredFx->getHostedProcessor (0)->getParameters()[1]->getValue(), 1.0f);
    EXPECT_TRUE (restoredFx->getEffect (2)->isNativeEffect());
    EXPECT_FALSE (restoredFx->getSlot (1)->isPluginLoaded());
    EXPECT_NEAR (restoredFx->fxMix->getNormalisedValue(), 0.4f, 1.0e-6f);
}

TEST_F (PluginEffectTest, TopProcessorRunsItsChainWithoutAllocating)
{
    ScopedTestEffect testEffect;
    parvane::test::TestGainEffect top;
    top.gain.store (1.0f);
    top.setTopLevel (true);
    top.prepareToPlay (rate, blockSize);
    auto* fx = top.getEffectsHost();
    for (int i = 0; i < 4; ++i)
        fx->getSlot (i)->loadPlugin (testEffect.description(), true);
    settle (*fx);

    juce::AudioBuffer<float> b (2, blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < 60; ++i)
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), input, blockSize);
        top.processBlock (b, midi);
    }
    // Four inverting slots: the chain's output is the input again, through every slot.
    EXPECT_NEAR (b.getSample (0, blockSize - 1), input, 1.0e-3f);

    parvane::test::AllocationGuard guard;
    top.processBlock (b, midi);
    EXPECT_EQ (guard.allocations(), 0u);
}

// ---- Internal effects in slots -----------------------------------------------------------------

namespace
{
// A second chain of the same process, as a restored session makes one.
struct OtherChain
{
    OtherChain() { chain.prepareToPlay (rate, blockSize); }

    // Loads a slot state into the first slot; the internal effect it hosts then, or null.
    InternalPlugin* restore (juce::ValueTree saved)
    {
        chain.getSlot (0)->loadState (saved);
        settle (chain);
        return chain.getEffect (0)->getNativeEffect();
    }

    EffectsHost chain{ nullptr };
};

// The test effect's "Default" preset, written by the effect itself, and gone again afterwards.
struct ScopedDefaultPreset
{
    explicit ScopedDefaultPreset (float valueOfA)
    {
        folder().deleteRecursively();
        TestGainEffect author;
        author.getParam (0)->setNormalisedValue (valueOfA, false, 0.0);
        author.metaTree.setProperty ("name", "Default", nullptr);
        written = author.savePresetFile();
    }
    ~ScopedDefaultPreset() { folder().deleteRecursively(); }
    static juce::File folder() { return userPresetsFolder().getChildFile (TestGainEffect().getName()); }
    bool written = false;
};
} // namespace

TEST_F (PluginEffectTest, InternalEffectKeepsItsWholeSessionInTheSlotState)
{
    ScopedTestEffect testEffect;
    auto* native = loadInternal (testEffect);
    ASSERT_NE (native, nullptr);
    ASSERT_TRUE (finishLoading (*native));
    native->getParam (0)->setNormalisedValue (0.3f, false, 0.0);
    native->outNode.pan->setNormalisedValue (0.2f, false, 0.0);
    native->modulators.setNumModulators (3);
    effect().mixParam->setNormalisedValue (0.6f, false, 0.0);

    juce::ValueTree saved ("effect");
    slot().saveState (saved);
    const auto session = saved.getChildWithName (native->getSessionType());
    ASSERT_TRUE (session.isValid());
    EXPECT_TRUE (session.getChildWithName ("outNode").isValid());
    EXPECT_EQ ((int) session["numOfMods"], 3);

    OtherChain other;
    auto* restored = other.restore (saved);
    ASSERT_NE (restored, nullptr);
    ASSERT_TRUE (finishLoading (*restored));
    EXPECT_NEAR (restored->getParam (0)->getNormalisedValue(), 0.3f, 1.0e-6f);
    EXPECT_NEAR (restored->outNode.pan->getNormalisedValue(), 0.2f, 1.0e-6f);
    EXPECT_EQ (restored->modulators.size(), 3);
    EXPECT_NEAR (other.chain.getEffect (0)->mixParam->getNormalisedValue(), 0.6f, 1.0e-6f);

    // Saved again, the slot gives the same state.
    juce::ValueTree resaved ("effect");
    other.chain.getSlot (0)->saveState (resaved);
    EXPECT_TRUE (resaved.isEquivalentTo (saved)) << resaved.toXmlString() << saved.toXmlString();
}

TEST_F (PluginEffectTest, SlotStateWithOnlyTheEffectsParameterValuesStillLoads)
{
    ScopedTestEffect testEffect;
    auto* native = loadInternal (testEffect);
    ASSERT_NE (native, nullptr);
    native->getParam (1)->setNormalisedValue (0.6f, false, 0.0);

    // The form earlier builds wrote: the effect's child holds the value states of its parameters.
    juce::ValueTree saved ("effect");
    slot().saveState (saved);
    juce::ValueTree parameters (native->getSessionType());
    for (int i = 0; i < native->getNumParams(); ++i)
        native->getParam (i)->saveValueState (parameters);
    saved.removeChild (saved.getChildWithName (native->getSessionType()), nullptr);
    saved.appendChild (parameters, nullptr);

    OtherChain other;
    auto* restored = other.restore (saved);
    ASSERT_NE (restored, nullptr);
    EXPECT_NEAR (restored->getParam (1)->getNormalisedValue(), 0.6f, 1.0e-6f);
    EXPECT_FALSE (restored->isSessionLoadOutstanding());
}

class SlotDefaultPresetTest : public PluginEffectTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P (SlotDefaultPresetTest, NewInternalEffectLoadsTheDefaultPresetWhenItTakesPartInPresets)
{
    const bool takesPart = GetParam();
    const ScopedDefaultPreset preset (0.8f);
    ASSERT_TRUE (preset.written);

    ScopedTestEffect testEffect;
    InternalEffectFactory::registerBuilder (testEffect.type,
                                            [type = testEffect.type, takesPart]
                                            {
                                                auto e = std::make_unique<TestGainEffect> (type);
                                                e->presetsEnabled = takesPart;
                                                return e;
                                            });
    const float untouched = TestGainEffect().getParam (0)->getNormalisedValue();
    ASSERT_NE (untouched, 0.8f);

    auto* native = loadInternal (testEffect);
    ASSERT_NE (native, nullptr);
    ASSERT_TRUE (finishLoading (*native));
    EXPECT_NEAR (native->getParam (0)->getNormalisedValue(), takesPart ? 0.8f : untouched, 1.0e-6f);
    EXPECT_EQ (native->getPresetName(), takesPart ? "Default" : "");

    // A slot state of its own wins over the preset.
    native->getParam (0)->setNormalisedValue (0.2f, false, 0.0);
    juce::ValueTree saved ("effect");
    slot().saveState (saved);
    OtherChain other;
    auto* restored = other.restore (saved);
    ASSERT_NE (restored, nullptr);
    ASSERT_TRUE (finishLoading (*restored));
    EXPECT_NEAR (restored->getParam (0)->getNormalisedValue(), 0.2f, 1.0e-6f);
}

INSTANTIATE_TEST_SUITE_P (PresetsEnabled, SlotDefaultPresetTest, ::testing::Bool());

TEST_F (PluginEffectTest, TopProcessorIsLoadingWhileAnEffectInItsChainLoadsItsSession)
{
    ScopedTestEffect testEffect;
    TestGainEffect top;
    top.setTopLevel (true);
    top.prepareToPlay (rate, blockSize);
    auto* fx = top.getEffectsHost();
    fx->getSlot (0)->loadPlugin (testEffect.description(), true);
    settle (*fx);
    auto* native = fx->getEffect (0)->getNativeEffect();
    ASSERT_NE (native, nullptr);
    ASSERT_TRUE (finishLoading (*native));
    EXPECT_FALSE (top.isLoading());

    bool fromAudioThread = false;
    size_t allocations = 1;
    {
        // The effect's load pass starts and waits for the lock this test holds.
        const juce::ScopedLock hold (native->loadSaveLock);
        const auto state = parvane::test::stateOf (*native);
        native->setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_TRUE (top.isLoading());

        std::thread audio (
            [&]
            {
                parvane::test::AllocationGuard guard;
                fromAudioThread = top.isLoading();
                allocations = guard.allocations();
            });
        audio.join();
    }
    EXPECT_TRUE (fromAudioThread);
    EXPECT_EQ (allocations, 0u);

    ASSERT_TRUE (finishLoading (*native));
    EXPECT_FALSE (top.isLoading());
}

TEST_F (PluginEffectTest, BusySlotDoesNotDropTheTopProcessorToItsDrySignal)
{
    ScopedTestEffect testEffect;
    TestGainEffect top; // output = -input
    top.setTopLevel (true);
    top.prepareToPlay (rate, blockSize);
    auto* fx = top.getEffectsHost();
    fx->getSlot (0)->loadPlugin (testEffect.description(), true);
    settle (*fx);
    auto* native = dynamic_cast<TestGainEffect*> (fx->getEffect (0)->getNativeEffect());
    ASSERT_NE (native, nullptr);
    native->gain.store (1.0f); // the slot passes the signal on as it is

    juce::AudioBuffer<float> b (2, blockSize);
    juce::MidiBuffer midi;
    const auto runOneBlock = [&]
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), input, blockSize);
        top.processBlock (b, midi);
        return b.getSample (0, blockSize - 1);
    };
    for (int i = 0; i < 60; ++i)
        runOneBlock();
    ASSERT_NEAR (runOneBlock(), -input, 1.0e-3f);

    // The message thread holds the slot (a remap, a restore) while the audio thread runs a block.
    float duringHold = 0.0f;
    {
        const juce::ScopedLock sl (fx->getEffect (0)->lock);
        std::thread audio ([&] { duringHold = runOneBlock(); });
        audio.join();
    }
    EXPECT_NEAR (duringHold, -input, 1.0e-3f);
}

// An effect that applies its own Mix (Mirebell, BitCrusher) or whose frame applies it even when
// nested (Reverb) is not blended with the dry signal once more by its slot: in a chain the Mix acts
// once, and at 50 % the wet share stays 50 % (a second blend made it 25 %). The slot's output is
// then exactly the effect's own, as a twin of the effect run alone gives it.
struct SlotMixCase
{
    const char* name;
    int type;
};

class SlotMixOnce : public PluginEffectTest, public ::testing::WithParamInterface<SlotMixCase>
{
};

TEST_P (SlotMixOnce, TheSlotAddsNoSecondBlend)
{
    const int type = GetParam().type;
    slot().loadPlugin (getNativeEffectDescription (type), true);
    settle (chain);
    auto* native = effect().getNativeEffect();
    ASSERT_NE (native, nullptr);
    ASSERT_TRUE (finishLoading (*native));
    auto twin = createInternalEffect (type);
    ASSERT_NE (twin, nullptr);
    twin->hostedInSlot = true;
    twin->prepareToPlay (rate, blockSize);

    for (auto* p : { native, twin.get() })
    {
        p->mixParam->setNormalisedValue (0.5f, false, 0.0);
        if (type == bitCrusherEffectType)
        {
            // Two bits, no noise and no widening (both are drawn at random).
            p->getParam (2)->setNormalisedValue (0.0f, false, 0.0);
            p->getParam (3)->setNormalisedValue (0.0f, false, 0.0);
            p->getParam (6)->setNormalisedValue (0.5f, false, 0.0);
        }
    }

    juce::Random random (11);
    juce::MidiBuffer midi;
    float difference = 0.0f, effect = 0.0f;
    for (int b = 0; b < 40; ++b)
    {
        juce::AudioBuffer<float> inChain (2, blockSize), alone (2, blockSize);
        for (int i = 0; i < blockSize; ++i)
        {
            const float x = 0.8f * (random.nextFloat() - 0.5f);
            for (auto* buffer : { &inChain, &alone })
            {
                buffer->setSample (0, i, x);
                buffer->setSample (1, i, -0.5f * x);
            }
        }
        const auto dry = alone;
        chain.process (inChain, midi);
        twin->processBlock (alone, midi);
        if (b < 20) // the slot's and the chain's fades
            continue;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                difference = std::max (difference, std::abs (inChain.getSample (c, i) - alone.getSample (c, i)));
                effect = std::max (effect, std::abs (alone.getSample (c, i) - dry.getSample (c, i)));
            }
    }
    EXPECT_GT (effect, 0.005f) << "the effect must change the signal for the comparison to mean anything";
    EXPECT_LT (difference, 1.0e-4f);
}

INSTANTIATE_TEST_SUITE_P (Effects, SlotMixOnce,
                          ::testing::Values (SlotMixCase{ "Mirebell", mirebellEffectType },
                                             SlotMixCase{ "BitCrusher", bitCrusherEffectType },
                                             SlotMixCase{ "Reverb", reverbEffectType }),
                          [] (const auto& info) { return std::string (info.param.name); });

namespace
{
// Where an effect's load pass stood when the effect's own part went. Kept outside the effect, so
// that a pass that outlives the effect's part reads nothing of it.
struct PassWitness
{
    std::atomic<bool> loadEntered{ false };
    std::atomic<bool> ownPartGone{ false };
    std::atomic<bool> ranAfterOwnPartWent{ false };
};

// An effect whose load pass waits inside its own override (loadExtraState) until the pass is asked
// to end or the effect's own destructor has run.
class WitnessedEffect : public InternalPlugin
{
public:
    explicit WitnessedEffect (PassWitness& w)
        : InternalPlugin (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
        , witness (w)
    {
        addParam (new MidiParam ("Amount", juce::NormalisableRange<float> (0.0f, 1.0f)));
        registerParametersAndUser();
    }

    ~WitnessedEffect() override { witness.ownPartGone.store (true); }

    const juce::String getName() const override { return "WitnessedEffect"; }
    void prepareInternal (double, int) override {}
    void processInternal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}

    void loadExtraState (juce::ValueTree) override
    {
        witness.loadEntered.store (true);
        while (!witness.ownPartGone.load() && !juce::Thread::currentThreadShouldExit())
            juce::Thread::sleep (1);
        if (witness.ownPartGone.load())
            witness.ranAfterOwnPartWent.store (true);
    }

private:
    PassWitness& witness;
};
} // namespace

namespace
{
struct ChangeEars : public juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++messages; }
    int messages = 0;
};
} // namespace

// A plug-in may report from a thread of its own, and JUCE hands its reports on where they came from:
// the slot takes a moved parameter and a change of the plug-in's own there without allocating,
// waiting for a lock or posting a message, and its listeners hear of the change from the message
// thread.
TEST_F (PluginEffectTest, APluginsReportsFromAnotherThreadPostNothingThereAndReachTheListenersLater)
{
    ASSERT_TRUE (parvane::test::MessagePostGuard::canCount());
    loadGain();
    auto& fx = effect();
    auto* hosted = fx.getHostedProcessor();
    ChangeEars ears;
    fx.addChangeListener (&ears);
    // Nothing left waiting from the load.
    fx.dispatchPendingMessages();
    ears.messages = 0;

    std::size_t allocations = 0, locks = 0, posts = 0;
    std::thread reporter (
        [&]
        {
            const parvane::test::AllocationGuard allocationGuard;
            const parvane::test::BlockingLockGuard lockGuard;
            const parvane::test::MessagePostGuard postGuard;
            {
                // A parameter's move comes with the plug-in's block.
                const ThreadChecks::ScopedAudioBlock block;
                fx.audioProcessorParameterChanged (hosted, 0, 0.7f);
            }
            fx.audioProcessorChanged (
                hosted, juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
            allocations = allocationGuard.allocations();
            locks = lockGuard.locks();
            posts = postGuard.posts();
        });
    reporter.join();

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks, 0u);
    EXPECT_EQ (posts, 0u);
    EXPECT_FLOAT_EQ (fx.getParam (0)->getNormalisedValue(), 0.7f);
    EXPECT_TRUE (parvane::test::runUntil ([&] { return ears.messages > 0; }));
    fx.removeChangeListener (&ears);
}

// The slot owns the effects it hosts: one it lets go of has its load pass ended before any of the
// effect goes, whatever the effect's own destructor does.
TEST_F (PluginEffectTest, AnEffectLetGoWhileItsSessionLoadsHasItsPassEndedFirst)
{
    PassWitness witness;
    auto made = std::make_unique<WitnessedEffect> (witness);
    auto* fx = made.get();
    ASSERT_TRUE (effect().installNativeEffect (std::move (made)));

    PassWitness otherWitness;
    WitnessedEffect other (otherWitness);
    other.getParam (0)->setNormalisedValue (0.3f, false, 0.0);
    const auto state = parvane::test::stateOf (other);
    fx->setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (parvane::test::pumpUntil (*fx, [&] { return witness.loadEntered.load(); }));

    effect().unloadProcessor();
    EXPECT_FALSE (witness.ranAfterOwnPartWent.load());
}

TEST_F (PluginEffectTest, ParvanePluginLoadsInASlot)
{
#ifdef PARVANE_HAVE_DELIVERABLES
    const auto parvane = parvane::test::parvanePluginFile();
#else
    const juce::File parvane;
#endif
    if (!parvane.exists())
        GTEST_SKIP() << "Parvane.vst3 is not built in this configuration";

    juce::OwnedArray<juce::PluginDescription> found;
    juce::VST3PluginFormat format;
    shared->knownPlugins.scanAndAddFile (parvane.getFullPathName(), false, found, format);
    ASSERT_EQ (found.size(), 1);
    slot().loadPlugin (*found.getFirst(), true);
    settle (chain);
    ASSERT_TRUE (slot().isPluginLoaded());
    EXPECT_EQ (effect().getPluginName(), "Parvane");
    runBlocks (chain, 4);
}
