#include "engine/SimpleHolder.h"

#include <gtest/gtest.h>

TEST (SimpleHolder, TakesTheChildsSizeAndKeepsItInsetByFourPixels)
{
    auto* child = new juce::Component();
    child->setSize (100, 50);
    SimpleHolder holder (child);

    EXPECT_EQ (holder.getWidth(), 100);
    EXPECT_EQ (holder.getHeight(), 50);
    EXPECT_EQ (child->getBounds(), juce::Rectangle<int> (4, 4, 92, 42));
    EXPECT_TRUE (child->isVisible());
    EXPECT_EQ (child->getParentComponent(), &holder);

    holder.setSize (300, 120);
    EXPECT_EQ (child->getBounds(), juce::Rectangle<int> (4, 4, 292, 112));

    // Smaller than the inset: the child shrinks to nothing rather than turning inside out.
    holder.setSize (6, 3);
    EXPECT_EQ (child->getBounds(), juce::Rectangle<int> (4, 4, 0, 0));
}
