/*
 * Checks the preset box on its three kinds of source: a processor with presets, an external
 * plug-in with programs, and an effect slot. No menu is opened on screen: the tests read the menu
 * the box has built and hand a chosen id to handleMenuResult, where 0 stands for a dismissed menu.
 * The box lists what the index pass has found on disk. A load may finish after the call that asked
 * for it, so the tests poll with runUntil.
 */
#include "hosting/EffectsHost.h"
#include "hosting/PluginReferencer.h"
#include "presets/PresetSearcher.h"
#include "presets/PresetTestSupport.h"
#include "support/BareProcessor.h"
#include "support/TestEffects.h"
#include "widgets/PresetsComboBox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace parvane::test;

namespace
{
struct Item
{
    juce::String text;
    int id;
    bool ticked;
};

// The iterator stays on the top level, so a pack counts as one item. The values are copied and
// stay good after the menu is rebuilt.
std::vector<Item> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<Item> items;
    juce::PopupMenu::MenuItemIterator it (menu);
    while (it.next())
        items.push_back ({ it.getItem().text, it.getItem().itemID, it.getItem().isTicked });
    return items;
}

juce::StringArray packTitles (const juce::PopupMenu& menu)
{
    juce::StringArray titles;
    for (const auto& item : itemsOf (menu))
        titles.add (item.text);
    return titles;
}

// Null when no title matches, and also when the matching item has no submenu. The pointer belongs
// to the item inside the given menu, so use it before that menu is rebuilt or destroyed.
const juce::PopupMenu* pack (const juce::PopupMenu& menu, const juce::String& title)
{
    juce::PopupMenu::MenuItemIterator it (menu);
    while (it.next())
        if (it.getItem().text == title)
            return it.getItem().subMenu.get();
    return nullptr;
}

// A processor with presets in two packs, indexed and with "Beta" loaded.
class PresetsBox : public testing::Test
{
protected:
    // The files must exist before the index pass, which puts them in the list. User is written
    // before Deep, so the menu's order can't come from the order of writing.
    PresetsBox()
    {
        writePreset (userPresetsFolder(), product, "User", "Alpha", 0.1f);
        writePreset (userPresetsFolder(), product, "User", "Beta", 0.2f);
        writePreset (userPresetsFolder(), product, "Deep", "Gamma", 0.3f);
        loadedLibrary (processor);
        processor.getPresetSearcher()->runIndexPassNow();
    }

    // Waits for the name and for the loading flag to drop, as a load may still be running when
    // loadPresetByName returns. The tests of this fixture call it first to start from a known
    // preset.
    bool loadAndWait (const juce::String& name)
    {
        processor.loadPresetByName (name, true);
        return runUntil ([&] { return processor.getPresetName() == name && !processor.isLoading(); });
    }

    // Declared before the processor, which is initialised from it.
    juce::String product = uniqueProductName ("Box Test");
    PresetProcessor processor{ product };
};

// An external plug-in whose programs have no names but one.
class ProgramPlugin : public BareProcessor
{
public:
    int getNumPrograms() override { return 3; }
    int getCurrentProgram() override { return current; }
    void setCurrentProgram (int index) override { current = index; }
    // Programs 0 and 2 have an empty name, for which the box must show a word of its own.
    const juce::String getProgramName (int index) override { return index == 1 ? "Warm" : ""; }
    int current = 1;
};
} // namespace

TEST_F (PresetsBox, ListsThePacksAndLoadsTheChosenPreset)
{
    ASSERT_TRUE (loadAndWait ("Beta"));
    PresetsComboBox box (&processor);
    box.setSize (160, 30);
    EXPECT_EQ (box.getText(), "Beta");

    EXPECT_EQ (packTitles (box.getMenu()), juce::StringArray ({ "Deep", "User" }));
    const auto* user = pack (box.getMenu(), "User");
    ASSERT_NE (user, nullptr);
    const auto items = itemsOf (*user);
    ASSERT_EQ (items.size(), 2u);
    // Ids are positions in the whole list (Alpha, Beta, Gamma) plus one.
    EXPECT_EQ (items[0].text, "Alpha");
    EXPECT_EQ (items[0].id, 1);
    EXPECT_FALSE (items[0].ticked);
    EXPECT_EQ (items[1].id, 2);
    EXPECT_TRUE (items[1].ticked);
    // Deep comes first in the menu, yet Gamma keeps id 3, because ids follow the whole list and
    // not the menu.
    EXPECT_EQ (itemsOf (*pack (box.getMenu(), "Deep"))[0].id, 3);

    box.handleMenuResult (3);
    ASSERT_TRUE (runUntil ([&] { return box.getText() == "Gamma"; }));

    // The header's step buttons move the box along with the processor.
    processor.loadNextPreset();
    // Gamma is the last of the three presets, so the next step wraps round to Alpha.
    ASSERT_TRUE (runUntil ([&] { return box.getText() == "Alpha"; }));
}

TEST_F (PresetsBox, DismissingLoadsNothing)
{
    ASSERT_TRUE (loadAndWait ("Beta"));
    PresetsComboBox box (&processor);
    box.handleMenuResult (0);
    // The condition can't come true, so this waits until its limit and gives a wrongly started
    // load the chance to show. The result is false by design and is ignored.
    runUntil ([] { return false; }, 100);
    EXPECT_EQ (processor.getPresetName(), "Beta");
    EXPECT_FALSE (processor.isLoading());
}

TEST_F (PresetsBox, AnEditedPresetShowsBetweenAsterisksAndTicksNothing)
{
    ASSERT_TRUE (loadAndWait ("Beta"));
    PresetsComboBox box (&processor);
    processor.setStateValue ("edited", true);
    // The box is refreshed inside the poll, since the edited state may show some time after the
    // value is set.
    ASSERT_TRUE (runUntil (
        [&]
        {
            box.refresh();
            return box.getText() == "*Beta*";
        }));
    EXPECT_TRUE (box.isModifiedText());
    for (const auto* title : { "User", "Deep" })
        for (const auto& item : itemsOf (*pack (box.getMenu(), title)))
            EXPECT_FALSE (item.ticked) << item.text;
}

TEST_F (PresetsBox, APackWhosePresetsAreNotListedYetIsAnEmptySubmenu)
{
    ASSERT_TRUE (loadAndWait ("Beta"));
    // Written after the fixture's index pass, so the pack is found while its preset is not in the
    // list yet.
    writePreset (userPresetsFolder(), product, "Late", "Zeta", 0.4f);
    PresetsComboBox box (&processor);
    const auto* late = pack (box.getMenu(), "Late");
    ASSERT_NE (late, nullptr);
    EXPECT_EQ (late->getNumItems(), 0);
}

TEST_F (PresetsBox, ABusyPresetLockLeavesTheMenuForTheNextRefreshNotForever)
{
    ASSERT_TRUE (loadAndWait ("Beta"));

    // Another thread holds the lock while the box first looks: the text is there, the menu waits.
    std::atomic<bool> held{ false }, release{ false };
    // The lock has to be held by another thread: a juce::CriticalSection lets its owner enter
    // again, so holding it on this thread would not keep the box out.
    std::thread holder (
        [&]
        {
            const juce::ScopedLock lock (processor.loadSaveLock);
            held = true;
            while (!release)
                juce::Thread::sleep (1);
        });
    while (!held)
        juce::Thread::sleep (1);
    PresetsComboBox box (&processor);
    // EXPECT and not ASSERT until the join: an early return would destroy a joinable thread, which
    // ends the program.
    EXPECT_EQ (box.getText(), "Beta");
    EXPECT_EQ (box.getMenu().getNumItems(), 0);
    // Set before the join, or the holder would sleep on and the join would never return.
    release = true;
    holder.join();

    // The same text again: the menu is built now.
    box.refresh();
    EXPECT_EQ (box.getText(), "Beta");
    EXPECT_EQ (packTitles (box.getMenu()), juce::StringArray ({ "Deep", "User" }));
}

TEST_F (PresetsBox, DebugModeShowsTheVersionBesideTheNameAndStillTicks)
{
    ASSERT_TRUE (loadAndWait ("Beta"));
    processor.sharedData->showDebug = true;
    PresetsComboBox box (&processor);
    // Off again before the checks, so the version in the text shows that the box keeps what it
    // built while the flag was on.
    processor.sharedData->showDebug = false;
    EXPECT_EQ (box.getDisplayText(), "Beta - 9.16");
    EXPECT_EQ (box.getText(), "Beta");
    EXPECT_TRUE (itemsOf (*pack (box.getMenu(), "User"))[1].ticked);
}

TEST (PresetsComboBox, AProcessorWithoutPacksHasAnEmptyMenu)
{
    PresetProcessor processor (uniqueProductName ("No Packs"));
    PresetsComboBox box (&processor);
    EXPECT_EQ (box.getMenu().getNumItems(), 0);
    EXPECT_EQ (box.getDisplayText(), PresetsComboBox::placeholder);
}

// Programs have no packs, so they sit directly in the menu. The id is the program index plus one:
// id 3 selects program 2.
TEST (PresetsComboBox, ListsTheProgramsOfAnExternalPlugin)
{
    ProgramPlugin plugin;
    PresetsComboBox box (&plugin);
    EXPECT_EQ (box.getText(), "Warm");
    const auto items = itemsOf (box.getMenu());
    ASSERT_EQ (items.size(), 3u);
    EXPECT_EQ (items[0].text, "program");
    EXPECT_EQ (items[1].text, "Warm");
    EXPECT_EQ (items[2].text, "program");
    EXPECT_TRUE (items[1].ticked);
    EXPECT_FALSE (items[0].ticked);

    box.handleMenuResult (3);
    EXPECT_EQ (plugin.current, 2);
    box.handleMenuResult (0);
    EXPECT_EQ (plugin.current, 2);
}

TEST (PresetsComboBox, TheSlotFormShowsThePlaceholderAndAnEmptyMenu)
{
    EffectsHost chain{ nullptr };
    PresetsComboBox box (chain.getSlot (0).get());
    box.refresh();
    EXPECT_EQ (box.getDisplayText(), PresetsComboBox::placeholder);
    EXPECT_EQ (box.getMenu().getNumItems(), 0);
    // No preset stands behind id 1 here; the call just has to return.
    box.handleMenuResult (1);
}

// The slot form follows what the slot hosts: the hosted effect's presets by pack, and choosing one
// loads it into that effect; an emptied slot shows the placeholder again.
TEST (PresetsComboBox, TheSlotFormListsTheHostedEffectsPresetsAndLoadsTheChosenOne)
{
    const auto product = uniqueProductName ("Slot Box Test");
    writePreset (userPresetsFolder(), product, "User", "Alpha", 0.1f);
    writePreset (userPresetsFolder(), product, "Deep", "Gamma", 0.3f);
    constexpr int type = InternalEffectType::stutterEffectType;
    const auto previous = InternalEffectFactory::getBuilder (type);
    InternalEffectFactory::registerBuilder (type, [product] { return std::make_unique<PresetProcessor> (product); });
    // Runs on every way out, the early return of a failed ASSERT included. It is declared before
    // the chain, so the chain is destroyed before the previous builder is put back.
    const juce::ScopeGuard restore{ [previous]
                                    {
                                        InternalEffectFactory::unregisterBuilder (type);
                                        if (previous != nullptr)
                                            InternalEffectFactory::registerBuilder (type, previous);
                                    } };

    EffectsHost chain{ nullptr };
    auto& slot = *chain.getSlot (0);
    // Made while the slot is still empty, so the box has to pick up an effect that comes later.
    PresetsComboBox box (&slot);
    box.setSize (160, 30);
    slot.loadPlugin (getNativeEffectDescription (type), true);
    settle (chain);
    auto* hosted = chain.getEffect (0)->getNativeEffect();
    ASSERT_NE (hosted, nullptr);
    // Shows that the slot used the builder registered above.
    ASSERT_EQ (hosted->getName(), product);
    loadedLibrary (*hosted);
    hosted->getPresetSearcher()->runIndexPassNow();

    // A press on the box builds its menu afresh.
    box.refresh();
    EXPECT_EQ (packTitles (box.getMenu()), juce::StringArray ({ "Deep", "User" }));
    const auto* deep = pack (box.getMenu(), "Deep");
    ASSERT_NE (deep, nullptr);
    ASSERT_EQ (itemsOf (*deep).size(), 1u);
    EXPECT_EQ (itemsOf (*deep)[0].text, "Gamma");
    box.handleMenuResult (itemsOf (*deep)[0].id);
    ASSERT_TRUE (runUntil ([&] { return hosted->getPresetName() == "Gamma" && !hosted->isLoading(); }));
    ASSERT_TRUE (runUntil ([&] { return box.getDisplayText() == "Gamma"; }));

    slot.clearPlugin();
    settle (chain);
    ASSERT_FALSE (slot.isPluginLoaded());
    box.refresh();
    EXPECT_EQ (box.getDisplayText(), PresetsComboBox::placeholder);
    EXPECT_EQ (box.getMenu().getNumItems(), 0);
    box.handleMenuResult (1);
}

// The height of 80 is cut to 100 / 2 = 50.
TEST (PresetsComboBox, IsNeverTallerThanHalfItsWidth)
{
    ProgramPlugin plugin;
    PresetsComboBox box (&plugin);
    box.setSize (100, 80);
    EXPECT_EQ (box.getHeight(), 50);
}
