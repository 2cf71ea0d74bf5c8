/*
 * Checks that the editor made for a curve modulator is bound to that modulator's own curve and
 * parameters, and that it divides its area as expected. The editor comes from the ModulatorEditors
 * factory, so install() has to run before create(). Each size case then resizes the editor and
 * compares the resulting bounds.
 */
#include "modulation_ui/CurveModUI.h"

#include "modulation/CurveMod.h"
#include "modulation_ui/ModulatorEditors.h"

#include <gtest/gtest.h>

namespace
{
struct CurveLayoutCase
{
    int width, height;
    juce::Rectangle<int> editor;
    int rateWidth, depthWidth, loopWidth, rowHeight;
};

class CurveModulatorEditor : public testing::TestWithParam<CurveLayoutCase>
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_P (CurveModulatorEditor, ShowsTheCurveOverRateDepthAndLoopMode)
{
    const auto c = GetParam();
    ModulatorEditors::install();
    juce::ReferenceCountedObjectPtr<CurveMod> mod (new CurveMod());
    auto made = ModulatorEditors::create (*mod);
    auto* editor = dynamic_cast<CurveModUI*> (made.get());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->editor->getCurve(), &mod->curve);
    EXPECT_EQ (editor->controls[0]->getParameter(), mod->rateParam);
    EXPECT_EQ (editor->controls[1]->getParameter(), mod->depthParam);
    EXPECT_EQ (editor->controls[2]->getParameter(), mod->loopModeParam);

    editor->setSize (c.width, c.height);
    EXPECT_EQ (editor->editor->getBounds(), c.editor);
    EXPECT_EQ (editor->controls[0]->getWidth(), c.rateWidth);
    EXPECT_EQ (editor->controls[1]->getWidth(), c.depthWidth);
    EXPECT_EQ (editor->controls[2]->getWidth(), c.loopWidth);
    EXPECT_EQ (editor->controls[2]->getHeight(), c.rowHeight);
    EXPECT_EQ (editor->controls[2]->getRight(), 5 + c.rateWidth + c.depthWidth + c.loopWidth);
}

// A 5 px margin on both sides leaves 240 of 250 px, shared as 3 x 80, so the last control ends at
// 5 + 240 = 245. At 8 x 8 the margins alone need 10 px, and the extents must stop at zero instead
// of going negative.
INSTANTIATE_TEST_SUITE_P (Sizes, CurveModulatorEditor,
                          testing::Values (CurveLayoutCase{ 250, 180, { 5, 5, 240, 116 }, 80, 80, 80, 44 },
                                           CurveLayoutCase{ 100, 12, { 5, 5, 90, 0 }, 30, 30, 30, 0 },
                                           CurveLayoutCase{ 8, 8, { 5, 5, 0, 0 }, 0, 0, 0, 0 }));
} // namespace
