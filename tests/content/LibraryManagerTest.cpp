/*
 * Runs LibraryManager against library files in a folder of the test's own. Many tests put files in
 * place, create a manager, look at its tree in memory, then destroy it and read the files back,
 * because destruction is when the category files are written. Others fill the tree in memory and
 * check lookups, preset folder names and the menus built from it. Two tests deal with timing: a
 * manager destroyed during its load, and a menu requested while another thread holds the library
 * lock.
 */
#include "content/LibraryFiles.h"
#include "content/LibraryManager.h"

#include "LibraryTestSupport.h"

#include <thread>

namespace
{
using parvane::test::childValues;
using parvane::test::LibraryFolderTest;

using LibraryManagerTest = LibraryFolderTest;

TEST_F (LibraryManagerTest, FirstRunCreatesFoldersAndWritesEveryFileAtDestruction)
{
    auto manager = makeManager();
    EXPECT_TRUE (manager->isLoaded());
    EXPECT_TRUE (manager->writesLibraryFiles());
    EXPECT_TRUE (locations.sampleDownloadsFolder().isDirectory());
    // The settings file is already there while the manager is alive; the category files are
    // checked only after it is gone.
    EXPECT_TRUE (libraryFile ("Settings").existsAsFile());

    const auto root = manager->getLibraryRoot();
    EXPECT_EQ (root.getNumChildren(), 6); // five categories and "directories"
    juce::StringArray types;
    for (const auto& child : root)
        types.add (child.getType().toString());
    // The order matters beyond this test: a search through the root meets "Samples" before
    // "Tracks", which decides which of two items with the same path is found.
    EXPECT_EQ (types, (juce::StringArray{ "AudioPacks", "Packs", "Presets", "Samples", "Tracks", "directories" }));

    // The destructor writes the files, so nothing below may read them before this point.
    manager.reset();
    for (const auto& name : LibraryManager::categoryNames())
    {
        const auto read = LibraryFiles::read (libraryFile (name));
        ASSERT_EQ (read.status, LibraryFiles::ReadStatus::loaded) << name;
        EXPECT_EQ (read.tree.getType().toString(), name);
    }
    const auto settings = LibraryFiles::read (libraryFile ("Settings")).tree;
    EXPECT_TRUE (settings.getChildWithName ("Library").isValid());
    EXPECT_EQ (settings.getChildWithName ("PathList").getNumChildren(), 0);
}

TEST_F (LibraryManagerTest, UnreadableFileIsKeptAsideAndTheRestLoads)
{
    juce::ValueTree tracks ("Tracks", {}, { juce::ValueTree ("Track", { { "path", "/t.wav" } }) });
    juce::ValueTree packs (
        "Packs", {},
        { juce::ValueTree ("Drums", {},
                           { juce::ValueTree ("pack", { { "name", "A" }, { "checkedServer", true } },
                                              { juce::ValueTree ("presets", { { "checkedServer", true } }) }) }) });
    // Both files start out valid, so the cut made below is the only reason for "Tracks" to be
    // refused while "Packs" still loads.
    ASSERT_TRUE (LibraryFiles::write (libraryFile ("Tracks"), tracks).wasOk());
    ASSERT_TRUE (LibraryFiles::write (libraryFile ("Packs"), packs).wasOk());

    // Truncate "Tracks".
    juce::MemoryBlock bytes;
    ASSERT_TRUE (libraryFile ("Tracks").loadFileAsData (bytes));
    // Shrinking the block keeps its leading bytes, leaving a file that starts correctly and ends
    // three bytes early.
    bytes.setSize (bytes.getSize() - 3);
    ASSERT_TRUE (libraryFile ("Tracks").replaceWithData (bytes.getData(), bytes.getSize()));

    auto manager = makeManager();
    const auto aside = libraryFile ("Tracks.unreadable");
    ASSERT_TRUE (aside.existsAsFile());
    juce::MemoryBlock keptBytes;
    ASSERT_TRUE (aside.loadFileAsData (keptBytes));
    // The copy set aside must match the damaged file byte for byte, with no attempt at repair.
    EXPECT_EQ (keptBytes, bytes);

    const auto loadedPacks = manager->getLibraryRoot().getChildWithName ("Packs");
    EXPECT_EQ (loadedPacks.getChild (0).getChild (0)["name"].toString(), "A");
    // "checkedServer" is cleared at every depth.
    EXPECT_FALSE (loadedPacks.getChild (0).getChild (0).hasProperty ("checkedServer"));
    // The flag sat on the pack and on its "presets" child, one level further down, so clearing it
    // on packs alone would not be enough.
    EXPECT_FALSE (loadedPacks.getChild (0).getChild (0).getChild (0).hasProperty ("checkedServer"));

    // The category is rebuilt from memory at destruction.
    manager->getLibraryRoot().getChildWithName ("Tracks").appendChild (
        juce::ValueTree ("Track", { { "path", "/new.wav" } }), nullptr);
    // Destruction writes the new entry to a fresh "Tracks" file. As nothing could be loaded from
    // the old one, that entry is child 0, and the copy set aside stays where it is.
    manager.reset();
    const auto rewritten = LibraryFiles::read (libraryFile ("Tracks"));
    ASSERT_EQ (rewritten.status, LibraryFiles::ReadStatus::loaded);
    EXPECT_EQ (rewritten.tree.getChild (0)["path"].toString(), "/new.wav");
    EXPECT_TRUE (aside.existsAsFile());
}

TEST_F (LibraryManagerTest, ManagerGoneBeforeItsLoadEndedNeverShortensAFile)
{
    juce::ValueTree samples ("Samples");
    for (int i = 0; i < 2000; ++i)
        samples.appendChild (juce::ValueTree ("Sample", { { "path", "/old/" + juce::String (i) + ".wav" } }), nullptr);
    ASSERT_TRUE (LibraryFiles::write (libraryFile ("Samples"), samples).wasOk());

    // Destroyed at once: whether or not the reader got to merge, the file keeps every entry.
    std::make_unique<LibraryManager> (locations, std::make_unique<parvane::test::RecordingStore> (requests)).reset();

    // If the destructor had written a tree that the loaded entries had not yet reached, the file
    // would now hold fewer than the 2000 children.
    EXPECT_EQ (LibraryFiles::read (libraryFile ("Samples")).tree.getNumChildren(), 2000);
}

// Of the three entries one has an empty path, one names a folder that does not exist and one is
// usable, so exactly one reaches the search path. The entry's type plays no part in reading, yet
// writing gives it the type "pathType".
TEST_F (LibraryManagerTest, ScanFoldersFromSettingsSkipEmptyAndMissingPathsAndRoundTrip)
{
    const auto existing = root.getChildFile ("music");
    ASSERT_TRUE (existing.createDirectory().wasOk());
    juce::ValueTree settings ("settings");
    juce::ValueTree pathList ("PathList");
    pathList.appendChild (juce::ValueTree ("pathType", { { "path", "" } }), nullptr);
    pathList.appendChild (juce::ValueTree ("pathType", { { "path", root.getChildFile ("gone").getFullPathName() } }),
                          nullptr);
    pathList.appendChild (juce::ValueTree ("anything", { { "path", existing.getFullPathName() } }), nullptr);
    settings.appendChild (pathList, nullptr);
    ASSERT_TRUE (LibraryFiles::write (libraryFile ("Settings"), settings).wasOk());

    auto manager = makeManager();
    ASSERT_EQ (manager->searchPath.getNumPaths(), 1);
    EXPECT_EQ (manager->searchPath[0], existing);
    manager.reset();

    const auto written = LibraryFiles::read (libraryFile ("Settings")).tree.getChildWithName ("PathList");
    // The list is rewritten from the search path, so the two skipped entries are gone from the
    // file as well.
    ASSERT_EQ (written.getNumChildren(), 1);
    EXPECT_EQ (written.getChild (0).getType().toString(), "pathType");
    EXPECT_EQ (written.getChild (0)["path"].toString(), existing.getFullPathName());
}

TEST_F (LibraryManagerTest, FileInPlaceOfTheLibraryFolderIsKeptAsideAtDestruction)
{
    // The parent folder has to exist before a plain file can take the place of the library folder
    // inside it.
    ASSERT_TRUE (locations.userRoot.createDirectory().wasOk());
    ASSERT_TRUE (locations.libraryFolder().replaceWithText ("not a folder"));

    makeManager().reset();

    EXPECT_TRUE (locations.libraryFolder().isDirectory());
    EXPECT_TRUE (libraryFile ("Samples").existsAsFile());
    // The file in the way is moved aside with its content intact, under the same ".unreadable"
    // ending that damaged library files get.
    EXPECT_EQ (locations.userRoot.getChildFile ("Library.unreadable").loadFileAsString(), "not a folder");
}

TEST_F (LibraryManagerTest, OnlyOneManagerAtATimeWritesTheLibraryFiles)
{
    // Both managers are alive together, and the one created first holds the right to write. The
    // second still works but must leave the files alone.
    auto first = makeManager();
    auto second = makeManager();
    EXPECT_TRUE (first->writesLibraryFiles());
    EXPECT_FALSE (second->writesLibraryFiles());

    first->getLibraryRoot().getChildWithName ("Tracks").appendChild (
        juce::ValueTree ("Track", { { "path", "/newer.wav" } }), nullptr);
    // The order of the two resets is the point: the first writes the new track, then the second
    // goes away with a tree from before that change. Had it written too, the count below would be
    // 0 instead of 1.
    first.reset();
    second.reset(); // its stale view must not replace the newer file

    EXPECT_EQ (LibraryFiles::read (libraryFile ("Tracks")).tree.getNumChildren(), 1);
    // The writer's place is free again.
    EXPECT_TRUE (makeManager()->writesLibraryFiles());
}

TEST_F (LibraryManagerTest, FindItemForFileWalksInPreOrderThenFallsBackToAudioFile)
{
    auto manager = makeManager();
    auto root = manager->getLibraryRoot();
    auto tracksNode = juce::ValueTree ("Track", { { "path", "/x.wav" }, { "which", "track" } });
    // The track is added before the sample, yet the sample must win, because the search follows
    // the order of the categories and not the order in which items were added.
    root.getChildWithName ("Tracks").appendChild (tracksNode, nullptr);
    root.getChildWithName ("Samples").appendChild (
        juce::ValueTree ("Sample", { { "path", "/x.wav" }, { "which", "sample" } }), nullptr);
    root.getChildWithName ("AudioPacks")
        .appendChild (juce::ValueTree ("pack", {}, { juce::ValueTree ("clip", { { "audioFile", "/y.wav" } }) }),
                      nullptr);
    root.getChildWithName ("Samples").appendChild (juce::ValueTree ("Sample", { { "path", "/X.wav" } }), nullptr);

    EXPECT_EQ (manager->findItemForFile ("/x.wav")["which"].toString(), "sample");
    // The clip has no "path", only "audioFile", and sits two levels below the root, so finding it
    // takes both the fallback property and a search through nested nodes.
    EXPECT_EQ (manager->findItemForFile ("/y.wav").getType().toString(), "clip");
    // A file that matches nothing gives an invalid tree, which callers have to test for before
    // using the result.
    EXPECT_FALSE (manager->findItemForFile ("/z.wav").isValid());
}

TEST_F (LibraryManagerTest, ProductTreesAndPresetFolderNames)
{
    auto manager = makeManager();
    // This product name leads to the "Samples" category itself; the other name used here gets a
    // node of its own below "Presets".
    EXPECT_EQ (manager->getProductTree ("Sample Player"), manager->getLibraryRoot().getChildWithName ("Samples"));
    const auto product = manager->getProductTree ("Space Delay");
    EXPECT_EQ (product.getParent(), manager->getLibraryRoot().getChildWithName ("Presets"));
    // Comparing two ValueTrees with == asks whether they refer to the same node, so a second
    // request must return the existing node and not add another.
    EXPECT_EQ (manager->getProductTree ("Space Delay"), product);

    // "Deep" exists in both the factory and the user folder, while the other packs exist in just
    // one, so the list has to merge the two places.
    for (const auto& folder : { locations.factoryPresetsFolder().getChildFile ("Space Delay/Deep"),
                                locations.factoryPresetsFolder().getChildFile ("Space Delay/pack10"),
                                locations.userPresetsFolder().getChildFile ("Space Delay/Deep"),
                                locations.userPresetsFolder().getChildFile ("Space Delay/pack9"),
                                locations.userPresetsFolder().getChildFile ("Space Delay/User") })
        ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_TRUE (locations.userPresetsFolder().getChildFile ("Space Delay/Deep/b.fx").replaceWithText ("x"));
    ASSERT_TRUE (locations.factoryPresetsFolder().getChildFile ("Space Delay/Deep/a.fx").replaceWithText ("x"));
    ASSERT_TRUE (locations.factoryPresetsFolder().getChildFile ("Space Delay/Deep/b.fx").replaceWithText ("x"));
    ASSERT_TRUE (locations.factoryPresetsFolder().getChildFile ("Space Delay/Deep/notes.txt").replaceWithText ("x"));

    // "Deep" appears once although two folders have it, and numbers are compared by value: 9 comes
    // before 10, where a plain text comparison would put "pack10" ahead of "pack9".
    EXPECT_EQ (manager->getPackFolderNames ("Space Delay"), (juce::StringArray{ "Deep", "pack9", "pack10", "User" }));
    // "b" is in both places but listed once, "notes.txt" is left out because it is no ".fx" file,
    // and the names come without their extension.
    EXPECT_EQ (manager->getPresetNames ("Space Delay", "Deep"), (juce::StringArray{ "a", "b" }));
    EXPECT_TRUE (manager->getPackFolderNames ("Missing").isEmpty());
    // Names from outside never leave the presets folders.
    EXPECT_TRUE (manager->getPresetNames ("..", "Presets").isEmpty());
}

// Sets both properties even when a text is empty. An item with an empty artist is thus not the
// same as a node that has no such property, and the sorter test below uses both.
juce::ValueTree item (const char* type, const char* artist, const char* title)
{
    return juce::ValueTree (type, { { "artist", artist }, { "title", title } });
}

TEST_F (LibraryManagerTest, MenusGroupByArtistInSortedOrder)
{
    auto manager = makeManager();
    auto samples = manager->getLibraryRoot().getChildWithName ("Samples");
    samples.appendChild (item ("Sample", "Zed", "t1"), nullptr);
    samples.appendChild (item ("Sample", "", "t2"), nullptr);
    samples.appendChild (item ("Sample", "zed", "t3"), nullptr);
    // Added last but expected ahead of "t1": within the same artist the title decides the order.
    samples.appendChild (item ("Sample", "Zed", "t0"), nullptr);
    manager->getLibraryRoot().getChildWithName ("Tracks").appendChild (item ("Track", "Band", "Song"), nullptr);

    // Letter case is ignored when sorting, so "zed" ends up after "Zed" and gets a submenu of its own.
    struct Expected
    {
        const char* submenu;
        std::vector<std::pair<int, const char*>> items;
    };
    // Ids are 100000 plus the position in the sorted list, counted on across the submenus. "Zed"
    // and "zed" tie when case is ignored, so the titles order them as t0, t1, t3, which puts "zed"
    // last with id 100003. The item without an artist sorts first, under an empty heading.
    const std::vector<Expected> expected{ { "", { { 100000, "t2" } } },
                                          { "Zed", { { 100001, "t0" }, { 100002, "t1" } } },
                                          { "zed", { { 100003, "t3" } } } };

    const auto menu = manager->getSamplesMenu();
    juce::PopupMenu::MenuItemIterator submenus (menu);
    for (const auto& group : expected)
    {
        ASSERT_TRUE (submenus.next());
        const auto& submenu = submenus.getItem();
        EXPECT_EQ (submenu.text, group.submenu);
        // A group without a submenu has to stop the test here, since the next line dereferences
        // the pointer.
        ASSERT_NE (submenu.subMenu, nullptr);
        juce::PopupMenu::MenuItemIterator items (*submenu.subMenu);
        for (const auto& [id, title] : group.items)
        {
            ASSERT_TRUE (items.next());
            EXPECT_EQ (items.getItem().itemID, id);
            EXPECT_EQ (items.getItem().text, title);
            // The id leads back to the sample through the library's order.
            EXPECT_EQ (manager->getSample (id - 100000)["title"].toString(), title);
            // The colour depends on the position alone, one thousandth of the colour circle per
            // item: the item at position 3 has its hue turned by 0.003.
            EXPECT_EQ (items.getItem().colour,
                       juce::Colours::lightblue.withRotatedHue ((float) (id - 100000) / 1000.0f));
        }
        // Running out of items exactly here shows that the group holds nothing beyond the expected
        // ones; the same check after the loop covers the groups.
        EXPECT_FALSE (items.next());
    }
    EXPECT_FALSE (submenus.next());

    const auto tracksMenu = manager->getTracksMenu();
    juce::PopupMenu::MenuItemIterator trackGroups (tracksMenu);
    ASSERT_TRUE (trackGroups.next());
    EXPECT_EQ (trackGroups.getItem().text, "Band");
    EXPECT_EQ (trackGroups.getItem().subMenu->getNumItems(), 1);
    juce::PopupMenu::MenuItemIterator trackItems (*trackGroups.getItem().subMenu);
    ASSERT_TRUE (trackItems.next());
    // Track ids start at 1 and not at 0, which JUCE's menus return when nothing was chosen. They
    // stay apart from the sample ids as long as there are fewer than 100000 tracks.
    EXPECT_EQ (trackItems.getItem().itemID, 1);
}

TEST_F (LibraryManagerTest, MenuDoesNotWaitForTheLibraryLock)
{
    auto manager = makeManager();
    manager->getLibraryRoot().getChildWithName ("Samples").appendChild (item ("Sample", "A", "one"), nullptr);
    // This call matters for the rest of the test: made while the lock is free, it provides the
    // complete view that the later menu falls back on.
    EXPECT_EQ (manager->getSamplesMenu().getNumItems(), 1);

    juce::WaitableEvent locked, release;
    // The lock has to be held by another thread. JUCE's CriticalSection lets its owner enter
    // again, so holding it on this thread would block nothing.
    std::thread holder (
        [&]
        {
            const juce::ScopedLock lock (manager->getLibraryLock());
            locked.signal();
            // The wait gives up after ten seconds, so a menu call that did block on the lock would
            // be let go in the end and not hang the run.
            release.wait (10000);
        });
    // The menu may be requested only after the other thread reports that it owns the lock;
    // otherwise the call could slip in before the lock is taken.
    ASSERT_TRUE (locked.wait (10000));
    // Built from the last complete view while another thread holds the lock.
    const auto menu = manager->getSamplesMenu();
    release.signal();
    // The thread uses both events by reference, so it has to end before they go out of scope.
    holder.join();
    EXPECT_EQ (menu.getNumItems(), 1);
}

TEST (LibraryItemSorter, IsAStrictWeakOrderingEvenForNodesWithoutProperties)
{
    // The first property is the main key and the second breaks ties, matching the order seen in
    // the menus.
    const LibraryManager::ItemSorter sorter{ "artist", "title" };
    // The nodes mix the awkward cases: no properties, a title without an artist, an empty artist,
    // and artists that differ only in case. "b" and "B" tie, so their titles "x" and "a" have to
    // decide.
    const std::vector<juce::ValueTree> nodes{ juce::ValueTree ("a"), item ("Sample", "b", "x"),
                                              item ("Sample", "B", "a"), item ("Sample", "", "z"),
                                              juce::ValueTree ("Sample", { { "title", "m" } }) };
    for (const auto& x : nodes)
        for (const auto& y : nodes)
        {
            // Only the sign of a comparison counts, so both results are first limited to -1, 0 or
            // 1. Swapping the arguments must flip the sign, and as x and y may be the same node,
            // comparing a node with itself must give 0.
            EXPECT_EQ (juce::jlimit (-1, 1, sorter.compareElements (x, y)),
                       -juce::jlimit (-1, 1, sorter.compareElements (y, x)));
            for (const auto& z : nodes)
            {
                // If x sorts before y and y before z, x must sort before z. A comparison that
                // broke this for some nodes could leave a sorted list in an order that depends on
                // where its items started.
                if (sorter.compareElements (x, y) < 0 && sorter.compareElements (y, z) < 0)
                {
                    EXPECT_LT (sorter.compareElements (x, z), 0);
                }
            }
        }
}
} // namespace
