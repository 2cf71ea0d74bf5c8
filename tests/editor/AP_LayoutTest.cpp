/*
 * Checks the plug-in header layout by building an AP_Layout around a test processor and then
 * reading back component bounds, visibility, menu items and opened windows. Most tests keep the
 * processor on the stack and create the layout after it, so the layout is destroyed first. Buttons
 * and menu ids drive the layout directly, without a visible window. Results that arrive through
 * the message loop are waited for with runUntil. A few tests change process-wide state, such as
 * shared switches, the wrapper type or desktop windows, and put it back before they end.
 */
#include "editor/AP_Layout.h"

#include "content_ui/AccountUI.h"
#include "content_ui/PresetBrowserLayout.h"
#include "content_ui/PresetSavePanel.h"
#include "editor/AudioSettingsLayout.h"
#include "editor/ColorShifter.h"
#include "editor/EditorTestSupport.h"
#include "modulation_ui/AutoModLayout.h"
#include "support/DeveloperAccount.h"
#include "support/MessageLoop.h"
#include "widgets/Screen.h"
#include "widgets/SettingsWindow.h"
#include "widgets/StyleSheet.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace
{
using parvane::test::DeveloperAccount;
using parvane::test::EditorTestProcessor;

std::unique_ptr<AP_Layout> makeLayout (EditorTestProcessor& p)
{
    // The processor supplies the panel and is also passed as a pointer, so it has to outlive the
    // returned layout. Callers declare it before the layout for that reason.
    return std::make_unique<AP_Layout> (p.createInternalUI(), &p);
}

// One combination of the two header toggles, with the panel's expected top edge in pixels and the
// rows expected to show.
struct RowCase
{
    bool automation, favourites;
    int panelY;
    bool quickLaunchShown, modRowShown;
};

class AP_LayoutRowsTest : public ::testing::TestWithParam<RowCase>
{
};

TEST_P (AP_LayoutRowsTest, TheOptionalRowsPushThePanelDown)
{
    const auto c = GetParam();
    EditorTestProcessor p;
    auto layout = makeLayout (p);
    // The synchronous notification runs the button's listeners before the call returns, so the
    // layout has reacted to both toggles by the time the positions are read.
    layout->automationButton.setToggleState (c.automation, juce::sendNotificationSync);
    layout->favouritesButton.setToggleState (c.favourites, juce::sendNotificationSync);
    layout->resized();
    EXPECT_EQ (layout->getPanel()->getY(), c.panelY);
    EXPECT_EQ (layout->quickLaunch.isVisible(), c.quickLaunchShown);
    EXPECT_EQ (layout->modRow.isVisible(), c.modRowShown);
    // The panel's top plus 304 gives the whole height: 329 with both rows closed, 366 with
    // favourites alone and 472 whenever the automation row is open.
    EXPECT_EQ (layout->getHeight(), c.panelY + 300 + 4);
    // With both rows open the panel must still start below the quick launch row. The comparison is
    // strict, so at least one free pixel lies between them.
    if (c.quickLaunchShown && c.modRowShown)
    {
        EXPECT_GT (layout->getPanel()->getY(), layout->quickLaunch.getBottom());
    }
}

// With no optional row the panel starts at 25. Favourites alone moves it 37 pixels down to 62, and
// automation alone moves it 143 down to 168. Both together also give 168, not 205, so the quick
// launch row takes no extra height once the automation row is open.
INSTANTIATE_TEST_SUITE_P (Header, AP_LayoutRowsTest,
                          ::testing::Values (RowCase{ false, false, 25, false, false },
                                             RowCase{ true, false, 168, false, true },
                                             RowCase{ false, true, 62, true, false },
                                             RowCase{ true, true, 168, true, true }));

TEST (AP_Layout, HidingThePresetControlsHidesEveryOneAndTheStarButTheRowFollowsTheStar)
{
    EditorTestProcessor p;
    auto layout = makeLayout (p);
    // isVisible reads the component's own flag and does not need a parent on screen, which is why
    // it works here without a window; isShowing would not.
    EXPECT_TRUE (layout->presetBox.isVisible());
    EXPECT_TRUE (layout->browseButton.isVisible());
    layout->favouritesButton.setToggleState (true, juce::sendNotificationSync);
    layout->setPresetControlsVisible (false);
    layout->resized();
    // The list type is spelled out because the members have different classes, and a plain braced
    // list of their addresses would not deduce one common pointer type.
    for (auto* c : std::initializer_list<juce::Component*>{
             &layout->presetBox, &layout->prevButton, &layout->nextButton, &layout->browseButton, &layout->saveButton,
             &layout->refreshButton, &layout->favouritesButton })
        EXPECT_FALSE (c->isVisible()) << c->getName();
    // The row depends on the star's toggle state, which is still on, and not on whether the star
    // itself can be seen.
    EXPECT_TRUE (layout->quickLaunch.isVisible());
    EXPECT_TRUE (layout->enableButton.isVisible());
}

TEST (AP_Layout, NoVisibleHeaderControlOverlapsAnotherAtAnyPanelWidth)
{
    // A processor with a chain of its own (the host's instance) also shows the chain button.
    for (bool withChain : { false, true })
        for (int width : { 300, 330, 360, 420, 840 })
        {
            EditorTestProcessor p;
            // Width and top-level state are set before the layout is made, so that it is built
            // from them.
            p.panelWidth = width;
            if (withChain)
                p.setTopLevel (true);
            auto layout = makeLayout (p);
            // As the top editor shows it: the preset controls asked for after the first layout.
            layout->setPresetControlsVisible (true);
            EXPECT_EQ (layout->chainButton.isVisible(), withChain);
            juce::Array<juce::Component*> shown;
            for (auto* c : std::initializer_list<juce::Component*>{
                     &layout->enableButton, &layout->liveButton, &layout->automationButton, &layout->prevButton,
                     &layout->presetBox, &layout->nextButton, &layout->browseButton, &layout->saveButton,
                     &layout->refreshButton, &layout->favouritesButton, &layout->chainButton, &layout->menuButton,
                     (juce::Component*) &layout->metronome, (juce::Component*) &layout->cpuMeter })
                if (c->isVisible())
                    shown.add (c);
            for (auto* a : shown)
            {
                // Component bounds are relative to the layout, so a right edge beyond its width
                // would be cut off.
                EXPECT_LE (a->getRight(), layout->getWidth()) << width << " " << a->getName();
                // Rectangles that merely share an edge do not intersect, so controls may sit flush
                // against each other. The first half of the condition exempts a control from being
                // compared with itself.
                for (auto* b : shown)
                    EXPECT_TRUE (a == b || !a->getBounds().intersects (b->getBounds()))
                        << width << ": " << a->getName() << " overlaps " << b->getName();
            }
            // The preset box, its browser and the menu always show.
            EXPECT_TRUE (shown.contains (&layout->presetBox)) << width;
            EXPECT_TRUE (shown.contains (&layout->browseButton)) << width;
            EXPECT_TRUE (shown.contains (&layout->menuButton)) << width;
            // The star gives way when space is short. Without the chain button it shows at 420 and
            // 840; with it, the button takes some of the room and the star shows only at 840.
            EXPECT_EQ (shown.contains (&layout->favouritesButton), width > (withChain ? 420 : 360)) << width;
            // The top processor's header has room for its tempo widget and load meter at the main
            // window's width.
            EXPECT_EQ (shown.contains (&layout->metronome), withChain && width == 840) << width;
            EXPECT_EQ (shown.contains (&layout->cpuMeter), withChain && width == 840) << width;
        }
}

// Enabled is switched off early and stays off to the end, so the later steps show how Live
// combines with a disabled processor. State 0 is enabled and not live, 1 is disabled, and 2 is
// fully live.
TEST (AP_Layout, TheBandAndHeaderStateFollowEnabledAndLive)
{
    EditorTestProcessor p;
    auto layout = makeLayout (p);
    EXPECT_EQ (layout->computeHeaderState(), 0);
    EXPECT_TRUE (layout->getBandColour().isTransparent());

    p.enabledParam->setPlainValue (0.0f);
    EXPECT_EQ (layout->computeHeaderState(), 1);
    EXPECT_EQ (layout->getBandColour(), p.enabledParam->getValueObject()->getColour());

    p.liveParam->setPlainValue (1.0f);
    // Live takes precedence: the state moves from 1 to 2 and the band changes colour although
    // Enabled is still at 0.
    EXPECT_EQ (layout->computeHeaderState(), 2);
    const auto liveColour = p.liveParam->getValueObject()->getColour();
    EXPECT_EQ (layout->getBandColour(), liveColour);

    // Live at a value between off and on colours the band but is not the Live state.
    p.liveParam->setPlainValue (0.5f);
    // The state falls back to 1 because Enabled is still off, while the band keeps the Live
    // colour. The two results therefore use different conditions on the same parameter.
    EXPECT_EQ (layout->computeHeaderState(), 1);
    EXPECT_EQ (layout->getBandColour(), liveColour);
    p.liveParam->setPlainValue (0.0f);
}

TEST (AP_Layout, TheGlowGrowsFrom500To800Pixels)
{
    // The expected values lie on a straight line from 0 at 500 to 0.5 at 800, held constant
    // outside that range. For example, 650 is halfway, (650 - 500) / 300 * 0.5 = 0.25.
    const std::pair<int, float> cases[] = { { 300, 0.0f },  { 480, 0.0f }, { 500, 0.0f },
                                            { 650, 0.25f }, { 800, 0.5f }, { 1600, 0.5f } };
    for (auto [width, alpha] : cases)
        EXPECT_FLOAT_EQ (AP_Layout::glowAlphaForWidth (width), alpha) << width;
}

TEST (AP_Layout, TheMainMenuOffersAdminOnlyToDeveloperAccounts)
{
    for (bool developer : { false, true })
    {
        // The account is set up before the menu is built, and lasts for one pass of the loop.
        DeveloperAccount account (developer);
        EditorTestProcessor p;
        auto layout = makeLayout (p);
        juce::Array<int> ids;
        bool hasAdmin = false;
        const auto menu = layout->buildMainMenu();
        // The second argument makes the iterator descend into submenus, so ids inside Admin are
        // collected too. The iterator refers to the menu without copying it, so the menu is kept
        // in a local that outlives it.
        juce::PopupMenu::MenuItemIterator it (menu, true);
        while (it.next())
        {
            // An item that opens a submenu is matched by its text; the remaining items are
            // recorded by id.
            if (it.getItem().subMenu != nullptr)
                hasAdmin = hasAdmin || it.getItem().text == "Admin";
            else
                ids.add (it.getItem().itemID);
        }
        EXPECT_EQ (hasAdmin, developer);
        for (int id : { 1, 2, 3, 4 })
            EXPECT_TRUE (ids.contains (id)) << id;
        for (int id = 6; id <= 13; ++id)
            EXPECT_EQ (ids.contains (id), developer) << id;
    }
}

// Id 12 flips noGraphPainting and id 13 flips noAudioProcessing, both held in data shared across
// processors. The first pair of calls turns them on for a developer and changes nothing otherwise.
// The second pair turns them off again, so later tests start with both clear.
TEST (AP_Layout, TheDeveloperSwitchesToggleOnlyForDeveloperAccounts)
{
    auto shared = MySharedData::getInstance();
    for (bool developer : { false, true })
    {
        DeveloperAccount account (developer);
        EditorTestProcessor p;
        auto layout = makeLayout (p);
        layout->handleMenuResult (12);
        layout->handleMenuResult (13);
        EXPECT_EQ (shared->noGraphPainting.load(), developer);
        EXPECT_EQ (shared->noAudioProcessing.load(), developer);
        layout->handleMenuResult (12);
        layout->handleMenuResult (13);
        EXPECT_FALSE (shared->noGraphPainting.load());
        EXPECT_FALSE (shared->noAudioProcessing.load());
    }
}

TEST (AP_Layout, AudioAndMidiIsOfferedOnlyForTheStandaloneProgram)
{
    // This setting is static, so it is saved here and restored on the last line. The checks
    // between use EXPECT, which does not return early, so a failed check still reaches the
    // restore.
    const bool savedDesktop = Screen::usesDesktopWindow;
    Screen::usesDesktopWindow = false;
    struct TypeCase
    {
        juce::AudioProcessor::WrapperType type;
        bool offered;
    };
    for (auto c : { TypeCase{ juce::AudioProcessor::wrapperType_Standalone, true },
                    TypeCase{ juce::AudioProcessor::wrapperType_Undefined, true },
                    TypeCase{ juce::AudioProcessor::wrapperType_VST3, false } })
    {
        // The wrapper type is picked up when a processor is constructed. It must be set just
        // before that and reset straight after, or processors made later would take on this case's
        // type.
        juce::AudioProcessor::setTypeOfNextNewPlugin (c.type);
        EditorTestProcessor p;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        auto layout = makeLayout (p);

        bool offered = false;
        const auto menu = layout->buildMainMenu();
        // Submenus are not searched here, so the item has to be at the top level of the menu to
        // count as offered.
        juce::PopupMenu::MenuItemIterator it (menu);
        while (it.next())
            offered = offered || it.getItem().itemID == 2;
        EXPECT_EQ (offered, c.offered);
    }
    Screen::usesDesktopWindow = savedDesktop;
}

TEST (AP_Layout, ChangeColorsOpensTheColourPanelAtTheTopCentreAndDismissedMenusDoNothing)
{
    EditorTestProcessor p;
    auto layout = makeLayout (p);
    const int children = layout->getNumChildComponents();
    // 0 is what a JUCE menu returns when it is dismissed without a choice, and 99 stands for an id
    // with no action. Neither may add a child component.
    layout->handleMenuResult (0);
    layout->handleMenuResult (99);
    EXPECT_EQ (layout->getNumChildComponents(), children);

    layout->handleMenuResult (3);
    ColorShifter* shifter = nullptr;
    for (auto* c : layout->getChildren())
        if (auto* s = dynamic_cast<ColorShifter*> (c))
            shifter = s;
    ASSERT_NE (shifter, nullptr);
    // The panel is a 150 pixel square, so subtracting half its width centres it: a layout 400 wide
    // would put it at x = 125.
    EXPECT_EQ (shifter->getBounds(), juce::Rectangle<int> (layout->getWidth() / 2 - 75, 0, 150, 150));
    EXPECT_EQ (shifter->getColour().getARGB(),
               StyleSheet::getDefault()->findColour (StyleSheet::seedColourId).getARGB());
    // The layout takes an open colour panel with it.
    layout.reset();
}

// The open overlays on the desktop with a window of this title, with the content each holds.
template <typename Content>
std::vector<std::pair<juce::Component::SafePointer<Screen>, Content*>> openWindows (const juce::String& title)
{
    // Windows are matched by title, and overlays already closing are skipped. The safe pointer
    // becomes null when its overlay is deleted, but the content pointer is raw. That one is null
    // from the start if the window holds another type, so callers check it before use.
    std::vector<std::pair<juce::Component::SafePointer<Screen>, Content*>> found;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* s = dynamic_cast<Screen*> (desktop.getComponent (i)))
            if (auto* w = dynamic_cast<SettingsWindow*> (s->getContent()))
                if (w->getTitle() == title && !s->isClosing())
                    found.emplace_back (s, dynamic_cast<Content*> (w->getContent()));
    return found;
}

std::vector<std::pair<juce::Component::SafePointer<Screen>, AutoModLayout*>> openModsWindows()
{
    return openWindows<AutoModLayout> ("Mods");
}

// "My Account" in the menu, and the header's save and browse buttons, each open their panel in an
// overlay of its own.
TEST (AP_Layout, MyAccountSaveAndBrowseOpenTheirPanels)
{
    EditorTestProcessor p;
    auto layout = makeLayout (p);
    layout->handleMenuResult (1);
    // triggerClick posts a message instead of clicking at once, so nothing opens until the loop
    // runs. The browse click is posted last, so waiting for its window also lets the save click be
    // handled.
    layout->saveButton.triggerClick();
    layout->browseButton.triggerClick();
    ASSERT_TRUE (
        parvane::test::runUntil ([&] { return !openWindows<PresetBrowserLayout> (p.getName() + " Presets").empty(); }));

    const auto account = openWindows<AccountUI> ("My Account");
    const auto save = openWindows<PresetSavePanel> ("Save Preset");
    const auto browse = openWindows<PresetBrowserLayout> (p.getName() + " Presets");
    ASSERT_EQ (account.size(), 1u);
    ASSERT_EQ (save.size(), 1u);
    ASSERT_EQ (browse.size(), 1u);
    EXPECT_NE (account.front().second, nullptr);
    EXPECT_NE (save.front().second, nullptr);
    EXPECT_NE (browse.front().second, nullptr);
    // The overlays live on the desktop and not in the layout, so they are deleted here, while the
    // processor still exists, to keep them out of later tests. Deleting a safe pointer that has
    // become null does nothing.
    for (const auto& screens : { account.front().first, save.front().first, browse.front().first })
        delete screens.getComponent();
}

TEST (AP_Layout, ModsOpensTheRackOfThisProcessorOnItsFirstParameterAndClosesWithIt)
{
    // Both objects are held by pointer so that the test can destroy them in a chosen order before
    // its end.
    auto p = std::make_unique<EditorTestProcessor>();
    auto layout = makeLayout (*p);
    // A window left from an earlier test would spoil the count below, so the test stops here if
    // one is open.
    ASSERT_TRUE (openModsWindows().empty());

    layout->handleMenuResult (4);
    const auto windows = openModsWindows();
    ASSERT_EQ (windows.size(), 1u);
    auto* rack = windows.front().second;
    ASSERT_NE (rack, nullptr);
    EXPECT_EQ (rack->getModulatorOwner(), p.get());
    EXPECT_EQ (rack->parameterIndex, 0);
    EXPECT_EQ (rack->currentModulatorIndex, 0);

    // The window belongs to the overlay, not the header: it goes with the processor.
    auto screen = windows.front().first;
    // The layout goes first because it refers to the processor. The overlay may close later
    // through the message loop, hence the wait. The raw rack pointer must not be used after this
    // point.
    layout.reset();
    p.reset();
    EXPECT_TRUE (parvane::test::runUntil ([&] { return screen == nullptr; }));
}

TEST (AP_Layout, ExtraHeaderComponentsFollowTheAutomationButtonKeepingTheirVisibility)
{
    EditorTestProcessor p;
    auto layout = makeLayout (p);
    // A JUCE component starts out hidden, so the first one stays hidden and the second is shown
    // explicitly, giving one of each to compare.
    juce::Component first, second;
    first.setSize (40, 10);
    second.setSize (25, 10);
    second.setVisible (true);
    layout->addExtraComponent (&first);
    layout->addExtraComponent (&second);
    const int x = layout->automationButton.getRight() + 8;
    EXPECT_EQ (first.getBounds(), juce::Rectangle<int> (x, 2, 40, 21));
    // Extras keep their own width but take the header's top and height. The hidden first component
    // still occupies its 40 pixels, so the second begins at x + 40 with no gap.
    EXPECT_EQ (second.getBounds(), juce::Rectangle<int> (x + 40, 2, 25, 21));
    EXPECT_FALSE (first.isVisible());
    EXPECT_TRUE (second.isVisible());
    // The layout does not own the extras. Destroying it detaches them and leaves them usable, as
    // the null parent shows.
    layout.reset();
    EXPECT_EQ (first.getParentComponent(), nullptr);
}

} // namespace

// The "Automation Tools" band is the processor's row of modulator tiles.
TEST (AP_Layout, TheAutomationBandIsTheProcessorsTileRow)
{
    EditorTestProcessor p;
    p.createModulator (1);
    auto layout = makeLayout (p);
    EXPECT_EQ (layout->modRow.getModulatorOwner(), &p);
    layout->automationButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (layout->modRow.isVisible());
    // The row starts 4 pixels below the 25 pixel header, at 29, and is 8 narrower than the layout
    // to leave 4 on either side.
    EXPECT_EQ (layout->modRow.getBounds(),
               juce::Rectangle<int> (4, 29, layout->getWidth() - 8, AP_Layout::modRowHeight));
    // Tiles are filled in through the message loop. This must be an ASSERT, because the next line
    // dereferences tile 1 and would crash if it did not exist.
    ASSERT_TRUE (parvane::test::runUntil ([&] { return layout->modRow.getNumTiles() == p.getNumModulators(); }));
    EXPECT_EQ (layout->modRow.getTile (1)->getModulator(), p.getModulator (1).get());
}
