#include "editor/ControlsContainer.h"
#include "editor/PluginRow.h"

#include "DeckViewTestSupport.h"
#include "support/TestEffects.h"

#include <gtest/gtest.h>

using parvane::test::mouseOn;
using parvane::test::runUntil;

namespace
{
// A chain with a chosen number of sections whose rows are plain components of a known size;
// section 1 has no row.
class SectionChain : public EffectsHost
{
public:
    explicit SectionChain (int sections)
        : EffectsHost (nullptr)
        , numSections (sections)
    {
        title = "Deck Chain";
    }

    juce::StringArray getSectionNames() override
    {
        juce::StringArray names;
        for (int i = 0; i < numSections; ++i)
            names.add ("Section " + juce::String (i));
        return names;
    }

    juce::Component* createSectionComponent (int index) override
    {
        if (index == 1 || index >= numSections)
            return nullptr;
        auto* c = new juce::Component ("Row " + juce::String (index));
        c->setSize (200, 120);
        return c;
    }

    void selectOwner() override { ++ownerSelections; }

    const int numSections;
    int ownerSelections = 0;
};

juce::KeyPress deleteKey()
{
    return juce::KeyPress (juce::KeyPress::deleteKey);
}

struct LayoutCase
{
    int height, sections;
    juce::Rectangle<int> first, last;
    int width;
};

class ControlsContainerLayout : public testing::TestWithParam<LayoutCase>
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};
} // namespace

// Buttons of 70 fill columns of the height less 24; the container widens to the last column + 20.
TEST_P (ControlsContainerLayout, ColumnsOfSectionButtons)
{
    const auto& c = GetParam();
    SectionChain chain (c.sections);
    ControlsContainer container (&chain);
    container.setSize (120, c.height);
    ASSERT_EQ (container.sectionButtons.size(), c.sections);
    EXPECT_EQ (container.sectionButtons.getFirst()->getBounds(), c.first);
    EXPECT_EQ (container.sectionButtons.getLast()->getBounds(), c.last);
    EXPECT_EQ (container.getWidth(), c.width);
    EXPECT_EQ (container.getName(), "Control");
    EXPECT_EQ (container.getComponentID(), "Controls");
}

INSTANTIATE_TEST_SUITE_P (Table, ControlsContainerLayout,
                          testing::Values (
                              // 150 / 9 = 16 -> 20; 126 / 20 = 6 per column of 21: 6..8 in the second column at x = 90.
                              LayoutCase{ 150, 9, { 20, 20, 70, 21 }, { 90, 62, 70, 21 }, 180 },
                              // 150 / 3 = 50 -> 25; 5 per column of 25.2.
                              LayoutCase{ 150, 3, { 20, 20, 70, 25 }, { 20, 70, 70, 25 }, 110 },
                              // Below 44 not even one row fits: still one button per column, no division by zero.
                              LayoutCase{ 40, 3, { 20, 20, 70, 16 }, { 160, 20, 70, 16 }, 250 }));

class ControlsContainerTest : public testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    SectionChain chain{ 9 };
};

TEST_F (ControlsContainerTest, ASectionShowsItsRowAndBackReturnsToTheList)
{
    ControlsContainer container (&chain);
    container.setSize (120, 150);
    container.sectionButtons[2]->triggerClick();
    runUntil ([&] { return container.getContent() != nullptr; });
    ASSERT_NE (container.getContent(), nullptr);
    EXPECT_EQ (container.getName(), "Row 2");
    EXPECT_EQ (container.getComponentID(), "Row 2");
    // The container takes the row's width + 25, then gives the row its area below the title.
    EXPECT_EQ (container.getWidth(), 225);
    EXPECT_EQ (container.getContent()->getBounds(), juce::Rectangle<int> (20, 20, 195, 125));
    EXPECT_EQ (container.backButton.getBounds(), juce::Rectangle<int> (208, 2, 15, 15));
    for (auto* b : container.sectionButtons)
        EXPECT_FALSE (b->isVisible());

    // A section without a row changes nothing.
    container.buttonClicked (container.sectionButtons[1]);
    EXPECT_EQ (container.getName(), "Row 2");

    container.backButton.triggerClick();
    runUntil ([&] { return container.getContent() == nullptr; });
    EXPECT_EQ (container.getContent(), nullptr);
    EXPECT_EQ (container.getName(), "Control");
    EXPECT_TRUE (container.sectionButtons[0]->isVisible());
}

TEST_F (ControlsContainerTest, DeleteClearsTheContentFirstThenAsksTheOwner)
{
    juce::Component parent;
    auto owned = std::make_unique<ControlsContainer> (&chain);
    parent.addAndMakeVisible (*owned);
    owned->setSize (120, 150);
    int removals = 0;
    owned->onRemoveRequest = [&] (DynamicControl& row)
    {
        ++removals;
        EXPECT_EQ (&row, owned.get());
        owned.reset();
    };
    owned->setContent (chain.createSectionComponent (0));
    // A key from a child is not the container's.
    EXPECT_FALSE (owned->keyPressed (deleteKey(), &owned->backButton));
    EXPECT_NE (owned->getContent(), nullptr);

    EXPECT_TRUE (owned->keyPressed (deleteKey(), owned.get()));
    EXPECT_EQ (owned->getContent(), nullptr);
    EXPECT_EQ (removals, 0);

    EXPECT_TRUE (owned->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey), owned.get()));
    // The owner is asked after the key handler has returned.
    EXPECT_NE (owned, nullptr);
    ASSERT_TRUE (runUntil ([&] { return removals == 1; }));
    EXPECT_EQ (owned, nullptr);
    EXPECT_EQ (parent.getNumChildComponents(), 0);
}

// Without an owner to ask, Delete only takes the row out of its parent: whoever made it still
// holds it.
TEST_F (ControlsContainerTest, DeleteWithoutAnOwnerOnlyLeavesTheParent)
{
    juce::Component parent;
    PluginRow row ("Effect", nullptr);
    parent.addAndMakeVisible (row);
    EXPECT_FALSE (row.keyPressed (deleteKey(), &row));
    EXPECT_EQ (row.getParentComponent(), nullptr);
}

TEST_F (ControlsContainerTest, APressSelectsTheChainsOwnerUntilTheChainIsGone)
{
    auto gone = std::make_unique<SectionChain> (2);
    ControlsContainer container (gone.get());
    container.setSize (120, 150);
    container.mouseDown (mouseOn (container, 5.0f, 5.0f));
    EXPECT_EQ (gone->ownerSelections, 1);
    EXPECT_EQ (container.getControlledObject(), static_cast<EffectsHost*> (gone.get()));
    gone.reset();
    container.mouseDown (mouseOn (container, 5.0f, 5.0f));
    EXPECT_EQ (container.getControlledObject(), nullptr);
    // Paints without the chain's name and ignores section clicks.
    container.buttonClicked (container.sectionButtons[0]);
    EXPECT_EQ (container.getContent(), nullptr);
    const auto image = container.createComponentSnapshot (container.getLocalBounds());
    EXPECT_EQ (image.getWidth(), container.getWidth());
}

// In a collapsing container a click on the left strip collapses the row to 20 pixels and a click
// on the strip expands it to its remembered width; elsewhere, or moved, nothing happens.
TEST_F (ControlsContainerTest, ARowCollapsesAndExpandsInACollapsingContainer)
{
    CollapsingRowUI parent;
    parent.setSize (800, 300);
    PluginRow row ("Effect", nullptr);
    parent.addAndMakeVisible (row);
    row.setBounds (0, 0, 300, 150);
    EXPECT_EQ (row.getExpandedWidth(), 300);

    row.mouseUp (mouseOn (row, 100.0f, 50.0f));
    row.mouseUp (mouseOn (row, 5.0f, 50.0f, juce::ModifierKeys::leftButtonModifier, { 40.0f, 50.0f }));
    EXPECT_FALSE (row.animator.isAnimating());
    row.mouseUp (mouseOn (row, 5.0f, 50.0f));
    ASSERT_TRUE (runUntil ([&] { return !row.animator.isAnimating() && row.getWidth() == 20; }));
    EXPECT_EQ (row.getExpandedWidth(), 300);
    row.mouseUp (mouseOn (row, 10.0f, 50.0f));
    ASSERT_TRUE (runUntil ([&] { return !row.animator.isAnimating() && row.getWidth() == 300; }));

    // Outside a collapsing container a click on the strip does nothing.
    juce::Component plain;
    plain.addAndMakeVisible (row);
    row.mouseUp (mouseOn (row, 5.0f, 50.0f));
    EXPECT_FALSE (row.animator.isAnimating());
}

// A slot row listens to its slot and reports the slot's chain.
TEST_F (ControlsContainerTest, APluginRowFollowsItsSlot)
{
    struct CountingRow : public PluginRow
    {
        using PluginRow::PluginRow;
        void rebuild() override { ++rebuilds; }
        int rebuilds = 0;
    };
    auto slot = chain.getSlot (0);
    CountingRow row ("Effect", slot.get());
    EXPECT_EQ (row.getControlledObject(), static_cast<EffectsHost*> (&chain));
    EXPECT_EQ (row.getTooltip(), "Plugin Row");
    EXPECT_EQ (row.getBounds().getWidth(), 20);
    slot->sendSynchronousChangeMessage();
    EXPECT_EQ (row.rebuilds, 1);
}
