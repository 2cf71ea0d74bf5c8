/*
 * Opens the gain panel from its processor and checks its size, its single slider, and that
 * slider's place and parameter.
 */
#include "effect_ui/GainUI.h"

#include "effects/GainProcessor.h"

#include <gtest/gtest.h>

TEST (GainUI, ItsOneKnobSitsInTheMiddleBoundToGain)
{
    GainProcessor processor;
    std::unique_ptr<ColorShiftingComponent> panel (processor.createInternalUI());
    auto* ui = dynamic_cast<GainUI*> (panel.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getBounds(), juce::Rectangle<int> (0, 0, 150, 150));
    EXPECT_FALSE ((bool) ui->getProperties().getWithDefault ("miniview", false));
    ASSERT_NE (ui->getSlider (0), nullptr);
    // An index past the only slider gives null.
    EXPECT_EQ (ui->getSlider (1), nullptr);
    EXPECT_EQ (ui->getSlider (0)->getParameter(), processor.gainParam);
    // Centred: (150 - 60) / 2 = 45 on both axes.
    EXPECT_EQ (ui->getSlider (0)->getBounds(), juce::Rectangle<int> (45, 45, 60, 60));
    EXPECT_TRUE (ui->getSlider (0)->isVisible());
}
