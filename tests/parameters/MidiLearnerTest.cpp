#include "parameters/MidiLearner.h"
#include "parameters/MidiParam.h"
#include "base/ToastMessage.h"
#include "context/MySharedData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
juce::MidiBuffer oneEvent (const juce::MidiMessage& m)
{
    juce::MidiBuffer midi;
    midi.addEvent (m, 0);
    return midi;
}

bool send (MidiParam& p, const juce::MidiMessage& m)
{
    return p.processMidi (oneEvent (m), {}, p.getValue());
}

TEST (MidiLearn, TheNextControllerBecomesAMappingWithoutMovingTheParameter)
{
    MidiParam p ("Cutoff", juce::NormalisableRange<float> (0.0f, 1.0f));
    ToastMessage::clearRecentTexts();
    p.startMidiLearn();
    EXPECT_TRUE (ToastMessage::getRecentTexts().contains (" Waiting for Midi "));

    const auto cc7 = juce::MidiMessage::controllerEvent (1, 7, 100);
    EXPECT_FALSE (send (p, cc7));
    EXPECT_EQ (p.getCurrentValue(), 0.0f);
    EXPECT_FALSE (p.isLearning());

    p.deliverPendingLearn(); // what the message thread does next
    const auto entries = p.getMapEntries();
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_EQ (entries[0].value, 100.0f);
    EXPECT_EQ (ToastMessage::getRecentTexts().strings.getLast(), "Mapped " + cc7.getDescription());

    const auto stored = p.getSettings().getChildWithName ("Cutoff").getChildWithName ("midiMap");
    ASSERT_EQ (stored.getNumChildren(), 1);
    EXPECT_EQ (stored.getChild (0).getProperty ("type").toString(), "Control");
    EXPECT_EQ ((int) stored.getChild (0).getProperty ("controllerNumber"), 7);

    EXPECT_TRUE (send (p, juce::MidiMessage::controllerEvent (1, 7, 64)));
    EXPECT_FLOAT_EQ (p.getCurrentValue(), 64.0f / 127.0f);
    EXPECT_FALSE (send (p, juce::MidiMessage::controllerEvent (2, 7, 10))); // other channel
}

TEST (MidiLearn, ANoteMappingHearsItsNoteOffAsZero)
{
    MidiParam p ("Gate", juce::NormalisableRange<float> (0.0f, 1.0f));
    p.addMapEntry (MidiLearner::MapEntry (juce::MidiMessage::noteOn (3, 48, 1.0f), ""));
    send (p, juce::MidiMessage::noteOn (3, 48, (juce::uint8) 127));
    EXPECT_EQ (p.getCurrentValue(), 1.0f);
    send (p, juce::MidiMessage::noteOff (3, 48));
    EXPECT_EQ (p.getCurrentValue(), 0.0f);
}

TEST (MidiLearn, AFineControllerMovesWithinTheCurrentCoarseStep)
{
    MidiParam p ("Cutoff", juce::NormalisableRange<float> (0.0f, 1.0f));
    p.addMapEntry (MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (1, 1, 0), ""));
    p.addMapEntry (MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (1, 33, 0), ""));
    p.setEntryFine (juce::MidiMessage::controllerEvent (1, 33, 0), true);

    send (p, juce::MidiMessage::controllerEvent (1, 1, 64));
    const float coarse = 64.0f / 127.0f;
    EXPECT_FLOAT_EQ (p.getCurrentValue(), coarse);

    for (int fine : { 0, 100, 127 })
    {
        send (p, juce::MidiMessage::controllerEvent (1, 33, fine));
        EXPECT_NEAR (p.getCurrentValue(), coarse + (float) fine / 16129.0f, 2.0e-6f) << fine;
    }
}

TEST (MidiLearn, FineFlagsStayTheSameInMemoryAndInTheStoredMap)
{
    MidiParam p ("Cutoff", juce::NormalisableRange<float> (0.0f, 1.0f));
    p.addMapEntry (MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (1, 20, 0), ""));
    p.addMapEntry (MidiLearner::MapEntry (juce::MidiMessage::noteOn (1, 20, 1.0f), ""));
    p.addMapEntry (MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (2, 20, 0), ""));

    p.setEntryFine (juce::MidiMessage::controllerEvent (5, 20, 0), true);

    const auto map = p.getSettings().getChildWithName ("Cutoff").getChildWithName ("midiMap");
    for (const auto& entry : p.getMapEntries())
    {
        const bool shouldBeFine = entry.message.isController();
        EXPECT_EQ (entry.isFine(), shouldBeFine);
    }
    for (const auto& child : map)
        EXPECT_EQ ((bool) child.getProperty ("fine"), child.getProperty ("type").toString() == "Control");
}

juce::ValueTree storedEntry (const juce::String& type, int channel, int number, int controllerValue = 0)
{
    juce::ValueTree e ("mapEntry");
    e.setProperty ("device", "", nullptr);
    e.setProperty ("type", type, nullptr);
    e.setProperty ("channel", channel, nullptr);
    e.setProperty ("number", number, nullptr);
    e.setProperty ("midiValueNormalized", 0.5f, nullptr);
    e.setProperty ("deviceMode", 0, nullptr);
    e.setProperty ("fine", false, nullptr);
    if (type == "Control")
    {
        e.setProperty ("controllerNumber", number, nullptr);
        e.setProperty ("controllerValue", controllerValue, nullptr);
    }
    return e;
}

TEST (MidiLearn, SavedMapsReloadWithoutDuplicatesAndKeepEntriesAfterADuplicate)
{
    juce::ValueTree settings ("settings");
    auto map = settings.getOrCreateChildWithName ("Cutoff", nullptr).getOrCreateChildWithName ("midiMap", nullptr);
    map.appendChild (storedEntry ("Control", 1, 7), nullptr);
    map.appendChild (storedEntry ("Control", 1, 7, 99), nullptr); // duplicate of the first
    map.appendChild (storedEntry ("NoteOn", 1, 60), nullptr);
    map.appendChild (storedEntry ("NoteOn", 99, 60), nullptr); // damaged channel: skipped
    map.appendChild (storedEntry ("Program", 1, 5), nullptr);
    settings.getChildWithName ("Cutoff").setProperty ("mappedKey", "ctrl + K", nullptr);

    MidiParam p ("Cutoff", juce::NormalisableRange<float> (0.0f, 1.0f));
    p.loadMidiMap (settings);
    p.loadMidiMap (settings);
    const auto entries = p.getMapEntries();
    ASSERT_EQ (entries.size(), 3u);
    EXPECT_TRUE (entries[0].message.isController());
    EXPECT_TRUE (entries[1].message.isNoteOn());
    EXPECT_TRUE (entries[2].message.isProgramChange());
    EXPECT_TRUE (p.getMappedKey().isValid());

    // A program-change entry never reacts.
    EXPECT_FALSE (send (p, juce::MidiMessage::programChange (1, 5)));

    // The learner now writes into the caller's tree.
    p.addMapEntry (MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (1, 8, 0), ""));
    EXPECT_EQ (map.getNumChildren(), 6);
}

TEST (MidiLearn, LearnMenuListsTheKeyAndTheMappings)
{
    MidiParam p ("Cutoff", juce::NormalisableRange<float> (0.0f, 1.0f));
    p.setMappedKey (juce::KeyPress ('k', juce::ModifierKeys::ctrlModifier, 0));
    p.addMapEntry (MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (1, 7, 0), ""));

    juce::PopupMenu menu;
    p.addLearnMenuItems (menu);
    juce::Array<int> ids;
    bool keyItemIsDisabledCyan = false;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.itemID != 0)
            ids.add (item.itemID);
        if (item.itemID == MidiLearner::mappedKeyItemId)
            keyItemIsDisabledCyan =
                !item.isEnabled && item.colour == juce::Colours::cyan && item.text.startsWith ("Key: ");
    }
    EXPECT_EQ (ids, juce::Array<int> ({ 221, 223, 222, 9999, 3 }));
    EXPECT_TRUE (keyItemIsDisabledCyan);

    p.handleLearnMenuResult (3); // an entry item does nothing
    EXPECT_EQ (p.getMapEntries().size(), 1u);
    p.handleLearnMenuResult (MidiLearner::clearTriggersId);
    EXPECT_FALSE (p.hasMapping());
}

// One thread plays the audio thread: it runs every block's MIDI through the learner, which learns
// from it whenever learning is on. The other plays the message thread: it starts learning,
// delivers learned mappings, clears them and reloads maps. Freed entries under the reader would
// show as use-after-free (ASan) or races (TSan).
TEST (MidiLearnStress, LearningOnTheAudioThreadWhileTheMapIsClearedAndRelearned)
{
    // The shared data lives as long as a session, as in the program: a parameter's map changes ask
    // for it, and would otherwise build it and let it go again every time.
    const auto shared = MySharedData::getInstance();
    MidiParam p ("Stress", juce::NormalisableRange<float> (0.0f, 1.0f));
    std::atomic<bool> running{ true };
    // The message thread's steps so far. A writer frees the list it replaced only once no block is
    // in flight, as between a host's blocks: the audio thread runs a few blocks per step, against
    // the step, and then leaves the writer that gap, so that no round waits on chance.
    std::atomic<int> steps{ 0 };

    juce::MidiBuffer midi;
    for (int i = 0; i < 8; ++i)
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 10 + i, i * 10), i);

    std::thread audio (
        [&]
        {
            int blocks = 0;
            while (running.load() || blocks < 1000)
            {
                p.processMidi (midi, {}, p.getValue());
                if (++blocks % 4 == 0)
                    for (const int seen = steps.load(); running.load() && steps.load() == seen;)
                        std::this_thread::yield();
            }
        });

    juce::ValueTree saved ("settings");
    for (int round = 0; round < 400; ++round)
    {
        p.startMidiLearn();
        ++steps;
        p.deliverPendingLearn();
        ++steps;
        p.addMapEntry (MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (1, 10 + round % 8, 0), ""));
        ++steps;
        if (round % 3 == 0)
            p.clearMidiMap();
        if (round % 5 == 0)
            p.loadMidiMap (saved);
        ++steps;
    }
    running.store (false);
    audio.join();

    // The learner came through intact: a learn the audio thread made after the last delivery is
    // delivered, then from a cleared map an added entry and a learn from the audio side are both
    // kept, and what was learned moves the parameter.
    p.deliverPendingLearn();
    p.clearMidiMap();
    ASSERT_EQ (p.getNumMapEntries(), 0);
    p.addMapEntry (MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (1, 12, 0), ""));
    EXPECT_EQ (p.getNumMapEntries(), 1);
    p.startMidiLearn();
    juce::MidiBuffer learnFrom;
    learnFrom.addEvent (juce::MidiMessage::controllerEvent (2, 99, 0), 0);
    p.processMidi (learnFrom, {}, p.getValue());
    p.deliverPendingLearn();
    ASSERT_EQ (p.getNumMapEntries(), 2);
    juce::MidiBuffer move;
    move.addEvent (juce::MidiMessage::controllerEvent (2, 99, 127), 0);
    p.processMidi (move, {}, p.getValue());
    EXPECT_FLOAT_EQ (p.getValue(), 1.0f);
}
} // namespace
