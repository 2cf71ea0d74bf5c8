#include "editor/EffectsRack.h"

#include "DeckViewTestSupport.h"
#include "support/TestEffects.h"

#include <gtest/gtest.h>

using namespace parvane::test;

namespace
{
class EffectsRackTest : public testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    ScopedSharedRate sharedRate{ 48000.0, 480 };
    ScopedTestEffect effect;
};
} // namespace

// At its default 400 x 200 each of the four panels is 100 x 200 and laid out tall, with the
// slot's first three macros as sliders; wider, the panels turn square and show their pads.
TEST_F (EffectsRackTest, DefaultSizeLaysOutEveryPanel)
{
    EffectsHost chain (nullptr);
    EffectsRack rack (&chain);
    ASSERT_EQ (rack.getWidth(), 400);
    rack.resized();
    EXPECT_EQ (chain.getNumSlots(), 4);
    for (int i = 0; i < 4; ++i)
    {
        auto& panel = *rack.panels[i];
        EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (100 * i, 0, 100, 200)) << i;
        EXPECT_EQ (panel.getSlot(), chain.getSlot (i).get());
        EXPECT_EQ (panel.getLayout(), EffectPanel::Layout::tall) << i;
        ASSERT_EQ (panel.macroSliders.size(), 3) << i;
        // top = 49, row = (200 - 49 - 12) / 3.
        EXPECT_EQ (panel.macroSliders[2]->getBounds(), juce::Rectangle<int> (8, 149, 84, 46)) << i;
        EXPECT_EQ (panel.macroSliders[2]->getParameter(), chain.getSlot (i)->getParam (2));
    }
    rack.setSize (700, 200);
    EXPECT_EQ (rack.panels[3]->getBounds(), juce::Rectangle<int> (525, 0, 175, 200));
    EXPECT_EQ (rack.panels[3]->getLayout(), EffectPanel::Layout::square);
    EXPECT_TRUE (rack.panels[3]->pad.isVisible());
}

// An effect loaded into a slot reaches the rack's panel through the slot; closing the rack and
// deleting the chain are safe in either order.
TEST_F (EffectsRackTest, PanelsFollowTheirSlotsAndOutliveTheChain)
{
    auto chain = std::make_unique<EffectsHost> (nullptr);
    auto rack = std::make_unique<EffectsRack> (chain.get());
    rack->resized();
    auto slot = chain->getSlot (2);
    slot->loadPlugin (effect.description(), true);
    settle (*chain);
    ASSERT_TRUE (runUntil ([&] { return rack->panels[2]->enableButton.isEnabled(); }));
    EXPECT_EQ (rack->panels[2]->selector.getShownText(), "TestGainEffect");
    EXPECT_FALSE (rack->panels[1]->enableButton.isEnabled());
    slot = nullptr;

    chain.reset();
    runUntil ([] { return true; }, 20);
    rack->setSize (500, 200);
    juce::Image image (juce::Image::ARGB, 500, 200, true);
    juce::Graphics g (image);
    rack->paintEntireComponent (g, false);
    rack.reset();

    EffectsHost other (nullptr);
    auto second = std::make_unique<EffectsRack> (&other);
    second.reset();
}
