/*
 * Tests the row of modulator tiles: how tiles open, close and are laid out, which buttons they
 * show, and how link mode assigns a modulator to a parameter. Tiles, sliders and tests communicate
 * through the MySharedData singleton, which holds the selected modulator and the link mode flag,
 * so the fixture resets both around each test. Mouse presses are built by hand and passed to the
 * handlers directly. Tile sizes are animated and rebuilds are deferred, so those checks poll while
 * the message loop runs.
 */
#include "modulation_ui/ModRow.h"

#include "context/MySharedData.h"
#include "modulation_ui/ModulatorEditors.h"
#include "support/MessageLoop.h"
#include "support/TestEffects.h"
#include "widgets/QM_Slider.h"

#include <gtest/gtest.h>

namespace
{
using parvane::test::runUntil;
using parvane::test::TestGainEffect;

// Builds a single left click at (2, 2) with the given component as both event component and
// originator. Handing it to a tile's mouseDown() imitates a press that happened elsewhere on the
// desktop, since the tile can tell from the event which component was hit.
juce::MouseEvent pressOn (juce::Component& c)
{
    const juce::Point<float> where (2.0f, 2.0f);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where,
                             juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), where, juce::Time::getCurrentTime(), 1, false);
}

class TileRow : public testing::Test
{
protected:
    void SetUp() override
    {
        ModulatorEditors::install();
        // The shared data is a singleton, so a selection or link mode left by an earlier test
        // could otherwise leak into this one.
        shared->setSelectedModulator (nullptr);
        shared->modAssignMode = false;
    }
    void TearDown() override
    {
        shared->setSelectedModulator (nullptr);
        shared->modAssignMode = false;
        // The modifier source is a replaceable static function. It is restored here because the
        // link mode test swaps in one that reports shift as held.
        ModRow::currentModifiers = [] { return juce::ModifierKeys::getCurrentModifiersRealtime(); };
    }

    // Waits for animated tiles to reach their places.
    static bool settle (ModRow& row, int tile, int width)
    {
        // The tile is fetched anew on each poll, so a rebuild during the wait cannot leave a stale
        // pointer. Only the width is compared: 250 when open, 100 when closed.
        return runUntil ([&] { return row.getTile (tile)->getWidth() == width; });
    }

    juce::ScopedJuceInitialiser_GUI gui;
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    TestGainEffect processor;
};

// ---- Layout ----------------------------------------------------------------------------------------

struct RowCase
{
    int width;
    int firstX;   // of the first of three open tiles
    bool scrolls; // tiles lose the scroll bar's thickness
};

class TileRowLayout : public TileRow, public testing::WithParamInterface<RowCase>
{
};

// Three new (pinned) tiles take 3 x 250 with 2 px gaps, then "+"; centred when the row is wider.
TEST_P (TileRowLayout, OpenTilesAreCentredOrScrolled)
{
    const auto c = GetParam();
    processor.createModulator (lfoModulator);
    processor.createModulator (adsrModulator);
    ModRow row (&processor);
    row.setSize (c.width, 210);
    row.rebuildTiles();
    ASSERT_EQ (row.getNumTiles(), 3);
    // A horizontal scroll bar takes its thickness from the height of the tiles and of the "+"
    // button.
    const int h = c.scrolls ? 210 - row.viewport.getScrollBarThickness() : 210;
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE (row.getTile (i)->isPinned());
        ASSERT_TRUE (runUntil (
            [&] { return row.getTile (i)->getBounds() == juce::Rectangle<int> (c.firstX + 252 * i, 0, 250, h); }))
            << i << " " << row.getTile (i)->getBounds().toString();
        EXPECT_TRUE (row.getTile (i)->getEditor()->isVisible());
    }
    // Each tile with its gap takes 252 px, so "+" starts 3 x 252 = 756 px after the first tile.
    EXPECT_EQ (row.addButton.getBounds(), juce::Rectangle<int> (c.firstX + 756, 0, 20, h));
}

// The content is 756 + 20 = 776 px wide. A row of 1000 leaves (1000 - 776) / 2 = 112 px on each
// side, 776 fits exactly without a scroll bar, and 430 starts at 0 and scrolls.
INSTANTIATE_TEST_SUITE_P (Widths, TileRowLayout,
                          testing::Values (RowCase{ 1000, 500 - 388, false }, RowCase{ 776, 0, false },
                                           RowCase{ 430, 0, true }));

// Switching off the pin of the selected tile clears the selection quietly and closes it; switching it
// on again opens it through the row's timer.
TEST_F (TileRow, PinOffClosesTheTileAndPinOnReopensIt)
{
    processor.setModulatorType (0, lfoModulator);
    ModRow row (&processor);
    row.setSize (600, 210);
    row.rebuildTiles();
    auto* tile = row.getTile (0);
    ASSERT_TRUE (settle (row, 0, 250));
    shared->setSelectedModulator (tile->getModulator());

    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;
    // Selecting the tile above may have queued a change message. The queue is emptied before the
    // counter is attached, so that it counts only what the pin causes.
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
    shared->addChangeListener (&counter);
    tile->pinButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (shared->getSelectedModulator(), nullptr);
    EXPECT_TRUE (settle (row, 0, 100));
    EXPECT_FALSE (tile->getEditor()->isVisible());
    // The wait for the closing animation has run the message loop, so a queued notification would
    // have been counted by now.
    EXPECT_EQ (counter.count, 0);
    // The counter is a local object and the shared data outlives it, so it has to be detached
    // before the test ends.
    shared->removeChangeListener (&counter);

    tile->pinButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (settle (row, 0, 250));
    EXPECT_TRUE (tile->getEditor()->isVisible());
}

// ---- Buttons ---------------------------------------------------------------------------------------

struct HoverCase
{
    const char* name;
    int kind;
    bool pinned;
    bool io, clear, link, pin;
};

class TileHover : public TileRow, public testing::WithParamInterface<HoverCase>
{
};

TEST_P (TileHover, ShowsTheButtonsOfItsState)
{
    const auto c = GetParam();
    processor.setModulatorType (0, c.kind);
    ModRow row (&processor);
    row.rebuildTiles();
    auto* tile = row.getTile (0);
    // Sets the pin's state without running its handler, so only updateButtonsFor() decides what is
    // shown.
    tile->pinButton.setToggleState (c.pinned, juce::dontSendNotification);
    tile->updateButtonsFor (true);
    EXPECT_EQ (tile->enableButton.isVisible(), c.io);
    EXPECT_EQ (tile->clearButton.isVisible(), c.clear);
    EXPECT_EQ (tile->linkButton.isVisible(), c.link);
    EXPECT_EQ (tile->pinButton.isVisible(), c.pin);
}

// A closed tile shows none of the four buttons. An open blank one can be cleared but neither
// linked nor unpinned, while the open LFO is the reverse. The last argument names each test
// instance after its case.
INSTANTIATE_TEST_SUITE_P (States, TileHover,
                          testing::Values (HoverCase{ "closedLfo", lfoModulator, false, false, false, false, false },
                                           HoverCase{ "openLfo", lfoModulator, true, true, false, true, true },
                                           HoverCase{ "openBlank", blankModulator, true, true, true, false, false }),
                          [] (const auto& info) { return std::string (info.param.name); });

// Clearing a disabled envelope makes it blank at once; clearing the blank one removes it.
TEST_F (TileRow, ClearResetsTheKindThenRemovesTheModulator)
{
    processor.setModulatorType (0, lfoModulator);
    processor.createModulator (adsrModulator);
    ModRow row (&processor);
    row.rebuildTiles();
    auto* tile = row.getTile (1);
    tile->getModulator()->enabled = false;
    shared->setSelectedModulator (tile->getModulator());

    // Calling the handler directly skips the posted click, so the result can be checked on the
    // next line.
    tile->clearButton.onClick();
    EXPECT_EQ (processor.getModulator (1)->getModType(), blankModulator);
    // Clearing changes what the slot holds, so tile and modulator are both looked up again instead
    // of using the earlier pointer.
    EXPECT_EQ (row.getTile (1)->getModulator(), processor.getModulator (1).get());
    EXPECT_EQ (shared->getSelectedModulator(), nullptr);

    row.getTile (1)->clearButton.onClick();
    EXPECT_EQ (processor.getNumModulators(), 1);
    // The processor drops the modulator at once, while the row removes its tile later, from the
    // message loop.
    EXPECT_TRUE (runUntil ([&] { return row.getNumTiles() == 1; }));
}

TEST_F (TileRow, ATypeLockedModulatorIsNeverCleared)
{
    processor.setModulatorType (0, adsrModulator);
    processor.getModulator (0)->setTypeLocked (true);
    processor.getModulator (0)->enabled = false;
    ModRow row (&processor);
    row.rebuildTiles();
    auto* tile = row.getTile (0);
    tile->updateButtonsFor (true);
    EXPECT_FALSE (tile->clearButton.isVisible());
    // Hiding the button is not enough: the handler itself must refuse a locked modulator, so it is
    // called although the button is invisible.
    tile->clearButton.onClick();
    EXPECT_EQ (processor.getModulator (0)->getModType(), adsrModulator);
}

// ---- Link mode -------------------------------------------------------------------------------------

TEST_F (TileRow, LinkModeGivesThePressedParameterFullDepth)
{
    // Two modulators are needed to show that the depth lands at the linked one's index, 1, and
    // that index 0 stays untouched.
    processor.setModulatorType (0, metaModulator);
    processor.createModulator (lfoModulator);
    ModRow row (&processor);
    row.rebuildTiles();
    auto* tile = row.getTile (1);
    auto* values = processor.getParam (2)->getValueObject();
    QM_Slider slider (processor.getParam (2));
    juce::Label elsewhere;

    tile->linkButton.setToggleState (true, juce::sendNotificationSync);
    ASSERT_TRUE (shared->modAssignMode);
    ASSERT_EQ (shared->getSelectedModulator(), tile->getModulator());
    tile->mouseDown (pressOn (elsewhere)); // not a slider: still linking
    EXPECT_TRUE (shared->modAssignMode);

    tile->mouseDown (pressOn (slider));
    // Without shift a single press completes the link: the depth becomes 1, and link mode, the
    // button and the selection are all reset.
    EXPECT_FLOAT_EQ (values->getModScalar (1), 1.0f);
    EXPECT_FLOAT_EQ (values->getModScalar (0), 0.0f);
    EXPECT_FALSE (shared->modAssignMode);
    EXPECT_FALSE (tile->linkButton.getToggleState());
    EXPECT_EQ (shared->getSelectedModulator(), nullptr);

    // With shift held a press toggles the depth and link mode stays on.
    ModRow::currentModifiers = [] { return juce::ModifierKeys (juce::ModifierKeys::shiftModifier); };
    // The plain press ended link mode, so it is switched on again. The depth starts at 1 here, and
    // the two shift presses take it to 0 and back to 1.
    tile->linkButton.setToggleState (true, juce::sendNotificationSync);
    tile->mouseDown (pressOn (slider));
    EXPECT_FLOAT_EQ (values->getModScalar (1), 0.0f);
    EXPECT_TRUE (shared->modAssignMode);
    tile->mouseDown (pressOn (slider));
    EXPECT_FLOAT_EQ (values->getModScalar (1), 1.0f);
}

// A slider press in link mode links the parameter instead of moving the slider; the slider glows
// only while the mode is on.
TEST_F (TileRow, ASliderPressInLinkModeLinksInsteadOfMoving)
{
    processor.setModulatorType (0, lfoModulator);
    ModRow row (&processor);
    row.rebuildTiles();
    auto* tile = row.getTile (0);
    auto* parameter = processor.getParam (1);
    // A known starting value, so that any movement caused by the press shows up in the comparison
    // at the end.
    parameter->setNormalisedValue (0.3f, false, 0.0);
    QM_Slider slider (parameter);
    slider.setSize (200, 40);
    const auto press = pressOn (slider);
    // Hovering before link mode is on must not add the glow; the same event is sent again below
    // with the mode on.
    slider.mouseEnter (press);
    EXPECT_EQ (slider.getComponentEffect(), nullptr);
    slider.mouseExit (press);

    tile->linkButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (shared->modAssignColour, tile->getModulator()->colour);
    slider.mouseEnter (press);
    EXPECT_NE (slider.getComponentEffect(), nullptr);
    // A press reaches the component first, then the desktop's listeners, among them the tile.
    slider.mouseDown (press);
    tile->mouseDown (press);
    slider.mouseUp (press);
    // The press must change only the depth: the value stays at 0.3 while modulator 0 gets full
    // depth.
    EXPECT_NEAR (parameter->getNormalisedValue(), 0.3f, 1.0e-6f);
    EXPECT_FLOAT_EQ (parameter->getValueObject()->getModScalar (0), 1.0f);
    EXPECT_FALSE (shared->modAssignMode);
    EXPECT_EQ (slider.getComponentEffect(), nullptr);
}

// The depth index means a modulator of the tile's own processor: another processor's parameter is
// left alone.
TEST_F (TileRow, LinkModeLeavesParametersOfOtherProcessorsAlone)
{
    processor.setModulatorType (0, lfoModulator);
    TestGainEffect other;
    ModRow row (&processor);
    row.rebuildTiles();
    auto* tile = row.getTile (0);
    QM_Slider foreign (other.getParam (1));
    tile->linkButton.setToggleState (true, juce::sendNotificationSync);
    tile->mouseDown (pressOn (foreign));
    EXPECT_FLOAT_EQ (other.getParam (1)->getValueObject()->getModScalar (0), 0.0f);
    // The press still ends link mode, even though nothing was linked.
    EXPECT_FALSE (shared->modAssignMode);
}

// A press on a tile selects its modulator (and so opens it).
TEST_F (TileRow, APressOnATileSelectsItsModulator)
{
    processor.setModulatorType (0, lfoModulator);
    processor.createModulator (metaModulator);
    ModRow row (&processor);
    row.rebuildTiles();
    auto* tile = row.getTile (1);
    // Link mode is off here and the press lands on the tile itself, so it counts as a selection
    // and not as a link.
    tile->mouseDown (pressOn (*tile));
    EXPECT_EQ (shared->getSelectedModulator(), tile->getModulator());
}

TEST_F (TileRow, PlusAddsABlankModulatorAndItsTile)
{
    ModRow row (&processor);
    row.rebuildTiles();
    ASSERT_EQ (row.getNumTiles(), 1);
    // The click is posted, so both the new modulator and its tile appear only while the message
    // loop runs.
    row.addButton.triggerClick();
    EXPECT_TRUE (runUntil ([&] { return row.getNumTiles() == 2; }));
    EXPECT_EQ (processor.getModulator (1)->getModType(), blankModulator);
}
} // namespace
