#include "presets/PresetSearcher.h"
#include "presets/PresetFiles.h"
#include "base/BoundedTreeReader.h"
#include "base/MessageThreadLock.h"
#include "base/ToastMessage.h"

#include "presets/PresetTestSupport.h"
#include "support/EndedReads.h"
#include "support/SharedDataRelease.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace parvane::test;

namespace
{
juce::File userProductFolder (const juce::String& product)
{
    return userPresetsFolder().getChildFile (product);
}

// Loads a preset and waits until its session has been applied to the parameter.
bool loadAndWait (PresetProcessor& p, const juce::String& name, float expectedGain, bool force = true)
{
    p.loadPresetByName (name, force);
    return runUntil ([&] { return std::abs (p.gain->getValue() - expectedGain) < 1.0e-4f && !p.isLoading(); });
}

TEST (InternalPluginPresets, SaveThenLoadRestoresTheSessionUnderTheDisplayName)
{
    const auto product = uniqueProductName();
    PresetProcessor p (product);
    p.metaTree.setProperty ("name", "my_pad", nullptr);
    p.metaTree.setProperty ("owned", true, nullptr);
    p.metaTree.setProperty ("objectValue", juce::var (new juce::DynamicObject()), nullptr);
    p.gain->setNormalisedValue (0.25f, false, 0.0);

    ASSERT_TRUE (p.savePresetFile());

    const auto file = userProductFolder (product).getChildFile ("User").getChildFile ("My Pad.fx");
    ASSERT_TRUE (file.existsAsFile());
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Preset"));
    EXPECT_FALSE (xml->hasAttribute ("owned"));
    EXPECT_FALSE (xml->hasAttribute ("objectValue"));
    EXPECT_EQ (xml->getStringAttribute ("product_name"), product);
    EXPECT_EQ (xml->getStringAttribute ("product_version"), "9.16");
    ASSERT_EQ (xml->getNumChildElements(), 3);
    EXPECT_TRUE (xml->getChildElement (0)->hasTagName ("asset"));
    EXPECT_TRUE (xml->getChildElement (1)->hasTagName ("asset"));

    p.gain->setNormalisedValue (0.75f, false, 0.0);
    EXPECT_TRUE (loadAndWait (p, "my_pad", 0.25f));
}

class RefusedSaveNames : public ::testing::TestWithParam<const char*>
{
};

TEST_P (RefusedSaveNames, WriteNothingAnywhere)
{
    const auto product = uniqueProductName();
    PresetProcessor p (product);
    const auto bystander = writePreset (userPresetsFolder(), product, "Deep", "Bass");
    const auto before =
        userPresetsFolder().getParentDirectory().findChildFiles (juce::File::findFiles, true, "*").size();

    p.metaTree.setProperty ("name", GetParam(), nullptr);
    EXPECT_FALSE (p.savePresetFile());

    EXPECT_EQ (userPresetsFolder().getParentDirectory().findChildFiles (juce::File::findFiles, true, "*").size(),
               before);
    EXPECT_TRUE (bystander.existsAsFile());
}

INSTANTIATE_TEST_SUITE_P (Cases, RefusedSaveNames,
                          ::testing::Values ("", "../Escape", "../../../Escape", "*", "?ass", "User/Bass", "C:Bass"));

TEST (InternalPluginPresets, UnknownPresetPropertiesAreNotTakenIntoLaterSaves)
{
    const auto product = uniqueProductName();
    PresetProcessor p (product);
    auto xml = juce::parseXML (presetText (product, "Junk", 0.25f));
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("junk0", "x");
    xml->setAttribute ("junk1", 1);
    const auto file =
        writeFile (userProductFolder (product).getChildFile ("User").getChildFile ("Junk.fx"), xml->toString());
    ASSERT_TRUE (loadAndWait (p, "Junk", 0.25f));

    const auto meta = p.getPresetMeta();
    EXPECT_EQ (meta["pack"].toString(), "User");
    EXPECT_FALSE (meta.hasProperty ("junk0"));
    EXPECT_FALSE (meta.hasProperty ("junk1"));

    ASSERT_TRUE (p.savePresetFile());
    const auto saved = juce::parseXML (file);
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getStringAttribute ("name"), "Junk");
    EXPECT_FALSE (saved->hasAttribute ("junk0"));
    EXPECT_FALSE (saved->hasAttribute ("junk1"));
}

TEST (InternalPluginPresets, SavingKeepsCopiesInOtherPacksAndReplacesTheStrayCopy)
{
    const auto product = uniqueProductName();
    PresetProcessor p (product);
    const auto purchased = writePreset (userPresetsFolder(), product, "Deep", "Bass", 0.9f);
    const auto otherName = writePreset (userPresetsFolder(), product, "Deep", "Bassline", 0.9f);
    const auto stray =
        writeFile (userProductFolder (product).getChildFile ("Bass.fx"), presetText (product, "Bass", 0.9f));
    purchased.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));

    p.metaTree.setProperty ("name", "Bass", nullptr);
    p.gain->setNormalisedValue (0.1f, false, 0.0);
    ASSERT_TRUE (p.savePresetFile());

    const auto saved = userProductFolder (product).getChildFile ("User").getChildFile ("Bass.fx");
    EXPECT_TRUE (saved.existsAsFile());
    EXPECT_TRUE (purchased.existsAsFile());
    EXPECT_TRUE (otherName.existsAsFile());
    EXPECT_FALSE (stray.exists());
    // The copy just saved is the newest, so it is the one that loads.
    EXPECT_EQ (findPresetFile (product, "Bass"), saved);
}

TEST (InternalPluginPresets, SaveDuringLoadIsRefusedWithANotice)
{
    struct LoadingProcessor : PresetProcessor
    {
        using PresetProcessor::PresetProcessor;
        bool isLoading() override { return true; }
    };
    const auto product = uniqueProductName();
    LoadingProcessor p (product);
    p.metaTree.setProperty ("name", "Busy", nullptr);
    ToastMessage::clearRecentTexts();

    EXPECT_FALSE (p.savePresetFile());
    EXPECT_FALSE (userProductFolder (product).exists());
    EXPECT_EQ (ToastMessage::getRecentTexts().size(), 1);
}

// A pass holding the load/save lock waits for the message thread (a host-started load reaching the
// effect chain) just as the message thread saves the preset: the save is refused with a notice
// instead of waiting for the lock, and the pass goes on.
TEST (PresetSaveLock, TheMessageThreadNeverWaitsForAPassThatWaitsForIt)
{
    struct WaitingPass : juce::Thread
    {
        explicit WaitingPass (InternalPlugin& processor)
            : juce::Thread ("waiting pass")
            , owner (processor)
        {
        }
        void run() override
        {
            const juce::ScopedLock sl (owner.loadSaveLock);
            holdsLock = true;
            const MessageThreadLock mml (this);
            gainedMessageThread = mml.lockWasGained();
        }
        InternalPlugin& owner;
        std::atomic<bool> holdsLock{ false }, gainedMessageThread{ false };
    };

    const auto product = uniqueProductName();
    PresetProcessor p (product);
    p.metaTree.setProperty ("name", "Held", nullptr);
    WaitingPass pass (p);
    ASSERT_TRUE (pass.startThread());
    while (!pass.holdsLock.load())
        juce::Thread::sleep (1);
    // Should the save wait after all, the pass gives up after a while: the test then fails instead
    // of hanging.
    std::thread watchdog (
        [&pass]
        {
            if (!pass.waitForThreadToExit (3000))
                pass.signalThreadShouldExit();
        });

    ToastMessage::clearRecentTexts();
    EXPECT_FALSE (p.savePresetFile());
    EXPECT_TRUE (runUntil ([&] { return !pass.isThreadRunning(); }));
    watchdog.join();
    EXPECT_TRUE (pass.gainedMessageThread.load());
    EXPECT_FALSE (userProductFolder (product).exists());
    EXPECT_EQ (ToastMessage::getRecentTexts().size(), 1);

    EXPECT_TRUE (p.savePresetFile());
}

TEST (InternalPluginPresets, UnreadablePresetIsKeptAsideAndNotLoaded)
{
    const auto product = uniqueProductName();
    PresetProcessor p (product);
    const auto file = writeFile (userProductFolder (product).getChildFile ("User").getChildFile ("Broken.fx"),
                                 "<Preset name=\"Broken\"><asset/");
    ToastMessage::clearRecentTexts();

    p.loadPresetByName ("Broken", true);

    EXPECT_TRUE (p.getPresetName().isEmpty());
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "Broken.fx.unreadable-*").size(),
               1);
    EXPECT_EQ (ToastMessage::getRecentTexts().size(), 1);
}

// A preset whose session carries a long text, as the hosted plug-ins of an effect chain carry their
// states (three characters a byte): one of just as many bytes as a preset file may hold is saved
// and loads; one byte more is refused with a notice, and the file saved before stays as it was.
class LargePresets : public ::testing::TestWithParam<int>
{
protected:
    struct BulkyProcessor : PresetProcessor
    {
        using PresetProcessor::PresetProcessor;
        void saveExtraState (juce::ValueTree tree) override
        {
            tree.setProperty ("bulk", juce::String::repeatedString ("0", bulkLength), nullptr);
        }
        int bulkLength = 0;
    };
};

TEST_P (LargePresets, BeyondWhatAPresetMayHoldAreRefusedWithANotice)
{
    const auto product = uniqueProductName();
    BulkyProcessor p (product);
    p.metaTree.setProperty ("name", "Big", nullptr);
    p.gain->setNormalisedValue (0.25f, false, 0.0);
    // The first save gives the preset's meta its name and pack; from then on, with the text too long
    // to change how the XML's lines wrap, each character of it adds one byte to the file.
    ASSERT_TRUE (p.savePresetFile());
    p.bulkLength = 1000;
    ASSERT_TRUE (p.savePresetFile());
    const auto file = userProductFolder (product).getChildFile ("User").getChildFile ("Big.fx");
    const auto before = file.loadFileAsString();

    p.bulkLength += (int) (maxPresetFileBytes - file.getSize()) + GetParam();
    ToastMessage::clearRecentTexts();
    const bool saved = p.savePresetFile();

    if (GetParam() <= 0)
    {
        ASSERT_TRUE (saved);
        EXPECT_EQ (file.getSize(), maxPresetFileBytes + GetParam());
        p.gain->setNormalisedValue (0.75f, false, 0.0);
        EXPECT_TRUE (loadAndWait (p, "Big", 0.25f));
    }
    else
    {
        EXPECT_FALSE (saved);
        EXPECT_EQ (ToastMessage::getRecentTexts().size(), 1);
        EXPECT_TRUE (file.loadFileAsString() == before);
    }
}

INSTANTIATE_TEST_SUITE_P (InternalPluginPresets, LargePresets, ::testing::Values (0, 1),
                          [] (const ::testing::TestParamInfo<int>& info)
                          { return info.param <= 0 ? std::string ("JustFit") : std::string ("OneByteOver"); });

TEST (InternalPluginPresets, LoadingTheCurrentPresetAgainNeedsForce)
{
    const auto product = uniqueProductName();
    PresetProcessor p (product);
    writePreset (userPresetsFolder(), product, "User", "Pad", 0.3f);
    ASSERT_TRUE (loadAndWait (p, "Pad", 0.3f, false));
    EXPECT_EQ (p.getPresetName(), "Pad");

    p.gain->setNormalisedValue (0.8f, false, 0.0);
    p.loadPresetByName ("pad", false);
    runUntil ([] { return false; }, 50);
    EXPECT_FLOAT_EQ (p.gain->getValue(), 0.8f);

    EXPECT_TRUE (loadAndWait (p, "pad", 0.3f, true));
}

// A preset file whose name is not in its display form (the index pass renames such files where it
// may; a factory folder, a read-only one or a file that arrived since keeps its name): the display
// name the preset menu lists and the file's own name, which the browser and saved slots give, both
// load the file wherever it lies, and the store is not asked for it.
struct UnrenamedCase
{
    const char* name;
    bool isFactory;
    const char* pack;
    const char* asked;
};

class UnrenamedPresetFiles : public ::testing::TestWithParam<UnrenamedCase>
{
};

TEST_P (UnrenamedPresetFiles, LoadByEitherFormOfTheirName)
{
    const auto& c = GetParam();
    const auto product = uniqueProductName();
    PresetProcessor p (product);
    writePreset (c.isFactory ? commonPresetsFolder() : userPresetsFolder(), product, c.pack, "SlotsNeg", 0.3f);
    InternalPlugin::clearLastRequestedPreset();

    EXPECT_TRUE (loadAndWait (p, c.asked, 0.3f));
    EXPECT_EQ (p.getPresetName(), "SlotsNeg");
    EXPECT_EQ (InternalPlugin::getLastRequestedPreset(), "");
}

INSTANTIATE_TEST_SUITE_P (Cases, UnrenamedPresetFiles,
                          ::testing::Values (UnrenamedCase{ "OwnFolderByDisplayName", false, "User", "Slots Neg" },
                                             UnrenamedCase{ "OwnFolderByFileName", false, "User", "SlotsNeg" },
                                             UnrenamedCase{ "PackByFileName", false, "Drums", "SlotsNeg" },
                                             UnrenamedCase{ "FactoryByDisplayName", true, "Core", "Slots Neg" }),
                          [] (const auto& info) { return std::string (info.param.name); });

struct StepCase
{
    const char* current; // empty: no preset loaded
    bool forward;
    const char* expected;
};

class PresetSteps : public ::testing::TestWithParam<StepCase>
{
};

TEST_P (PresetSteps, StepThroughTheListAndWrap)
{
    const auto product = uniqueProductName();
    PresetProcessor p (product);
    writePreset (userPresetsFolder(), product, "User", "Alpha", 0.1f);
    writePreset (userPresetsFolder(), product, "User", "Beta", 0.2f);
    writePreset (userPresetsFolder(), product, "Deep", "Gamma", 0.3f);
    loadedLibrary (p);
    p.getPresetSearcher()->runIndexPassNow();
    ASSERT_EQ (p.getPresetNames(), juce::StringArray ({ "Alpha", "Beta", "Gamma" }));

    if (juce::String (GetParam().current).isNotEmpty())
        p.loadPresetByName (GetParam().current, true);

    if (GetParam().forward)
        p.loadNextPreset();
    else
        p.loadPreviousPreset();
    EXPECT_EQ (p.getPresetName(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P (Cases, PresetSteps,
                          ::testing::Values (StepCase{ "Alpha", true, "Beta" }, StepCase{ "Gamma", true, "Alpha" },
                                             StepCase{ "Alpha", false, "Gamma" }, StepCase{ "Beta", false, "Alpha" },
                                             StepCase{ "", true, "Alpha" }, StepCase{ "", false, "Gamma" }));

TEST (InternalPluginPresets, TheSameStoreRequestTwiceInARowGoesOutOnce)
{
    PresetProcessor p (uniqueProductName());
    InternalPlugin::clearLastRequestedPreset();

    p.requestPresetFromStore ("Missing");
    EXPECT_EQ (InternalPlugin::getLastRequestedPreset(), "Missing");
    p.requestPresetFromStore ("Missing");
    EXPECT_EQ (InternalPlugin::getLastRequestedPreset(), "");
    p.requestPresetFromStore ("Missing");
    EXPECT_EQ (InternalPlugin::getLastRequestedPreset(), "Missing");

    // A forced load of a name without a file always asks the store.
    p.loadPresetByName ("Missing", true);
    EXPECT_EQ (InternalPlugin::getLastRequestedPreset(), "Missing");
    EXPECT_EQ (p.pendingPresetName.get(), "Missing");
}

TEST (InternalPluginPresets, TopLevelProcessorLoadsTheDefaultPresetOnceAfterAudio)
{
    const auto product = uniqueProductName();
    PresetProcessor p (product);
    writePreset (userPresetsFolder(), product, "User", "Default", 0.6f);
    p.setTopLevel (true);
    p.prepareToPlay (48000.0, 64);

    p.dispatchAudioRequests();
    EXPECT_FALSE (p.presetRequested);

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    // The poller waits while a pass of the processor runs.
    EXPECT_TRUE (runUntil (
        [&]
        {
            p.dispatchAudioRequests();
            return p.presetRequested.load();
        }));
    EXPECT_EQ (p.getPresetName(), "Default");
}

// A host reopening a project hands the processor its state before the first block, or once blocks
// already run. A state that names no preset (saved while there was no "Default", or before one was
// installed) is the user's session all the same: the default preset never replaces it.
class HostStateAndTheDefaultPreset : public ::testing::TestWithParam<bool>
{
};

TEST_P (HostStateAndTheDefaultPreset, AStateNamingNoPresetIsKeptWhenAudioPlays)
{
    const auto product = uniqueProductName();
    writePreset (userPresetsFolder(), product, "User", "Default", 0.6f);
    juce::MemoryBlock state;
    {
        PresetProcessor author (product);
        author.gain->setNormalisedValue (0.25f, false, 0.0);
        author.getStateInformation (state);
    }

    PresetProcessor p (product);
    p.setTopLevel (true);
    p.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    const auto playAndPoll = [&]
    {
        buffer.clear();
        p.processBlock (buffer, midi);
        p.dispatchAudioRequests();
    };

    const bool audioRunsFirst = GetParam();
    if (audioRunsFirst)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
    }
    p.setStateInformation (state.getData(), (int) state.getSize());

    // Each poll of an idle processor that has played is where the default preset would load.
    int idlePolls = 0;
    ASSERT_TRUE (runUntil (
        [&]
        {
            playAndPoll();
            return !p.isBusy() && ++idlePolls >= 10;
        }));

    EXPECT_EQ (p.getPresetName(), juce::String());
    EXPECT_NEAR (p.gain->getValue(), 0.25f, 1.0e-4f);
}

INSTANTIATE_TEST_SUITE_P (AudioBeforeOrAfterTheState, HostStateAndTheDefaultPreset, ::testing::Bool());

// A start that ended while it read "Default" (a process killed in the read, as a crash there would
// end it) is followed by a start that sets the file aside with a notice, and goes on without it: one
// bad file costs one start at most.
TEST (InternalPluginPresets, AStartThatEndedWhileReadingDefaultIsFollowedByOneThatSetsItAsideAndStarts)
{
    ASSERT_TRUE (sharedDataIsReleased()) << sharedDataHolders();
    ToastMessage::clearRecentTexts();
    const auto product = uniqueProductName();
    const auto file = writePreset (userPresetsFolder(), product, "User", "Default", 0.7f);
    ASSERT_GT (endAProcessWhileItReads (file), 0);

    PresetProcessor p (product);
    p.setTopLevel (true);

    EXPECT_FALSE (file.exists());
    const auto aside =
        file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "Default.fx.unfinished-*");
    ASSERT_EQ (aside.size(), 1);
    EXPECT_EQ (aside[0].loadFileAsString(), presetText (product, "Default", 0.7f, "User"));
    EXPECT_TRUE (ToastMessage::getRecentTexts().joinIntoString ("|").contains ("Default was being read"));

    p.loadPresetByName (p.defaultPresetName, false);
    EXPECT_TRUE (p.getPresetName().isEmpty());
    EXPECT_FALSE (p.isLoading());
}

TEST (InternalPluginPresets, AddedFileMovesIntoItsPackAndJoinsTheNames)
{
    const auto product = uniqueProductName();
    PresetProcessor p (product);
    loadedLibrary (p);
    const auto file =
        writeFile (userProductFolder (product).getChildFile ("Fresh.fx"), presetText (product, "Fresh", 0.4f, "Deep"));
    const auto occupied = writePreset (userPresetsFolder(), product, "Deep", "Taken", 0.9f);
    const auto clash =
        writeFile (userProductFolder (product).getChildFile ("Taken.fx"), presetText (product, "Taken", 0.1f, "Deep"));

    p.addPresetFromFile (file);
    p.addPresetFromFile (clash);

    EXPECT_TRUE (userProductFolder (product).getChildFile ("Deep").getChildFile ("Fresh.fx").existsAsFile());
    EXPECT_TRUE (p.getPresetNames().contains ("Fresh"));
    EXPECT_FLOAT_EQ ((float) p.getPresetEntry ("Fresh")["product_version"], 9.16f);
    // Moving would have replaced another file: both stay.
    EXPECT_TRUE (clash.existsAsFile());
    EXPECT_TRUE (readPresetFile (occupied).isValid());
}

TEST (InternalPluginPresets, ReloadKeepsTheLocalCopyAsideAndAsksTheStore)
{
    const auto product = uniqueProductName();
    PresetProcessor p (product);
    const auto file = writePreset (userPresetsFolder(), product, "User", "Pad", 0.3f);
    ASSERT_TRUE (loadAndWait (p, "Pad", 0.3f));
    InternalPlugin::clearLastRequestedPreset();

    p.reloadCurrentPreset();

    EXPECT_FALSE (file.exists());
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "Pad.fx.replaced-*").size(), 1);
    EXPECT_EQ (InternalPlugin::getLastRequestedPreset(), "Pad");
    EXPECT_EQ (p.pendingPresetName.get(), "Pad");
}

TEST (InternalPluginPresets, AddedFileWithAHostilePackLandsInTheUserPack)
{
    const auto product = uniqueProductName();
    PresetProcessor p (product);
    loadedLibrary (p);
    const auto file = writeFile (userProductFolder (product).getChildFile ("Sly.fx"),
                                 presetText (product, "Sly", 0.4f, "../../Escape"));

    p.addPresetFromFile (file);

    EXPECT_TRUE (userProductFolder (product).getChildFile ("User").getChildFile ("Sly.fx").existsAsFile());
    EXPECT_FALSE (userPresetsFolder().getParentDirectory().getChildFile ("Escape").exists());
}

// A character reference in a preset (from a pack, the store or a user's folder) to a code point past
// U+10FFFF: it loaded, and every host state saved afterwards held a text that is not UTF-8, which a
// new instance refused, so a project saved after loading the preset could not be opened again. Such
// a preset is refused and set aside; references to a surrogate, to the null character and to the
// largest character load as before. Either way the host state saved afterwards restores in a new
// instance.
struct ReferenceInAPreset
{
    const char* name;
    const char* reference;
    // What the reference reads as; null when the preset is refused.
    const juce::juce_wchar* character;
};

void PrintTo (const ReferenceInAPreset& c, std::ostream* os)
{
    *os << c.name;
}

class CharacterReferencesInPresets : public ::testing::TestWithParam<ReferenceInAPreset>
{
};

TEST_P (CharacterReferencesInPresets, LeaveAHostStateANewInstanceRestores)
{
    const auto& c = GetParam();
    const auto product = uniqueProductName();
    const auto file =
        writeFile (userProductFolder (product).getChildFile ("User").getChildFile ("Refs.fx"),
                   presetText (product, "Refs", 0.25f)
                       .replace ("preset_name=\"Refs\"", "preset_name=\"Refs" + juce::String (c.reference) + "\""));
    PresetProcessor p (product);
    p.gain->setNormalisedValue (0.75f, false, 0.0);

    const bool isRead = c.character != nullptr;
    const auto expectedName = isRead ? "Refs" + juce::String (juce::CharPointer_UTF32 (c.character)) : juce::String();
    if (isRead)
    {
        ASSERT_TRUE (loadAndWait (p, "Refs", 0.25f));
        EXPECT_EQ (p.getPresetMeta()["preset_name"].toString(), expectedName);
    }
    else
    {
        p.loadPresetByName ("Refs", true);
        EXPECT_TRUE (p.getPresetName().isEmpty());
        EXPECT_FALSE (file.exists());
        EXPECT_EQ (
            file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "Refs.fx.unreadable-*").size(), 1);
    }

    juce::MemoryBlock state;
    p.getStateInformation (state);
    juce::String problem;
    EXPECT_TRUE (BoundedTreeReader::read (state.getData(), state.getSize(), &problem).isValid()) << problem;

    PresetProcessor restored (product);
    restored.setStateInformation (state.getData(), (int) state.getSize());
    const auto expectedGain = isRead ? 0.25f : 0.75f;
    EXPECT_TRUE (runUntil (
        [&] { return std::abs (restored.gain->getValue() - expectedGain) < 1.0e-4f && !restored.isLoading(); }));
    EXPECT_EQ (restored.getPresetMeta()["preset_name"].toString(), expectedName);
}

const juce::juce_wchar surrogate[] = { 0xd800, 0 };
const juce::juce_wchar nothing[] = { 0 };
const juce::juce_wchar largest[] = { 0x10ffff, 0 };

INSTANTIATE_TEST_SUITE_P (Cases, CharacterReferencesInPresets,
                          ::testing::Values (ReferenceInAPreset{ "PastTheLargest", "&#x110000;", nullptr },
                                             ReferenceInAPreset{ "LargestOfEightDigits", "&#x7FFFFFFF;", nullptr },
                                             ReferenceInAPreset{ "DecimalPastTheLargest", "&#1114112;", nullptr },
                                             ReferenceInAPreset{ "Surrogate", "&#xD800;", surrogate },
                                             ReferenceInAPreset{ "Null", "&#0;", nothing },
                                             ReferenceInAPreset{ "Largest", "&#x10FFFF;", largest }),
                          [] (const auto& info) { return std::string (info.param.name); });

// Feeds mutated preset files to a processor: none may crash it, and a good preset still loads.
TEST (InternalPluginPresets, MutatedPresetFilesNeverCrashAndAGoodOneLoadsAfterwards)
{
    const auto product = uniqueProductName();
    PresetProcessor p (product);
    const auto folder = userProductFolder (product).getChildFile ("User");
    const auto good = presetText (product, "Fuzz", 0.35f);
    juce::Random random (1234);

    for (int round = 0; round < 1000; ++round)
    {
        juce::MemoryBlock bytes (good.toRawUTF8(), good.getNumBytesAsUTF8());
        auto* data = static_cast<char*> (bytes.getData());
        switch (round % 4)
        {
            case 0: // flipped bytes
                for (int k = 1 + random.nextInt (8); --k >= 0;)
                    data[random.nextInt ((int) bytes.getSize())] = (char) random.nextInt (256);
                break;
            case 1: // truncated
                bytes.setSize ((size_t) random.nextInt ((int) bytes.getSize()));
                break;
            case 2: // markup characters in random places
                for (int k = 1 + random.nextInt (4); --k >= 0;)
                    data[random.nextInt ((int) bytes.getSize())] = "<>/\"=&"[random.nextInt (6)];
                break;
            default: // a stretch repeated
            {
                const auto start = (size_t) random.nextInt ((int) bytes.getSize());
                const auto length = juce::jmin ((size_t) random.nextInt (200), bytes.getSize() - start);
                juce::MemoryBlock copy (data + start, length);
                bytes.insert (copy.getData(), copy.getSize(), start);
                break;
            }
        }

        folder.deleteRecursively();
        folder.createDirectory();
        const auto file = folder.getChildFile ("Fuzz.fx");
        file.replaceWithData (bytes.getData(), bytes.getSize());
        if (round % 2 == 0)
            p.loadPresetByName ("Fuzz", true);
        else
            p.addPresetFromFile (file);
    }

    folder.deleteRecursively();
    writeFile (folder.getChildFile ("Fuzz.fx"), good);
    p.gain->setNormalisedValue (0.9f, false, 0.0);
    EXPECT_TRUE (loadAndWait (p, "Fuzz", 0.35f));
    EXPECT_EQ (p.getPresetName(), "Fuzz");
}
} // namespace
