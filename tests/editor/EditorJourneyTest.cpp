// Journeys through the real editor: each starts from the top processor's editor made as a host makes
// it, reaches what it tests only through what a user presses (components found by name, clicks sent
// through the window's peer, menu results handed to the callbacks the menus use), and checks what
// the act changed.

#include "JourneyTestSupport.h"

#include "content_ui/PresetBrowserLayout.h"
#include "content_ui/PresetSavePanel.h"
#include "editor/ControlsContainer.h"
#include "editor/EffectRowUI.h"
#include "editor/SamplerPad.h"
#include "effect_ui/DelayUI.h"
#include "effects/DelayProcessor.h"
#include "engine/SamplePlayerEffectsHost.h"
#include "engine/SimpleHolder.h"
#include "hosting/PluginWindow.h"
#include "modulation/AutoMod.h"
#include "modulation_ui/BlankModUI.h"
#include "modulation_ui/ModRow.h"

#include <gtest/gtest.h>

using namespace parvane::test;

namespace
{
// The overlays on the desktop holding a window of that title, with the content each shows.
template <typename Content>
std::vector<Content*> openPanels (const juce::String& title)
{
    std::vector<Content*> found;
    for (auto* content : openWindows<Content> (title))
        if (content != nullptr)
            found.push_back (content);
    return found;
}

void closeAllPanels()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* screen = dynamic_cast<Screen*> (desktop.getComponent (i)))
            delete screen;
}

class EditorJourney : public testing::Test
{
protected:
    ~EditorJourney() override { closeAllPanels(); }

    SamplerPad& pad (int index)
    {
        auto* found = dynamic_cast<SamplerPad*> (host.find ("Pad " + juce::String (index + 1)));
        EXPECT_NE (found, nullptr) << index;
        return *found;
    }

    // The pad's right click, then its "Effects Chain" item in the menu that opened.
    ChainView* openPlayerChain (int index)
    {
        auto& p = pad (index);
        EXPECT_TRUE (host.mouse.rightClick (p));
        EXPECT_TRUE (chooseFromOpenMenu ({ "Effects Chain" })) << openMenuTitles().joinIntoString (", ");
        EXPECT_TRUE (host.chainViewShows (&host.processor->players[index]->getPlayerChain()));
        return host.chainView();
    }

    HostedEditor host;
};
} // namespace

TEST_F (EditorJourney, APadsMenuShowsItsPlayersChainWithOneRowPerSlotFollowingTheSelection)
{
    auto* view = openPlayerChain (1);
    ASSERT_NE (view, nullptr);
    auto& chain = host.processor->players[1]->getPlayerChain();
    auto* window = view->findParentComponentOfClass<SettingsWindow>();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_EQ (window->getTitle(), "Sampler 2");

    // The player's mixing and transport rows, its controls, then one row per slot, each on its slot.
    ASSERT_GE (view->getNumRows(), 3);
    EXPECT_NE (dynamic_cast<SimpleHolder*> (view->getRow (0)), nullptr);
    EXPECT_NE (dynamic_cast<SimpleHolder*> (view->getRow (1)), nullptr);
    EXPECT_NE (dynamic_cast<ControlsContainer*> (view->getRow (2)), nullptr);
    auto rows = slotRows (*view);
    ASSERT_EQ ((int) rows.size(), chain.getNumSlots());
    for (int i = 0; i < (int) rows.size(); ++i)
        EXPECT_EQ (rows[(size_t) i]->getSlot(), chain.getSlot (i).get()) << i;

    // "+" after the last row adds a slot, and the view its row.
    ASSERT_TRUE (host.mouse.click (view->addSlotButton));
    ASSERT_TRUE (runUntil ([&] { return (int) slotRows (*view).size() == 2; }));
    EXPECT_EQ (chain.getNumSlots(), 2);
    EXPECT_EQ (slotRows (*view).back()->getSlot(), chain.getSlot (1).get());
    // The rows stand side by side as the view shows them, none over another.
    const auto shown = [view] (int i)
    { return view->getLocalArea (view->getRow (i), view->getRow (i)->getLocalBounds()); };
    for (int i = 1; i < view->getNumRows(); ++i)
        EXPECT_GE (shown (i).getX(), shown (i - 1).getRight()) << i;

    // A press on another pad (outside its launch corner) selects that deck: the open view follows.
    auto& third = pad (2);
    ASSERT_TRUE (
        host.mouse.click (third, { third.getWidth() * 4 / 5, third.getHeight() * 4 / 5 }, Mouse::leftButton()));
    ASSERT_TRUE (host.chainViewShows (&host.processor->players[2]->getPlayerChain()));
    EXPECT_EQ (view, host.chainView());
    EXPECT_EQ (window->getTitle(), "Sampler 3");
    EXPECT_EQ ((int) slotRows (*view).size(), host.processor->players[2]->getPlayerChain().getNumSlots());

    // The view goes with the editor.
    juce::Component::SafePointer<SettingsWindow> watched (window);
    host.close();
    EXPECT_EQ (watched.getComponent(), nullptr);
    EXPECT_EQ (host.chainView(), nullptr);
}

TEST_F (EditorJourney, ChoosingDelayHostsTheDelayShowsItsPanelAndTheRowReachesItsWindowPresetsAndRemoval)
{
    auto* view = openPlayerChain (0);
    ASSERT_NE (view, nullptr);
    auto& chain = host.processor->players[0]->getPlayerChain();
    auto* row = slotRows (*view).front();
    ASSERT_TRUE (host.chooseEffect (*row, "Delay")) << openMenuTitles().joinIntoString (", ");

    ASSERT_TRUE (runUntil (
        [&]
        {
            return dynamic_cast<DelayProcessor*> (chain.getHostedProcessor (0)) != nullptr &&
                   dynamic_cast<DelayUI*> (row->getPanel()) != nullptr && row->getPanel()->isShowing();
        }));
    EXPECT_EQ (row->getName(), "Delay");
    // The row is as wide as the panel needs, within the view.
    EXPECT_GT (row->getWidth(), ChainView::loadedSlotWidth);
    EXPECT_GE (view->getHeight(), row->getBottom());

    // Its presets: save and browse open their panels for the delay.
    ASSERT_TRUE (host.mouse.click (row->saveButton));
    ASSERT_TRUE (runUntil ([] { return !openPanels<PresetSavePanel> ("Save Preset").empty(); }));
    closeAllPanels();
    ASSERT_TRUE (host.mouse.click (row->browseButton));
    ASSERT_TRUE (runUntil ([] { return !openPanels<PresetBrowserLayout> ("Delay Presets").empty(); }));
    closeAllPanels();

    // Its window, which the user closes again with its close button.
    const int windowsBefore = PluginWindow::getNumOpenWindows();
    ASSERT_TRUE (host.mouse.click (row->viewButton));
    ASSERT_TRUE (runUntil ([&] { return PluginWindow::getNumOpenWindows() == windowsBefore + 1; }));
    auto* delayWindow = findOnDesktop<PluginWindow>();
    ASSERT_NE (delayWindow, nullptr);
    EXPECT_NE (findFirst<DelayUI> (*delayWindow), nullptr);
    auto* close = delayWindow->getCloseButton();
    ASSERT_NE (close, nullptr);
    ASSERT_TRUE (host.mouse.click (*close));
    ASSERT_TRUE (runUntil ([&] { return PluginWindow::getNumOpenWindows() == windowsBefore; }));

    // Removal: the load button of a loaded slot clears it, and the row shrinks back to a strip.
    ASSERT_TRUE (host.mouse.click (row->loadButton));
    ASSERT_TRUE (runUntil ([&] { return chain.getHostedProcessor (0) == nullptr && row->getPanel() == nullptr; }));
    EXPECT_EQ (PluginWindow::getNumOpenWindows(), windowsBefore);
    ASSERT_TRUE (runUntil ([&] { return row->getWidth() == ChainView::emptySlotWidth; }));
    EXPECT_TRUE (row->loadButton.isShowing());
}

// A performer plays with a chain open: once a tall panel (the delay's) is loaded into its first slot,
// the chain's window leaves the editor (its pads, filter pads, EQ knobs and crossfader) uncovered,
// fits on the screen, and shows the whole panel and the chain's own strip at once.
namespace
{
void expectTallPanelShownBesideTheDecks (HostedEditor& host, ChainView& view, EffectsHost& chain)
{
    auto* row = slotRows (view).front();
    ASSERT_TRUE (host.chooseEffect (*row, "Delay")) << openMenuTitles().joinIntoString (", ");
    ASSERT_TRUE (runUntil (
        [&]
        {
            return dynamic_cast<DelayUI*> (row->getPanel()) != nullptr && row->getPanel()->isShowing() &&
                   !row->isAnimating();
        }));
    runUntil ([] { return false; }, 20);
    EXPECT_EQ (chain.getHostedProcessor (0)->getName(), "Delay");

    auto* window = view.findParentComponentOfClass<SettingsWindow>();
    ASSERT_NE (window, nullptr);
    const auto editorArea = host.editor->getScreenBounds();
    const auto windowArea = window->getScreenBounds();
    EXPECT_FALSE (windowArea.intersects (editorArea)) << windowArea.toString() << " over " << editorArea.toString();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (editorArea);
    ASSERT_NE (display, nullptr);
    EXPECT_TRUE (display->userArea.contains (windowArea)) << windowArea.toString();

    // The whole panel and the chain's strip are in sight: no parent of theirs cuts them.
    const auto whole = [&] (juce::Component& c) { return view.getLocalArea (&c, c.getLocalBounds()); };
    const auto shown = [&] (juce::Component& c)
    {
        auto area = whole (c).getIntersection (view.getLocalBounds());
        for (auto* p = c.getParentComponent(); p != nullptr && p != &view; p = p->getParentComponent())
            area = area.getIntersection (whole (*p));
        return area;
    };
    EXPECT_EQ (shown (*row->getPanel()), whole (*row->getPanel())) << whole (*row->getPanel()).toString();
    auto* strip = view.getRow (0);
    ASSERT_NE (strip, nullptr);
    EXPECT_EQ (shown (*strip), whole (*strip));
}
} // namespace

TEST_F (EditorJourney, ADecksChainWithATallPanelLeavesTheDecksAndCrossfaderInSight)
{
    auto* view = openPlayerChain (0);
    ASSERT_NE (view, nullptr);
    expectTallPanelShownBesideTheDecks (host, *view, host.processor->players[0]->getPlayerChain());
    // The deck's transport row stands still beside its strip, whatever the slots scroll.
    auto* transport = view->getRow (1);
    ASSERT_NE (dynamic_cast<SimpleHolder*> (transport), nullptr);
    EXPECT_TRUE (view->isFixedRow (transport));
}

TEST_F (EditorJourney, TheMasterChainWithATallPanelOpensAboveAnEditorLowOnTheScreen)
{
    // Too little room below the editor for the delay's panel, enough above it.
    host.editor->setTopLeftPosition (40, 520);
    runUntil ([] { return false; }, 20);
    auto* view = host.openMasterChain();
    ASSERT_NE (view, nullptr);
    expectTallPanelShownBesideTheDecks (host, *view, *host.processor->getEffectsHost());
}

TEST_F (EditorJourney, EverySectionOfThePlayersControlsShowsARow)
{
    auto* view = openPlayerChain (0);
    ASSERT_NE (view, nullptr);
    auto* controls = findFirst<ControlsContainer> (*view);
    ASSERT_NE (controls, nullptr);
    const auto names = host.processor->players[0]->getPlayerChain().getSectionNames();
    ASSERT_EQ (controls->sectionButtons.size(), names.size());
    ASSERT_EQ (names.size(), 9);

    for (int i = 0; i < names.size(); ++i)
    {
        auto* button = controls->sectionButtons[i];
        ASSERT_TRUE (button->isShowing()) << names[i];
        ASSERT_TRUE (host.mouse.click (*button)) << names[i];
        auto* content = controls->getContent();
        ASSERT_NE (content, nullptr) << names[i];
        EXPECT_TRUE (content->isShowing()) << names[i];
        EXPECT_FALSE (content->getBounds().isEmpty()) << names[i];
        // Back to the list.
        ASSERT_TRUE (host.mouse.click (controls->backButton)) << names[i];
        EXPECT_EQ (controls->getContent(), nullptr) << names[i];
        EXPECT_EQ (controls->getName(), "Control");
        runUntil ([] { return false; }, 20);
        // Opening the effects rack adds slots to the chain; the view adds their rows and keeps the
        // controls where they were.
        ASSERT_EQ (findFirst<ControlsContainer> (*view), controls) << names[i];
    }
    EXPECT_EQ ((int) slotRows (*view).size(), host.processor->players[0]->getPlayerChain().getNumSlots());
}

TEST_F (EditorJourney, TheHeadersEffectsButtonShowsTheTopChainAndAnEffectLoadsIntoIt)
{
    auto* view = host.openMasterChain();
    ASSERT_NE (view, nullptr);
    auto* chain = host.processor->getEffectsHost();
    EXPECT_EQ (view->findParentComponentOfClass<SettingsWindow>()->getTitle(), "Effects Host");
    EXPECT_TRUE (host.processor->isSelected());

    // Its master strip and its four slots.
    ASSERT_NE (findByName (*view, "FX Enable"), nullptr);
    ASSERT_EQ ((int) slotRows (*view).size(), 4);
    ASSERT_TRUE (host.chooseEffect (*slotRows (*view)[1], "Gain"));
    ASSERT_TRUE (runUntil ([&] { return chain->getHostedProcessor (1) != nullptr; }));
    EXPECT_EQ (chain->getHostedProcessor (1)->getName(), "Gain");

    // The chain's switch, pressed in the view, turns the whole chain off.
    auto* enable = findByName (*view, "FX Enable");
    ASSERT_TRUE (host.mouse.click (*enable));
    EXPECT_EQ (chain->fxEnable->getCurrentValue(), 0.0f);
}

TEST_F (EditorJourney, TheHeadersTileRowAddsAModulatorAndItsTileChoosesItsKind)
{
    auto& automation = host.header().automationButton;
    ASSERT_TRUE (host.mouse.click (automation));
    auto& row = host.header().modRow;
    ASSERT_TRUE (row.isShowing());
    const int before = host.processor->getNumModulators();

    ASSERT_TRUE (host.mouse.click (row.addButton));
    ASSERT_TRUE (runUntil ([&] { return row.getNumTiles() == before + 1 && row.getTile (before)->isShowing(); }));
    EXPECT_EQ (host.processor->getNumModulators(), before + 1);

    // The new blank tile offers the kinds; "lfo" makes it an LFO.
    auto* tile = row.getTile (before);
    auto* chooser = dynamic_cast<BlankModUI*> (tile->getEditor());
    ASSERT_NE (chooser, nullptr);
    auto* lfo = findByName (*chooser, "lfo");
    ASSERT_NE (lfo, nullptr);
    ASSERT_TRUE (host.mouse.click (*lfo));
    ASSERT_TRUE (runUntil (
        [&]
        {
            auto* tileNow = row.getTile (before);
            return tileNow != nullptr && tileNow->getModulator() != nullptr &&
                   tileNow->getModulator()->getModType() == 1;
        }));
}

TEST_F (EditorJourney, TheHeadersBrowseButtonOpensTheTopProcessorsPresetBrowser)
{
    auto& browse = host.header().browseButton;
    ASSERT_TRUE (browse.isShowing());
    ASSERT_TRUE (host.mouse.click (browse));
    ASSERT_TRUE (runUntil ([] { return !openPanels<PresetBrowserLayout> ("Parvane Presets").empty(); }));
}
