/*
 * Covers the parameter context menu in two halves: building it from a MidiParam, and applying the
 * id of a chosen item. The helpers flatten a juce::PopupMenu into plain lists, so titles, ids and
 * ticks can be compared without showing a menu. Ids carry their meaning as a base plus a value,
 * and applyParameterMenuResult changes the parameter and returns the action left to the caller.
 * The last tests follow two results further, into linking with another object's parameters and
 * into an open editor window.
 */
#include "base/ToastMessage.h"
#include "parameters/MidiParam.h"
#include "parameters/ObjectWithParamArray.h"
#include "support/MessageLoop.h"
#include "widgets/ParameterEditor.h"
#include "widgets/ParameterPopupMenu.h"
#include "widgets/Screen.h"
#include "widgets/SettingsWindow.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
// A copy of what the tests need from one menu item. Holding values rather than references lets the
// list outlive a menu that was only a temporary.
struct Entry
{
    juce::String text;
    int id = 0;
    bool ticked = false;
    bool enabled = true;
    bool isSubMenu = false;
    bool isHeader = false;
};

// The top level of a menu as a list; submenus are read with subMenu().
std::vector<Entry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<Entry> entries;
    juce::PopupMenu::MenuItemIterator it (menu);
    while (it.next())
    {
        const auto& item = it.getItem();
        // Separators are left out so that positions in the list count real items only.
        if (item.isSeparator)
            continue;
        entries.push_back (
            { item.text, item.itemID, item.isTicked, item.isEnabled, item.subMenu != nullptr, item.isSectionHeader });
    }
    return entries;
}

// Finds a submenu by its title. The pointer belongs to the given menu, which must stay alive while
// it is used, so callers keep the menu in a local variable. Returns null when no item of that name
// has a submenu.
const juce::PopupMenu* subMenu (const juce::PopupMenu& menu, const juce::String& name)
{
    juce::PopupMenu::MenuItemIterator it (menu);
    while (it.next())
        if (it.getItem().text == name && it.getItem().subMenu != nullptr)
            return it.getItem().subMenu.get();
    return nullptr;
}

juce::StringArray textsOf (const juce::PopupMenu& menu)
{
    juce::StringArray texts;
    for (const auto& e : entriesOf (menu))
        texts.add (e.text);
    return texts;
}

// Ids come back in menu order, so comparing with a one-element array also proves that nothing else
// is ticked.
juce::Array<int> tickedIdsOf (const juce::PopupMenu& menu)
{
    juce::Array<int> ids;
    for (const auto& e : entriesOf (menu))
        if (e.ticked)
            ids.add (e.id);
    return ids;
}

// The name can change behaviour: "crossfade" gets a different invert text, and "Mod Depth" keeps
// its name when linked.
std::unique_ptr<MidiParam> makeParameter (const juce::String& name = "Cutoff")
{
    return std::make_unique<MidiParam> (name, juce::NormalisableRange<float> (0.0f, 100.0f));
}

// The titles of the top-level entries, custom items under their item titles.
juce::StringArray topLevelTitles (const juce::PopupMenu& menu)
{
    juce::StringArray titles;
    juce::PopupMenu::MenuItemIterator it (menu);
    while (it.next())
        if (!it.getItem().isSeparator)
            titles.add (it.getItem().text);
    return titles;
}
} // namespace

TEST (ParameterPopupMenu, APlainParameterOffersLearnTheEditorModsAndInvert)
{
    auto p = makeParameter();
    // The second argument asks for the developer read-out; false leaves those items out.
    const auto menu = buildParameterPopupMenu (p.get(), false);
    EXPECT_EQ (topLevelTitles (menu), juce::StringArray ({ "Learn", "Edit Parameter", "Mods", "Invert" }));
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == "Edit Parameter")
            EXPECT_EQ (it.getItem().itemID, ParameterMenu::parameterEditorId);

    const auto* learn = subMenu (menu, "Learn");
    ASSERT_NE (learn, nullptr);
    EXPECT_EQ (textsOf (*learn), juce::StringArray ({ "Add Midi Trigger", "Add Keyboard Trigger", "Clear Triggers" }));
}

namespace
{
// beat and pitch say which modes the parameter offers, baseKey whether pitch mode also lets the
// user choose a key. The titles are the complete top level expected, in order.
struct ModeCase
{
    bool beat, pitch, baseKey;
    std::vector<const char*> titles;
};

class ParameterPopupMenuModes : public testing::TestWithParam<ModeCase>
{
};
} // namespace

TEST_P (ParameterPopupMenuModes, ShowTheQuantisationSubmenusOfTheOfferedModes)
{
    // A range is given only for the offered modes, and the menu is derived from these. One mode
    // gives a submenu simply called "Quantization"; two modes need the "Beat" and "Pitch" forms to
    // tell them apart.
    auto p = makeParameter();
    if (GetParam().beat)
        p->setModeRange (ParameterValueObject::beatModeIndex, { 0.0f, 4.0f }, 0, false);
    if (GetParam().pitch)
        p->setModeRange (ParameterValueObject::pitchModeIndex, { -24.0f, 24.0f }, 0, GetParam().baseKey);

    juce::StringArray expected;
    for (auto* title : GetParam().titles)
        expected.add (title);
    EXPECT_EQ (topLevelTitles (buildParameterPopupMenu (p.get(), false)), expected);
}

INSTANTIATE_TEST_SUITE_P (
    Modes, ParameterPopupMenuModes,
    testing::Values (
        ModeCase{ false, true, false, { "Learn", "Edit Parameter", "Quantization", "Mods", "Invert" } },
        ModeCase{ true, false, false, { "Learn", "Edit Parameter", "Quantization", "Mods", "Invert" } },
        ModeCase{ true,
                  true,
                  false,
                  { "Learn", "Edit Parameter", "Beat Quantization", "Pitch Quantization", "Mods", "Invert" } },
        ModeCase{ false, true, true, { "Learn", "Edit Parameter", "Quantization", "Base Key", "Mods", "Invert" } }));

TEST (ParameterPopupMenu, ThePitchSubmenuListsEighteenScalesAndTicksOnlyTheCurrentOne)
{
    // The first argument is the current scale as a bit mask, bit n standing for n semitones above
    // the base key: 1257 = 1 + 8 + 32 + 64 + 128 + 1024 holds semitones 0, 3, 5, 6, 7 and 10. True
    // asks for scales, false for beat types.
    const auto scales = buildQuantizationSubmenu (1257, true);
    const auto texts = textsOf (scales);
    ASSERT_EQ (texts.size(), 18);
    EXPECT_EQ (texts[0], "none");
    EXPECT_EQ (texts[17], "Mel Minor Asc");
    // A scale's item id is 40000 plus its mask, so this one is 41257.
    EXPECT_EQ (tickedIdsOf (scales), juce::Array<int> ({ 40000 + 1257 }));
    EXPECT_EQ (tickedIdsOf (buildQuantizationSubmenu (669, true)), juce::Array<int> ({ 40000 + 669 }));
}

// Presets store the mask itself: picking "locrian" stores 2773, the mask stored and shared presets
// carry under that name, and a parameter holding 2773 shows "locrian" ticked.
TEST (ParameterPopupMenu, PickingLocrianStoresItsPresetMaskWhichShowsLocrianTicked)
{
    auto p = makeParameter();
    p->setModeRange (ParameterValueObject::pitchModeIndex, { -24.0f, 24.0f }, 0, false);
    const auto menu = buildParameterPopupMenu (p.get(), false);
    const auto* scales = subMenu (menu, "Quantization");
    ASSERT_NE (scales, nullptr);
    // The id is looked up by title. If the title were missing it would stay 0, the result of a
    // dismissed menu, and the expected refresh below would fail.
    int locrianId = 0;
    for (const auto& e : entriesOf (*scales))
        if (e.text == "locrian")
            locrianId = e.id;
    ObjectWithParamArray target;
    EXPECT_EQ (applyParameterMenuResult (*p, locrianId, &target), ParameterMenu::Action::refreshFromParameter);
    EXPECT_EQ (p->getValueObject()->getUnitsMode(), 2773);

    auto stored = makeParameter();
    // Only the mask is set here, as when a preset is loaded. The Quantization submenu has to
    // appear without any call to setModeRange.
    stored->setUnitsMode (2773);
    const auto storedMenu = buildParameterPopupMenu (stored.get(), false);
    // From here the pointer refers to storedMenu, which has to stay in scope along with it.
    scales = subMenu (storedMenu, "Quantization");
    ASSERT_NE (scales, nullptr);
    juce::StringArray ticked;
    for (const auto& e : entriesOf (*scales))
        if (e.ticked)
            ticked.add (e.text);
    EXPECT_EQ (ticked, juce::StringArray ({ "locrian" }));
}

TEST (ParameterPopupMenu, EveryScaleMaskHoldsTheSemitonesOfItsName)
{
    // Independent spellings of the scales, as semitones above the base key. "locrian" holds the notes
    // its mask has always had in stored presets (those of the Lydian mode), not the Locrian mode's.
    const std::map<juce::String, std::vector<int>> semitones{
        { "major", { 0, 2, 4, 5, 7, 9, 11 } },      { "minor", { 0, 2, 3, 5, 7, 8, 10 } },
        { "dorian", { 0, 2, 3, 5, 7, 9, 10 } },     { "phrygian", { 0, 1, 3, 5, 7, 8, 10 } },
        { "mixolydian", { 0, 2, 4, 5, 7, 9, 10 } }, { "locrian", { 0, 2, 4, 6, 7, 9, 11 } },
        { "whole tone", { 0, 2, 4, 6, 8, 10 } },    { "maj pent", { 0, 2, 4, 7, 9 } },
        { "min pent", { 0, 3, 5, 7, 10 } },         { "semis", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } }
    };
    for (const auto& scale : ParameterMenu::getScales())
    {
        const auto found = semitones.find (scale.name);
        // Scales without an independent spelling above are passed over, so only the names in the
        // map are compared.
        if (found == semitones.end())
            continue;
        // Each semitone sets its own bit. Major gives 1 + 4 + 16 + 32 + 128 + 512 + 2048 = 2741,
        // and "semis" sets all twelve bits, 4095.
        int mask = 0;
        for (int s : found->second)
            mask |= 1 << s;
        EXPECT_EQ (scale.mask, mask) << scale.name;
    }
}

TEST (ParameterPopupMenu, TheBeatSubmenuTicksNoneForAnyTypeOfZeroOrLess)
{
    const auto beats = buildQuantizationSubmenu (0, false);
    EXPECT_EQ (textsOf (beats), juce::StringArray ({ "none", "dotted", "straight", "triplets", "common", "all ints" }));
    // Beat ids are 50000 plus the quantise type. Type 0 is "none", and a negative type such as -3
    // ticks the same item.
    EXPECT_EQ (tickedIdsOf (beats), juce::Array<int> ({ 50000 }));
    EXPECT_EQ (tickedIdsOf (buildQuantizationSubmenu (-3, false)), juce::Array<int> ({ 50000 }));
    // The number after 50000 is the type, not the position: "triplets" is the fourth item but has
    // type 4, and "all ints" is the sixth with type 6.
    EXPECT_EQ (tickedIdsOf (buildQuantizationSubmenu (4, false)), juce::Array<int> ({ 50004 }));
}

TEST (ParameterPopupMenu, BaseKeysAreNamedInOrderAndTheCurrentOneIsTicked)
{
    auto p = makeParameter();
    // The last argument is what makes the menu offer a base key.
    p->setModeRange (ParameterValueObject::pitchModeIndex, { -24.0f, 24.0f }, 0, true);
    p->setBaseKey (3);
    const auto menu = buildParameterPopupMenu (p.get(), false);
    const auto* keys = subMenu (menu, "Base Key");
    ASSERT_NE (keys, nullptr);
    EXPECT_EQ (textsOf (*keys),
               juce::StringArray ({ "C ", "C#", "D ", "Eb", "E ", "F ", "F#", "G ", "Ab", "A ", "Bb", "B " }));
    // Base key ids are 60000 plus the semitone above C, so key 3 ticks 60003, the item "Eb".
    EXPECT_EQ (tickedIdsOf (*keys), juce::Array<int> ({ 60003 }));
}

TEST (ParameterPopupMenu, TheCrossfaderIsInvertedHamsterStyle)
{
    auto p = makeParameter ("crossfade");
    p->setInverted (true);
    const auto entries = entriesOf (buildParameterPopupMenu (p.get(), false));
    ASSERT_FALSE (entries.empty());
    // The inversion item comes last and keeps id 12; for this parameter name only its wording
    // differs. Its tick follows the inverted state.
    EXPECT_EQ (entries.back().text, "Hamster Style (inverted)");
    EXPECT_EQ (entries.back().id, 12);
    EXPECT_TRUE (entries.back().ticked);
}

TEST (ParameterPopupMenu, DevelopersSeeTheParameterReadOut)
{
    auto p = makeParameter();
    // A current range that differs from the full one shows which pair the read-out prints first.
    p->setCurrentRange (10.0f, 90.0f);
    const auto entries = entriesOf (buildParameterPopupMenu (p.get(), true));
    // The ordinary items follow the read-out, so the list has at least six entries rather than
    // exactly six.
    ASSERT_GE (entries.size(), 6u);
    // The read-out takes ids 1111 to 1116, and choosing one of them changes nothing.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (entries[(size_t) i].id, 1111 + i);
    EXPECT_EQ (entries[0].text, "Cutoff(Cutoff)");
    EXPECT_EQ (entries[1].text, "range: [10 90] / [0 100]");
    EXPECT_EQ (entries[5].text, "enabled: 1");
}

// Each result, applied to a fresh parameter, and what it changes.
namespace
{
// changed inspects the parameter after the result was applied. action is the value the caller
// should get back, telling it whether to repaint, refresh, open the mod mixer or do nothing.
struct ResultCase
{
    const char* what;
    int result;
    std::function<bool (MidiParam&)> changed;
    ParameterMenu::Action action;
};

class ParameterMenuResults : public testing::TestWithParam<ResultCase>
{
};
} // namespace

TEST_P (ParameterMenuResults, ChangeWhatTheItemSays)
{
    // The toast texts are shared between tests. Without clearing them, a prompt from an earlier
    // case could satisfy the keyboard trigger check.
    ToastMessage::clearRecentTexts();
    auto p = makeParameter();
    ObjectWithParamArray target;
    // Every case starts from a new parameter and an empty target, so no result can depend on one
    // applied before.
    EXPECT_EQ (applyParameterMenuResult (*p, GetParam().result, &target), GetParam().action);
    EXPECT_TRUE (GetParam().changed (*p)) << GetParam().what;
}

namespace
{
// Compares with the state of a new parameter, where the units mode is 1 and both the quantise type
// and the base key are 0. It also makes sure that no settings window was popped out.
bool untouched (MidiParam& p)
{
    return !p.isInverted() && !p.isLearning() && !p.isWaitingForKey() && p.getValueObject()->getUnitsMode() == 1 &&
           p.getValueObject()->getQuantiseType() == 0 && p.getValueObject()->getBaseKey() == 0 &&
           SettingsWindow::getPoppedOutComponents().isEmpty();
}
} // namespace

// Ids at or above a base are split into base and value: 41257 stores mask 1257, 42773 stores 2773,
// 50004 sets type 4 and 60011 sets key 11. Ids such as 1113, 9999 and 70003, along with 0 and -1,
// must leave the parameter as it was. "mods" changes nothing either, but returns an action for the
// caller to carry out.
INSTANTIATE_TEST_SUITE_P (
    Results, ParameterMenuResults,
    testing::Values (
        ResultCase{ "dismissed", 0, untouched, ParameterMenu::Action::nothing },
        ResultCase{ "negative", -1, untouched, ParameterMenu::Action::nothing },
        ResultCase{ "read-out", 1113, untouched, ParameterMenu::Action::nothing },
        ResultCase{ "key item", 9999, untouched, ParameterMenu::Action::nothing },
        ResultCase{ "a mapped trigger", 70003, untouched, ParameterMenu::Action::nothing },
        ResultCase{ "learn", 221, [] (MidiParam& p) { return p.isLearning(); }, ParameterMenu::Action::nothing },
        ResultCase{ "keyboard trigger", 223,
                    [] (MidiParam& p)
                    {
                        // Both effects are required: the parameter waits for a key, and the user
                        // is told to press one.
                        return p.isWaitingForKey() &&
                               ToastMessage::getRecentTexts().contains ("Press any key to map it to this parameter");
                    },
                    ParameterMenu::Action::nothing },
        ResultCase{ "invert", 12, [] (MidiParam& p) { return p.isInverted(); }, ParameterMenu::Action::repaint },
        ResultCase{ "min blue", 41257, [] (MidiParam& p) { return p.getValueObject()->getUnitsMode() == 1257; },
                    ParameterMenu::Action::refreshFromParameter },
        ResultCase{ "locrian", 42773,
                    [] (MidiParam& p) { return p.getUnits() == "semis" && p.getValueObject()->getUnitsMode() == 2773; },
                    ParameterMenu::Action::refreshFromParameter },
        ResultCase{ "triplets", 50004, [] (MidiParam& p) { return p.getValueObject()->getQuantiseType() == 4; },
                    ParameterMenu::Action::refreshFromParameter },
        ResultCase{ "all ints", 50006, [] (MidiParam& p) { return p.getValueObject()->isIntegerValued(); },
                    ParameterMenu::Action::refreshFromParameter },
        ResultCase{ "base key Eb", 60003, [] (MidiParam& p) { return p.getValueObject()->getBaseKey() == 3; },
                    ParameterMenu::Action::nothing },
        ResultCase{ "base key B", 60011, [] (MidiParam& p) { return p.getValueObject()->getBaseKey() == 11; },
                    ParameterMenu::Action::nothing },
        ResultCase{ "mods", 11, untouched, ParameterMenu::Action::openModMixer }));

TEST (ParameterPopupMenu, ElevenMappedTriggersGetIdsThatTriggerNothing)
{
    auto p = makeParameter();
    // Controllers 20 to 30 give eleven distinct entries.
    for (int cc = 0; cc < 11; ++cc)
        p->addMapEntry (MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (1, 20 + cc, 64), "test"));

    const auto menu = buildParameterPopupMenu (p.get(), false);
    const auto* learn = subMenu (menu, "Learn");
    ASSERT_NE (learn, nullptr);
    int mapped = 0;
    // Mapped triggers are recognised by ids from mappedMidiBaseId upwards, and headers are skipped
    // since they cannot be chosen. Each id is applied in turn to the same parameter, so a side
    // effect of any one of them would still be visible after the loop.
    for (const auto& e : entriesOf (*learn))
        if (!e.isHeader && e.id >= ParameterMenu::mappedMidiBaseId)
        {
            ++mapped;
            ObjectWithParamArray target;
            EXPECT_EQ (applyParameterMenuResult (*p, e.id, &target), ParameterMenu::Action::nothing);
        }
    EXPECT_EQ (mapped, 11);
    // An entry whose id was taken for 12, the inversion item, would show up here, and one that
    // removed a mapping would show in the count below.
    EXPECT_FALSE (p->isInverted());
    EXPECT_EQ (p->getMapEntries().size(), 11u);
}

TEST (ParameterPopupMenu, LinkingTakesTheTargetsParameterAddingGenericOnes)
{
    auto p = makeParameter();
    ObjectWithParamArray target;
    // Link results are 30000 plus a parameter index. Index 2 needs three parameters, so the target
    // is filled up to that size first.
    EXPECT_EQ (applyParameterMenuResult (*p, 30002, &target), ParameterMenu::Action::refreshFromParameter);
    ASSERT_EQ (target.getNumParams(), 3);
    // The pointers are compared, not the values: after linking, both parameters work on one shared
    // value object.
    EXPECT_EQ (p->getValueObject(), target.getParam (2)->getValueObject());
    EXPECT_EQ (p->getName(), target.getParam (2)->getName (10));

    // A modulation handle keeps its own name.
    auto mod = makeParameter ("Mod Depth");
    // Index 1 already exists after the first link, so this one reuses a parameter of the target.
    applyParameterMenuResult (*mod, 30001, &target);
    EXPECT_EQ (mod->getValueObject(), target.getParam (1)->getValueObject());
    EXPECT_EQ (mod->getName(), "Mod Depth");
}

TEST (ParameterPopupMenu, ResultThirteenOpensTheParameterEditorInASettingsWindow)
{
    // A virtual display has no focus: the window would pop out of its screen at once.
    const auto savedCheck = SettingsWindow::applicationIsActive();
    // The check is shared by all settings windows, which is why the saved one is put back at the
    // end of the test.
    SettingsWindow::applicationIsActive() = [] { return true; };
    auto p = makeParameter();
    // Opening the editor needs no target object, so null is passed.
    applyParameterMenuResult (*p, ParameterMenu::parameterEditorId, nullptr);

    // Nothing returns the new window, so it is searched for among the desktop's components.
    // Screens that are already closing are skipped, as they may be left from an earlier window.
    Screen* screen = nullptr;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* s = dynamic_cast<Screen*> (desktop.getComponent (i)); s != nullptr && !s->isClosing())
            screen = s;
    ASSERT_NE (screen, nullptr);
    auto* window = dynamic_cast<SettingsWindow*> (screen->getContent());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getTitle(), "Parameter");
    // The window is enlarged by 1.25 on top of the desktop's global scale: with a global factor of
    // 2 the expected scale is 2.5.
    EXPECT_FLOAT_EQ (window->getScale(), 1.25f * desktop.getGlobalScaleFactor());
    auto* editor = dynamic_cast<ParameterEditor*> (window->getContent());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getParameter(), p.get());

    // Watches the screen rather than the editor, so the wait below ends only when the outermost
    // component has been deleted.
    juce::Component::SafePointer<Screen> watch (screen);
    // Hiding the editor starts the closing, and the message loop must then run for the deletion to
    // take place.
    editor->setVisible (false);
    EXPECT_TRUE (parvane::test::runUntil ([&] { return watch == nullptr; }));
    SettingsWindow::applicationIsActive() = savedCheck;
}
