#include "editor/EffectRowUI.h"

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

// The id of the chooser's item of that name (submenus searched too), or 0.
int menuIdOf (const juce::PopupMenu& menu, const juce::String& name)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == name)
            return it.getItem().itemID;
    return 0;
}

bool isTicked (const juce::PopupMenu& menu, const juce::String& name)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == name)
            return it.getItem().isTicked;
    return false;
}

class EffectRowUITest : public testing::Test
{
protected:
    EffectRowUITest()
    {
        juce::OwnedArray<juce::PluginDescription> found;
        juce::VST3PluginFormat format;
        shared->knownPlugins.scanAndAddFile (parvane::test::testGainPluginFile().getFullPathName(), false, found,
                                             format);
        if (found.size() == 1)
            gainDescription = *found.getFirst();
        chain.prepareToPlay (rate, blockSize);
    }

    ~EffectRowUITest() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        PluginReferencer::setMenuSortMethod (sortBefore);
    }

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
    const int sortBefore = PluginReferencer::getMenuSortMethod();
    parvane::test::ScopedTestEffect effect;
    juce::PluginDescription gainDescription;
    EffectsHost chain{ nullptr };
};
} // namespace

// An internal effect picked from the chooser is loaded through the slot, heard in the chain's
// output and shown in the row; the enable button bypasses it and the load button unloads it.
TEST_F (EffectRowUITest, ChoosingAnInternalEffectEmbedsItsPanelAndTheLoadButtonUnloadsIt)
{
    parvane::test::TestGainEffect::panelWidth = 500;
    parvane::test::TestGainEffect::panelHeight = 300;
    auto slot = chain.getSlot (0);
    EffectRowUI row (slot.get());
    row.setSize (250, 150);
    EXPECT_EQ (row.getName(), "Effect");
    EXPECT_TRUE (row.loadButton.isVisible());
    EXPECT_EQ (row.loadButton.getBounds(), juce::Rectangle<int> (110, 58, 30, 30));
    EXPECT_FALSE (row.presets.isVisible());
    // An empty slot has no switch to show.
    ASSERT_NE (row.getHeaderButton(), nullptr);
    EXPECT_FALSE (row.getHeaderButton()->isVisible());
    EXPECT_NEAR (output(), input, 1.0e-6f);

    const int id = menuIdOf (EffectRowUI::buildEffectMenu(), effect.description().name);
    ASSERT_NE (id, 0);
    EffectRowUI::handleEffectMenuResult (*slot, id);
    settle (chain);
    ASSERT_TRUE (runUntil ([&] { return row.getPanel() != nullptr; }));
    // A 500 x 300 panel: the row is capped at 450 wide and the panel fills it less the frame.
    EXPECT_EQ (row.getBounds().getWidth(), 450);
    EXPECT_EQ (row.getHeight(), 320);
    EXPECT_EQ (row.getPanel()->getBounds(), juce::Rectangle<int> (20, 22, 410, 290));
    EXPECT_EQ (EffectRowUI::getNumRowsWithPanels(), 1);
    EXPECT_EQ (row.loadButton.getBounds(), juce::Rectangle<int> (433, 2, 15, 15));
    EXPECT_EQ (row.viewButton.getBounds(), juce::Rectangle<int> (418, 2, 15, 15));
    EXPECT_TRUE (row.loadButton.getToggleState());
    EXPECT_TRUE (row.presets.isVisible());
    EXPECT_NEAR (output(), -input, 1.0e-6f);

    auto* enable = dynamic_cast<QM_Button*> (row.getHeaderButton());
    ASSERT_NE (enable, nullptr);
    EXPECT_EQ (enable->getBounds(), juce::Rectangle<int> (2, 2, 16, 16));
    // Shown, with the power sign rather than a name cut to fit 16 pixels.
    EXPECT_TRUE (enable->isVisible());
    EXPECT_FALSE (enable->makeIcon()->getPath().isEmpty());
    enable->mouseDown (mouseOn (*enable, 5.0f, 5.0f));
    enable->mouseUp (mouseOn (*enable, 5.0f, 5.0f));
    EXPECT_EQ (slot->getEffect()->enabledParam->getCurrentValue(), 0.0f);
    EXPECT_NEAR (output(), input, 1.0e-6f);

    // The load button of a loaded slot unloads it without a menu.
    row.buttonClicked (&row.loadButton);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    settle (chain);
    ASSERT_TRUE (runUntil ([&] { return !slot->isPluginLoaded(); }));
    EXPECT_EQ (row.getPanel(), nullptr);
    EXPECT_EQ (EffectRowUI::getNumRowsWithPanels(), 0);
    EXPECT_FALSE (row.loadButton.getToggleState());
    EXPECT_EQ (row.getName(), "Effect");
    EXPECT_NEAR (output(), input, 1.0e-6f);
}

// A processor replaced in the slot takes its panel with it before it goes; the row then embeds
// the new one.
TEST_F (EffectRowUITest, AReplacedEffectsPanelGoesWithIt)
{
    auto slot = chain.getSlot (0);
    auto row = std::make_unique<EffectRowUI> (slot.get());
    row->setSize (250, 150);
    slot->loadPlugin (effect.description(), true);
    settle (chain);
    ASSERT_TRUE (runUntil ([&] { return row->getPanel() != nullptr; }));
    juce::Component::SafePointer<juce::Component> first (row->getPanel());
    slot->loadPlugin (gainDescription, true);
    settle (chain);
    ASSERT_TRUE (slot->isPluginLoaded());
    EXPECT_EQ (first, nullptr);
    EXPECT_EQ (EffectRowUI::getNumRowsWithPanels(), 0);
    row.reset();
}

namespace
{
struct SliderGridCase
{
    int width, height, slider;
    juce::Rectangle<int> bounds;
};

class EffectRowGrid : public EffectRowUITest, public testing::WithParamInterface<SliderGridCase>
{
};
} // namespace

// An external plug-in's parameters as two rows of sliders: rowH = h/2 - 40, columns of rowH + 15
// with 5 more pixels after every fourth.
TEST_P (EffectRowGrid, SlidersSitOnTheGrid)
{
    const auto& c = GetParam();
    ASSERT_FALSE (gainDescription.name.isEmpty()) << "the test plug-in was not scanned";
    auto slot = chain.getSlot (0);
    slot->loadPlugin (gainDescription, true);
    settle (chain);
    ASSERT_TRUE (slot->isPluginLoaded());
    EffectRowUI row (slot.get());
    row.setSize (250, 150);
    row.setSize (c.width, c.height);
    EXPECT_EQ (row.getPanel(), nullptr);
    if (c.slider < 0)
    {
        for (auto* s : row.paramSliders)
            EXPECT_FALSE (s->isVisible());
        return;
    }
    ASSERT_GT (row.paramSliders.size(), c.slider);
    EXPECT_TRUE (row.paramSliders[c.slider]->isVisible());
    EXPECT_EQ (row.paramSliders[c.slider]->getBounds(), c.bounds);
}

INSTANTIATE_TEST_SUITE_P (Table, EffectRowGrid,
                          testing::Values (SliderGridCase{ 250, 150, 0, { 25, 35, 45, 35 } },
                                           SliderGridCase{ 250, 150, 1, { 75, 35, 45, 35 } },
                                           // 250 wide: four columns, so the fifth slider opens the second row.
                                           SliderGridCase{ 250, 150, 4, { 25, 95, 45, 35 } },
                                           // 500 wide: nine columns; the fifth column starts 5 pixels further on.
                                           SliderGridCase{ 500, 150, 4, { 230, 35, 45, 35 } },
                                           // Below 52 high the grid made before is hidden.
                                           SliderGridCase{ 250, 50, -1, {} }));

// Dragging the first slider of the grid moves the hosted plug-in's first parameter.
TEST_F (EffectRowUITest, ASliderDragMovesTheHostedParameter)
{
    ASSERT_FALSE (gainDescription.name.isEmpty());
    auto slot = chain.getSlot (0);
    slot->loadPlugin (gainDescription, true);
    settle (chain);
    EffectRowUI row (slot.get());
    row.setSize (250, 150);
    ASSERT_FALSE (row.paramSliders.isEmpty());
    auto& slider = *row.paramSliders[0];
    auto* hosted = slot->getEffect()->getHostedProcessor()->getParameters()[0];
    const float before = hosted->getValue();
    slider.mouseDown (mouseOn (slider, 20.0f, 20.0f));
    slider.mouseDrag (mouseOn (slider, 20.0f, 0.0f, juce::ModifierKeys::leftButtonModifier, { 20.0f, 20.0f }));
    slider.mouseUp (mouseOn (slider, 20.0f, 0.0f, juce::ModifierKeys::leftButtonModifier, { 20.0f, 20.0f }));
    // The mapping reaches the hosted processor by the next blocks.
    ASSERT_TRUE (runUntil (
        [&]
        {
            juce::AudioBuffer<float> b (2, blockSize);
            b.clear();
            juce::MidiBuffer midi;
            chain.process (b, midi);
            return hosted->getValue() != before;
        }));
    EXPECT_GT (hosted->getValue(), before);
}

// "Sort By" changes the order of every later chooser of the process.
TEST_F (EffectRowUITest, SortByIsProcessWide)
{
    auto slot = chain.getSlot (0);
    const auto menu = EffectRowUI::buildEffectMenu();
    const int manufacturer = menuIdOf (menu, "Manufacturer");
    EXPECT_EQ (manufacturer, 1003);
    EffectRowUI::handleEffectMenuResult (*slot, manufacturer);
    EXPECT_EQ (PluginReferencer::getMenuSortMethod(), (int) juce::KnownPluginList::sortByManufacturer);
    EXPECT_TRUE (isTicked (EffectRowUI::buildEffectMenu(), "Manufacturer"));
    EXPECT_FALSE (isTicked (EffectRowUI::buildEffectMenu(), "ABC"));
    // Dismissed, or "Manage Plugins": nothing loads.
    EffectRowUI::handleEffectMenuResult (*slot, 0);
    EffectRowUI::handleEffectMenuResult (*slot, EffectRowUI::menuCommandManagePlugins);
    EXPECT_FALSE (slot->isLoadPending());
}

// Delete with the row focused unloads the slot; from a child it does nothing.
TEST_F (EffectRowUITest, DeleteOnTheFocusedRowUnloads)
{
    auto slot = chain.getSlot (0);
    slot->loadPlugin (effect.description(), true);
    settle (chain);
    EffectRowUI row (slot.get());
    row.setSize (250, 150);
    row.addToDesktop (0);
    row.setVisible (true);
    row.grabKeyboardFocus();
    ASSERT_TRUE (runUntil ([&] { return row.hasKeyboardFocus (false); }));
    const juce::KeyPress del (juce::KeyPress::deleteKey);
    EXPECT_FALSE (row.keyPressed (del, &row.loadButton));
    EXPECT_TRUE (slot->isPluginLoaded());
    EXPECT_TRUE (row.keyPressed (del, &row));
    settle (chain);
    EXPECT_TRUE (runUntil ([&] { return !slot->isPluginLoaded(); }));
    row.removeFromDesktop();
}
