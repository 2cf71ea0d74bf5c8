/*
 * Exercises how a processor's settings reach a file on disk and come back. Each file test uses its
 * own settings name, prepares what lies at that path, runs one or more processors in an inner
 * block and reads the disk again once the block has closed, because the end of a processor is what
 * writes the file. Calling setTopLevel (true) right after construction is what opts a processor
 * in; the nested case leaves it out and expects no file. The quick slot cases at the end look only
 * at names held in memory.
 */
#include "frame/InternalPlugin.h"
#include "base/SafeFileStore.h"

#include "support/StateTestProcessor.h"

#include <gtest/gtest.h>

using parvane::test::StateTestProcessor;

namespace
{
juce::File settingsFileOf (const juce::String& name)
{
    return MySharedData::getSettingsFile (name);
}

// Any descendant of tree of the given type with at least one child.
bool hasFilledChild (const juce::ValueTree& tree, const juce::Identifier& type)
{
    // Depth first. The root itself is not tested, and an invalid tree has no children, so a
    // missing "Cutoff" child gives false.
    for (const auto& child : tree)
        if ((child.hasType (type) && child.getNumChildren() > 0) || hasFilledChild (child, type))
            return true;
    return false;
}

juce::Array<juce::File> setAsideCopiesOf (const juce::File& file)
{
    // Folders are included because a folder in the way is set aside under the same pattern. Copies
    // left by an earlier run would be counted too.
    return file.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false,
                                                     file.getFileName() + ".unreadable-*");
}
} // namespace

TEST (InternalPluginSettings, FirstRunWritesDefaultsForEveryKeyWhenTheProcessorGoes)
{
    const juce::String name ("SettingsFirstRun");
    settingsFileOf (name).deleteFile();
    {
        StateTestProcessor p (name);
        p.setTopLevel (true);
        EXPECT_EQ (p.getQuickPresetName (0), "");
        EXPECT_FALSE (p.armToRec.load());
    }

    const auto tree = SafeFileStore::readTree (settingsFileOf (name));
    ASSERT_TRUE (tree.isValid());
    EXPECT_TRUE (tree.hasType (juce::Identifier (name)));
    EXPECT_EQ (tree["pluginName"].toString(), name);
    for (int i = 0; i < 10; ++i)
    {
        // A missing property also reads as an empty string, so the next check alone would pass
        // without the key. The same goes for armToRec, where a missing value converts to false.
        EXPECT_TRUE (tree.hasProperty ("favorite" + juce::String (i))) << i;
        EXPECT_EQ (tree["favorite" + juce::String (i)].toString(), "");
    }
    EXPECT_TRUE (tree.hasProperty ("armToRec"));
    EXPECT_FALSE ((bool) tree["armToRec"]);
    for (const char* child : { "Live", "Cutoff", "Drive", "Steps" })
        EXPECT_TRUE (tree.getChildWithName (child).isValid()) << child;
}

TEST (InternalPluginSettings, InstancesShareTheTreeAndTheNextInstanceGetsTheLearntMapping)
{
    const juce::String name ("SettingsShared");
    settingsFileOf (name).deleteFile();
    {
        StateTestProcessor a (name);
        a.setTopLevel (true);
        StateTestProcessor b (name);
        b.setTopLevel (true);
        // ValueTree's == compares the underlying shared object, not the content, so two equal
        // copies would fail here.
        EXPECT_TRUE (a.settingsTree == b.settingsTree); // one shared tree, not two copies

        a.cutoff->addMapEntry (MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (1, 7, 64), "Keys"));
        a.setQuickPresetName (3, "Lead");
        a.armToRec.store (true);
    }

    const auto stored = SafeFileStore::readTree (settingsFileOf (name));
    ASSERT_TRUE (stored.isValid());
    EXPECT_TRUE (hasFilledChild (stored.getChildWithName ("Cutoff"), "midiMap"));

    StateTestProcessor next (name);
    next.setTopLevel (true);
    // Stops the test on a mismatch, since the next line reads entry 0.
    ASSERT_EQ (next.cutoff->getNumMapEntries(), 1);
    EXPECT_TRUE (next.cutoff->getMapEntries()[0].message.isController());
    EXPECT_EQ (next.getQuickPresetName (3), "Lead");
    EXPECT_TRUE (next.armToRec.load());
}

TEST (InternalPluginSettings, AnUnreadableFileGivesDefaultsAndIsKeptUntilAGoodOneIsWritten)
{
    const juce::String name ("SettingsDamaged");
    const auto file = settingsFileOf (name);
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // A property count far beyond the data: JUCE's own reader would loop on it.
    const char damaged[] = { 'S', 'e', 't', 't', 'i', 'n', 'g', 's', 'D', 'a', 'm',
                             'a', 'g', 'e', 'd', 0,   4,   0,   0,   0,   0x7f };
    // The array has no terminating zero, so sizeof gives exactly the 21 bytes that are compared
    // with the kept copy below.
    ASSERT_TRUE (file.replaceWithData (damaged, sizeof (damaged)));
    {
        StateTestProcessor p (name);
        p.setTopLevel (true);
        EXPECT_EQ (p.getQuickPresetName (0), "");
        EXPECT_EQ (p.liveParam->getCurrentValue(), 0.0f);

        // Checked while p is still alive: the damaged file must be set aside on loading, before
        // p's end writes a good one.
        const auto kept = setAsideCopiesOf (file);
        ASSERT_EQ (kept.size(), 1);
        juce::MemoryBlock keptBytes;
        kept[0].loadFileAsData (keptBytes);
        EXPECT_EQ (keptBytes, juce::MemoryBlock (damaged, sizeof (damaged)));
    }
    EXPECT_TRUE (SafeFileStore::readTree (file).isValid());
    EXPECT_EQ (setAsideCopiesOf (file).size(), 1);
}

TEST (InternalPluginSettings, AFolderInTheWayIsMovedAsideWithItsContent)
{
    const juce::String name ("SettingsBlocked");
    const auto file = settingsFileOf (name);
    ASSERT_TRUE (file.createDirectory());
    ASSERT_TRUE (file.getChildFile ("keep.txt").replaceWithText ("mine"));
    {
        StateTestProcessor p (name);
        p.setTopLevel (true);
    }
    EXPECT_TRUE (file.existsAsFile());
    const auto moved = setAsideCopiesOf (file);
    ASSERT_EQ (moved.size(), 1);
    EXPECT_EQ (moved[0].getChildFile ("keep.txt").loadFileAsString(), "mine");
}

TEST (InternalPluginSettings, ANestedProcessorKeepsNoSettingsFile)
{
    const juce::String name ("SettingsNested");
    settingsFileOf (name).deleteFile();
    {
        StateTestProcessor p (name);
        // Gives the processor a changed setting, so the missing file is not just a matter of
        // having nothing to store.
        p.setQuickPresetName (1, "x");
    }
    EXPECT_FALSE (settingsFileOf (name).exists());
}

struct QuickSlotCase
{
    int index;
    const char* expected;
};

class InternalPluginQuickSlots : public testing::TestWithParam<QuickSlotCase>
{
};

TEST_P (InternalPluginQuickSlots, SlotsHoldTheirOwnNames)
{
    StateTestProcessor p ("SettingsSlots");
    // All three writes happen in every case, so a stray one shows up in another slot. With slots 0
    // to 9, clamping would put 12 into slot 9 and -1 into slot 0, and both are expected to stay
    // empty.
    p.setQuickPresetName (4, "Four");
    p.setQuickPresetName (12, "Twelve");
    p.setQuickPresetName (-1, "Negative");
    EXPECT_EQ (p.getQuickPresetName (GetParam().index), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P (Cases, InternalPluginQuickSlots,
                          testing::Values (QuickSlotCase{ 4, "Four" }, QuickSlotCase{ 0, "" }, QuickSlotCase{ 9, "" },
                                           QuickSlotCase{ 12, "" }, QuickSlotCase{ -1, "" }));
