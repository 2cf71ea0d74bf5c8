/*
 * Drives a MidiMonitor without a window or a running timer: messages go into MySharedData, a
 * direct call to timerCallback makes the monitor take them up, and made-up mouse presses select
 * rows. MySharedData is shared by whoever holds it, so recorded messages can outlast a test. The
 * first test therefore allows for messages already present, while the second insists on a newly
 * created instance.
 */
#include "context/MySharedData.h"
#include "widgets/MidiMonitor.h"

#include "support/SharedDataRelease.h"

#include <gtest/gtest.h>

namespace
{
// Builds a single, undragged click at a position local to c, with c as both target and originator,
// so mouseDown can be called directly.
juce::MouseEvent pressAt (juce::Component& c, juce::Point<float> where)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, juce::Time::getCurrentTime(), where, juce::Time::getCurrentTime(), 1, false);
}
} // namespace

TEST (MidiMonitor, ListsTheNewestMessageFirstAndAClickSelectsTheRowUnderIt)
{
    auto shared = MySharedData::getInstance();
    MidiMonitor monitor;
    monitor.setSize (200, 200);
    // Counted before recording, because messages recorded earlier may still be listed.
    const auto before = monitor.getMessagesNewestFirst().size();

    shared->recordRecentMidi (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100));
    shared->recordRecentMidi (juce::MidiMessage::controllerEvent (1, 7, 64));
    monitor.timerCallback();

    const auto shown = monitor.getMessagesNewestFirst();
    ASSERT_GE (shown.size(), 2);
    EXPECT_TRUE (shown[0].isController());
    EXPECT_TRUE (shown[1].isNoteOn());
    // The list is capped at 20 rows. With 19 messages before, the bound is min(20, 21) = 20; with
    // 3 before, it is 5.
    EXPECT_LE (shown.size(), juce::jmin (20, before + 2));

    // Row 1 spans y 20..39.
    monitor.mouseDown (pressAt (monitor, { 10.0f, 25.0f }));
    // y = 25 falls in row 1, which holds the older of the two messages, the note-on.
    EXPECT_TRUE (monitor.getSelectedMessage().isNoteOn());
    EXPECT_EQ (monitor.getSelectedMessage().getNoteNumber(), 60);
    monitor.mouseDown (pressAt (monitor, { 10.0f, 5.0f }));
    EXPECT_TRUE (monitor.getSelectedMessage().isController());
}

TEST (MidiMonitor, AFreshRingShowsNoMessagesUntilOneArrives)
{
    // This has to come before getInstance below, since that call itself takes hold of the shared
    // data. An instance kept alive elsewhere would bring its old messages along and the empty
    // check would fail.
    ASSERT_TRUE (parvane::test::sharedDataIsReleased())
        << "another test still holds the shared data: " << parvane::test::sharedDataHolders();
    auto shared = MySharedData::getInstance();
    MidiMonitor monitor;
    monitor.setSize (200, 200);
    monitor.timerCallback();
    EXPECT_TRUE (monitor.getMessagesNewestFirst().isEmpty());
    // A click on an empty monitor selects nothing.
    monitor.mouseDown (pressAt (monitor, { 10.0f, 5.0f }));
    EXPECT_FALSE (monitor.getSelectedMessage().isNoteOn());

    // The placeholders are note-ons on channel 1, note 1: the same message, really received, shows.
    shared->recordRecentMidi (juce::MidiMessage::noteOn (1, 1, 1.0f));
    // The list is read only after this refresh, which takes the new message into the monitor.
    monitor.timerCallback();
    const auto shown = monitor.getMessagesNewestFirst();
    ASSERT_EQ (shown.size(), 1);
    EXPECT_TRUE (shown[0].isNoteOn());
    EXPECT_EQ (shown[0].getNoteNumber(), 1);
}

namespace
{
struct SameControlCase
{
    juce::MidiMessage a, b;
    bool same;
};

class MidiMonitorHighlight : public testing::TestWithParam<SameControlCase>
{
};
} // namespace

TEST_P (MidiMonitorHighlight, MarksRowsOfTheSelectedControl)
{
    EXPECT_EQ (MidiMonitor::isSameControl (GetParam().a, GetParam().b), GetParam().same);
}

INSTANTIATE_TEST_SUITE_P (Pairs, MidiMonitorHighlight,
                          testing::Values (SameControlCase{ juce::MidiMessage::controllerEvent (1, 7, 0),
                                                            juce::MidiMessage::controllerEvent (1, 7, 99), true },
                                           SameControlCase{ juce::MidiMessage::controllerEvent (1, 7, 0),
                                                            juce::MidiMessage::controllerEvent (2, 7, 0), false },
                                           SameControlCase{ juce::MidiMessage::controllerEvent (1, 7, 0),
                                                            juce::MidiMessage::controllerEvent (1, 8, 0), false },
                                           SameControlCase{ juce::MidiMessage::noteOn (1, 60, 0.5f),
                                                            juce::MidiMessage::noteOff (1, 60), true },
                                           SameControlCase{ juce::MidiMessage::noteOn (1, 60, 0.5f),
                                                            juce::MidiMessage::controllerEvent (1, 60, 0), false }));
