/*
 * Builds modulator lists over a small parameter owner and checks editing, saved state and
 * rendering. Depths are kept by position in the parameters' value objects, not in the modulators,
 * so the editing tests change the list and then read the depth slots to see that they still match.
 * The rendering tests fill a BlockContext, call process and read the offsets, values and render
 * states it leaves behind. Those that compare values over several blocks reset the block
 * modulation before process. The last test edits the list on one thread while another renders it.
 */
#include "modulation/ModulatorList.h"

#include "modulation/EnvFollMod.h"
#include "modulation/WaveGenMod.h"

#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <limits>
#include <vector>

namespace
{
// Owner with two parameters on a 0 to 1 range, so a normalised value and its plain value are the
// same number unless a test changes the range. The pointers a and b are only for access; this
// class does not delete what they point to.
class TwoParams : public ObjectWithParamArray
{
public:
    TwoParams()
    {
        a = addParam (new MidiParam ("A", juce::NormalisableRange<float> (0.0f, 1.0f)));
        b = addParam (new MidiParam ("B", juce::NormalisableRange<float> (0.0f, 1.0f)));
    }
    MidiParam* a = nullptr;
    MidiParam* b = nullptr;
};

std::vector<int> typesOf (const ModulatorList& list)
{
    std::vector<int> t;
    for (int i = 0; i < list.size(); ++i)
        t.push_back (list.getModulator (i)->getModType());
    return t;
}

// Reads the first count depth slots of a parameter. The count comes from the caller, not from the
// list, so it can reach past the last modulator; the removal case uses this to see that the
// vacated slot reads 0.
std::vector<float> depthsOf (MidiParam& p, int count)
{
    std::vector<float> d;
    for (int i = 0; i < count; ++i)
        d.push_back (p.getValueObject()->getModScalar (i));
    return d;
}

// Creates every modulator before it sets a depth, because creating one ahead of a trailing MIDI
// modulator shifts the depths already there. depths[i] belongs to types[i] only if the list keeps
// the given order, so a MIDI type has to come last in types. An empty depths leaves the parameter
// as it is.
void build (ModulatorList& list, MidiParam& p, const std::vector<int>& types, const std::vector<float>& depths)
{
    for (int t : types)
        list.createModulator (t);
    for (size_t i = 0; i < depths.size(); ++i)
        p.getValueObject()->setModScalar ((int) i, depths[i]);
}

// One edit of a list with its state before and after. The length of expectedDepths also decides
// how many slots are read back, so it may be longer than expectedTypes.
struct ListCase
{
    const char* name;
    std::vector<int> types;
    std::vector<float> depths;
    std::function<void (ModulatorList&)> operation;
    std::vector<int> expectedTypes;
    std::vector<float> expectedDepths;
};

class ModulatorListOperations : public ::testing::TestWithParam<ListCase>
{
};

// Only the depths of parameter a are set and compared. Types and depths are checked together,
// since an edit that reorders one without the other would leave a parameter driven by the wrong
// modulator.
TEST_P (ModulatorListOperations, DepthsFollowTheirModulators)
{
    const auto& c = GetParam();
    TwoParams owner;
    ModulatorList list (owner);
    build (list, *owner.a, c.types, c.depths);

    c.operation (list);

    EXPECT_EQ (typesOf (list), c.expectedTypes);
    EXPECT_EQ (depthsOf (*owner.a, (int) c.expectedDepths.size()), c.expectedDepths);
}

// In the first case the new envelope goes in at position 1, ahead of the MIDI modulator, so the
// depths 0.1, 0.7 become 0.1, 0.0, 0.7: the newcomer starts at 0 and the MIDI depth moves up with
// its modulator. Moving position 0 to 2 turns 0.1, 0.2, 0.3 into 0.2, 0.3, 0.1. Removing the only
// modulator leaves a blank one, so the list does not become empty.
INSTANTIATE_TEST_SUITE_P (Table, ModulatorListOperations,
                          ::testing::Values (ListCase{ "CreateBeforeTrailingMidi",
                                                       { lfoModulator, midiModulator },
                                                       { 0.1f, 0.7f },
                                                       [] (ModulatorList& l) { l.createModulator (adsrModulator); },
                                                       { lfoModulator, adsrModulator, midiModulator },
                                                       { 0.1f, 0.0f, 0.7f } },
                                             ListCase{ "RetypeToMidiMovesItLast",
                                                       { blankModulator, lfoModulator, adsrModulator },
                                                       { 0.5f, 0.2f, 0.3f },
                                                       [] (ModulatorList& l) { l.setModulatorType (0, midiModulator); },
                                                       { lfoModulator, adsrModulator, midiModulator },
                                                       { 0.2f, 0.3f, 0.5f } },
                                             ListCase{ "RetypeKeepsDepth",
                                                       { lfoModulator, blankModulator },
                                                       { 0.5f, 0.25f },
                                                       [] (ModulatorList& l)
                                                       { l.setModulatorType (1, stepSequencerModulator); },
                                                       { lfoModulator, stepSequencerModulator },
                                                       { 0.5f, 0.25f } },
                                             ListCase{ "RemoveMiddleShiftsDepths",
                                                       { lfoModulator, adsrModulator, stepSequencerModulator },
                                                       { 0.1f, 0.2f, 0.3f },
                                                       [] (ModulatorList& l) { l.removeModulatorFromParams (1); },
                                                       { lfoModulator, stepSequencerModulator },
                                                       { 0.1f, 0.3f, 0.0f } },
                                             ListCase{ "RemoveOnlyLeavesBlank",
                                                       { lfoModulator },
                                                       { 0.4f },
                                                       [] (ModulatorList& l) { l.removeModulatorFromParams (0); },
                                                       { blankModulator },
                                                       { 0.0f } },
                                             ListCase{ "MoveCarriesDepth",
                                                       { lfoModulator, adsrModulator, stepSequencerModulator },
                                                       { 0.1f, 0.2f, 0.3f },
                                                       [] (ModulatorList& l) { l.moveModulator (0, 2); },
                                                       { adsrModulator, stepSequencerModulator, lfoModulator },
                                                       { 0.2f, 0.3f, 0.1f } },
                                             ListCase{ "BadTypeAndIndexChangeNothing",
                                                       { lfoModulator, adsrModulator },
                                                       { 0.1f, 0.2f },
                                                       [] (ModulatorList& l)
                                                       {
                                                           // Type 8 and type -1 have to be refused, and
                                                           // positions 5 and -1 lie outside this list of two.
                                                           // The edits are dropped without an error, and a
                                                           // refused creation returns null, so callers have to
                                                           // check that pointer.
                                                           l.setModulatorType (0, 8);
                                                           l.setModulatorType (5, 1);
                                                           l.removeModulatorFromParams (-1);
                                                           EXPECT_EQ (l.createModulator (-1), nullptr);
                                                       },
                                                       { lfoModulator, adsrModulator },
                                                       { 0.1f, 0.2f } }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (ModulatorList, RetypingHandsTheRenderStateToTheNewKind)
{
    TwoParams owner;
    ModulatorList list (owner);
    build (list, *owner.a, { blankModulator, lfoModulator }, {});
    // Both handles are taken before the retype: state to compare identity afterwards, old to ask
    // the replaced modulator how many states it still has once the list no longer holds it at
    // position 1.
    auto state = list.getState (1);
    // A marker in the scratch memory. Finding 1.25 again after the retype shows that the state was
    // handed over with its contents and not cleared on the way.
    state->scratch[0] = 1.25f;
    auto old = list.getModulator (1);

    list.setModulatorType (1, adsrModulator);

    EXPECT_EQ (list.getState (1), state);
    EXPECT_FLOAT_EQ (list.getState (1)->scratch[0], 1.25f);
    // The state must belong to one modulator at a time: the new one counts 1, the old one 0. If
    // the old one kept it, two modulators could work on the same memory.
    EXPECT_EQ (list.getModulator (1)->getNumStates(), 1);
    EXPECT_EQ (old->getNumStates(), 0);
}

TEST (ModulatorList, TypeLockedModulatorKeepsItsType)
{
    TwoParams owner;
    ModulatorList list (owner);
    list.createModulator (lfoModulator);
    // The lock is set on the modulator itself, yet the list has to honour it: setModulatorType
    // with a valid type and position then leaves the LFO in place.
    list.getModulator (0)->setTypeLocked (true);
    list.setModulatorType (0, adsrModulator);
    EXPECT_EQ (list.getModulator (0)->getModType(), lfoModulator);
}

TEST (ModulatorList, GetOrCreateUsesBlankReusesOwnAndAvoidsTrailingMidi)
{
    TwoParams owner;
    ModulatorList list (owner);
    // Starts with one blank slot. The request for an envelope has to turn that slot into one
    // instead of appending, so the size stays 1, and it links the parameter with a depth of 1.
    list.setNumModulators (1);

    auto env = list.getOrCreateModulator (adsrModulator, owner.a);
    EXPECT_EQ (list.size(), 1);
    EXPECT_EQ (env->getModType(), adsrModulator);
    EXPECT_FLOAT_EQ (owner.a->getValueObject()->getModScalar (0), 1.0f);

    // The same parameter gets the same envelope back, nothing new is made.
    EXPECT_EQ (list.getOrCreateModulator (adsrModulator, owner.a), env);
    EXPECT_EQ (list.size(), 1);

    // With a MIDI modulator last, the new envelope's depth lands on its own position.
    list.createModulator (midiModulator);
    // The first envelope already drives a, so b gets one of its own. It goes in at position 1,
    // ahead of the MIDI modulator at 2, and b's depths read 0, 1, 0. A depth written to the last
    // position would have landed on the MIDI modulator.
    auto env2 = list.getOrCreateModulator (adsrModulator, owner.b);
    EXPECT_NE (env2, env);
    EXPECT_EQ (typesOf (list), (std::vector<int>{ adsrModulator, adsrModulator, midiModulator }));
    EXPECT_EQ (depthsOf (*owner.b, 3), (std::vector<float>{ 0.0f, 1.0f, 0.0f }));
}

TEST (ModulatorList, StateRoundTripKeepsTypesAndKeys)
{
    TwoParams owner;
    ModulatorList list (owner);
    build (list, *owner.a, { metaModulator, lfoModulator, midiModulator }, {});
    // The list hands out base class pointers; the cast reaches metaParam, and the assertion stops
    // the test before a null pointer is used if position 0 holds another kind.
    auto* meta = dynamic_cast<MetaMod*> (list.getModulator (0).get());
    ASSERT_NE (meta, nullptr);
    meta->metaParam->setPlainValue (40.0f);

    juce::ValueTree saved ("state");
    list.saveState (saved);
    EXPECT_EQ ((int) saved.getProperty ("numOfMods"), 3);

    TwoParams owner2;
    ModulatorList restored (owner2);
    // The target begins with a single blank modulator, so restoreState has to grow the list to
    // three and change the kind at position 0, not just refill matching slots.
    restored.setNumModulators (1);
    restored.restoreState (saved);
    EXPECT_EQ (typesOf (restored), typesOf (list));
    auto* meta2 = dynamic_cast<MetaMod*> (restored.getModulator (0).get());
    ASSERT_NE (meta2, nullptr);
    EXPECT_NEAR (meta2->metaParam->getCurrentValue(), 40.0f, 1e-3f);

    // Saving the restored list and comparing whole trees also covers properties that the checks
    // above do not name. A value that is loaded but not written back, or written differently,
    // shows up here.
    juce::ValueTree again ("state");
    restored.saveState (again);
    EXPECT_TRUE (again.isEquivalentTo (saved));
}

// A stored state written by hand and the kinds it must load as. fill receives an empty tree, so a
// case contains just the properties and children it adds.
struct StoredCase
{
    const char* name;
    std::function<void (juce::ValueTree&)> fill;
    std::vector<int> expectedTypes;
};

class ModulatorListStoredState : public ::testing::TestWithParam<StoredCase>
{
};

// The list holds one blank modulator before loading, so the cases that expect four or the maximum
// show that the count came from restoreState and was not left over from the setup.
TEST_P (ModulatorListStoredState, LoadsTolerantly)
{
    TwoParams owner;
    ModulatorList list (owner);
    list.setNumModulators (1);
    juce::ValueTree tree ("state");
    GetParam().fill (tree);
    list.restoreState (tree);
    EXPECT_EQ (typesOf (list), GetParam().expectedTypes);
}

// Makes a modulator node that has no modType property, only one named child. The loader then has
// nothing but the child's name to tell the kind from.
juce::ValueTree withChild (const char* childName)
{
    juce::ValueTree mod ("mod0");
    mod.appendChild (juce::ValueTree (childName), nullptr);
    return mod;
}

// A missing or NaN count falls back to four modulators, a count of 0 is raised to one, and 1e9 is
// cut to maxModulators. Without a modType the kind follows from the contents: Attack gives an
// envelope, Phase an LFO, Steps a sequencer, and a midiType with a curve a MIDI modulator.
INSTANTIATE_TEST_SUITE_P (
    Table, ModulatorListStoredState,
    ::testing::Values (
        StoredCase{ "NoCountGivesFour", [] (juce::ValueTree&) {}, { 0, 0, 0, 0 } },
        StoredCase{ "ZeroCountGivesOne", [] (juce::ValueTree& t) { t.setProperty ("numOfMods", 0, nullptr); }, { 0 } },
        StoredCase{ "NaNCountGivesFour",
                    [] (juce::ValueTree& t)
                    { t.setProperty ("numOfMods", std::numeric_limits<double>::quiet_NaN(), nullptr); },
                    { 0, 0, 0, 0 } },
        StoredCase{ "HugeCountIsClamped", [] (juce::ValueTree& t) { t.setProperty ("numOfMods", 1e9, nullptr); },
                    std::vector<int> (ModulatorList::maxModulators, 0) },
        StoredCase{ "AttackChildIsAnEnvelope",
                    [] (juce::ValueTree& t)
                    {
                        t.setProperty ("numOfMods", 1, nullptr);
                        t.appendChild (withChild ("Attack"), nullptr);
                    },
                    { adsrModulator } },
        StoredCase{ "PhaseChildIsAnLfo",
                    [] (juce::ValueTree& t)
                    {
                        t.setProperty ("numOfMods", 1, nullptr);
                        t.appendChild (withChild ("Phase"), nullptr);
                    },
                    { lfoModulator } },
        StoredCase{ "StepsChildIsASequencer",
                    [] (juce::ValueTree& t)
                    {
                        t.setProperty ("numOfMods", 1, nullptr);
                        t.appendChild (withChild ("Steps"), nullptr);
                    },
                    { stepSequencerModulator } },
        StoredCase{ "MidiTypeIsMidi",
                    [] (juce::ValueTree& t)
                    {
                        t.setProperty ("numOfMods", 1, nullptr);
                        juce::ValueTree mod ("mod0");
                        mod.setProperty ("midiType", 2, nullptr);
                        mod.appendChild (juce::ValueTree ("curve"), nullptr);
                        t.appendChild (mod, nullptr);
                    },
                    { midiModulator } },
        StoredCase{ "BadModTypeIsIgnored",
                    [] (juce::ValueTree& t)
                    {
                        // The unknown type 99 leaves position 0 blank, and loading goes on: mod1
                        // still becomes an LFO at position 1. One bad entry must neither stop the
                        // rest nor shift it.
                        t.setProperty ("numOfMods", 2, nullptr);
                        juce::ValueTree mod ("mod0");
                        mod.setProperty ("modType", 99, nullptr);
                        t.appendChild (mod, nullptr);
                        juce::ValueTree mod1 ("mod1");
                        mod1.setProperty ("modType", 1, nullptr);
                        t.appendChild (mod1, nullptr);
                    },
                    { blankModulator, lfoModulator } }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (ModulatorList, DisplayQueueHoldsAThousandBlocksAndTheHistoryShowsTheNewest)
{
    TwoParams owner;
    ModulatorList list (owner);
    list.createModulator (metaModulator);
    auto m = list.getModulator (0);
    auto* meta = dynamic_cast<MetaMod*> (m.get());
    ASSERT_NE (meta, nullptr);
    ModulatorList::BlockContext ctx;
    ctx.numSamples = 16;

    // Nobody drains the queue for longer than it holds: the history must show the last blocks, not
    // the first ones that were waiting when the queue filled.
    std::vector<float> produced;
    // Runs 1200 blocks and keeps each block's latest output as the reference. The meta value
    // climbs from -100 to 99 and starts over, so neighbouring blocks differ and a history that is
    // off by one block would not match.
    for (int i = 0; i < 1200; ++i)
    {
        meta->metaParam->setPlainValue ((float) (i % 200) - 100.0f);
        ASSERT_TRUE (list.process (ctx));
        produced.push_back (m->latestOutput.load());
        // Index 149 is the 150th block, so the queue holds exactly one entry per block as long as
        // there is room.
        if (i == 149)
        {
            EXPECT_EQ (m->displayQueue.getNumReady(), 150);
        }
    }
    // After 1200 blocks with no reader the queue is at its capacity; further blocks have not
    // pushed the count beyond it.
    EXPECT_EQ (m->displayQueue.getNumReady(), AutoMod::displayQueueSize);

    const auto history = m->getHistory();
    ASSERT_EQ (history.size(), AutoMod::historySize);
    // The history runs from oldest to newest: entry k matches block 1200 - historySize + k, so the
    // last entry is the output of the final block.
    for (int k = 0; k < AutoMod::historySize; ++k)
        EXPECT_FLOAT_EQ (history[k], produced[produced.size() - (size_t) AutoMod::historySize + (size_t) k]) << k;
    // getHistory also empties the queue. Calling it therefore changes state, and a second reader
    // of displayQueue would find nothing left.
    EXPECT_EQ (m->displayQueue.getNumReady(), 0);
}

namespace
{
// Two meta modulators whose last values are 0.5 and -0.2.
void addTwoMetaModulators (ModulatorList& list)
{
    list.createModulator (metaModulator);
    list.createModulator (metaModulator);
    // The plain value is a percentage of the output: 50 renders as 0.5 and -20 as -0.2. The
    // reference cast throws if a position holds another kind, so a wrong setup cannot go
    // unnoticed.
    dynamic_cast<MetaMod&> (*list.getModulator (0)).metaParam->setPlainValue (50.0f);
    dynamic_cast<MetaMod&> (*list.getModulator (1)).metaParam->setPlainValue (-20.0f);
}
} // namespace

TEST (ModulatorList, ProcessAddsDepthTimesLastValue)
{
    TwoParams owner;
    ModulatorList list (owner);
    addTwoMetaModulators (list);
    owner.a->getValueObject()->setModScalar (0, 0.4f);
    owner.a->getValueObject()->setModScalar (1, 0.5f);

    ModulatorList::BlockContext ctx;
    ctx.numSamples = 32;
    ASSERT_TRUE (list.process (ctx));
    // Worked out, 0.4 * 0.5 is 0.2 and 0.5 * -0.2 is -0.1, which leaves an offset of 0.1.
    // Parameter b has no depth on either source and must stay at 0.
    EXPECT_NEAR (owner.a->getModulationOffset(), 0.4f * 0.5f + 0.5f * -0.2f, 1e-6f);
    EXPECT_FLOAT_EQ (owner.b->getModulationOffset(), 0.0f);
}

// The pass skips depths it knows to be zero; whatever the order of edits, a depth other than zero
// must still reach the offset, and every depth list must still grow to cover the sources.
struct DepthEditCase
{
    const char* name;
    std::function<void (ParameterValueObject&)> edit;
    float expectedOffset;
};

class ModulatorListDepthEdits : public ::testing::TestWithParam<DepthEditCase>
{
};

TEST_P (ModulatorListDepthEdits, OffsetFollowsTheDepthsLeft)
{
    TwoParams owner;
    ModulatorList list (owner);
    addTwoMetaModulators (list);
    // The edit runs after both sources exist and before the first block, so process meets the
    // depths exactly as the edit left them.
    GetParam().edit (*owner.a->getValueObject());

    ModulatorList::BlockContext ctx;
    ctx.numSamples = 32;
    ASSERT_TRUE (list.process (ctx));
    EXPECT_NEAR (owner.a->getModulationOffset(), GetParam().expectedOffset, 1e-6f);
    // Two sources need two depth slots on every parameter, including b, which no edit touches, and
    // a after its depths were cleared. Skipping zero depths must not skip this growth.
    EXPECT_EQ (owner.a->getValueObject()->getNumModScalars(), 2);
    EXPECT_EQ (owner.b->getValueObject()->getNumModScalars(), 2);
}

INSTANTIATE_TEST_SUITE_P (
    Table, ModulatorListDepthEdits,
    ::testing::Values (DepthEditCase{ "None", [] (ParameterValueObject&) {}, 0.0f },
                       DepthEditCase{ "SetToZero", [] (ParameterValueObject& v) { v.setModScalar (1, 0.0f); }, 0.0f },
                       DepthEditCase{ "ZeroThenSet",
                                      [] (ParameterValueObject& v)
                                      {
                                          // Writing 0 first must not mark the parameter as
                                          // unmodulated for good; the 0.4 that follows has to give
                                          // 0.4 * 0.5 = 0.2.
                                          v.setModScalar (0, 0.0f);
                                          v.setModScalar (0, 0.4f);
                                      },
                                      0.4f * 0.5f },
                       DepthEditCase{ "SetThenZero",
                                      [] (ParameterValueObject& v)
                                      {
                                          // Setting position 0 back to 0 must not hide the depth
                                          // at position 1, which still gives 0.5 * -0.2 = -0.1.
                                          v.setModScalar (0, 0.4f);
                                          v.setModScalar (1, 0.5f);
                                          v.setModScalar (0, 0.0f);
                                      },
                                      0.5f * -0.2f },
                       DepthEditCase{ "Cleared",
                                      [] (ParameterValueObject& v)
                                      {
                                          v.setModScalar (1, 0.5f);
                                          v.clearModScalars();
                                      },
                                      0.0f },
                       DepthEditCase{ "ClearedThenSet",
                                      [] (ParameterValueObject& v)
                                      {
                                          // The 0.4 must not come back after the clear. Only the
                                          // depth set afterwards counts, so the offset is -0.1 and
                                          // not 0.1.
                                          v.setModScalar (0, 0.4f);
                                          v.clearModScalars();
                                          v.setModScalar (1, 0.5f);
                                      },
                                      0.5f * -0.2f }),
    [] (const auto& info) { return std::string (info.param.name); });

// A list without sources rests on its last visit of the parameters until something they derive
// from changes; it must then derive every value again in the very next block, as a visit every
// block would.
struct RestCase
{
    const char* name;
    std::function<void (TwoParams&, ModulatorList&)> change;
};

class ModulatorListAtRest : public ::testing::TestWithParam<RestCase>
{
};

TEST_P (ModulatorListAtRest, DerivesAgainInTheBlockAfterAChange)
{
    TwoParams owner;
    ModulatorList list (owner);
    // A blank modulator is no source, so this list has nothing to render and can come to rest.
    list.createModulator (blankModulator);
    owner.a->getValueObject()->setNormalisedValueField (0.5f);
    owner.b->getValueObject()->setNormalisedValueField (0.25f);

    ModulatorList::BlockContext ctx;
    ctx.numSamples = 32;
    // One block as a host would run it: offsets add up within a block, so they are reset on every
    // parameter before process. The assertion inside the lambda only leaves the lambda, not the
    // test.
    auto block = [&]
    {
        for (int i = 0; i < owner.getNumParams(); ++i)
            owner.getParam (i)->getValueObject()->resetBlockModulation (ctx.numSamples);
        ASSERT_TRUE (list.process (ctx));
    };
    // Several unchanged blocks give the list the chance to come to rest before the change is made.
    // Without them the next block could pass simply because it was one of the first.
    for (int k = 0; k < 3; ++k)
        block();

    GetParam().change (owner, list);
    block();
    // The count is read again here, so a parameter added by the change is checked as well. The
    // comparison is exact, since the value must come from the same conversion of normalised value
    // plus offset, not from something close to it.
    for (int i = 0; i < owner.getNumParams(); ++i)
    {
        auto& vo = *owner.getParam (i)->getValueObject();
        EXPECT_EQ (vo.getValue(), vo.convertFrom0to1 (vo.getNormalisedValue() + vo.getBlockModulationOffset()))
            << "parameter " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Table, ModulatorListAtRest,
    ::testing::Values (RestCase{ "NormalisedValueMoved", [] (TwoParams& o, ModulatorList&)
                                 { o.a->getValueObject()->setNormalisedValueField (0.75f); } },
                       RestCase{ "PlainValueSetAlone", [] (TwoParams& o, ModulatorList&)
                                 { o.a->getValueObject()->setValue (0.125f, false); } },
                       RestCase{ "RangeChanged",
                                 [] (TwoParams& o, ModulatorList&) { o.b->getValueObject()->setRange (0.0f, 4.0f); } },
                       RestCase{ "OffsetAddedBeforeThePass",
                                 [] (TwoParams& o, ModulatorList&)
                                 {
                                     // Added after the block's reset, as a pass earlier in the block would.
                                     o.a->getValueObject()->resetBlockModulation (32);
                                     o.a->getValueObject()->addBlockModulationOffset (0.2f);
                                 } },
                       RestCase{ "SourceAdded",
                                 [] (TwoParams& o, ModulatorList& list)
                                 {
                                     // After the blank one the table's lists start with.
                                     auto meta = list.createModulator (metaModulator);
                                     dynamic_cast<MetaMod&> (*meta).metaParam->setPlainValue (50.0f);
                                     // The position is looked up instead of assumed. A depth of
                                     // 0.4 on an output of 0.5 adds 0.2, so a moves from 0.5 to
                                     // 0.7 in the next block.
                                     o.a->getValueObject()->setModScalar (list.indexOfModulator (meta.get()), 0.4f);
                                 } },
                       RestCase{ "ParameterAdded",
                                 [] (TwoParams& o, ModulatorList&)
                                 {
                                     // This parameter joins after the list has settled, so no
                                     // earlier block has visited it. The next block must include
                                     // it and derive its value from the normalised 0.6.
                                     auto* c =
                                         o.addParam (new MidiParam ("C", juce::NormalisableRange<float> (0.0f, 1.0f)));
                                     c->getValueObject()->setValue (0.0f, false);
                                     c->getValueObject()->setNormalisedValueField (0.6f);
                                 } }),
    [] (const auto& info) { return std::string (info.param.name); });

// The block after a source goes away takes its offset out of the value again.
TEST (ModulatorList, ValueReturnsWhenTheLastSourceGoes)
{
    TwoParams owner;
    ModulatorList list (owner);
    addTwoMetaModulators (list);
    auto& vo = *owner.a->getValueObject();
    vo.setNormalisedValueField (0.5f);
    vo.setModScalar (0, 0.4f);

    ModulatorList::BlockContext ctx;
    ctx.numSamples = 32;
    // The sources are removed after the second block has been checked, so the third and fourth run
    // without them. The final check wants the value back at 0.5, with none of the 0.2 offset left
    // in it.
    for (int k = 0; k < 4; ++k)
    {
        vo.resetBlockModulation (ctx.numSamples);
        ASSERT_TRUE (list.process (ctx));
        if (k == 1)
        {
            EXPECT_EQ (vo.getValue(), vo.convertFrom0to1 (0.5f + 0.4f * 0.5f));
            // The higher position goes first, so position 0 still means the same modulator in the
            // next call. Removing that last one leaves a blank slot, which adds nothing.
            list.removeModulatorFromParams (1);
            list.removeModulatorFromParams (0);
        }
    }
    EXPECT_EQ (vo.getValue(), vo.convertFrom0to1 (0.5f));
}

// An LFO whose values no parameter modulated per sample reads works out only its last value. That
// value, and from the block after a per-sample parameter takes a depth on it that parameter's
// per-sample values, must be those of an LFO that renders every value.
TEST (ModulatorList, AnLfoReadOnlyAtItsEndKeepsInStepWithOneReadThroughout)
{
    TwoParams lastOnlyOwner, throughoutOwner;
    ModulatorList lastOnly (lastOnlyOwner), throughout (throughoutOwner);
    // Parameter b is modulated per sample in both owners and a is not. The lists therefore differ
    // only in whether b has a depth on the LFO, which decides if every value has to be rendered.
    for (auto* owner : { &lastOnlyOwner, &throughoutOwner })
        owner->b->perSampleModulation = true;
    auto makeLfo = [] (ModulatorList& list)
    {
        auto* lfo = dynamic_cast<WaveGenMod*> (list.createModulator (lfoModulator).get());
        lfo->freqParam->setPlainValue (7.0f);
        // The generator's installed count can still be 0 right after creation, so this polls for
        // up to 500 times 10 ms, five seconds. The assertions after both calls fail the test if
        // nothing was installed by then; rendering earlier could compare lists that are not
        // equally ready.
        for (int i = 0; i < 500 && lfo->generator->getInstalledCount() == 0; ++i)
            juce::Thread::sleep (10);
        return lfo;
    };
    auto* lfoA = makeLfo (lastOnly);
    auto* lfoB = makeLfo (throughout);
    ASSERT_GT (lfoA->generator->getInstalledCount(), 0);
    ASSERT_GT (lfoB->generator->getInstalledCount(), 0);
    // Both lists were built the same way, so one position serves for both.
    const int index = lastOnly.indexOfModulator (lfoA);
    lastOnlyOwner.a->getValueObject()->setModScalar (index, 0.5f);
    throughoutOwner.a->getValueObject()->setModScalar (index, 0.5f);
    // Only the reference list reads its LFO per sample from the start. The other gets the same
    // depth on b after block 5.
    throughoutOwner.b->getValueObject()->setModScalar (index, 0.25f);

    ModulatorList::BlockContext ctx;
    ctx.numSamples = 37;
    ctx.sampleRate = 44100.0;
    for (int block = 0; block < 12; ++block)
    {
        for (auto* owner : { &lastOnlyOwner, &throughoutOwner })
            for (auto* p : { owner->a, owner->b })
                p->getValueObject()->resetBlockModulation (ctx.numSamples);
        ASSERT_TRUE (lastOnly.process (ctx));
        ASSERT_TRUE (throughout.process (ctx));

        EXPECT_EQ (lastOnly.getState (index)->getLastValue(), throughout.getState (index)->getLastValue()) << block;
        EXPECT_EQ (lastOnlyOwner.a->getValueObject()->getValue(), throughoutOwner.a->getValueObject()->getValue())
            << block;
        // Block 6 is the first one rendered with b's depth in both lists, so the per-sample values
        // are compared from there on. Exact equality means the LFO's phase did not drift while
        // only its last value was worked out.
        if (block > 5)
        {
            const float* got = lastOnlyOwner.b->getValueObject()->getBlockModulation();
            const float* expected = throughoutOwner.b->getValueObject()->getBlockModulation();
            for (int i = 0; i < ctx.numSamples; ++i)
                ASSERT_EQ (got[i], expected[i]) << "block " << block << " sample " << i;
        }
        // Set at the end of the loop body, after block 5 has been rendered and compared, so the
        // change takes effect between two blocks.
        if (block == 5)
            lastOnlyOwner.b->getValueObject()->setModScalar (index, 0.25f);
    }
}

// The level a modulator reads from a measured block is the block's RMS on channel 0, as the
// buffer works it out, to the bit: blocks shorter than, equal to and longer than the pieces the
// squares are worked out in.
TEST (ModulatorList, TheMeasuredInputLevelIsTheBuffersRmsToTheBit)
{
    TwoParams owner;
    ModulatorList list (owner);
    list.createModulator (envelopeFollowerModulator);
    // The fixed seed gives the same samples in every run, so a mismatch can be reproduced.
    juce::Random random (7);
    for (const int n : { 1, 7, 8, 63, 64, 65, 130, 512, 1001 })
    {
        // Only channel 0 is filled, with values between -0.3 and 0.3. Nothing here may depend on
        // channel 1, whose contents are not set.
        juce::AudioBuffer<float> block (2, n);
        for (int i = 0; i < n; ++i)
            block.setSample (0, i, (random.nextFloat() * 2.0f - 1.0f) * 0.3f);
        ModulatorList::BlockContext ctx;
        ctx.numSamples = n;
        ctx.sampleRate = 44100.0;
        // The context only points to the buffer, so the block has to stay alive until process
        // returns.
        ctx.measuredInput = &block;
        ASSERT_TRUE (list.process (ctx));
        const float expected = block.getRMSLevel (0, 0, n);
        const float got = list.getState (0)->inputLevel;
        // Comparing the bytes is stricter than ==, which treats 0 and -0 as equal and would call
        // two NaNs different.
        EXPECT_EQ (std::memcmp (&got, &expected, sizeof (float)), 0) << n << " samples: " << got << " " << expected;
    }
}

// A transport that counts its readers.
class FixedTransport : public juce::AudioPlayHead
{
public:
    // The reported numbers are exact in binary, which lets the test compare them with plain
    // equality. The method is const, hence the mutable counter.
    juce::Optional<PositionInfo> getPosition() const override
    {
        ++reads;
        PositionInfo info;
        info.setBpm (187.5);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature{ 3, 4 });
        info.setPpqPosition (5.25);
        return info;
    }
    mutable int reads = 0;
};

// Every render state takes the block's tempo, metre and position from the transport, read once
// per block; a list of blank slots leaves the transport alone.
TEST (ModulatorList, TheTransportIsReadOncePerBlockAndOnlyWhenAKindRenders)
{
    TwoParams owner;
    ModulatorList list (owner);
    list.setNumModulators (2);
    FixedTransport transport;
    ModulatorList::BlockContext ctx;
    ctx.numSamples = 32;
    ctx.sampleRate = 44100.0;
    ctx.transport = &transport;
    ASSERT_TRUE (list.process (ctx));
    EXPECT_EQ (transport.reads, 0);

    // Making one of the two slots an LFO is enough to need the transport. The total of 1 shows
    // that the earlier blank block added no read and this block added one.
    list.setModulatorType (1, lfoModulator);
    ASSERT_TRUE (list.process (ctx));
    EXPECT_EQ (transport.reads, 1);
    // Slot 0 is still blank, yet its state receives the same tempo, metre and position. One
    // reading is spread over all states, so they cannot disagree within a block.
    for (int i = 0; i < 2; ++i)
    {
        const auto state = list.getState (i);
        EXPECT_EQ (state->bpm, 187.5);
        EXPECT_EQ (state->beatsPerBar, 3);
        EXPECT_EQ (state->ppq, 5.25);
    }
}

class ModulatorRenderAllocation : public ::testing::TestWithParam<int>
{
};

TEST_P (ModulatorRenderAllocation, RenderingAllocatesNothingAfterWarmUp)
{
    TwoParams owner;
    // With per-sample modulation on and a depth set, the test also covers the path that fills a
    // value for every sample, not just the last one.
    owner.a->perSampleModulation = true;
    ModulatorList list (owner);
    list.createModulator (GetParam());
    owner.a->getValueObject()->setModScalar (0, 0.5f);
    // prepare gets the same length as the blocks that follow, and one block is rendered before
    // counting begins. Memory obtained during this warm-up is allowed; a longer block later would
    // be outside what is tested.
    list.prepare (2048);

    ModulatorList::BlockContext ctx;
    ctx.numSamples = 2048;
    ctx.sampleRate = 48000.0;
    ctx.inputLevel = 0.8f;
    ASSERT_TRUE (list.process (ctx));

    parvane::test::AllocationGuard guard;
    // The level falls from 0.8 to 0.1 and rises to 0.9 while the position moves on by one, so
    // kinds that react to either see changes while allocations are counted.
    for (float level : { 0.8f, 0.1f, 0.9f })
    {
        ctx.inputLevel = level;
        ctx.ppq += 1.0;
        list.process (ctx);
    }
    EXPECT_EQ (guard.allocations(), 0u);
    EXPECT_EQ (guard.deallocations(), 0u);
    EXPECT_TRUE (std::isfinite (owner.a->getCurrentValue()));
}

INSTANTIATE_TEST_SUITE_P (EveryKind, ModulatorRenderAllocation,
                          ::testing::Values (blankModulator, lfoModulator, envelopeFollowerModulator, adsrModulator,
                                             stepSequencerModulator, metaModulator, curveModulator, midiModulator));
TEST (ModulatorList, EditingWhileRenderingIsSafe)
{
    TwoParams owner;
    ModulatorList list (owner);
    list.setNumModulators (3);
    owner.a->getValueObject()->setModScalar (1, 0.5f);

    std::atomic<bool> done{ false };
    std::atomic<int> rendered{ 0 };
    // The audio thread renders until done is set and captures the list and both atomics by
    // reference, so it must be joined before they go out of scope.
    std::thread audio (
        [&]
        {
            ModulatorList::BlockContext ctx;
            ctx.numSamples = 64;
            ctx.sampleRate = 48000.0;
            while (!done.load())
            {
                // Two counted blocks at 0.9 alternate with two at 0.1, so the level keeps changing
                // while the edits go on.
                ctx.inputLevel = (rendered.load() % 4) < 2 ? 0.9f : 0.1f;
                // process may return false, and such a block is not counted. The loop just tries
                // again, so a failed attempt while an edit is under way is no error here.
                if (list.process (ctx))
                    ++rendered;
            }
        });

    // On a loaded machine the edits could all be over before the audio thread first runs: they
    // start once it renders.
    while (rendered.load() == 0)
        std::this_thread::yield();

    const int kinds[] = { adsrModulator,  stepSequencerModulator,    metaModulator,
                          curveModulator, envelopeFollowerModulator, blankModulator };
    // Each round retypes position 1, moves the first modulator to the end, then appends one and
    // removes it again. No MIDI modulator is present to claim the last place, so the one removed
    // is the one just added and the size is 3 after every round.
    for (int round = 0; round < 40; ++round)
    {
        list.setModulatorType (1, kinds[round % 6]);
        list.moveModulator (0, 2);
        list.createModulator (metaModulator);
        list.removeModulatorFromParams (list.size() - 1);
    }
    // The flag has to be set before join, or the thread would never leave its loop. Joining before
    // the checks also means nothing renders while the results are read.
    done = true;
    audio.join();

    EXPECT_GT (rendered.load(), 0);
    EXPECT_EQ (list.size(), 3);
    EXPECT_TRUE (std::isfinite (owner.a->getCurrentValue()));
}
} // namespace
