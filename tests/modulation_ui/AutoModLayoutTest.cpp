/*
 * Exercises the modulation rack on a test processor: which tabs and buttons fit, how tabs follow
 * the modulator list, what presses on a tab's squares do, how a depth setting reaches a parameter,
 * and whether rack and processor can go in either order. Changes are made through the processor or
 * by calling the rack's handlers directly. The rack's tabs catch up later, so tests either call
 * syncTabs themselves or run the message loop until the expected state appears. Editors have to be
 * installed before a rack is made.
 */
#include "modulation_ui/AutoModLayout.h"

#include "context/MySharedData.h"
#include "modulation_ui/AutoModUI.h"
#include "modulation_ui/BlankModUI.h"
#include "modulation_ui/MetaModUI.h"
#include "modulation_ui/ModMixer.h"
#include "modulation_ui/ModRow.h"
#include "modulation_ui/ModulatorEditors.h"
#include "support/MessageLoop.h"
#include "support/TestEffects.h"
#include "widgets/Screen.h"
#include "widgets/SettingsWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using parvane::test::runUntil;
using parvane::test::TestGainEffect;

// The event names the pressed component, so a handler of the rack can be called directly and still
// learn which tab was hit. Both points are the same, which makes it a press without travel.
juce::MouseEvent pressAt (juce::Component& c, int x, int y)
{
    const juce::Point<float> where ((float) x, (float) y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where,
                             juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), where, juce::Time::getCurrentTime(), 1, false);
}

// One block through the whole frame: the modulation pass runs and leaves each parameter's offset.
void processBlock (InternalPlugin& p)
{
    // The input is silent, as the offsets read afterwards come from the modulators and not from
    // the signal.
    juce::AudioBuffer<float> b (2, 512);
    b.clear();
    juce::MidiBuffer midi;
    p.processBlock (b, midi);
}

float offsetOf (InternalPlugin& p, int parameterIndex)
{
    return p.getParam (parameterIndex)->getValueObject()->getLastBlockModulationOffset();
}

// The processor already holds one blank modulator at the start, so a test that creates one more
// works with two. The message system is declared before the processor and therefore outlives it.
class Rack : public testing::Test
{
protected:
    void SetUp() override { ModulatorEditors::install(); }

    juce::ScopedJuceInitialiser_GUI gui;
    TestGainEffect processor;
};

// ---- Layout ----------------------------------------------------------------------------------------

struct LayoutCase
{
    int width;
    int modulators;
    // Number of times the right button's handler is called before the checks.
    int rightPresses;
    int firstShown, lastShown; // -1, -1: no tab shown
    bool right, left, plus;
};

class RackLayout : public testing::TestWithParam<LayoutCase>
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_P (RackLayout, ShowsTheSlotsThatFitAndTheRightButtons)
{
    ModulatorEditors::install();
    const auto c = GetParam();
    TestGainEffect p;
    // The count is topped up instead of adding a fixed number, because a new processor is not
    // empty.
    while (p.getNumModulators() < c.modulators)
        p.createModulator (lfoModulator);
    AutoModLayout rack (&p, 0);
    rack.setSize (c.width, 210);
    // Bringing the tabs up to date here makes the checks independent of the message loop.
    rack.syncTabs();
    // The handler is called even when the button is hidden, which lets a case press once more than
    // the row can scroll.
    for (int i = 0; i < c.rightPresses; ++i)
        rack.rightButton.onClick();

    ASSERT_EQ (rack.getNumTabs(), c.modulators);
    // The shown tabs form one unbroken range; with -1 and -1 no index falls into it, so every tab
    // has to be hidden.
    for (int i = 0; i < c.modulators; ++i)
        EXPECT_EQ (rack.getTab (i)->isVisible(), i >= c.firstShown && i <= c.lastShown) << i;
    EXPECT_EQ (rack.rightButton.isVisible(), c.right);
    EXPECT_EQ (rack.leftButton.isVisible(), c.left);
    EXPECT_EQ (rack.addButton.isVisible(), c.plus);
    if (c.left)
        EXPECT_EQ (rack.leftButton.getBounds(), juce::Rectangle<int> (0, 0, 15, 20));
    // The plus button stands 2 px behind the last shown tab. Without a shown tab there is nothing
    // to measure from, hence the second condition.
    if (c.plus && c.lastShown >= 0)
        EXPECT_EQ (rack.addButton.getX(), rack.getTab (c.lastShown)->getRight() + 2);
    // The right column: chooser, depth and parameter sliders.
    EXPECT_EQ (rack.parameterChooser.getBounds(), juce::Rectangle<int> (c.width - 70, 4, 66, 20));
    EXPECT_EQ (rack.parameterSlider.getX(), c.width - 24);
}

// At 430 px four tabs fit. Of six modulators the row shows 0 to 3, after one press 1 to 4 and
// after two 2 to 5, where the right button goes and the plus appears; a third press changes
// nothing. At 149 px no tab fits and only the plus is left.
INSTANTIATE_TEST_SUITE_P (Widths, RackLayout,
                          testing::Values (LayoutCase{ 430, 6, 0, 0, 3, true, false, false },
                                           LayoutCase{ 430, 6, 1, 1, 4, true, true, false },
                                           LayoutCase{ 430, 6, 2, 2, 5, false, true, true },
                                           LayoutCase{ 430, 6, 3, 2, 5, false, true, true },
                                           LayoutCase{ 430, 3, 0, 0, 2, false, false, true },
                                           LayoutCase{ 149, 3, 0, -1, -1, false, false, true }));

// ---- Tabs and the list -----------------------------------------------------------------------------

TEST_F (Rack, PlusBeforeATrailingMidiModulatorMakesTheMidiOneCurrent)
{
    // The list is now blank, MIDI. The plus button puts the new blank modulator at index 1, before
    // the MIDI one, which moves to index 2 and becomes current.
    processor.createModulator (midiModulator);
    AutoModLayout rack (&processor, 0);
    rack.addButton.onClick();
    ASSERT_TRUE (runUntil ([&] { return rack.getNumTabs() == 3; }));
    EXPECT_EQ (rack.currentModulatorIndex, 2);
    EXPECT_EQ (rack.getTab (2)->modulator->getModType(), midiModulator);
    EXPECT_TRUE (rack.getTab (2)->getToggleState());
    EXPECT_EQ (rack.getTab (1)->modulator->getModType(), blankModulator);
}

TEST_F (Rack, SyncKeepsTheTabsOfKeptModulatorsAndRenewsReplacedOnes)
{
    processor.createModulator (lfoModulator);
    processor.createModulator (adsrModulator);
    AutoModLayout rack (&processor, 0);
    rack.syncTabs();
    // The addresses stand for the tab objects, so that the test can tell a tab that was kept from
    // one that was made anew.
    auto* first = rack.getTab (0);
    auto* second = rack.getTab (1);
    auto* third = rack.getTab (2);

    // Changing the kind puts another modulator in slot 1, so only that tab has to be renewed; its
    // neighbours keep theirs.
    processor.setModulatorType (1, stepSequencerModulator);
    rack.syncTabs();
    EXPECT_EQ (rack.getTab (0), first);
    EXPECT_NE (rack.getTab (1), second);
    EXPECT_EQ (rack.getTab (1)->modulator->getModType(), stepSequencerModulator);
    EXPECT_EQ (rack.getTab (2), third);

    // A move keeps the tab objects and moves them with their modulators.
    processor.modulators.moveModulator (0, 2);
    // Moving slot 0 to slot 2 shifts the other two down by one, so the first tab has to turn up at
    // index 2.
    rack.syncTabs();
    EXPECT_EQ (rack.getTab (2), first);
    EXPECT_EQ (rack.getTab (0)->modulator.get(), processor.getModulator (0).get());
}

TEST_F (Rack, CurrentIndexWrapsModuloTheCount)
{
    processor.createModulator (lfoModulator);
    AutoModLayout rack (&processor, 0);
    // With two modulators, 5 becomes 5 % 2 = 1 when the editors are rebuilt, and only that editor
    // is visible.
    rack.currentModulatorIndex = 5;
    rack.rebuildEditors();
    EXPECT_EQ (rack.currentModulatorIndex, 1);
    EXPECT_TRUE (rack.getEditor (1)->isVisible());
    EXPECT_FALSE (rack.getEditor (0)->isVisible());
}

struct SquareCase
{
    // Becomes the last part of the test's name, so it has to be unique in the table and free of
    // spaces.
    const char* name;
    int kind;
    bool enabled;
    bool locked;
    bool rightSquare;
    // Compared only if the modulator at the position is still the same object; a reset or a
    // removal puts another one there.
    bool expectEnabled;
    int expectKind;  // of the modulator at the position afterwards
    int expectCount; // of the list afterwards
};

class RackSquares : public testing::TestWithParam<SquareCase>
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_P (RackSquares, PressesOnTheCurrentTab)
{
    ModulatorEditors::install();
    const auto c = GetParam();
    TestGainEffect p;
    p.createModulator (lfoModulator); // a second one, so a removal really removes
    p.setModulatorType (0, c.kind);
    // Fetched after the kind is set, since that replaces the modulator; the flags below would
    // otherwise go to the old one.
    auto m = p.getModulator (0);
    m->enabled = c.enabled;
    m->setTypeLocked (c.locked);
    AutoModLayout rack (&p, 0);
    rack.syncTabs();
    auto* tab = rack.getTab (0);
    ASSERT_TRUE (tab->getToggleState());
    // A point 2 px from either edge of the tab falls into its left or right square.
    const int x = c.rightSquare ? tab->getWidth() - 2 : 2;
    rack.mouseDown (pressAt (*tab, x, 10));
    // A removal has to reach the tabs first; where the count stays the same the condition already
    // holds.
    runUntil ([&] { return rack.getNumTabs() == p.getNumModulators(); });

    EXPECT_EQ (p.getNumModulators(), c.expectCount);
    EXPECT_EQ (p.getModulator (0)->getModType(), c.expectKind);
    // The pointer kept from before the press tells whether the modulator survived it.
    if (p.getModulator (0) == m)
        EXPECT_EQ (m->enabled.load(), c.expectEnabled);
}

// The left square toggles the modulator. The right square works on a disabled one in two stages: a
// kind is first reset to blank, and a blank one is removed from the list. An active modulator
// ignores it, and a locked one keeps its kind.
INSTANTIATE_TEST_SUITE_P (
    Squares, RackSquares,
    testing::Values (
        SquareCase{ "ActiveLfoLeftDisables", lfoModulator, true, false, false, false, lfoModulator, 2 },
        SquareCase{ "DisabledLfoLeftEnables", lfoModulator, false, false, false, true, lfoModulator, 2 },
        SquareCase{ "BlankLeftEnables", blankModulator, false, false, false, true, blankModulator, 2 },
        SquareCase{ "DisabledLfoRightResetsKind", lfoModulator, false, false, true, false, blankModulator, 2 },
        SquareCase{ "ActiveLfoRightDoesNothing", lfoModulator, true, false, true, true, lfoModulator, 2 },
        SquareCase{ "DisabledBlankRightRemoves", blankModulator, false, false, true, false, lfoModulator, 1 },
        SquareCase{ "LockedLfoRightKeepsKind", lfoModulator, false, true, true, false, lfoModulator, 2 }),
    [] (const testing::TestParamInfo<SquareCase>& info) { return std::string (info.param.name); });

// ---- Routing through the processor -----------------------------------------------------------------

// The user's way: give the blank modulator a kind in the rack, set its knob, route it to parameter
// "C" with the depth slider; the processor then moves "C" by depth x output. Removing the modulator
// takes its route with it.
TEST_F (Rack, AKindChosenInTheRackRoutesToTheParameterAndRemovalTakesTheRoute)
{
    processor.setTopLevel (true); // the modulation pass runs for a top-level processor
    processor.prepareToPlay (44100.0, 512);
    AutoModLayout rack (&processor, 2);
    ASSERT_TRUE (runUntil ([&] { return rack.getNumTabs() == 1; }));

    auto* chooser = dynamic_cast<BlankModUI*> (rack.getEditor (0));
    ASSERT_NE (chooser, nullptr);
    chooser->selectors[0]->triggerClick(); // "meta"
    // The choice swaps the editor for one of the new kind, so the chooser pointer is not used
    // again and the editor is fetched anew.
    ASSERT_TRUE (runUntil ([&] { return dynamic_cast<MetaModUI*> (rack.getEditor (0)) != nullptr; }));

    auto* meta = dynamic_cast<MetaModUI*> (rack.getEditor (0));
    ASSERT_NE (meta->knob.getParameter(), nullptr);
    meta->knob.getParameter()->setNormalisedValue (0.75f, true, 0.0); // Meta 50 %
    // The synchronous notification runs the slider's listeners before setValue returns, so the
    // route can be read on the next line: 50 % is a scalar of 0.5.
    rack.depthSlider.setValue (50.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.getParam (2)->getValueObject()->getModScalar (0), 0.5f);

    processBlock (processor);
    processBlock (processor);
    // Depth 0.5 times output 0.5 moves the parameter by 0.25, while parameter 1, which has no
    // route, stays where it is.
    EXPECT_NEAR (offsetOf (processor, 2), 0.5f * 0.5f, 1e-5f);
    EXPECT_NEAR (offsetOf (processor, 1), 0.0f, 1e-6f);
    // The depth slider follows the modulator it shows, whichever is current.
    EXPECT_EQ (rack.depthSlider.getModulator(), processor.getModulator (0).get());
    EXPECT_NEAR (rack.depthSlider.getModulator()->latestOutput.load(), 0.5f, 1e-6f);

    // A second modulator without a route, then the meta one goes: disable, reset, remove.
    processor.createModulator (lfoModulator);
    ASSERT_TRUE (runUntil ([&] { return rack.getNumTabs() == 2; }));
    // The squares are pressed on the current tab, so the meta modulator in slot 0 is made current
    // first.
    rack.currentModulatorIndex = 0;
    rack.rebuildEditors();
    auto press = [&] (bool right)
    {
        // The tab is looked up for each press, because the reset in between renews it.
        auto* tab = rack.getTab (0);
        rack.mouseDown (pressAt (*tab, right ? tab->getWidth() - 2 : 2, 10));
    };
    press (false);
    press (true);
    // The next press is meant for the blank modulator, so the rack must show it before the
    // sequence goes on.
    ASSERT_TRUE (runUntil ([&] { return rack.getTab (0)->modulator->getModType() == blankModulator; }));
    press (true);
    ASSERT_TRUE (runUntil ([&] { return rack.getNumTabs() == 1; }));
    EXPECT_EQ (processor.getModulator (0)->getModType(), lfoModulator);
    // The LFO has moved into slot 0. Had the route stayed with the slot instead of going with its
    // modulator, the LFO would now move the parameter at half depth.
    EXPECT_EQ (processor.getParam (2)->getValueObject()->getModScalar (0), 0.0f);
    processBlock (processor);
    EXPECT_EQ (offsetOf (processor, 2), 0.0f);
}

TEST_F (Rack, FollowsTheLastTouchedParameterOfItsOwnProcessorOnly)
{
    // A second processor with the same parameters: index 3 exists in both, so only the owner tells
    // the two touches apart.
    TestGainEffect other;
    AutoModLayout rack (&processor, 0);
    auto shared = MySharedData::getInstance();

    shared->setLastTouchedParameter (other.getParam (3));
    // Called directly, so the test need not wait for the timer to fire.
    rack.timerCallback();
    EXPECT_EQ (rack.parameterIndex, 0);

    shared->setLastTouchedParameter (processor.getParam (3));
    rack.timerCallback();
    EXPECT_EQ (rack.parameterIndex, 3);
    EXPECT_EQ (rack.parameterChooser.getSelectedItemIndex(), 3);
    EXPECT_EQ (rack.parameterSlider.getParameter(), processor.getParam (3));
    // The shared data can outlive this test's processor, so the pointer to its parameter is
    // cleared before the processor goes.
    shared->setLastTouchedParameter (nullptr);
}

TEST_F (Rack, AnIndexThatNamesNoParameterBindsThePlaceholder)
{
    AutoModLayout rack (&processor, 99);
    ASSERT_NE (rack.parameterSlider.getParameter(), nullptr);
    EXPECT_EQ (rack.parameterSlider.getParameter()->getName (20), "none");
    // The depth slider has no real parameter to act on here, and moving it must not leave a route
    // on any of them.
    rack.depthSlider.setValue (30.0, juce::sendNotificationSync);
    for (int i = 0; i < processor.getNumParams(); ++i)
        EXPECT_EQ (processor.getParam (i)->getValueObject()->getModScalar (0), 0.0f);
}

// ---- Lifetime ----------------------------------------------------------------------------------------

// Opened and closed again and again while the audio thread renders the modulators: the rack and a
// tile row, each showing the editor of the kind under test, and a depth mixer beside them. Twenty
// rounds bind the rack to each of five parameters twice with either closing order; more rounds
// repeat the same work (ThreadSanitizer reports a race in any one round, whether or not it did harm).
class RackLifetime : public Rack, public testing::WithParamInterface<int>
{
};

TEST_P (RackLifetime, OpensAndClosesRepeatedlyAgainstARunningProcessor)
{
    const int kind = GetParam();
    processor.setTopLevel (true);
    processor.prepareToPlay (44100.0, 512);
    processor.setModulatorType (0, kind);
    processor.createModulator (metaModulator);
    // With a route at half depth on slot 0, the audio thread has modulation to apply while the
    // editors open and close.
    processor.getParam (1)->getValueObject()->setModScalar (0, 0.5f);
    // A MIDI modulator stays behind the others, so creating the meta one can push the kind under
    // test to index 1; the other kinds stay at 0.
    const int current = processor.getModulator (0)->getModType() == kind ? 0 : 1;
    ASSERT_EQ (processor.getModulator (current)->getModType(), kind);
    std::atomic<bool> running{ true };
    std::thread audio (
        [&]
        {
            // The buffers belong to the audio thread alone; the processor is what the two threads
            // share.
            juce::AudioBuffer<float> b (2, 512);
            juce::MidiBuffer midi;
            while (running.load())
            {
                // The block is processed in place, so the sine is written afresh for each round;
                // it also gives kinds that listen to the input a signal to follow.
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                        b.setSample (c, i, 0.5f * std::sin (0.05f * (float) i));
                processor.processBlock (b, midi);
                std::this_thread::yield();
            }
        });

    juce::Image image (juce::Image::ARGB, 600, 210, true);
    for (int i = 0; i < 20; ++i)
    {
        auto rack = std::make_unique<AutoModLayout> (&processor, i % 5);
        // Set before the rebuild below, which makes this modulator's editor the visible one.
        rack->currentModulatorIndex = current;
        runUntil ([&] { return rack->getNumTabs() == 2; });
        rack->rebuildEditors();
        if (i == 0)
            EXPECT_TRUE (dynamic_cast<AutoModUI*> (rack->getEditor (current)) != nullptr ||
                         (kind == blankModulator && dynamic_cast<BlankModUI*> (rack->getEditor (current)) != nullptr));
        auto row = std::make_unique<ModRow> (&processor);
        row->setSize (600, 210);
        row->rebuildTiles();
        auto mixer = std::make_unique<ModMixer> (&processor, 1);
        juce::Graphics g (image);
        // The three views are painted while the audio thread runs, so their reads of modulator
        // values overlap with its writes.
        rack->paintEntireComponent (g, false);
        row->paintEntireComponent (g, false);
        mixer->paintEntireComponent (g, false);
        // Even rounds close the rack first. In odd rounds the locals go in reverse order of
        // declaration: mixer, row and then rack.
        if (i % 2 == 0)
            rack.reset(); // either closes first
    }
    // The thread is stopped and joined while the fixture's processor still exists, because the
    // thread uses it up to its last block.
    running = false;
    audio.join();
}

INSTANTIATE_TEST_SUITE_P (Kinds, RackLifetime,
                          testing::Values (blankModulator, lfoModulator, envelopeFollowerModulator, adsrModulator,
                                           stepSequencerModulator, metaModulator, curveModulator, midiModulator));

// Searches the desktop's top-level components for the settings window titled "Mods". A window that
// is already closing is passed over, so one left from an earlier round is not taken for the new
// one. The SafePointer turns null once the screen is deleted, which is how the caller notices the
// closing.
juce::Component::SafePointer<Screen> findModsScreen()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* s = dynamic_cast<Screen*> (desktop.getComponent (i)))
            if (auto* w = dynamic_cast<SettingsWindow*> (s->getContent()))
                if (w->getTitle() == "Mods" && !s->isClosing())
                    return s;
    return nullptr;
}

TEST (RackWindow, ClosesWithItsProcessorAndLetsItGoInEitherOrder)
{
    juce::ScopedJuceInitialiser_GUI gui;
    for (int round = 0; round < 2; ++round)
    {
        auto p = std::make_unique<TestGainEffect>();
        p->createModulator (lfoModulator);
        // The arguments reach the rack as its parameter and modulator index, 2 and 1; index 1
        // exists only because of the modulator created above.
        p->showModulationWindow (p->getParam (2), 1);
        auto screen = findModsScreen();
        ASSERT_NE (screen, nullptr);
        auto* rack = dynamic_cast<AutoModLayout*> (dynamic_cast<SettingsWindow*> (screen->getContent())->getContent());
        ASSERT_NE (rack, nullptr);
        EXPECT_EQ (rack->parameterIndex, 2);
        EXPECT_EQ (rack->currentModulatorIndex, 1);

        if (round == 0)
        {
            // The window closes through the message loop, not inside reset, so the screen pointer
            // is polled until it is null.
            p.reset(); // the processor first: the window follows
            EXPECT_TRUE (runUntil ([&] { return screen == nullptr; }));
        }
        else
        {
            // Hiding the rack is what makes its window close. The processor is released only once
            // the screen is gone, and rack points to nothing usable by then.
            rack->setVisible (false); // the window first
            EXPECT_TRUE (runUntil ([&] { return screen == nullptr; }));
            p.reset();
        }
    }
}
} // namespace
