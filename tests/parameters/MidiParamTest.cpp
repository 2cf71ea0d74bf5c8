/*
 * Exercises MidiParam from its three sides: the host, saved state, and the plug-in's own views and
 * MIDI. A normalised value enters through a setter or a MIDI block, is shaped by the ranges and
 * quantiser of the ParameterValueObject, and is read back both as the host sees it and as a plain
 * value. Tests that play the audio thread count allocations, locks and posts inside the block,
 * join the thread, and only then run the message loop to see what was left for it. Listeners are
 * local objects, so they are unhooked before they go out of scope.
 */
#include "parameters/MidiParam.h"
#include "context/MySharedData.h"
#include "parameters/ObjectWithParamArray.h"
#include "base/ThreadChecks.h"
#include "support/AllocationGuard.h"
#include "support/BareProcessor.h"
#include "support/BlockingLockGuard.h"
#include "support/MessageLoop.h"
#include "support/MessagePostGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
using HostSideProcessor = parvane::test::BareProcessor;

// Collects what JUCE prints while alive: its debug assertions go to stderr as
// "JUCE Assertion failure in ...".
struct AssertionWatch
{
    // GoogleTest allows one stderr capture at a time, so two watches must not be alive together;
    // the tests give each its own scope.
    AssertionWatch() { testing::internal::CaptureStderr(); }
    ~AssertionWatch()
    {
        // A capture can be collected only once, so the destructor ends it only if nobody has asked
        // for the result yet.
        if (!finished)
            finish();
    }
    std::string finish()
    {
        finished = true;
        output = testing::internal::GetCapturedStderr();
        // Passed on, so that a sanitizer's report made meanwhile still reaches the run's log.
        std::fputs (output.c_str(), stderr);
        return output;
    }
    // The first call ends the capture and later calls search the kept text, so output can still be
    // printed in a failure message afterwards.
    bool sawAssertion() { return (finished ? output : finish()).find ("JUCE Assertion failure") != std::string::npos; }
    bool finished = false;
    std::string output;
};

// Makes params public, so that tests can add parameters to the array directly.
struct ParamArray : ObjectWithParamArray
{
    using ObjectWithParamArray::params;
};

// With the skew centre at 1000, the middle of the travel (0.5) is 1000 Hz and not the arithmetic
// middle, 10010.
std::unique_ptr<MidiParam> makeFrequencyParam()
{
    auto p = std::make_unique<MidiParam> ("Cut-off Freq", juce::NormalisableRange<float> (20.0f, 20000.0f));
    p->setSkewForCentre (1000.0f);
    p->setUnits ("Hz");
    return p;
}

TEST (MidiParam, KeepsItsHostIDAndSavesUnderAFilteredStateID)
{
    auto p = makeFrequencyParam();
    EXPECT_EQ (p->getParameterID(), "Cut-off Freq");
    EXPECT_EQ (p->getVersionHint(), 1);
    EXPECT_EQ (p->getName (100), "Cut-off Freq");
    // Only the state ID loses the hyphen and the space. It names the child that holds the saved
    // value, so a change to the filter would orphan existing sessions.
    EXPECT_EQ (p->getStateID().toString(), "CutoffFreq");

    juce::ValueTree session ("session");
    p->saveValueState (session);
    EXPECT_TRUE (session.getChildWithName ("CutoffFreq").isValid());
}

TEST (MidiParam, TypedPlainValuesLandOnThatValue)
{
    auto p = makeFrequencyParam();
    const float normalised = p->getValueForText ("1000");
    // Strictly between the ends: a typed 1000 taken for a normalised value would have been held at
    // 1.
    EXPECT_GT (normalised, 0.0f);
    EXPECT_LT (normalised, 1.0f);
    p->setValue (normalised);
    EXPECT_NEAR (p->getCurrentValue(), 1000.0f, 0.01f);
    EXPECT_NEAR (p->getText (p->getValue(), 10).getFloatValue(), 1000.0f, 0.01f);
    EXPECT_NEAR (p->getValue(), 0.5f, 1.0e-4f); // the skew centre
}

// What a host is told of a parameter's steps: switches are boolean, whole numbers and quantised
// values discrete, and continuous values neither.
TEST (MidiParam, HostsSeeSwitchesWholeNumbersAndQuantisedValuesAsSteps)
{
    struct Case
    {
        const char* name;
        float start, end;
        bool integer;
        int quantiseType;
        // Boolean needs whole numbers over exactly 0 to 1. A range of 1 to 2 also has two values
        // but is reported as discrete only.
        bool discrete, boolean;
    };
    for (const auto& c :
         { Case{ "continuous", 0.0f, 1.0f, false, 0, false, false }, Case{ "switch", 0.0f, 1.0f, true, 0, true, true },
           Case{ "whole numbers", 0.0f, 4.0f, true, 0, true, false },
           Case{ "whole numbers from one", 1.0f, 2.0f, true, 0, true, false },
           Case{ "beat values", 0.0f, 1.0f, false, 3, true, false } })
    {
        SCOPED_TRACE (c.name);
        MidiParam p (c.name, juce::NormalisableRange<float> (c.start, c.end));
        // Being whole-numbered is a property of the value object and not of the range, so it is
        // set apart from the bounds.
        p.getValueObject()->setIntegerValued (c.integer);
        p.setQuantiseType (c.quantiseType);
        EXPECT_EQ (p.isDiscrete(), c.discrete);
        EXPECT_EQ (p.isBoolean(), c.boolean);
    }
}

TEST (MidiParam, InvertedParametersMirrorThePlainValue)
{
    MidiParam p ("Amount", juce::NormalisableRange<float> (0.0f, 1.0f));
    p.setInverted (true);
    // The normalised value is the one the host sees; the plain value comes from its mirror, 1 -
    // 0.25 = 0.75.
    p.setNormalisedValue (0.25f, true, 0.0);
    EXPECT_FLOAT_EQ (p.getValue(), 0.25f);
    EXPECT_FLOAT_EQ (p.getCurrentValue(), 0.75f);
}

TEST (MidiParam, WholeNumbersSurviveASkewedRoundTripAndFractionsStillTruncate)
{
    MidiParam p ("Steps", juce::NormalisableRange<float> (1.0f, 64.0f));
    p.setSkewForCentre (8.0f);
    p.getValueObject()->setIntegerValued (true);

    // Going through the skew and back can return slightly less than the whole number, say 14.99999
    // for 15, which plain truncation would turn into 14. Both ends of the range are among the
    // values.
    for (const float whole : { 2.0f, 7.0f, 15.0f, 16.0f, 33.0f, 64.0f, 1.0f })
    {
        p.setNormalisedValue (p.convertTo0to1 (whole), true, 0.0);
        EXPECT_EQ (p.getCurrentValue(), whole);
    }

    // The allowance for rounding must stay tiny: 15.6 is a real fraction and still becomes 15, not
    // 16.
    p.setNormalisedValue (p.convertTo0to1 (15.6f), true, 0.0);
    EXPECT_EQ (p.getCurrentValue(), 15.0f);
}

TEST (MidiParam, ValuesStayInsideTheCurrentRangeAndANarrowRangeWidensAUnitFullRange)
{
    MidiParam p ("Level", juce::NormalisableRange<float> (0.0f, 10.0f));
    p.setCurrentRange (2.0f, 5.0f);
    // Positions are measured on the full range and then held inside the current one: 0.9 is 9,
    // held at 5, and 0.05 is 0.5, held at 2.
    p.setNormalisedValue (0.9f, true, 0.0);
    EXPECT_FLOAT_EQ (p.getCurrentValue(), 5.0f);
    p.setNormalisedValue (0.05f, true, 0.0);
    EXPECT_FLOAT_EQ (p.getCurrentValue(), 2.0f);

    MidiParam unit ("Unit", juce::NormalisableRange<float> (0.0f, 1.0f));
    // A full range of 0 to 1 gives way to the new bounds; otherwise 2 to 5 would lie wholly
    // outside it.
    unit.setCurrentRange (2.0f, 5.0f);
    EXPECT_FLOAT_EQ (unit.getFullRange().start, 2.0f);
    EXPECT_FLOAT_EQ (unit.getFullRange().end, 5.0f);

    unit.setCurrentRange (4.0f, 4.0f); // empty: refused
    EXPECT_FLOAT_EQ (unit.getCurrentRange().start, 2.0f);
}

TEST (MidiParam, ToggleTriggerFlipsOnEveryNonZeroValue)
{
    MidiParam p ("Mute", juce::NormalisableRange<float> (0.0f, 1.0f));
    p.setTriggerMode (0);
    p.setValueFromMidi (1.0f, 0.0);
    EXPECT_EQ (p.getCurrentValue(), 1.0f);
    // The zero is a button's release: it must leave the toggle alone, or a push button would only
    // work while held.
    p.setValueFromMidi (0.0f, 0.0);
    EXPECT_EQ (p.getCurrentValue(), 1.0f);
    p.setValueFromMidi (1.0f, 0.0);
    EXPECT_EQ (p.getCurrentValue(), 0.0f);
    // A trigger has no later release to close a gesture, so none may be left open for the host.
    EXPECT_FALSE (p.isGestureActive());
}

TEST (MidiParam, MomentaryTriggerFallsBackOnlyWhenNoTriggerHoldsIt)
{
    MidiParam p ("Hold", juce::NormalisableRange<float> (0.0f, 1.0f));
    p.setTriggerMode (1);
    // Two separate triggers on one parameter, so that one can be released while the other is still
    // down.
    p.addMapEntry (MidiLearner::MapEntry (juce::MidiMessage::noteOn (1, 60, 1.0f), ""));
    p.addMapEntry (MidiLearner::MapEntry (juce::MidiMessage::noteOn (1, 62, 1.0f), ""));

    auto send = [&p] (const juce::MidiMessage& m)
    {
        juce::MidiBuffer midi;
        midi.addEvent (m, 0);
        p.processMidi (midi, {}, p.getValue());
    };

    send (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127));
    send (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 127));
    EXPECT_EQ (p.getCurrentValue(), 1.0f);
    // Note 62 is still held, so this release must not drop the value; only the last one does.
    send (juce::MidiMessage::noteOff (1, 60));
    EXPECT_EQ (p.getCurrentValue(), 1.0f);
    send (juce::MidiMessage::noteOff (1, 62));
    EXPECT_EQ (p.getCurrentValue(), 0.0f);
}

TEST (MidiParam, MeasuresAreRefusedWithoutTheBeatMode)
{
    MidiParam p ("Time", juce::NormalisableRange<float> (0.0f, 1.0f));
    p.setUnits ("ms");
    // No range has been set for the beat mode, so the request is ignored and the earlier units
    // stay.
    p.setUnits ("meas");
    EXPECT_EQ (p.getUnits(), "ms");
}

// Presets that store the beat quantiser and presets that do not, loaded one after another on the
// load thread, rewrite the units while the message thread shows them (a value label, the host's
// getLabel): every read is whole, one of the two units.
TEST (MidiParamUnits, ReadWhilePresetLoadsSwitchTheQuantiserOnAnotherThread)
{
    MidiParam p ("Rate", juce::NormalisableRange<float> (0.0f, 10.0f));
    p.setUnits ("Hz");
    // Gives the parameter a beat mode; with it in place, quantiser type 3 makes the label read
    // "meas".
    p.setModeRange (ParameterValueObject::beatModeIndex, juce::NormalisableRange<float> (0.0f, 4.0f), 0, false);
    juce::ValueTree plain ("session"), beat ("session");
    p.saveValueState (plain);
    p.getValueObject()->setQuantiseType (3);
    p.saveValueState (beat);
    // Back to no quantiser after both states are saved, so the first label read is already one of
    // the two expected.
    p.getValueObject()->setQuantiseType (0);

    std::atomic<bool> loaded{ false };
    std::thread loader (
        [&]
        {
            // Even rounds load the beat state and odd ones the plain state. The last round is
            // 1999, which is why the label must end as "Hz".
            for (int i = 0; i < 2000; ++i)
                p.loadValueState (i % 2 == 0 ? beat : plain);
            loaded = true;
        });
    // Counted and checked after the join: a failing ASSERT inside the loop would return with the
    // thread still joinable, which ends the program.
    int torn = 0;
    while (!loaded.load())
    {
        const auto label = p.getLabel();
        if (label != "Hz" && label != "meas")
            ++torn;
    }
    loader.join();
    EXPECT_EQ (torn, 0);
    EXPECT_EQ (p.getLabel(), "Hz");
}

TEST (MidiParam, ValueStateRoundTripsExactly)
{
    MidiParam original ("Delay Time", juce::NormalisableRange<float> (0.0f, 2.0f));
    original.setUnits ("s");
    original.setCurrentRange (0.5f, 1.5f);
    original.setPlainValue (1.25f);
    // Scalars 0 and 2 are set and 1 is skipped, so the saved list has a gap to fill.
    original.getValueObject()->setModScalar (0, 1.0f);
    original.getValueObject()->setModScalar (2, 0.25f);

    juce::ValueTree first ("session");
    original.saveValueState (first);
    const auto child = first.getChildWithName ("DelayTime");
    // The untouched scalar is written as zero, since a value's place in the list is its only
    // index.
    EXPECT_EQ (child.getProperty ("mod_scalars").toString(), "1.0000 0.0000 0.2500");
    EXPECT_FLOAT_EQ ((float) child.getProperty ("UnQ_Prop_CurrentRange_min"), 0.5f);
    EXPECT_FALSE (child.hasProperty ("Beat_Prop_CurrentRange_min")); // equal to the full range
    EXPECT_TRUE (child.getChildWithName ("Automator").isValid());

    MidiParam restored ("Delay Time", juce::NormalisableRange<float> (0.0f, 2.0f));
    restored.loadValueState (first);
    EXPECT_FLOAT_EQ (restored.getCurrentValue(), 1.25f);
    EXPECT_EQ (restored.getValueObject()->getNumModScalars(), 3);

    juce::ValueTree second ("session");
    restored.saveValueState (second);
    // Saving what was loaded must give the same tree, so nothing is lost, added or rounded further
    // by a second trip.
    EXPECT_TRUE (second.isEquivalentTo (first)) << first.toXmlString() << second.toXmlString();
}

namespace
{
// Marks a row without a skew. NaN compares unequal even to itself, so test for it with std::isnan
// and never with ==.
constexpr float linear = std::numeric_limits<float>::quiet_NaN();

// A default given as a plain value (or, in the last rows, as a host position), and the plain value
// the host's default and a reset must both land on.
struct DefaultCase
{
    const char* name;
    float start, end;
    float skewCentre; // NaN: linear
    float given;
    // Says how to read the given value: true means a position from 0 to 1, false a plain value in
    // the parameter's own units.
    bool givenNormalised;
    float expectedPlain;
};

class MidiParamDefaults : public testing::TestWithParam<DefaultCase>
{
};

std::string defaultCaseName (const testing::TestParamInfo<DefaultCase>& info)
{
    // GoogleTest accepts only letters, digits and underscores here and needs each name to be
    // unique, so the rows' names have no spaces.
    return info.param.name;
}

// The skew JUCE gives a range whose centre is c, worked out on its own: proportion^skew = 0.5 there.
float skewFor (const DefaultCase& row)
{
    if (std::isnan (row.skewCentre))
        return 1.0f;
    // Solves proportion^skew = 0.5 for the skew. For 20 to 20000 with centre 1000 the proportion
    // is 980 / 19980 = 0.049, which gives about 0.23.
    return std::log (0.5f) / std::log ((row.skewCentre - row.start) / (row.end - row.start));
}
} // namespace

// Works out the expected host position independently of the parameter, then resets it through a
// state that has no value. For the SkewedPosition row the skew is log 0.5 / log 0.25 = 0.5 and the
// plain default 2.575 lies at 2.475 / 9.9 = 0.25 of the range, so the host default must be
// 0.25^0.5 = 0.5.
TEST_P (MidiParamDefaults, TheHostDefaultAndAResetGiveThePlainDefault)
{
    const auto& row = GetParam();
    MidiParam p (row.name, juce::NormalisableRange<float> (row.start, row.end));
    // The default is given before the skew: it keeps its meaning whatever the range does later.
    p.setDefaultValue (row.given, row.givenNormalised);
    if (!std::isnan (row.skewCentre))
        p.setSkewForCentre (row.skewCentre);
    // Differs from the 0.0000 in the state below, so the last check can tell whether the load
    // touched it.
    p.getValueObject()->setModScalar (0, 0.5f);
    // Moves the value to nine tenths of the range before the reset. Only the LinearPosition row
    // has its default there.
    p.setPlainValue (row.start + 0.9f * (row.end - row.start));

    const float proportion = (row.expectedPlain - row.start) / (row.end - row.start);
    EXPECT_NEAR (p.getDefaultValue(), std::pow (proportion, skewFor (row)), 1.0e-5f);

    // A stored state without a value resets the parameter, and reads nothing else.
    juce::ValueTree session ("session");
    session.getOrCreateChildWithName (p.getStateChildName(), nullptr).setProperty ("mod_scalars", "0.0000", nullptr);
    p.loadValueState (session);
    // The tolerance scales with the range, because the rows run from 4 to nearly 20000 units wide.
    EXPECT_NEAR (p.getCurrentValue(), row.expectedPlain, 1.0e-4f * (row.end - row.start));
    EXPECT_EQ (p.getValueObject()->getModScalar (0), 0.5f);
}

INSTANTIATE_TEST_SUITE_P (Table, MidiParamDefaults,
                          testing::Values (DefaultCase{ "StripVolume", -80.0f, 6.0f, -12.0f, 0.0f, false, 0.0f },
                                           DefaultCase{ "FilterFreq", 20.0f, 20000.0f, 1000.0f, 1000.0f, false,
                                                        1000.0f },
                                           DefaultCase{ "ShelfGain", -24.0f, 24.0f, -6.0f, 0.0f, false, 0.0f },
                                           DefaultCase{ "DefaultAtTheStart", 0.01f, 10.0f, 2.0f, 0.01f, false, 0.01f },
                                           DefaultCase{ "DefaultAtTheEnd", 0.01f, 10.0f, 2.0f, 10.0f, false, 10.0f },
                                           DefaultCase{ "LinearPan", -100.0f, 100.0f, linear, 0.0f, false, 0.0f },
                                           DefaultCase{ "LinearOffset", 0.0f, 4.0f, linear, 1.0f, false, 1.0f },
                                           // A host position maps through the skew: 0.1 + 9.9 * 0.5^2.
                                           DefaultCase{ "SkewedPosition", 0.1f, 10.0f, 2.575f, 0.5f, true, 2.575f },
                                           DefaultCase{ "LinearPosition", 0.0f, 100.0f, linear, 0.9f, true, 90.0f }),
                          defaultCaseName);

TEST (MidiParam, DamagedPresetValuesFallBackToSafeOnes)
{
    MidiParam p ("Pitch", juce::NormalisableRange<float> (-24.0f, 24.0f));
    p.setModeRange (ParameterValueObject::pitchModeIndex, juce::NormalisableRange<float> (-24.0f, 24.0f), 0, true);
    p.setModeRange (ParameterValueObject::beatModeIndex, juce::NormalisableRange<float> (1.0f / 64.0f, 4.0f), 0, false);
    // The value to fall back on: a stored value that is not a number must leave this one standing.
    p.setPlainValue (3.0f);

    juce::ValueTree session ("session");
    auto child = session.getOrCreateChildWithName ("Pitch", nullptr);
    child.setProperty ("value", std::numeric_limits<double>::quiet_NaN(), nullptr);
    child.setProperty ("UnQ_Prop_CurrentRange_min", std::numeric_limits<double>::infinity(), nullptr);
    // Both indices are far out of range; after the load the units mode must read 1 and the
    // quantiser type 0.
    child.setProperty ("pitch_QIndex", 5000, nullptr);
    child.setProperty ("QIndex", 99, nullptr);
    // Two unusable entries, a good one and a huge one. All four keep their places, so the good 0.5
    // must still arrive at index 2 and not slide down.
    child.setProperty ("mod_scalars", "nan inf 0.5000 -1e30", nullptr);

    p.loadValueState (session);
    EXPECT_FLOAT_EQ (p.getCurrentValue(), 3.0f);
    EXPECT_EQ (p.getValueObject()->getUnitsMode(), 1);
    EXPECT_EQ (p.getValueObject()->getQuantiseType(), 0);
    EXPECT_TRUE (std::isfinite (p.getCurrentRange().start));
    auto* vo = p.getValueObject();
    ASSERT_EQ (vo->getNumModScalars(), 4);
    EXPECT_EQ (vo->getModScalar (0), 0.0f);
    EXPECT_EQ (vo->getModScalar (1), 0.0f);
    EXPECT_EQ (vo->getModScalar (2), 0.5f);
    // Only finiteness is asked of the huge entry; the test does not fix the number it becomes.
    EXPECT_TRUE (std::isfinite (vo->getModScalar (3)));
}

TEST (MidiParam, RegistersWithAProcessorUnderUniqueStableIDs)
{
    HostSideProcessor processor;
    ParamArray owner;
    for (const auto* name : { "Volume", "Volume", "Parameter0", "" })
    {
        // Each parameter joins the array before the next is named: the second "Volume" can become
        // "Volume 2" only if the first is already there to clash with.
        auto* p = new MidiParam (owner.makeUniqueHostID (name), juce::NormalisableRange<float> (0.0f, 1.0f));
        owner.params.add (p);
    }

    juce::StringArray ids;
    for (auto* p : owner.params)
        ids.add (p->getParameterID());
    EXPECT_EQ (ids, juce::StringArray ({ "Volume", "Volume 2", "Parameter0", "Parameter 2" }));

    // The processor owns what it holds; hand it fresh parameters with the same IDs.
    {
        AssertionWatch watch;
        // JUCE's addParameter takes ownership, so handing over the array's own parameters would
        // leave them with two owners.
        for (const auto& id : ids)
            processor.addParameter (new MidiParam (id, juce::NormalisableRange<float> (0.0f, 1.0f)));
        EXPECT_FALSE (watch.sawAssertion()) << watch.output;
    }
    ASSERT_EQ (processor.getParameters().size(), 4);

#if JUCE_DEBUG
    {
        // What unique IDs prevent: the same ID twice trips JUCE's debug check.
        HostSideProcessor other;
        AssertionWatch watch;
        other.addParameter (new MidiParam ("Volume", juce::NormalisableRange<float> (0.0f, 1.0f)));
        // This second one repeats the ID and sets off the assertion. The watch must already be
        // capturing by then.
        other.addParameter (new MidiParam ("Volume", juce::NormalisableRange<float> (0.0f, 1.0f)));
        EXPECT_TRUE (watch.sawAssertion());
    }
#endif
    // Index 1 is "Volume 2", so this also shows that the renamed parameter is reachable through
    // the processor's own list.
    auto* registered = dynamic_cast<MidiParam*> (processor.getParameters()[1]);
    ASSERT_NE (registered, nullptr);
    EXPECT_EQ (registered->getParameterIndex(), 1);
    registered->setValueNotifyingHost (0.5f);
    EXPECT_FLOAT_EQ (registered->getCurrentValue(), 0.5f);
}

namespace
{
// Everything that hears of a parameter's change, with the thread it heard on.
struct Ears : public juce::AudioProcessorListener, public juce::ChangeListener, public ParameterValueObject::Listener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float newValue) override
    {
        // Runs first in each callback that records something, so a call on the wrong thread is
        // counted whatever it reports.
        note();
        ++hostValues;
        // One letter per call, b for begin, v for value and e for end, so that the order can be
        // compared as a string.
        events += "v";
        lastHostValue = newValue;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override
    {
        note();
        events += "b";
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override
    {
        note();
        events += "e";
    }
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        note();
        ++views;
    }
    void valueObjectChanged (ParameterValueObject*) override
    {
        note();
        ++listeners;
    }
    void note()
    {
        // Counts instead of asserting, so the test can check the total once all the callbacks have
        // come in.
        if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++offMessageThread;
    }

    // Atomic because a misdirected callback would raise it from another thread. The counters below
    // are plain and rely on calls arriving on the message thread.
    std::atomic<int> offMessageThread{ 0 };
    int hostValues = 0, views = 0, listeners = 0;
    // Starts outside 0 to 1, so a value that was never sent cannot pass for a real one.
    float lastHostValue = -1.0f;
    std::string events;
};
} // namespace

// A host's write settles, to the bit, on what the conversions give one after another: the host
// then sees the normalised value (the other way up when inverted) and the plain value follows it,
// whole numbers truncated; a value that is not a number, or the one the host sees already, leaves
// everything as it was. Across ranges with a skew, a step, conversions of their own, a narrowed
// current range, a quantiser, a whole-number parameter and an inverted one, with and without a
// block offset; with timed events on, the value is also queued at the block's start.
TEST (MidiParam, AHostsWriteSettlesOnTheConversionsOneAfterAnother)
{
    // A named way to set up a fresh parameter before the writes begin.
    struct Shape
    {
        const char* name;
        std::function<void (MidiParam&)> set;
    };
    // An exponential map and its inverse: position 0.5 gives 20 * 1000^0.5, about 632. The two
    // functions must undo each other, since each write is converted both ways.
    const juce::NormalisableRange<float> ownConversion (
        20.0f, 20000.0f, [] (float s, float e, float q) { return s * std::pow (e / s, q); },
        [] (float s, float e, float x) { return std::log (x / s) / std::log (e / s); });
    const std::vector<Shape> shapes{
        { "plain", [] (MidiParam&) {} },
        { "skewed", [] (MidiParam& p) { p.setSkewForCentre (1000.0f); } },
        { "stepped",
          [] (MidiParam& p) {
              p.setModeRange (0, { 0.0f, 10.0f, 0.5f }, 0, false);
          } },
        { "symmetric",
          [] (MidiParam& p) {
              p.setModeRange (0, { -60.0f, 12.0f, 0.0f, 0.25f, true }, 0, false);
          } },
        { "own conversion", [&] (MidiParam& p) { p.setModeRange (0, ownConversion, 0, false); } },
        { "narrowed", [] (MidiParam& p) { p.setCurrentRange (100.0f, 5000.0f); } },
        { "bounds alone",
          [] (MidiParam& p)
          {
              // Passes only the two bounds, with no conversion functions; the skew and the
              // narrower current range are added afterwards.
              p.getValueObject()->setModeRange (0, ParameterValueObject::PlainRange{ -80.0f, 6.0f }, 0, false);
              p.setSkewForCentre (-12.0f);
              p.setCurrentRange (-60.0f, 0.0f);
          } },
        { "quantised", [] (MidiParam& p) { p.setUnitsMode (0x0ad5); } },
        { "whole numbers",
          [] (MidiParam& p)
          {
              p.setModeRange (0, { 1.0f, 64.0f }, 0, false);
              p.setSkewForCentre (8.0f);
              p.getValueObject()->setIntegerValued (true);
          } },
        { "inverted",
          [] (MidiParam& p)
          {
              p.setSkewForCentre (1000.0f);
              p.setInverted (true);
          } },
        { "timed",
          [] (MidiParam& p)
          {
              p.setSkewForCentre (1000.0f);
              p.getValueObject()->setTimedEventsEnabled (true);
          } },
    };
    // Includes both ends, the float just below 1, a tiny positive number and, last, a NaN. Order
    // matters: each write starts from what the one before it left behind.
    const float values[] = { 0.0f,     0.25f,
                             0.3f,     0.7071f,
                             1.0f,     std::nextafter (1.0f, 0.0f),
                             1.0e-30f, 0.999f,
                             0.5f,     std::numeric_limits<float>::quiet_NaN() };
    // Compares representations, because == would call 0 and -0 equal and would hide that
    // difference.
    const auto sameBits = [] (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; };

    for (const auto& shape : shapes)
        for (const float offset : { 0.0f, 0.125f })
        {
            SCOPED_TRACE (std::string (shape.name) + (offset != 0.0f ? ", offset" : ""));
            HostSideProcessor processor;
            // A new processor and parameter for each shape and offset, so that no case inherits a
            // value from another.
            auto* p = new MidiParam ("Cut", juce::NormalisableRange<float> (20.0f, 20000.0f));
            processor.addParameter (p);
            shape.set (*p);
            auto& vo = *p->getValueObject();
            Ears ears;
            processor.addListener (&ears);
            vo.resetBlockModulation (1);
            // The offset is in normalised units and moves only the plain value. On the plain shape
            // a write of 0.25 with offset 0.125 gives 20 + 19980 * 0.375 = 7512.5, while the host
            // still reads 0.25.
            vo.addBlockModulationOffset (offset);

            for (const float v : values)
            {
                // Taken before the write, because these are the expected results whenever the
                // write is ignored.
                const float seenBefore = p->getValue(), plainBefore = p->getCurrentValue();
                const bool inverted = p->isInverted();
                // Turned over first and then limited, so everything after this line works in the
                // parameter's own direction.
                const float q = juce::jlimit (0.0f, 1.0f, inverted ? 1.0f - v : v);
                // What the host reads back is the position after quantising, so it goes to a plain
                // value and back. The block offset is left out here, or modulation would show up
                // as host movement.
                const float normalised = vo.convertTo0to1 (vo.quantise (vo.convertFrom0to1 (q)));
                // Order matters: the offset is added before conversion, the current range limits
                // the result, the quantiser rounds that, and the full range has the last word.
                float plain =
                    vo.snapToFullRange (vo.quantise (vo.snapToCurrentRange (vo.convertFrom0to1 (normalised + offset))));
                // Nudges away from zero before truncating, by 1e-4 or a hundred-thousandth of the
                // value if that is larger. 14.9999 becomes 15.00005 and then 15, while 15.6 stays
                // 15; copysign does the same for negative values.
                if (vo.isIntegerValued())
                    plain = std::trunc (plain + std::copysign (std::max (1.0e-4f, std::abs (plain) * 1.0e-5f), plain));
                // Compared with the value as the host sees it, before any inversion; a NaN fails
                // the isfinite test.
                const bool writes = std::isfinite (v) && v != seenBefore;
                // A write can be stored without moving the plain value. In the narrowed shape,
                // 0.25 and 0.3 come to 5015 and 6014 and both are held at 5000.
                const bool moves = writes && std::isfinite (plain) && plain != plainBefore;

                p->setValue (v);

                SCOPED_TRACE ("value " + std::to_string (v));
                // An inverted parameter is turned back over for the host, after quantising.
                const float seen = !writes ? seenBefore : inverted ? 1.0f - normalised : normalised;
                EXPECT_TRUE (sameBits (p->getValue(), seen)) << p->getValue() << " against " << seen;
                EXPECT_TRUE (sameBits (p->getCurrentValue(), moves ? plain : plainBefore))
                    << p->getCurrentValue() << " against " << plain;
                ParameterValueObject::TimedValue events[ParameterValueObject::maxTimedValues];
                // Empties the queue after each write, so the count belongs to this write alone.
                const int queued = vo.takeTimedValues (events, ParameterValueObject::maxTimedValues);
                EXPECT_EQ (queued, moves && vo.areTimedEventsEnabled() ? 1 : 0);
                if (queued == 1)
                    EXPECT_TRUE (sameBits (events[0].value, plain) && events[0].time == 0.0);
            }
            // The host knows what it wrote: it is told nothing back.
            EXPECT_EQ (ears.hostValues, 0);
            // The listener is declared after the processor and so is destroyed first; it must not
            // stay registered.
            processor.removeListener (&ears);
        }
}

// A move made on the plug-in's side (a view, a controller) tells the host the value it now sees,
// inverted or not: an inverted parameter moved from 0.3 to 0.7 of its travel reads 0.7 to 0.3 to
// the host, which must hear it.
TEST (MidiParam, AMoveTellsTheHostTheValueItSeesWhetherOrNotTheParameterIsInverted)
{
    for (const bool inverted : { false, true })
    {
        SCOPED_TRACE (inverted ? "inverted" : "upright");
        HostSideProcessor processor;
        auto* p = new MidiParam ("Cut", juce::NormalisableRange<float> (0.0f, 1.0f));
        processor.addParameter (p);
        p->setInverted (inverted);
        // Done before the listener is added, so that only the move below is counted.
        p->setNormalisedValue (0.75f, true, 0.0);
        Ears ears;
        processor.addListener (&ears);

        p->setNormalisedValue (0.25f, true, 0.0);

        EXPECT_EQ (ears.hostValues, 1);
        // The host is told 0.25 in both cases. For the inverted parameter the plain value is 0.75,
        // and sending that would contradict what getValue returns.
        EXPECT_FLOAT_EQ (ears.lastHostValue, 0.25f);
        EXPECT_FLOAT_EQ (p->getValue(), 0.25f);
        processor.removeListener (&ears);
    }
}

// A controller that moves a parameter inside a block (on an audio thread of its own) leaves the
// host's gesture and value, the views' change message and the value's listeners to the message
// thread: the block allocates nothing, waits for no lock and posts nothing, and the message thread
// tells each of them once, the host in the order gesture, value, end.
TEST (MidiParam, AMoveInsideABlockReachesTheHostViewsAndListenersFromTheMessageThread)
{
    HostSideProcessor processor;
    auto* p = new MidiParam ("Cut", juce::NormalisableRange<float> (0.0f, 1.0f));
    processor.addParameter (p);
    // Adds the mapping on this thread beforehand, so that the block only has to look it up.
    p->addMapEntry (MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (1, 7, 0), ""));
    Ears ears;
    processor.addListener (&ears);
    // The three ways a change gets out are all connected: the host's listener, the views' change
    // message and the value object's own listener.
    p->addChangeListener (&ears);
    p->getValueObject()->addListener (&ears);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 64), 3);
    std::size_t allocations = 0, locks = 0, posts = 0;
    std::thread audio (
        [&]
        {
            // Declared before the guards, so that its own set-up is not counted and it is still in
            // force when they end.
            const ThreadChecks::ScopedAudioBlock block;
            const parvane::test::AllocationGuard allocationGuard;
            const parvane::test::BlockingLockGuard lockGuard;
            const parvane::test::MessagePostGuard postGuard;
            EXPECT_TRUE (p->processMidi (midi, {}, p->getValue()));
            // Copied out while the guards are still alive; the join then makes the numbers visible
            // to the test's thread.
            allocations = allocationGuard.allocations();
            locks = lockGuard.locks();
            posts = postGuard.posts();
        });
    audio.join();
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks, 0u);
    EXPECT_EQ (posts, 0u);
    // The value itself is there as soon as the block ends; only the news of it is put off, as the
    // next check shows.
    EXPECT_FLOAT_EQ (p->getValue(), 64.0f / 127.0f);
    EXPECT_EQ (ears.hostValues + ears.views + ears.listeners, 0);

    // Waits for all three kinds of listener, because the test makes no claim about which of them
    // hears first.
    EXPECT_TRUE (parvane::test::runUntil ([&] { return ears.hostValues > 0 && ears.views > 0 && ears.listeners > 0; }));
    // Exactly one complete gesture. A value outside begin and end would break hosts that record
    // automation by gesture.
    EXPECT_EQ (ears.events, "bve");
    EXPECT_EQ (ears.hostValues, 1);
    EXPECT_FLOAT_EQ (ears.lastHostValue, 64.0f / 127.0f);
    EXPECT_EQ (ears.offMessageThread.load(), 0);
    EXPECT_FALSE (p->isGestureActive());

    p->getValueObject()->removeListener (&ears);
    p->removeChangeListener (&ears);
    processor.removeListener (&ears);
}

namespace
{
// What an owner of a parameter hears, as a processor registered with it does.
struct OwnerEars : juce::AudioProcessorParameter::Listener
{
    // Runs on the thread that moves the parameter, here the audio thread, so it only stores into
    // atomics: anything that allocates or locks would spoil the counts being taken.
    void parameterValueChanged (int index, float value) override
    {
        heardIndex.store (index);
        heardValue.store (value);
        heardOnThread.store (juce::Thread::getCurrentThreadId());
        ++moves;
    }
    // Pure virtual in JUCE, so it has to be defined even though gestures play no part in these
    // tests.
    void parameterGestureChanged (int, bool) override {}

    std::atomic<int> heardIndex{ -1 }, moves{ 0 };
    std::atomic<float> heardValue{ -1.0f };
    std::atomic<juce::Thread::ThreadID> heardOnThread{ nullptr };
};

struct ChangeEars : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++messages; }
    // A plain int is enough, as JUCE delivers change messages on the message thread, where the
    // test also reads it.
    int messages = 0;
};
} // namespace

// A host's automation of an effect's control that mirrors an embedded processor's (a mirror of a
// mirror here, as a slot's control is of an effect's) reaches each owner along the way on the
// host's thread, at once, without allocating, posting or a lock of its own; the embedded
// parameter's hook runs and its change message follows from the message thread.
TEST (MidiParam, AHostsMoveThroughAMirrorReachesTheOwnersOfTheMirroredParameters)
{
    HostSideProcessor embedded, effect, host, plain;
    auto* source = new MidiParam ("Q", juce::NormalisableRange<float> (0.0f, 1.0f));
    // Takes index 0, so that the mirrored parameter sits at 1 while its mirror sits at 0. The
    // different indices show that each owner hears about its own parameter.
    embedded.addParameter (new MidiParam ("Gain", juce::NormalisableRange<float> (0.0f, 1.0f)));
    embedded.addParameter (source);
    auto* mirror = new MidiParam ("Q", *source);
    effect.addParameter (mirror);
    // Mirrors the mirror, making a chain of three: a move here has to travel two links to reach
    // the source.
    auto* slotControl = new MidiParam ("Q", *mirror);
    host.addParameter (slotControl);
    auto* unmirrored = new MidiParam ("Q", juce::NormalisableRange<float> (0.0f, 1.0f));
    plain.addParameter (unmirrored);
    EXPECT_EQ (slotControl->getMirrored(), mirror);
    EXPECT_EQ (mirror->getMirrored(), source);

    OwnerEars embeddedOwner, effectOwner;
    source->setOwner (&embeddedOwner);
    mirror->setOwner (&effectOwner);
    std::atomic<int> hooks{ 0 };
    // Called during the move on the audio thread, hence the atomic counter and a body that does
    // nothing else.
    source->onValueChange = [&hooks] { ++hooks; };
    ChangeEars views;
    source->addChangeListener (&views);

    // What a host's move of a parameter no one mirrors costs, and what one through the mirrors does.
    std::size_t plainLocks = 0, allocations = 0, locks = 0, posts = 0;
    juce::Thread::ThreadID audioThread = nullptr;
    std::thread audio (
        [&]
        {
            const ThreadChecks::ScopedAudioBlock block;
            audioThread = juce::Thread::getCurrentThreadId();
            {
                // Measures a parameter without mirrors first, in a scope of its own. JUCE takes a
                // lock when it notifies a parameter's listeners, so the fair test is no more locks
                // than this, not none.
                const parvane::test::BlockingLockGuard lockGuard;
                unmirrored->setValueNotifyingHost (0.7f);
                plainLocks = lockGuard.locks();
            }
            const parvane::test::AllocationGuard allocationGuard;
            const parvane::test::BlockingLockGuard lockGuard;
            const parvane::test::MessagePostGuard postGuard;
            slotControl->setValueNotifyingHost (0.7f);
            allocations = allocationGuard.allocations();
            locks = lockGuard.locks();
            posts = postGuard.posts();
        });
    audio.join();

    EXPECT_EQ (allocations, 0u);
    // Equal and not merely small: passing through two mirrors may add no lock of its own.
    EXPECT_EQ (locks, plainLocks);
    EXPECT_EQ (posts, 0u);
    for (auto* owner : { &embeddedOwner, &effectOwner })
    {
        // Once each: an owner must not hear the same move a second time by way of the other link.
        EXPECT_EQ (owner->moves.load(), 1);
        EXPECT_EQ (owner->heardOnThread.load(), audioThread);
        EXPECT_FLOAT_EQ (owner->heardValue.load(), 0.7f);
    }
    EXPECT_EQ (embeddedOwner.heardIndex.load(), 1);
    EXPECT_EQ (effectOwner.heardIndex.load(), 0);
    EXPECT_EQ (hooks.load(), 1);
    // The change message is still waiting at this point and arrives only when the message loop
    // runs.
    EXPECT_TRUE (parvane::test::runUntil ([&] { return views.messages > 0; }));

    // The listeners and the counter were declared after the processors and go first, so each link
    // to them is cut here.
    source->removeChangeListener (&views);
    source->onValueChange = nullptr;
    source->setOwner (nullptr);
    mirror->setOwner (nullptr);
}

// Either side of a mirror may go first, and a mirror linked elsewhere passes nothing on to the
// parameter it mirrored before.
TEST (MidiParam, AMirrorOutlivingOrLeavingItsMirroredParameterPassesNothingOn)
{
    OwnerEars owner;
    // Held by pointer, so that the source can be destroyed while a mirror of it is still alive.
    auto source = std::make_unique<MidiParam> ("Q", juce::NormalisableRange<float> (0.0f, 1.0f));
    source->setOwner (&owner);
    MidiParam relinked ("Q", *source);
    auto outlived = std::make_unique<MidiParam> ("Q", *source);
    {
        // Destroyed at the end of this scope while the source lives on, so the source must be left
        // with no link to it.
        MidiParam goneFirst ("Q", *source);
    }

    // Unlinking must cut the forwarding as well as the pointer: the move to 0.3 must not reach the
    // old source's owner.
    relinked.linkTo (nullptr, false);
    EXPECT_EQ (relinked.getMirrored(), nullptr);
    relinked.setValueNotifyingHost (0.3f);
    EXPECT_EQ (owner.moves.load(), 0);

    // The source goes first this time, and the surviving mirror must then report null and not a
    // stale pointer.
    source.reset();
    EXPECT_EQ (outlived->getMirrored(), nullptr);
    outlived->setValueNotifyingHost (0.6f);
    EXPECT_EQ (owner.moves.load(), 0);
    // Without its source the mirror still works as a parameter and keeps what it is given.
    EXPECT_FLOAT_EQ (outlived->getValue(), 0.6f);
}

TEST (MidiParam, ALinkedViewForwardsMidiLearnToTheRegisteredParameter)
{
    auto shared = MySharedData::getInstance();
    ParamArray processor;
    auto* registered = processor.addParam (new MidiParam ("Drive", juce::NormalisableRange<float> (0.0f, 1.0f)));
    // Registered before the view is made and unregistered at the end, because the processor is a
    // local that the shared data must not go on pointing to.
    shared->registerPlugin (&processor);

    // The view is given an empty name, so the state ID "Drive" can only come from the parameter it
    // is linked to.
    MidiParam view ("", *registered);
    EXPECT_EQ (view.getLinkedMaster(), registered);
    EXPECT_EQ (view.getStateID().toString(), "Drive");
    view.addMapEntry (MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (1, 21, 0), ""));
    // The entry was added through the view but is stored on the registered parameter, the one
    // whose processMidi is called below.
    EXPECT_EQ (registered->getNumMapEntries(), 1);
    EXPECT_TRUE (view.hasMapping());

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, 127), 0);
    registered->processMidi (midi, {}, registered->getValue());
    EXPECT_EQ (view.getCurrentValue(), 1.0f); // one value store

    shared->unregisterPlugin (&processor);
}

TEST (ObjectWithParamArray, GenericParametersAreNamedFromZeroAndLinksFromOne)
{
    ParamArray source;
    // Asking for index 2 fills every place up to it, so three parameters exist afterwards.
    source.getOrAddGenericParam (2);
    ASSERT_EQ (source.getNumParams(), 3);
    EXPECT_EQ (source.getParam (0)->getName(), "Parameter0");
    EXPECT_EQ (source.getParam (2)->getName(), "Parameter2");

    ParamArray view;
    view.linkParamsTo (&source);
    ASSERT_EQ (view.getNumParams(), 3);
    // The view's host IDs count from one while its names come from the source and count from zero:
    // the first view has ID "Parameter1" but stands for "Parameter0".
    EXPECT_EQ (view.getParam (0)->getParameterID(), "Parameter1");
    EXPECT_EQ (view.getParam (2)->getParameterID(), "Parameter3");
    EXPECT_EQ (view.getParam (1)->getName(), "Parameter1");
    // The very same object and not a copy, so source and view cannot drift apart.
    EXPECT_EQ (view.getValueObject (1), source.getValueObject (1));
}

TEST (ObjectWithParamArray, AnEnabledSwitchIsNotMirrored)
{
    ParamArray source;
    source.params.add (new MidiParam ("Enabled", juce::NormalisableRange<float> (0.0f, 1.0f)));
    source.params.add (new MidiParam ("Drive", juce::NormalisableRange<float> (0.0f, 1.0f)));

    ParamArray view;
    view.linkParamsTo (&source);
    // Skipping the switch shifts the indices: the view's 0 is the source's 1. Code that pairs the
    // two arrays by index must allow for this.
    EXPECT_EQ (view.getValueObject (0), source.getValueObject (1));
    EXPECT_EQ (view.getParam (0)->getName(), "Drive");
}

TEST (ObjectWithParamArray, FindsStateIDsThatWouldOverwriteEachOther)
{
    ParamArray owner;
    // Loses its hyphen when filtered and becomes "Cutoff", the same as the next one. Both would
    // save into one child, the later over the earlier.
    owner.params.add (new MidiParam ("Cut-off", juce::NormalisableRange<float> (0.0f, 1.0f)));
    owner.params.add (new MidiParam ("Cutoff", juce::NormalisableRange<float> (0.0f, 1.0f)));
    owner.params.add (new MidiParam ("Q", juce::NormalisableRange<float> (0.0f, 1.0f)));
    // The shared ID is listed once, not once per parameter, and the unique "Q" is left out.
    EXPECT_EQ (owner.findDuplicateStateIDs(), juce::StringArray ("Cutoff"));
}
} // namespace
