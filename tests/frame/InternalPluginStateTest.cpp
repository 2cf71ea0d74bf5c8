/*
 * Exercises how a processor saves, restores and hands over its state, by driving a probe processor
 * through its load entry points and comparing what comes out. The usual path gives a source
 * processor unusual values, saves it to bytes, feeds those to a second processor and compares the
 * two. Loading runs in a pass of its own, so results are read after finishLoading or pumpUntil,
 * except where the half-loaded moment is itself the subject. Those tests stop the pass with
 * closeGate and release it with openGate. The last test holds the load/save lock on a second
 * thread while the message thread adopts a preset.
 */
#include "base/BoundedTreeReader.h"
#include "frame/InternalPlugin.h"

#include "support/StateTestProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using parvane::test::finishLoading;
using parvane::test::pumpUntil;
using parvane::test::stateOf;
using parvane::test::StateTestProcessor;
using parvane::test::treeOf;

namespace
{
// The playback tests count time in blocks: 480 samples at 48000 per second are 10 ms, so 20 blocks
// are 200 ms and five are the 50 ms of a fade.
constexpr double rate = 48000.0;
constexpr int blockSize = 480; // 10 ms
// With a constant level, one sample of a block is enough to show the gain applied to it.
constexpr float input = 0.25f;

// A processor whose every kind of state differs from the defaults.
void giveDistinctState (StateTestProcessor& p)
{
    p.cutoff->setNormalisedValue (0.25f, false, 0.0);
    p.drive->setNormalisedValue (0.75f, false, 0.0);
    p.steps->setNormalisedValue (0.5f, false, 0.0);
    p.inNode.volume->setNormalisedValue (0.5f, false, 0.0);
    p.outNode.pan->setNormalisedValue (0.25f, false, 0.0);

    // Slot 0 exists in a fresh processor and is retyped rather than created. With the three
    // created below, the count becomes 4, which the layout test expects as "numOfMods", "mod3"
    // being the last.
    p.setModulatorType (0, lfoModulator);
    p.createModulator (adsrModulator);
    p.createModulator (stepSequencerModulator);
    p.createModulator (curveModulator);
    // Index 1 has to exist before it can be addressed, so this follows the creation above.
    p.getModulator (1)->loopModeParam->setNormalisedValue (1.0f, false, 0.0);
    p.drive->getValueObject()->setModScalar (1, 0.5f);

    p.extraColour = "teal";

    // The type "Preset" does not reach the saved form: the host state's root is checked to be
    // "state", with the same properties and asset.
    juce::ValueTree preset ("Preset");
    preset.setProperty ("name", "Warm Pad", nullptr).setProperty ("pack", "Core", nullptr);
    juce::ValueTree asset ("asset");
    asset.setProperty ("id", 42, nullptr);
    preset.appendChild (asset, nullptr);
    p.adoptPresetMeta (preset);
}

// Lists the types in index order, so one comparison of two processors covers count, order and
// type.
std::vector<int> modulatorTypes (InternalPlugin& p)
{
    std::vector<int> types;
    for (int i = 0; i < p.getNumModulators(); ++i)
        types.push_back (p.getModulator (i)->getModType());
    return types;
}

juce::AudioBuffer<float> constantBlock()
{
    juce::AudioBuffer<float> b (2, blockSize);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), input, blockSize);
    return b;
}

// Returns the last sample of the block, so during a fade the result is the level reached at the
// block's end. Each call moves playback on by 10 ms.
float runBlock (InternalPlugin& p)
{
    auto b = constantBlock();
    juce::MidiBuffer midi;
    p.processBlock (b, midi);
    return b.getSample (0, blockSize - 1);
}
} // namespace

// The two halves prove different things. The values read back show that the load applied them; the
// second save shows that nothing was added, lost or reordered. Equal bytes alone could also come
// from a target that merely kept the block it was given.
TEST (InternalPluginState, HostStateRoundTripRestoresEverythingAndSavesTheSameBytes)
{
    StateTestProcessor source;
    giveDistinctState (source);
    const auto saved = stateOf (source);

    StateTestProcessor target;
    target.setStateInformation (saved.getData(), (int) saved.getSize());
    // An ASSERT, because the checks below reach into modulator 1, which the target has only once
    // the load is through.
    ASSERT_TRUE (finishLoading (target));

    EXPECT_FLOAT_EQ (target.cutoff->getNormalisedValue(), 0.25f);
    EXPECT_FLOAT_EQ (target.drive->getNormalisedValue(), 0.75f);
    EXPECT_FLOAT_EQ (target.inNode.volume->getNormalisedValue(), 0.5f);
    EXPECT_FLOAT_EQ (target.outNode.pan->getNormalisedValue(), 0.25f);
    EXPECT_EQ (modulatorTypes (target), modulatorTypes (source));
    EXPECT_FLOAT_EQ (target.getModulator (1)->loopModeParam->getNormalisedValue(), 1.0f);
    EXPECT_FLOAT_EQ (target.drive->getValueObject()->getModScalar (1), 0.5f);
    EXPECT_EQ (target.extraColour, "teal");
    EXPECT_EQ (target.getPresetName(), "Warm Pad");
    EXPECT_EQ ((int) target.getPresetMeta().getChildWithName ("asset")["id"], 42);

    // Save, load and save again gives the same bytes.
    EXPECT_EQ (stateOf (target), saved);
}

TEST (InternalPluginState, HostStateHoldsMetaPropertiesThenAssetThenSession)
{
    StateTestProcessor p;
    giveDistinctState (p);
    const auto tree = treeOf (stateOf (p));

    EXPECT_TRUE (tree.hasType ("state"));
    EXPECT_EQ (tree["name"].toString(), "Warm Pad");
    // One asset and the session make two. The indices used below mean nothing if this count is
    // wrong, hence the ASSERT.
    ASSERT_EQ (tree.getNumChildren(), 2);
    EXPECT_TRUE (tree.getChild (0).hasType ("asset"));
    const auto session = tree.getChild (1);
    EXPECT_TRUE (session.hasType ("StateProbe"));
    EXPECT_EQ (session["loaded_preset"].toString(), "Warm Pad");
    EXPECT_EQ ((int) session["numOfMods"], 4);
    // This child is looked up by index because its place at the front is part of the format; those
    // below are looked up by name, so their order is left open.
    EXPECT_TRUE (session.getChild (0).hasType ("intPlugEnabled"));
    for (const char* child : { "Cutoff", "Drive", "Steps", "inNode", "outNode", "mod0", "mod3", "extra" })
        EXPECT_TRUE (session.getChildWithName (child).isValid()) << child;
}

// Five restores follow each other without waiting, so a later one may arrive while an earlier one
// is still pending. Each carries its own name and asset id, and the last, i = 4, has to win.
TEST (InternalPluginState, RepeatedRestoresKeepOneAssetAndNameTheNewPreset)
{
    StateTestProcessor source;
    giveDistinctState (source);
    StateTestProcessor target;

    for (int i = 0; i < 5; ++i)
    {
        auto tree = treeOf (stateOf (source));
        tree.setProperty ("name", "Preset " + juce::String (i), nullptr);
        tree.getChildWithName ("asset").setProperty ("id", i, nullptr);
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        target.setStateInformation (out.getData(), (int) out.getDataSize());
    }
    ASSERT_TRUE (finishLoading (target));

    const auto meta = target.getPresetMeta();
    int assets = 0;
    // Counted by hand because getChildWithName returns the first match and would hide a second
    // asset behind it.
    for (const auto& child : meta)
        assets += child.hasType ("asset") ? 1 : 0;
    EXPECT_EQ (assets, 1);
    EXPECT_EQ ((int) meta.getChildWithName ("asset")["id"], 4);
    EXPECT_EQ (target.getPresetName(), "Preset 4");
}

// The session can come as a hex string in the "state" property, as a child tree, or both.
// hexDamaged has an effect only together with withHex.
struct LegacyCase
{
    const char* name;
    bool withHex;
    bool hexDamaged;
    bool withChild;
    const char* expectedColour; // what loadExtraState ends with
};

class InternalPluginLegacyState : public testing::TestWithParam<LegacyCase>
{
};

// Each source carries its own colour, so the target's final extraColour tells which of them was
// applied, or that neither was.
TEST_P (InternalPluginLegacyState, HexSessionLoadsAndTheSessionChildWins)
{
    const auto c = GetParam();

    StateTestProcessor fromHex;
    fromHex.extraColour = "hex";
    fromHex.drive->setNormalisedValue (0.125f, false, 0.0);
    StateTestProcessor fromChild;
    fromChild.extraColour = "child";

    juce::ValueTree state ("state");
    state.setProperty ("name", "Old", nullptr);
    if (c.withHex)
    {
        // The hex form is the session's binary tree written as digits; the group size of 0 leaves
        // out the spaces between bytes.
        juce::MemoryOutputStream bytes;
        fromHex.makeSessionTree().writeToStream (bytes);
        auto hex = juce::String::toHexString (bytes.getData(), (int) bytes.getDataSize(), 0);
        // Two characters that are no hex digits go into the middle, with intact digits on both
        // sides. The damaged case expects nothing to be applied, not even the part in front.
        if (c.hexDamaged)
            hex = hex.substring (0, hex.length() / 2) + "zz" + hex.substring (hex.length() / 2);
        state.setProperty ("state", hex, nullptr);
    }
    if (c.withChild)
        state.appendChild (fromChild.makeSessionTree(), nullptr);

    StateTestProcessor target;
    // Differs from the probe's initial "none", so a refused session that reset the target would be
    // noticed too.
    target.extraColour = "untouched";
    juce::MemoryOutputStream out;
    state.writeToStream (out);
    target.setStateInformation (out.getData(), (int) out.getDataSize());
    ASSERT_TRUE (finishLoading (target));

    EXPECT_EQ (target.extraColour, c.expectedColour);
    // Wrapped in a juce::String because comparing two const char* with == would compare addresses,
    // not text.
    if (juce::String (c.expectedColour) == "hex")
    {
        EXPECT_FLOAT_EQ (target.drive->getNormalisedValue(), 0.125f);
    }
    // The legacy form is read, never kept: "meta" holds no "state".
    EXPECT_FALSE (target.getPresetMeta().hasProperty ("state"));
}

// The flags stand in the order withHex, hexDamaged, withChild. The lambda makes each case's name
// part of the test name, so names must be unique and consist of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P (Cases, InternalPluginLegacyState,
                          testing::Values (LegacyCase{ "HexOnly", true, false, false, "hex" },
                                           LegacyCase{ "ChildWinsOverHex", true, false, true, "child" },
                                           LegacyCase{ "DamagedHexAppliesNothing", true, true, false, "untouched" }),
                          [] (const auto& info) { return std::string (info.param.name); });

// The stored count is a juce::var so that an absent value, an integer and a NaN fit into one
// table.
struct ModCountCase
{
    const char* name;
    juce::var storedCount; // void: no "numOfMods"
    int expectedCount;
};

class InternalPluginModCount : public testing::TestWithParam<ModCountCase>
{
};

TEST_P (InternalPluginModCount, CountIsDefaultedAndClamped)
{
    const auto c = GetParam();
    StateTestProcessor p;
    auto session = p.makeSessionTree();
    // Removed first, so a void storedCount leaves the property absent instead of present with an
    // empty value.
    session.removeProperty ("numOfMods", nullptr);
    if (!c.storedCount.isVoid())
        session.setProperty ("numOfMods", c.storedCount, nullptr);
    juce::ValueTree state ("state");
    state.appendChild (session, nullptr);

    p.applyStateTree (state);
    ASSERT_TRUE (finishLoading (p));
    EXPECT_EQ (p.getNumModulators(), c.expectedCount);
}

// A missing count and a NaN both fall back to 4, a billion is cut to maxModulators, and 0 is
// raised to 1.
INSTANTIATE_TEST_SUITE_P (Cases, InternalPluginModCount,
                          testing::Values (ModCountCase{ "Missing", juce::var(), 4 },
                                           ModCountCase{ "Huge", juce::var (1000000000), ModulatorList::maxModulators },
                                           ModCountCase{ "NotANumber", juce::var (std::nan ("")), 4 },
                                           ModCountCase{ "Zero", juce::var (0), 1 }),
                          [] (const auto& info) { return std::string (info.param.name); });

// The session asks for an LFO at index 0 while the target holds a locked curve there; the lock
// outranks the loaded type.
TEST (InternalPluginState, TypeLockedModulatorKeepsItsType)
{
    StateTestProcessor source;
    source.setModulatorType (0, lfoModulator);
    const auto session = source.makeSessionTree();

    StateTestProcessor target;
    target.setModulatorType (0, curveModulator);
    target.getModulator (0)->setTypeLocked (true);
    juce::ValueTree state ("state");
    state.appendChild (session, nullptr);
    target.applyStateTree (state);
    ASSERT_TRUE (finishLoading (target));
    EXPECT_EQ (target.getModulator (0)->getModType(), curveModulator);
}

// The saved switch is 0. The nested target takes it over, while the top-level one stays at 1.
// setTopLevel comes before the restore because the load's outcome depends on it.
TEST (InternalPluginState, OnlyANestedProcessorTakesTheEnabledSwitchFromTheSession)
{
    StateTestProcessor source;
    source.enabledParam->setNormalisedValue (0.0f, false, 0.0);
    const auto saved = stateOf (source);

    for (const bool topLevel : { true, false })
    {
        StateTestProcessor target ("StateProbe");
        target.setTopLevel (topLevel);
        target.setStateInformation (saved.getData(), (int) saved.getSize());
        ASSERT_TRUE (finishLoading (target));
        EXPECT_EQ (target.enabledParam->getCurrentValue(), topLevel ? 1.0f : 0.0f) << "top level " << topLevel;
    }
}

// A nested processor's load pass (an effect in a slot, a deck) tells the listeners of its
// parameters of the values it set from the message thread, as the top-level processor's does: JUCE
// calls a processor's listeners outside its lock, so a listener removed on the message thread (a
// slot window's preset box closing) could otherwise be called from the load/save thread after it
// was gone.
TEST (InternalPluginState, ANestedProcessorsLoadTellsItsParameterListenersOnTheMessageThreadOnly)
{
    StateTestProcessor source;
    giveDistinctState (source);
    const auto saved = stateOf (source);

    // Sorts the callbacks by the thread they arrive on. The counters are atomic because a call
    // from another thread would otherwise race with the reads in the test.
    struct Heard final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
        {
            (juce::MessageManager::getInstance()->isThisTheMessageThread() ? onMessageThread : elsewhere)++;
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::atomic<int> onMessageThread{ 0 }, elsewhere{ 0 };
    } heard;

    StateTestProcessor target;
    ASSERT_FALSE (target.isTopLevel());
    target.addListener (&heard);
    target.setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (finishLoading (target));
    // A finished load does not mean that the posted notifications have been delivered, so messages
    // are pumped until there are at least as many calls as parameters. The result is not asserted
    // here because the count is checked below.
    pumpUntil (target, [&] { return heard.onMessageThread.load() >= target.getNumParams(); });
    // Removed before the counters are read, so no late call changes them between the two checks.
    target.removeListener (&heard);

    EXPECT_EQ (heard.elsewhere.load(), 0);
    EXPECT_GE (heard.onMessageThread.load(), target.getNumParams());
}

// A save requested while a restore is half applied must return the received state, not a snapshot
// of the live objects.
TEST (InternalPluginState, ARestoreSavedBeforeItIsAppliedGivesBackTheRestoredState)
{
    StateTestProcessor source;
    giveDistinctState (source);
    const auto restored = stateOf (source);

    StateTestProcessor target;
    target.closeGate(); // the load pass stops inside loadExtraState
    target.setStateInformation (restored.getData(), (int) restored.getSize());
    ASSERT_TRUE (pumpUntil (target, [&] { return target.loadsEntered.load() > 0; }));

    // Parameters are applied, the subclass data is not yet: the live objects hold a mix.
    EXPECT_EQ (target.extraColour, "none");
    // This save cannot wait for the load pass, since the gate is opened further down on this same
    // thread. isLoading afterwards shows that saving did not end the pass either.
    EXPECT_EQ (stateOf (target), restored);
    EXPECT_TRUE (target.isLoading());

    target.openGate();
    ASSERT_TRUE (finishLoading (target));
    EXPECT_EQ (stateOf (target), restored);
}

// Covers three kinds of refusal: bytes that are no tree, a well-formed tree of another type, and
// an empty block. The fixed seed gives the same noise on each run.
TEST (InternalPluginState, RefusedBlocksLeaveTheStateAsItWas)
{
    StateTestProcessor p;
    giveDistinctState (p);
    const auto before = stateOf (p);

    juce::Random random (7);
    juce::MemoryBlock noise (4096);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    juce::MemoryOutputStream wrongType;
    juce::ValueTree ("Preset").writeToStream (wrongType);

    for (const auto& block : { noise, wrongType.getMemoryBlock(), juce::MemoryBlock() })
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
        ASSERT_TRUE (finishLoading (p));
        EXPECT_EQ (stateOf (p), before);
    }
}

TEST (InternalPluginState, RestoreDuringPlaybackFadesToDryStaysDryAndFadesBack)
{
    // Strips at their defaults, so the dry signal is the input itself while the pass runs.
    StateTestProcessor source;
    source.cutoff->setNormalisedValue (0.25f, false, 0.0);
    source.setModulatorType (0, lfoModulator);
    source.extraColour = "teal";
    const auto state = stateOf (source);

    StateTestProcessor p;
    p.gain = 3.0f; // processed output 0.75, dry 0.25
    p.setTopLevel (true);
    p.prepareToPlay (rate, blockSize);
    // Lets the output settle, so that the next block shows the steady processed level.
    for (int i = 0; i < 20; ++i)
        runBlock (p);
    ASSERT_NEAR (runBlock (p), 3.0f * input, 1e-4f);

    // Closed before the restore, so the pass stays unfinished for as long as the test needs to
    // look at the dry output.
    p.closeGate();
    p.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FALSE (p.isLoading()); // audible output: the load waits for the fade

    // The fade to dry takes 50 ms: five blocks.
    for (int i = 0; i < 5; ++i)
        runBlock (p);
    EXPECT_NEAR (runBlock (p), input, 1e-6f);

    // The frame then asks for the load; the pass runs while the processor stays dry.
    ASSERT_TRUE (pumpUntil (p, [&] { return p.loadsEntered.load() > 0; }));
    EXPECT_TRUE (p.isLoading());
    // Another 100 ms is twice the fade time; output that is still dry shows that the fade back
    // depends on the load, not on elapsed time.
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR (runBlock (p), input, 1e-6f);

    p.openGate();
    ASSERT_TRUE (finishLoading (p));
    EXPECT_EQ (p.extraColour, "teal");

    // Back to the processed signal within 50 ms.
    const float first = runBlock (p);
    // The first block covers 10 of the 50 ms, so its last sample already lies above the dry level.
    // The block checked at the end is the seventh, well past the fade.
    EXPECT_GT (first, input);
    for (int i = 0; i < 5; ++i)
        runBlock (p);
    EXPECT_NEAR (runBlock (p), 3.0f * input, 1e-4f);
}

TEST (InternalPluginState, APendingRestoreLoadsOnceAudioHasStopped)
{
    StateTestProcessor source;
    giveDistinctState (source);
    const auto state = stateOf (source);

    StateTestProcessor p;
    p.gain = 3.0f;
    p.setTopLevel (true);
    p.prepareToPlay (rate, blockSize);
    for (int i = 0; i < 20; ++i)
        runBlock (p);

    // The host stops calling processBlock right after the restore: no block will ever fade.
    p.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (finishLoading (p));
    EXPECT_EQ (p.extraColour, "teal");
    EXPECT_FLOAT_EQ (p.drive->getNormalisedValue(), 0.75f);
}

// A ValueTree is a handle to shared data, so a processor that kept the caller's session child
// would see it emptied and its count set to 2 by the edits below.
TEST (InternalPluginState, ASessionKeepsNoReferenceToTheCallersTree)
{
    StateTestProcessor source;
    giveDistinctState (source);
    auto state = treeOf (stateOf (source));

    StateTestProcessor p;
    p.applyStateTree (state);
    ASSERT_TRUE (finishLoading (p));

    // The caller (an effect slot's saved state) changes its tree later: the processor's is its own.
    auto session = state.getChildWithName ("StateProbe");
    session.removeAllChildren (nullptr);
    session.setProperty ("numOfMods", 2, nullptr);
    EXPECT_EQ ((int) p.getStateTreeCopy()["numOfMods"], 4);
    EXPECT_GT (p.getStateTreeCopy().getNumChildren(), 0);
}

// Another thread holds the load/save lock for a long time (a content tool writing a preset): a preset
// chosen on the message thread meanwhile names itself at once without waiting for the lock, and the
// "meta" tree takes it over as soon as the lock is free.
TEST (PresetMetaHandOff, TheMessageThreadNeverWaitsForTheLoadSaveLock)
{
    StateTestProcessor p;
    p.adoptPresetMeta (juce::ValueTree ("meta").setProperty ("name", "Before", nullptr));

    std::atomic<bool> isHeld{ false }, shouldRelease{ false };
    // A juce::CriticalSection can be entered again by the thread that owns it, so it takes a
    // second thread to make the lock busy for this one.
    std::thread holder (
        [&]
        {
            const juce::ScopedLock sl (p.loadSaveLock);
            isHeld = true;
            // Should the message thread wait after all, the holder lets go after a while: the test
            // then fails instead of hanging.
            for (int waitedMs = 0; !shouldRelease && waitedMs < 3000; ++waitedMs)
                juce::Thread::sleep (1);
        });
    // Without this wait the preset could be adopted before the lock is taken, and the test would
    // prove nothing.
    while (!isHeld)
        std::this_thread::yield();

    juce::ValueTree chosen ("Preset");
    chosen.setProperty ("name", "Chosen", nullptr);
    chosen.appendChild (juce::ValueTree ("asset").setProperty ("id", 77, nullptr), nullptr);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    p.adoptPresetMeta (chosen);
    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - started;
    const auto nameWhileHeld = p.getPresetName();
    // Released after the name was read, so nameWhileHeld really dates from the time the lock was
    // held.
    shouldRelease = true;
    holder.join();

    // A call that waited would take about the holder's 3000 ms; the limit of 1000 ms tells the two
    // apart and leaves room for a slow machine.
    EXPECT_LT (tookMs, 1000.0);
    EXPECT_EQ (nameWhileHeld, "Chosen");
    EXPECT_TRUE (pumpUntil (p,
                            [&p]
                            {
                                // The hand-over may write metaTree at this moment, so the direct
                                // read takes treeLock.
                                const juce::ScopedLock tl (p.treeLock);
                                return p.metaTree["name"].toString() == "Chosen";
                            }));
    EXPECT_EQ ((int) p.getPresetMeta().getChildWithName ("asset")["id"], 77);
}
