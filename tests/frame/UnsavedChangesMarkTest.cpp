// The unsaved mark's baseline is what a save writes once a load has settled: a processor restored
// inside another (a filter inside an effect) loads on a pass of its own, which may end after the
// outer one's, and what the outer one saves changes again then.

#include "frame/InternalPlugin.h"

#include "support/StateTestProcessor.h"

#include <gtest/gtest.h>

using parvane::test::finishLoading;
using parvane::test::pumpUntil;
using parvane::test::stateOf;
using parvane::test::StateTestProcessor;

namespace
{
// Holds a processor inside it and saves it with its own session, as an effect saves its filter.
class HoldingProcessor : public StateTestProcessor
{
public:
    HoldingProcessor()
        : StateTestProcessor ("Holder")
    {
    }

    void saveExtraState (juce::ValueTree session) override
    {
        StateTestProcessor::saveExtraState (session);
        inner.fillStateTree (session.getOrCreateChildWithName ("inner", nullptr));
    }

    void loadExtraState (juce::ValueTree session) override
    {
        StateTestProcessor::loadExtraState (session);
        inner.restoreFromTree (session.getChildWithName ("inner"));
    }

    StateTestProcessor inner{ "Inner" };
};

// A control as a panel moves it: inside a gesture, telling its listeners.
void turn (MidiParam& param, float normalised)
{
    param.beginGesture();
    param.setNormalisedValue (normalised, true, 0.0);
    param.endGesture();
}
} // namespace

TEST (UnsavedChangesMark, AProcessorRestoredInsideAnotherIsPartOfItsLoadedBaseline)
{
    HoldingProcessor source;
    source.inner.extraColour = "amber";
    const auto saved = stateOf (source);

    HoldingProcessor holder;
    ASSERT_EQ (holder.inner.extraColour, "none");
    holder.inner.closeGate();
    holder.setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (finishLoading (holder));
    ASSERT_TRUE (pumpUntil (holder.inner, [&] { return holder.inner.loadsEntered.load() > 0; }));

    // The poller reads the mark while the inner load waits: the holder has not settled.
    EXPECT_FALSE (holder.isSessionSettled());
    EXPECT_FALSE (holder.hasUnsavedChanges());

    holder.inner.openGate();
    ASSERT_TRUE (finishLoading (holder.inner));
    ASSERT_TRUE (pumpUntil (holder, [&] { return holder.isSessionSettled(); }));
    ASSERT_EQ (holder.inner.extraColour, "amber");
    EXPECT_FALSE (holder.hasUnsavedChanges());

    // A control turned and back again compares everything a save writes: the inner processor's
    // loaded data is what the mark compares with.
    const float before = holder.drive->getValue();
    turn (*holder.drive, before < 0.5f ? 1.0f : 0.0f);
    EXPECT_TRUE (pumpUntil (holder, [&] { return holder.hasUnsavedChanges(); }));
    turn (*holder.drive, before);
    juce::Thread::sleep (250);
    EXPECT_TRUE (pumpUntil (holder, [&] { return !holder.hasUnsavedChanges(); }));
}
