/*
 * Runs a SyncControl row against the first deck's player of a DeckFixture and reads the outcome
 * back from that player's parameters. The layout test pairs controls with parameters, the others
 * work a chooser, a drag or a click and look at the value that results. Each row is a local of its
 * test, so it is gone before the fixture and the player it points to. A row needs its setSize
 * before bounds are compared or a drag is aimed at a control.
 */
#include "editor/SyncControl.h"

#include "DeckViewTestSupport.h"

#include <gtest/gtest.h>

using namespace parvane::test;

namespace
{
MidiParam* playerParam (SamplePlayer& p, int index)
{
    // The qualified call picks the base's getParam, whatever a plain call on the player would
    // resolve to.
    return p.ObjectWithParamArray::getParam (index);
}

// GoogleTest builds a new fixture for each test, so a parameter set in one test does not carry
// over to the next.
class SyncControlTest : public testing::Test
{
protected:
    SamplePlayer& player() { return f.player (0); }
    DeckFixture f;
};
} // namespace

// Each control on its parameter, at the row's 180 x 150.
TEST_F (SyncControlTest, ControlsSitOnTheirParameters)
{
    SyncControl row (&player());
    row.setSize (180, 150);
    // The order matters: the first five entries are matched by index with expected below. The two
    // choosers come last with a null parameter, as only their bounds are checked.
    const struct
    {
        juce::Component* control;
        MidiParam* parameter;
        juce::Rectangle<int> bounds;
    } table[] = {
        { &row.resyncButton, row.resyncButton.getParameter(), { 0, 0, 63, 20 } },
        { &row.syncLockButton, row.syncLockButton.getParameter(), { 63, 0, 27, 20 } },
        { &row.tempoSlider, row.tempoSlider.getParameter(), { 0, 22, 60, 88 } },
        { &row.pitchSlider, row.pitchSlider.getParameter(), { 60, 22, 60, 88 } },
        { &row.freqSlider, row.freqSlider.getParameter(), { 120, 22, 60, 88 } },
        { &row.lengthBox, nullptr, { 0, 130, 60, 20 } },
        { &row.keyBox, nullptr, { 60, 130, 60, 20 } },
    };
    const int expected[] = { SamplePlayer::resyncIndex, SamplePlayer::syncLockIndex, SamplePlayer::tempoIndex,
                             SamplePlayer::pitchSemisIndex, SamplePlayer::speedIndex };
    for (size_t i = 0; i < std::size (table); ++i)
    {
        EXPECT_EQ (table[i].control->getBounds(), table[i].bounds) << i;
        // Entries 5 and 6, the choosers, have no counterpart in expected, so reading it for them
        // would run past its end.
        if (i < std::size (expected))
        {
            EXPECT_EQ (table[i].parameter, playerParam (player(), expected[i])) << i;
        }
    }
}

// "6" from the length chooser sets the player's measure length base; a key from the key chooser
// sets the player's pitch to that many semitones and touches nothing else.
TEST_F (SyncControlTest, TheLengthChooserSetsTheMeasureLengthAndTheKeyChooserThePitch)
{
    SyncControl row (&player());
    row.setSize (180, 150);
    // Id 0 is JUCE's "nothing selected", in which case the box shows its placeholder text, here
    // the parameter's current value.
    EXPECT_EQ (row.lengthBox.getSelectedId(), 0);
    EXPECT_EQ (row.lengthBox.getTextWhenNothingSelected(),
               playerParam (player(), SamplePlayer::measureLengthIndex)->getCurrentValueAsText());
    // The synchronous notification runs the box's handlers before the call returns, so the
    // parameter can be read at once.
    row.lengthBox.setSelectedId (6, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (playerParam (player(), SamplePlayer::measureLengthIndex)->getCurrentValue(), 6.0f);

    ASSERT_EQ (row.keyBox.getNumItems(), 25);
    EXPECT_EQ (row.keyBox.getItemText (0), " +12");
    EXPECT_EQ (row.keyBox.getItemText (12), " 0");
    EXPECT_EQ (row.keyBox.getItemText (24), " -12");
    // The ids here are semitones + 13: 20 gives 7 and 1 gives -12. The item texts above run the
    // other way, from +12 at index 0 down to -12 at index 24.
    for (const auto& [id, semitones] :
         { std::pair<int, float>{ 20, 7.0f }, { 1, -12.0f }, { 13, 0.0f }, { 25, 12.0f } })
    {
        // Taken anew for each id, since the pitch set by the previous one is still in place.
        std::vector<float> before;
        for (int i = 0; i < player().getNumParams(); ++i)
            before.push_back (playerParam (player(), i)->getCurrentValue());
        row.keyBox.setSelectedId (id, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (playerParam (player(), SamplePlayer::pitchSemisIndex)->getCurrentValue(), semitones) << id;
        for (int i = 0; i < player().getNumParams(); ++i)
            if (i != SamplePlayer::pitchSemisIndex)
                EXPECT_EQ (playerParam (player(), i)->getCurrentValue(), before[(size_t) i]) << id << " " << i;
    }
}

// The tempo slider is usable only when "Sync Lock" was off as the row was built.
TEST_F (SyncControlTest, SyncLockAtConstructionDisablesTempo)
{
    auto* syncLock = playerParam (player(), SamplePlayer::syncLockIndex);
    syncLock->setPlainValue (1.0f);
    EXPECT_FALSE (SyncControl (&player()).tempoSlider.isEnabled());
    syncLock->setPlainValue (0.0f);
    SyncControl row (&player());
    ASSERT_TRUE (row.tempoSlider.isEnabled());
    row.setSize (180, 150);
    auto& tempo = row.tempoSlider;
    const float before = playerParam (player(), SamplePlayer::tempoIndex)->getCurrentValue();
    // A drag of 40 pixels upwards, from y 60 to y 20, inside the slider's 60 x 88. The last
    // argument of the later events is the point of the press.
    tempo.mouseDown (mouseOn (tempo, 30.0f, 60.0f));
    tempo.mouseDrag (mouseOn (tempo, 30.0f, 20.0f, juce::ModifierKeys::leftButtonModifier, { 30.0f, 60.0f }));
    tempo.mouseUp (mouseOn (tempo, 30.0f, 20.0f, juce::ModifierKeys::leftButtonModifier, { 30.0f, 60.0f }));
    EXPECT_GT (playerParam (player(), SamplePlayer::tempoIndex)->getCurrentValue(), before);
}

// "Apply" and the "Sync Position" button are built and hidden by the layout, the two labels never
// placed; the hidden button still works its parameter and "Apply" has nothing to do.
TEST_F (SyncControlTest, TheExtrasAreBuiltButKeptOutOfSight)
{
    SyncControl row (&player());
    row.setSize (180, 150);
    EXPECT_FALSE (row.applyButton.isVisible());
    EXPECT_FALSE (row.syncPositionButton.isVisible());
    EXPECT_TRUE (row.tempoLabel.getBounds().isEmpty());
    EXPECT_TRUE (row.keyLabel.getBounds().isEmpty());
    EXPECT_EQ (row.tempoLabel.getText(), "Measures");
    EXPECT_EQ (row.keyLabel.getText(), "Key");
    EXPECT_EQ (row.applyButton.onClick, nullptr);

    auto* syncPosition = playerParam (player(), SamplePlayer::syncPositionIndex);
    ASSERT_EQ (row.syncPositionButton.getParameter(), syncPosition);
    // The starting state is read first, so the check holds whether the parameter begins on or off.
    const bool wasOn = syncPosition->getValue() > 0.0f;
    // Calling the handlers directly skips the hit test, which would pass over a hidden button.
    row.syncPositionButton.mouseDown (mouseOn (row.syncPositionButton, 2.0f, 2.0f));
    row.syncPositionButton.mouseUp (mouseOn (row.syncPositionButton, 2.0f, 2.0f));
    EXPECT_EQ (syncPosition->getValue() > 0.0f, !wasOn);
}
