/*
 * Checks how a ChainView follows the chain its EffectsReferencer points at: which rows it makes,
 * where they lie, and when they change. The slots, the chain and the referencer are changed
 * directly, and the message loop then runs until the view has caught up, since most changes reach
 * it after the call that made them. Rows are watched through safe pointers or compared by address,
 * to tell a rebuilt row from a kept one. The last two tests cover the view in its window, which
 * must go together with the editor or the processor it was opened from.
 */
#include "editor/ChainView.h"

#include "editor/ControlsContainer.h"
#include "editor/EffectRowUI.h"
#include "engine/ParvaneProcessor.h"
#include "engine/SamplePlayer.h"
#include "engine/SamplePlayerEffectsHost.h"
#include "hosting/InternalEffectFactory.h"
#include "support/MessageLoop.h"
#include "support/TestEffects.h"
#include "support/TestPlugins.h"
#include "widgets/SettingsWindow.h"

#include <gtest/gtest.h>

#include <memory>

using parvane::test::runUntil;

namespace
{
// Depth first, starting with root itself: the first match in child order wins, and null means that
// no component has the name.
juce::Component* findNamed (juce::Component& root, const juce::String& name)
{
    if (root.getName() == name)
        return &root;
    for (auto* child : root.getChildren())
        if (auto* found = findNamed (*child, name))
            return found;
    return nullptr;
}

// The cast leaves out the rows that are not slots, such as the mix strip. The pointers are
// borrowed from the view, so collect them again after a change that may rebuild its rows.
std::vector<EffectRowUI*> slotRows (ChainView& view)
{
    std::vector<EffectRowUI*> rows;
    for (int i = 0; i < view.getNumRows(); ++i)
        if (auto* row = dynamic_cast<EffectRowUI*> (view.getRow (i)))
            rows.push_back (row);
    return rows;
}

// Dispatching the pending messages here handles the load request at once instead of leaving it to
// the message loop. The row's own update may still come later, so callers wait for that.
void loadInto (EffectsHost& chain, int slot, const juce::PluginDescription& description)
{
    auto s = chain.getSlot (slot);
    s->loadPlugin (description, true);
    s->loadRequests.dispatchPendingMessages();
}

// Members go in reverse order: the referencer before the chains, and the test effect last. Views
// are locals of the tests, so they are gone before any of these.
class ChainViewTest : public testing::Test
{
protected:
    ChainViewTest()
    {
        first.title = "First";
        referencer = new EffectsReferencer (&first);
    }

    parvane::test::ScopedTestEffect effect;
    EffectsHost first{ nullptr }, second{ nullptr };
    EffectsReferencer::Ptr referencer;
};
} // namespace

TEST_F (ChainViewTest, ShowsTheChainsComponentsSideBySideWithCompactEmptySlots)
{
    // Asking for slot 2 makes the chain three slots long, 0 to 2, which gives the three slot rows
    // counted below.
    first.getSlot (2);
    ChainView view (referencer);
    // The mix strip, one row per slot (a chain without sections shows no empty controls), then "+".
    ASSERT_EQ (view.getNumRows(), 1 + 3);
    EXPECT_NE (findNamed (view, "FX Enable"), nullptr);
    EXPECT_EQ (findNamed (view, "Control"), nullptr);
    // Side by side as the view shows them, the strip standing still and the slots on the scrolling strip.
    EXPECT_TRUE (view.isFixedRow (view.getRow (0)));
    // The left edge expected of the next row: it starts one gap in and moves on by each row's
    // width plus a gap.
    int x = ChainView::gap;
    for (int i = 0; i < view.getNumRows(); ++i)
    {
        auto* row = view.getRow (i);
        // A row's own bounds are relative to its parent, and the slots lie on the scrolling strip,
        // so positions are converted to the view's coordinates before they are compared.
        const auto shown = view.getLocalArea (row, row->getLocalBounds());
        EXPECT_EQ (shown.getPosition(), juce::Point<int> (x, ChainView::gap)) << i;
        EXPECT_EQ (row->getHeight(), ChainView::rowHeight) << i;
        EXPECT_EQ (view.isFixedRow (row), i == 0) << i;
        x = shown.getRight() + ChainView::gap;
    }
    for (auto* row : slotRows (view))
        EXPECT_EQ (row->getWidth(), ChainView::emptySlotWidth);
    EXPECT_TRUE (view.addSlotButton.isVisible());
    // After the loop x is one gap past the last slot, where the "+" button must start.
    EXPECT_EQ (view.getLocalArea (&view.addSlotButton, view.addSlotButton.getLocalBounds()).getX(), x);
}

TEST_F (ChainViewTest, FollowsItsReferencerToAnotherChainAfterTheCurrentEvent)
{
    ChainView view (referencer);
    // Watched, not compared by address: a new strip may be made where the old one was.
    juce::Component::SafePointer<juce::Component> strip (view.getRow (0));
    referencer->setHost (&second);
    // Not inside the event that changed it.
    EXPECT_EQ (view.getRow (0), strip.getComponent());
    ASSERT_TRUE (runUntil ([&] { return view.getShownChain() == &second; }));
    // The safe pointer turned null, so the first chain's strip was deleted and not reused for the
    // second chain.
    EXPECT_EQ (strip.getComponent(), nullptr);
    ASSERT_EQ ((int) slotRows (view).size(), 1);
    EXPECT_EQ (slotRows (view).front()->getSlot(), second.getSlot (0).get());
}

TEST_F (ChainViewTest, AnAddedSlotAddsItsRowAndKeepsTheOthers)
{
    ChainView view (referencer);
    // These addresses are compared after the slot is added: unchanged, they show that the view
    // inserted a row and did not rebuild them all.
    auto* strip = view.getRow (0);
    auto* firstRow = slotRows (view).front();

    view.addSlotButton.triggerClick();
    ASSERT_TRUE (runUntil ([&] { return slotRows (view).size() == 2u; }));
    EXPECT_EQ (first.getNumSlots(), 2);
    EXPECT_EQ (view.getRow (0), strip);
    EXPECT_EQ (slotRows (view).front(), firstRow);
    EXPECT_EQ (slotRows (view).back()->getWidth(), ChainView::emptySlotWidth);

    // A full chain offers no more.
    while (first.getNumSlots() < EffectsHost::maxSlots)
        first.addSlot();
    // The slots were added in one go without running the message loop, so the view has to catch up
    // with several new slots at once.
    ASSERT_TRUE (runUntil ([&] { return (int) slotRows (view).size() == EffectsHost::maxSlots; }));
    EXPECT_FALSE (view.addSlotButton.isVisible());
}

TEST_F (ChainViewTest, ALoadedSlotsRowTakesItsPanelsSizeAndShrinksBackWhenCleared)
{
    // Static sizes, set before the load so that the panel has them when the row lays itself out
    // around it.
    parvane::test::TestGainEffect::panelWidth = 300;
    parvane::test::TestGainEffect::panelHeight = 260;
    ChainView view (referencer);
    auto* row = slotRows (view).front();
    loadInto (first, 0, getNativeEffectDescription (InternalEffectType::stutterEffectType));
    ASSERT_TRUE (runUntil ([&] { return row->getPanel() != nullptr; }));
    // The row adds 20 to the panel in both directions: 300 + 20 = 320 wide and 260 + 20 = 280
    // high.
    EXPECT_EQ (row->getBounds().getWidth(), 320);
    EXPECT_EQ (row->getHeight(), 280);
    // The view grows to show the whole row; the rows after it move along.
    ASSERT_TRUE (runUntil ([&] { return view.getHeight() >= row->getBottom(); }));
    EXPECT_GE (view.addSlotButton.getX(), row->getRight());

    first.getSlot (0)->clearPlugin();
    // Clearing goes through the same request queue as loading, so it is dispatched here too.
    first.getSlot (0)->loadRequests.dispatchPendingMessages();
    ASSERT_TRUE (runUntil ([&] { return row->getWidth() == ChainView::emptySlotWidth; }));
    EXPECT_EQ (row->getHeight(), ChainView::rowHeight);
    EXPECT_EQ (row->getPanel(), nullptr);
}

TEST_F (ChainViewTest, ALoadedPluginsRowIsWideEnoughForItsSliders)
{
    juce::OwnedArray<juce::PluginDescription> found;
    juce::VST3PluginFormat format;
    // The false has the file scanned even if the list already knows it; found receives the
    // descriptions of what it holds.
    MySharedData::getInstance()->knownPlugins.scanAndAddFile (parvane::test::testGainPluginFile().getFullPathName(),
                                                              false, found, format);
    ASSERT_EQ (found.size(), 1) << "the test plug-in was not scanned";
    // Gives the chain its rate and block size before the plug-in is loaded into it.
    first.prepareToPlay (48000.0, 480);
    ChainView view (referencer);
    auto* row = slotRows (view).front();
    first.getSlot (0)->loadPlugin (*found.getFirst(), true);
    parvane::test::settle (first);
    ASSERT_NE (first.getHostedProcessor (0), nullptr);
    // Unlike the native effect above, whose row follows its panel's size, a hosted plug-in's row
    // takes a fixed width.
    ASSERT_TRUE (runUntil ([&] { return row->getWidth() == ChainView::loadedSlotWidth; }));
    EXPECT_FALSE (row->paramSliders.isEmpty());
    EXPECT_TRUE (row->paramSliders.getFirst()->isVisible());
}

TEST_F (ChainViewTest, AChainThatGoesLeavesAnEmptyView)
{
    auto chain = std::make_unique<EffectsHost> (nullptr);
    referencer->setHost (chain.get());
    ChainView view (referencer);
    ASSERT_GT (view.getNumRows(), 0);
    // The referencer still refers to this chain when it is destroyed, so the view must notice that
    // the chain is gone and not reach through an old pointer.
    chain.reset();
    view.refresh();
    EXPECT_EQ (view.getNumRows(), 0);
    EXPECT_FALSE (view.addSlotButton.isVisible());
    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    juce::Graphics g (image);
    // Nothing is checked afterwards: the point is that painting completes without a chain.
    view.paintEntireComponent (g, false);
}

TEST_F (ChainViewTest, OpeningTwiceShowsOneWindowWhichClosesWithItsEditor)
{
    const auto savedActive = SettingsWindow::applicationIsActive();
    // Makes the settings window take the application as active, whatever the display says about
    // focus. The saved function is put back at the end because the hook is shared by all tests in
    // the process.
    SettingsWindow::applicationIsActive() = [] { return true; };
    auto editor = std::make_unique<juce::Component>();
    // With a width of 400 the content is expected to be 392 wide, or ChainView::minimumWidth if
    // that is larger.
    editor->setSize (400, 300);
    juce::Component opener;
    editor->addAndMakeVisible (opener);

    auto* window = ChainView::open (referencer, opener);
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_EQ (window->getTitle(), "First");
    EXPECT_EQ (ChainView::open (referencer, opener), window);
    // As wide as the window it opened from.
    EXPECT_EQ (window->getContent()->getWidth(), juce::jmax (ChainView::minimumWidth, 400 - 8));

    juce::Component::SafePointer<SettingsWindow> watched (window);
    // Takes the window with it, but not opener: a JUCE parent only detaches its children, and this
    // one lives on the stack.
    editor.reset();
    EXPECT_EQ (watched.getComponent(), nullptr);
    EXPECT_EQ (ChainView::findOpenView (referencer.get()), nullptr);
    SettingsWindow::applicationIsActive() = savedActive;
}

// A view popped out of a host's editor shows a deck's rows (the envelope row among them, which holds
// the deck's envelope itself): the top processor takes it off the screen before its decks go.
TEST (ChainViewOfADeck, GoesBeforeTheDecksWhenTheProcessorGoesFirst)
{
    const auto savedActive = SettingsWindow::applicationIsActive();
    SettingsWindow::applicationIsActive() = [] { return true; };
    // Held by pointer so that the test can destroy it while the window is still open.
    auto processor = std::make_unique<ParvaneProcessor>();
    processor->setTopLevel (true);
    juce::Component opener;
    opener.setSize (400, 300);
    auto* window = ChainView::open (processor->referencer, opener, processor.get());
    ASSERT_NE (window, nullptr);
    auto* view = dynamic_cast<ChainView*> (window->getContent());
    ASSERT_NE (view, nullptr);
    // The referencer starts on the first deck's chain, whose controls row is needed below.
    ASSERT_EQ (view->getShownChain(), &processor->players[0]->getPlayerChain());
    ControlsContainer* controls = nullptr;
    for (int i = 0; i < view->getNumRows() && controls == nullptr; ++i)
        controls = dynamic_cast<ControlsContainer*> (view->getRow (i));
    ASSERT_NE (controls, nullptr);
    // Puts the envelope section in directly, without pressing its button, so that the view holds a
    // component tied to the deck when the processor goes.
    controls->setContent (
        processor->players[0]->getPlayerChain().createSectionComponent (SamplePlayerEffectsHost::adsrSection));
    ASSERT_NE (controls->getContent(), nullptr);

    juce::Component::SafePointer<SettingsWindow> watched (window);
    processor.reset();
    // No message loop runs in between, so the window must be gone by the time the processor's
    // destructor returns. A later, posted close would leave the row on a destroyed envelope.
    EXPECT_EQ (watched.getComponent(), nullptr);
    SettingsWindow::applicationIsActive() = savedActive;
}
