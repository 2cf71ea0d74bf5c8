/*
 * Runs the searcher's index pass and merge pass over real preset files and library entries, then
 * compares the listed names, the product's library tree and the files left on disk. Most tests
 * call a pass directly through runIndexPassNow() or runMergePassNow(); the others let a timer tick
 * or a name list request start the work and wait for it with runUntil(). Each processor gets a
 * product name from uniqueProductName(), which also picks the folder and the library tree a test
 * fills. Files and entries have to be in place before the pass starts.
 */
#include "presets/PresetSearcher.h"

#include "presets/PresetFiles.h"

#include "presets/PresetTestSupport.h"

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

// Appends an entry under the library lock and returns it. A ValueTree is a handle to shared data,
// so a property set later on the returned value changes the entry inside the library too. An empty
// path or a negative id leaves that property out altogether instead of storing a blank one.
juce::ValueTree addLibraryEntry (LibraryManager& library, const juce::String& product, const juce::String& name,
                                 const juce::String& pack, const juce::String& path = {}, int id = -1)
{
    const juce::ScopedLock lock (library.getLibraryLock());
    juce::ValueTree entry ("Preset");
    entry.setProperty ("name", name, nullptr);
    entry.setProperty ("pack", pack, nullptr);
    if (path.isNotEmpty())
        entry.setProperty ("path", path, nullptr);
    if (id >= 0)
        entry.setProperty ("id", id, nullptr);
    library.getProductTree (product).appendChild (entry, nullptr);
    return entry;
}

TEST (PresetSearcher, IndexPassRenamesToDisplayNamesAndSortsIgnoringCase)
{
    const auto product = uniqueProductName();
    PresetProcessor p (product);
    auto& library = loadedLibrary (p);
    const auto pad = writeFile (userProductFolder (product).getChildFile ("User").getChildFile ("my_pad.fx"), "pad");
    writePreset (userPresetsFolder(), product, "User", "alpha");
    writePreset (commonPresetsFolder(), product, "Core", "Zed");
    // Has an id but no path, and no preset file is written for it: its name still has to be
    // listed, as "Beta One".
    addLibraryEntry (library, product, "beta_one", "Core", {}, 7);
    addLibraryEntry (library, product, "my pad", "User");

    p.getPresetSearcher()->runIndexPassNow();

    const auto renamed = pad.getSiblingFile ("My Pad.fx");
    EXPECT_FALSE (pad.exists());
    EXPECT_EQ (renamed.loadFileAsString(), "pad");
    // Five sources give four names, because the file "my_pad" and the entry "my pad" both become
    // "My Pad".
    EXPECT_EQ (p.getPresetNames(), juce::StringArray ({ "Alpha", "Beta One", "My Pad", "Zed" }));
    // "Alpha" and "Zed" exist only as files here, so they stay out of this list.
    EXPECT_EQ (p.getLibraryPresetNames(), juce::StringArray ({ "Beta One", "My Pad" }));
    // ValueTree equality compares the shared node, not the contents: this must be the library's
    // own tree, and an equal copy would fail.
    EXPECT_EQ (p.getPresetsTree(), library.getProductTree (product));
    EXPECT_EQ (p.getPresetSearcher()->getMode(), InternalPlugin::PresetSearcher::indexDoneMode);
}

// Two file names, without extension, that share the display name "My Pad", so renaming the second
// would land on the first.
struct ClashCase
{
    const char* existing;
    const char* clashing;
};

class SearcherNameClashes : public ::testing::TestWithParam<ClashCase>
{
};

TEST_P (SearcherNameClashes, KeepBothFiles)
{
    const auto product = uniqueProductName();
    PresetProcessor p (product);
    loadedLibrary (p);
    const auto folder = userProductFolder (product).getChildFile ("User");
    const auto existing = writeFile (folder.getChildFile (juce::String (GetParam().existing) + ".fx"), "existing");
    const auto clashing = writeFile (folder.getChildFile (juce::String (GetParam().clashing) + ".fx"), "clashing");

    p.getPresetSearcher()->runIndexPassNow();

    // The two texts differ, so an overwrite in either direction would show. No library entry is
    // added, so the single listed name comes from the two file names.
    EXPECT_EQ (existing.loadFileAsString(), "existing");
    EXPECT_EQ (clashing.loadFileAsString(), "clashing");
    EXPECT_EQ (p.getPresetNames(), juce::StringArray ({ "My Pad" }));
}

INSTANTIATE_TEST_SUITE_P (Cases, SearcherNameClashes,
                          ::testing::Values (ClashCase{ "My Pad", "my_pad" }, ClashCase{ "My Pad", "my pad" },
                                             ClashCase{ "My Pad", "My_Pad" }));

TEST (PresetSearcher, MergePassFillsLocalEntriesAndRemovesDuplicatesAndStrays)
{
    const auto product = uniqueProductName();
    PresetProcessor p (product);
    p.setTopLevel (true);
    auto& library = loadedLibrary (p);

    const auto lead = writePreset (userPresetsFolder(), product, "User", "Lead", 0.2f);
    // Lies directly in the product's folder instead of in a pack's subfolder; its entry names the
    // product itself as the pack. Both file and entry have to go.
    const auto stray =
        writeFile (userProductFolder (product).getChildFile ("Stray.fx"), presetText (product, "Stray", 0.1f));
    const auto outside = writeFile (userPresetsFolder().getChildFile ("Keep.fx"), "outside the product");
    const auto notPreset = writeFile (userProductFolder (product).getChildFile ("notes.txt"), "notes");

    addLibraryEntry (library, product, "Lead", "User", lead.getFullPathName());
    // Repeats the name, pack and path of the entry before it. Only one of the pair may remain, and
    // the checks below expect this one, without its "state".
    auto survivor = addLibraryEntry (library, product, "Lead", "User", lead.getFullPathName());
    survivor.setProperty ("state", "00", nullptr);
    // Shares only the name with the entries above. The different pack means it is no duplicate,
    // and it is kept with its id although it has no path.
    addLibraryEntry (library, product, "Lead", "Deep", {}, 12);
    addLibraryEntry (library, product, "Stray", product, stray.getFullPathName());
    // The path leads out of the product's folder, and the pack matches the product only when case
    // is ignored. The entry is dropped, but the file must not be deleted.
    addLibraryEntry (library, product, "Escape", product.toUpperCase(), outside.getFullPathName());
    addLibraryEntry (library, product, "Notes", product, notPreset.getFullPathName());
    // A nameless entry that points at a good preset: removing it must leave Lead.fx on disk.
    addLibraryEntry (library, product, "", "User", lead.getFullPathName());
    // Neither a path, an id nor a file backs this one, unlike the "Deep" entry, which has its id
    // 12.
    addLibraryEntry (library, product, "Ghost", "User");

    p.getPresetSearcher()->runMergePassNow();

    const juce::ScopedLock lock (library.getLibraryLock());
    const auto tree = library.getProductTree (product);
    ASSERT_EQ (tree.getNumChildren(), 2);
    // Of the eight entries added two are left, and equality of nodes shows that the existing entry
    // was updated in place, not replaced by a new one.
    EXPECT_EQ (tree.getChild (0), survivor);
    EXPECT_FALSE (survivor.hasProperty ("state"));
    // addLibraryEntry() set neither the version nor an asset child, so both show that the pass
    // filled the entry.
    EXPECT_EQ (survivor["product_version"].toString(), "9.16");
    EXPECT_TRUE (survivor.getChildWithName ("asset").isValid());
    EXPECT_EQ ((int) tree.getChild (1)["id"], 12);

    EXPECT_FALSE (stray.exists());
    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_TRUE (notPreset.existsAsFile());
    EXPECT_TRUE (lead.existsAsFile());
    EXPECT_TRUE (p.getPresetSearcher()->isMergeDone());
}

TEST (PresetSearcher, OnlyATopLevelProcessorRunsTheMergePass)
{
    PresetProcessor nested (uniqueProductName());
    loadedLibrary (nested);
    auto* searcher = nested.getPresetSearcher();

    for (int tick = 0; tick < 3; ++tick)
        searcher->timerTick();
    EXPECT_FALSE (searcher->isThreadRunning());
    EXPECT_EQ (searcher->getMode(), InternalPlugin::PresetSearcher::idleMode);
    EXPECT_FALSE (searcher->isMergeDone());

    // The same searcher has to pick up the changed flag at its next tick; the earlier ticks must
    // not have ruled the pass out.
    nested.setTopLevel (true);
    searcher->timerTick();
    EXPECT_TRUE (runUntil ([&] { return searcher->isMergeDone(); }));
}

// The merge pass runs on its own thread while the host saves the state and a view reads the preset
// on another: the current preset's "meta" tree is written only on the message thread, where a local preset's asset reaches
// it (and the library) at the searcher's next tick.
TEST (PresetSearcherMerge, TheCurrentPresetTakesAnAssetOnTheMessageThreadWhileTheHostSaves)
{
    const auto product = uniqueProductName();
    PresetProcessor p (product);
    p.setTopLevel (true);
    auto& library = loadedLibrary (p);

    auto preset = juce::ValueTree::fromXml (presetText (product, "Lead", 0.2f));
    ASSERT_TRUE (preset.isValid());
    auto asset = preset.getChildWithName ("asset");
    // The id and title are put only into the file, not into the library entry, so finding 41 in
    // "meta" later shows that the file's asset got there.
    asset.setProperty ("id", 41, nullptr).setProperty ("title", "Lead Room", nullptr);
    const auto lead = writeFile (userProductFolder (product).getChildFile ("User").getChildFile ("Lead.fx"),
                                 preset.createXml()->toString());
    addLibraryEntry (library, product, "Lead", "User", lead.getFullPathName());

    // Where "meta" is written. ThreadSanitizer does not see this race in the debug build: JUCE's leak
    // counters and the shared reference counts of property names order every copy of a tree with
    // every write to one, so the thread that writes is watched instead.
    struct WritingThreads : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { note(); }
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { note(); }
        void note()
        {
            if (!juce::MessageManager::existsAndIsCurrentThread())
                wroteOffTheMessageThread = true;
        }
        // Atomic because a callback runs on whichever thread makes the change, while the test
        // reads the flag on its own.
        std::atomic<bool> wroteOffTheMessageThread{ false };
    } writers;
    p.metaTree.addListener (&writers);

    auto* searcher = p.getPresetSearcher();
    // Starts the merge before the host thread exists, so that the saving loop below can overlap
    // with it.
    searcher->timerTick();
    juce::MemoryBlock state;
    std::atomic<bool> hostDone{ false };
    std::thread host (
        [&]
        {
            while (!searcher->isMergeDone())
            {
                p.getStateInformation (state);
                p.getPresetMeta();
            }
            hostDone = true;
        });
    ASSERT_TRUE (runUntil ([&] { return hostDone.load(); }, 10000));
    host.join();

    // A finished merge is not enough, since the asset is handed over at a tick; hence a tick on
    // each try. Until the asset has an id, the default of -1 keeps the comparison with 41 false.
    ASSERT_TRUE (runUntil (
        [&]
        {
            searcher->timerTick();
            return (int) p.getPresetMeta().getChildWithName ("asset").getProperty ("id", -1) == 41;
        }));
    EXPECT_EQ (p.getPresetMeta().getChildWithName ("asset")["title"].toString(), "Lead Room");
    EXPECT_FALSE (writers.wroteOffTheMessageThread.load());
    // The listener is a local declared after the processor and so is destroyed first; it has to be
    // detached before that.
    p.metaTree.removeListener (&writers);
}

TEST (PresetSearcher, NameListRequestStartsAnIndexPassInTheBackground)
{
    const auto product = uniqueProductName();
    PresetProcessor p (product);
    loadedLibrary (p);
    writePreset (userPresetsFolder(), product, "User", "Background");

    // The returned list is ignored, as the call matters for the pass it starts. The processor is
    // not made top level, which only the merge pass needs.
    p.getPresetNameList();
    EXPECT_TRUE (runUntil ([&] { return p.getPresetNames().contains ("Background"); }));
}
} // namespace
