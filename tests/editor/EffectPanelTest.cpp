#include "editor/EffectPanel.h"

#include "editor/EffectRowUI.h"

#include "content_ui/PresetBrowserLayout.h"
#include "widgets/Screen.h"
#include "widgets/SettingsWindow.h"

#include "DeckViewTestSupport.h"
#include "support/TestEffects.h"
#include "support/TestPlugins.h"

#include <gtest/gtest.h>

using parvane::test::mouseOn;
using parvane::test::runUntil;
using parvane::test::settle;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 480;
constexpr float input = 0.5f;

class EffectPanelTest : public testing::Test
{
protected:
    EffectPanelTest() { chain.prepareToPlay (rate, blockSize); }
    ~EffectPanelTest() override { juce::PopupMenu::dismissAllActiveMenus(); }

    // The chain's output for a constant input, past every fade.
    float output()
    {
        float last = 0.0f;
        for (int i = 0; i < 40; ++i)
        {
            juce::AudioBuffer<float> b (2, blockSize);
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (b.getWritePointer (c), input, blockSize);
            juce::MidiBuffer midi;
            chain.process (b, midi);
            last = b.getSample (0, blockSize - 1);
        }
        return last;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    parvane::test::ScopedSharedRate sharedRate{ rate, blockSize };
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    parvane::test::ScopedTestEffect effect;
    EffectsHost chain{ nullptr };
};

juce::DragAndDropTarget::SourceDetails dragOf (const juce::String& description, juce::Component& source)
{
    return { description, &source, { 10, 10 } };
}

struct LayoutCase
{
    int width, height, mode;
    EffectPanel::Layout layout;
};

class EffectPanelLayout : public testing::TestWithParam<LayoutCase>
{
};
} // namespace

// The shape decides the layout; both ratio boundaries (0.5 and 1.5) are tall, so every shape,
// the rack's default 100 x 200 panel among them, is laid out.
TEST_P (EffectPanelLayout, ShapeChoosesTheLayout)
{
    const auto& c = GetParam();
    EXPECT_EQ (EffectPanel::chooseLayout (c.width, c.height, c.mode), c.layout);
}

INSTANTIATE_TEST_SUITE_P (Table, EffectPanelLayout,
                          testing::Values (LayoutCase{ 100, 200, EffectPanel::byShape, EffectPanel::Layout::tall },
                                           LayoutCase{ 101, 200, EffectPanel::byShape, EffectPanel::Layout::square },
                                           LayoutCase{ 98, 125, EffectPanel::byShape, EffectPanel::Layout::square },
                                           LayoutCase{ 149, 100, EffectPanel::byShape, EffectPanel::Layout::square },
                                           LayoutCase{ 150, 100, EffectPanel::byShape, EffectPanel::Layout::tall },
                                           LayoutCase{ 60, 300, EffectPanel::byShape, EffectPanel::Layout::tall },
                                           LayoutCase{ 300, 99, EffectPanel::byShape, EffectPanel::Layout::compact },
                                           LayoutCase{ 98, 125, EffectPanel::forceTall, EffectPanel::Layout::tall },
                                           LayoutCase{ 60, 300, EffectPanel::forceSquare,
                                                       EffectPanel::Layout::square }));

// A tall panel makes its macro sliders on demand, one row per s + 4 pixels (up to four), each on
// the slot's macro; a square panel shows the pad with the first two under and beside it.
TEST_F (EffectPanelTest, TallMakesTheSlidersAndSquareShowsThePad)
{
    EffectPanel panel (chain.getSlot (0));
    // Built at 50 x 200, tall: s = 37.5, top = 36, three rows.
    EXPECT_EQ (panel.getLayout(), EffectPanel::Layout::tall);
    EXPECT_EQ (panel.macroSliders.size(), 3);
    EXPECT_FALSE (panel.pad.isVisible());

    panel.setSize (60, 300);
    EXPECT_EQ (panel.getLayout(), EffectPanel::Layout::tall);
    // c = 52 / 3: three buttons 17 wide under the selector, b = 56 / 4 high.
    EXPECT_EQ (panel.enableButton.getBounds(), juce::Rectangle<int> (4, 21, 17, 14));
    EXPECT_EQ (panel.browseButton.getBounds(), juce::Rectangle<int> (21, 21, 17, 14));
    EXPECT_EQ (panel.viewButton.getBounds(), juce::Rectangle<int> (38, 21, 17, 14));
    ASSERT_EQ (panel.macroSliders.size(), 4);
    // top = 39, s = 45: row = (300 - 39 - 16) / 4 = 61.25.
    EXPECT_EQ (panel.macroSliders[3]->getBounds(), juce::Rectangle<int> (8, 234, 44, 61));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (panel.macroSliders[k]->getParameter(), chain.getSlot (0)->getParam (k));

    panel.setSize (98, 125);
    EXPECT_EQ (panel.getLayout(), EffectPanel::Layout::square);
    EXPECT_TRUE (panel.pad.isVisible());
    EXPECT_EQ (panel.pad.getBounds(), juce::Rectangle<int> (19, 22, 75, 84));
    EXPECT_EQ (panel.macroSliders[0]->getBounds(), juce::Rectangle<int> (19, 110, 75, 15));
    EXPECT_EQ (panel.macroSliders[1]->getBounds(), juce::Rectangle<int> (0, 22, 15, 84));
    EXPECT_FALSE (panel.macroSliders[2]->isVisible());

    // Below 100 high: the selector and the first macro only.
    panel.setSize (60, 80);
    EXPECT_FALSE (panel.pad.isVisible());
    EXPECT_EQ (panel.macroSliders[0]->getBounds(), juce::Rectangle<int> (0, 15, 60, 60));
    EXPECT_FALSE (panel.enableButton.isVisible());
    EXPECT_FALSE (panel.macroSliders[1]->isVisible());
}

// Picking an effect from the selector's chooser loads it into the slot and it is heard; the panel's
// buttons follow, its enable button bypasses it, and pressing and dragging on the pad moves the
// slot's macros 0 and 1 and with them the effect's first two parameters.
TEST_F (EffectPanelTest, SelectorLoadsAndThePadDrivesTheEffectsParameters)
{
    auto slot = chain.getSlot (0);
    EffectPanel panel (slot);
    panel.setSize (100, 100);
    EXPECT_EQ (panel.selector.getShownText(), "Effect");
    EXPECT_FALSE (panel.enableButton.isEnabled());
    EXPECT_NEAR (output(), input, 1.0e-6f);

    panel.selector.mouseDown (mouseOn (panel.selector, 5.0f, 5.0f));
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "no chooser opened";
    int id = 0;
    const auto menu = EffectRowUI::buildEffectMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == effect.description().name)
            id = it.getItem().itemID;
    ASSERT_NE (id, 0);
    EffectRowUI::handleEffectMenuResult (*slot, id);
    settle (chain);
    ASSERT_TRUE (runUntil ([&] { return panel.enableButton.isEnabled(); }));
    EXPECT_EQ (panel.selector.getShownText(), "TestGainEffect");
    EXPECT_TRUE (panel.viewButton.isEnabled());
    EXPECT_NEAR (output(), -input, 1.0e-6f);

    // The pad (19, 22, 77, 59): X runs across, Y up; a drag past the corner stops at it.
    ASSERT_EQ (panel.getLayout(), EffectPanel::Layout::square);
    auto& pad = panel.pad;
    ASSERT_EQ (pad.getBounds(), juce::Rectangle<int> (19, 22, 77, 59));
    pad.mouseDown (mouseOn (pad, 20.0f, 15.0f));
    EXPECT_NEAR (slot->getParam (0)->getNormalisedValue(), 20.0f / 77.0f, 1.0e-4f);
    EXPECT_NEAR (slot->getParam (1)->getNormalisedValue(), 1.0f - 15.0f / 59.0f, 1.0e-4f);
    pad.mouseDrag (mouseOn (pad, 90.0f, 70.0f, juce::ModifierKeys::leftButtonModifier, { 20.0f, 15.0f }));
    pad.mouseUp (mouseOn (pad, 90.0f, 70.0f, juce::ModifierKeys::leftButtonModifier, { 20.0f, 15.0f }));
    auto* fx = slot->getEffect();
    EXPECT_NEAR (fx->getParam (0)->getNormalisedValue(), 1.0f, 1.0e-4f);
    EXPECT_NEAR (fx->getParam (1)->getNormalisedValue(), 0.0f, 1.0e-4f);

    panel.enableButton.mouseDown (mouseOn (panel.enableButton, 5.0f, 5.0f));
    panel.enableButton.mouseUp (mouseOn (panel.enableButton, 5.0f, 5.0f));
    EXPECT_EQ (fx->enabledParam->getCurrentValue(), 0.0f);
    EXPECT_NEAR (output(), input, 1.0e-6f);
}

// The browse button opens the preset browser of the slot's effect in an overlay of its own, at the
// browser's own size; with no effect in the slot it stays disabled.
TEST_F (EffectPanelTest, BrowseOpensThePresetBrowserOfTheSlotsEffect)
{
    auto slot = chain.getSlot (0);
    EffectPanel panel (slot);
    panel.setSize (100, 200);
    EXPECT_FALSE (panel.browseButton.isEnabled());

    int id = 0;
    const auto menu = EffectRowUI::buildEffectMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == effect.description().name)
            id = it.getItem().itemID;
    ASSERT_NE (id, 0);
    EffectRowUI::handleEffectMenuResult (*slot, id);
    settle (chain);
    ASSERT_TRUE (runUntil ([&] { return panel.browseButton.isEnabled(); }));

    const auto browsers = []
    {
        std::vector<std::pair<Screen*, SettingsWindow*>> found;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* s = dynamic_cast<Screen*> (desktop.getComponent (i)))
                if (auto* w = dynamic_cast<SettingsWindow*> (s->getContent()))
                    if (w->getTitle() == "TestGainEffect Presets" && !s->isClosing() &&
                        dynamic_cast<PresetBrowserLayout*> (w->getContent()) != nullptr)
                        found.emplace_back (s, w);
        return found;
    };
    ASSERT_TRUE (browsers().empty());
    juce::Component& browse = panel.browseButton; // a press and release on the button
    browse.mouseDown (mouseOn (browse, 2.0f, 2.0f));
    browse.mouseUp (mouseOn (browse, 2.0f, 2.0f));
    ASSERT_TRUE (runUntil ([&] { return !browsers().empty(); }));
    const auto open = browsers();
    ASSERT_EQ (open.size(), 1u);
    EXPECT_FLOAT_EQ (open.front().second->getScale(), 1.0f);
    delete open.front().first;
}

// A known plug-in's identifier dragged over the panel lights it; dropped, it loads into the slot
// in place of what the slot had. Anything else is of no interest, and dropping it loads nothing.
TEST_F (EffectPanelTest, DroppingAKnownPluginLoadsIt)
{
    juce::OwnedArray<juce::PluginDescription> found;
    juce::VST3PluginFormat format;
    shared->knownPlugins.scanAndAddFile (parvane::test::testGainPluginFile().getFullPathName(), false, found, format);
    ASSERT_EQ (found.size(), 1);
    const auto identifier = found.getFirst()->createIdentifierString();
    auto slot = chain.getSlot (1);
    EffectPanel panel (slot);
    panel.setSize (100, 200);
    juce::Component source;

    EXPECT_FALSE (panel.isInterestedInDragSource (dragOf ("VST3-nothing-0-0", source)));
    panel.itemDragEnter (dragOf ("VST3-nothing-0-0", source));
    panel.itemDropped (dragOf ("VST3-nothing-0-0", source));
    EXPECT_FALSE (panel.isDragActive());
    EXPECT_FALSE (slot->isLoadPending());

    ASSERT_TRUE (panel.isInterestedInDragSource (dragOf (identifier, source)));
    panel.itemDragEnter (dragOf (identifier, source));
    EXPECT_TRUE (panel.isDragActive());
    panel.itemDragExit (dragOf (identifier, source));
    EXPECT_FALSE (panel.isDragActive());
    panel.itemDragEnter (dragOf (identifier, source));
    panel.itemDropped (dragOf (identifier, source));
    EXPECT_FALSE (panel.isDragActive());
    settle (chain);
    ASSERT_TRUE (runUntil ([&] { return panel.enableButton.isEnabled(); }));
    EXPECT_EQ (slot->getEffect()->getIdentifier(), identifier);
    EXPECT_EQ (panel.selector.getShownText(), found.getFirst()->name);
}
