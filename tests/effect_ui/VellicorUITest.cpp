#include "effect_ui/VellicorUI.h"

#include "effects/VellicorAP.h"

#include "effect_ui/PanelTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using R = juce::Rectangle<int>;
using P = VellicorAP;
using parvane::test::mouseAt;

// A left-button event at (x, y) whose press was at (downX, downY).
juce::MouseEvent dragEvent (juce::Component& c, float x, float y, float downX, float downY)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, y },
                             juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), { downX, downY }, juce::Time::getCurrentTime(), 1, true);
}

// The mean brightness of the strip's columns x0..x1 (excluded), rows 2..h-14.
float meanBrightness (const juce::Image& image, int x0, int x1)
{
    float sum = 0.0f;
    int n = 0;
    for (int x = x0; x < x1; ++x)
        for (int y = 2; y < image.getHeight() - 14; ++y, ++n)
            sum += image.getPixelAt (x, y).getBrightness();
    return n > 0 ? sum / (float) n : 0.0f;
}

struct VellicorPanel : parvane::test::EffectWithPanel<VellicorAP, VellicorUI>
{
    MidiParam& param (int index) { return *processor.getParam (index); }

    void click (juce::Button& b)
    {
        if (b.getClickingTogglesState())
            b.setToggleState (!b.getToggleState(), juce::dontSendNotification);
        b.onClick();
    }

    juce::Image renderStrip (float lo, float hi)
    {
        param (P::loCrossoverIndex).setNormalisedValue (lo, false, 0.0);
        param (P::hiCrossoverIndex).setNormalisedValue (hi, false, 0.0);
        auto& strip = ui->bandStrip;
        juce::Image image (juce::Image::ARGB, strip.getWidth(), strip.getHeight(), true);
        juce::Graphics g (image);
        // The panel behind the strip: light, so that the darkening shows.
        g.fillAll (juce::Colours::white);
        strip.paintEntireComponent (g, false);
        return image;
    }
};
} // namespace

// The natural size puts the band strip over the history, the curve editor on the history's level
// zone and the meters, Auto makeup, Mix and the limiter in the right column; below 700 x 400 the
// history fills the panel with the curve editor on its level zone. The boxes stay where they are.
TEST_F (VellicorPanel, TheLayoutFollowsTheSize)
{
    EXPECT_EQ (ui->getBounds(), R (0, 0, 700, 450));
    EXPECT_TRUE ((bool) ui->getProperties()["miniview"]);
    EXPECT_EQ (ui->bandStrip.getBounds(), R (0, 0, 636, 30));
    EXPECT_EQ (ui->historyGraph.getBounds(), R (0, 38, 636, 416));
    EXPECT_EQ (ui->inIndicator.getBounds(), R (640, 42, 30, 205));
    EXPECT_EQ (ui->outIndicator.getBounds(), R (670, 42, 30, 205));
    EXPECT_EQ (ui->autoMakeupButton.getBounds(), R (670, 251, 30, 15));
    EXPECT_EQ (ui->sliders[P::mixIndex]->getBounds(), R (640, 270, 60, 50));
    EXPECT_EQ (ui->limiterControl.getBounds(), R (640, 324, 60, 126));
    EXPECT_EQ (ui->auditionButton.getBounds(), R (660, 5, 20, 20));
    const int top = 38 + (int) ui->historyGraph.levelToY (0.0f);
    EXPECT_EQ (ui->curveGraph.getBounds(), R (20, top, 424, 38 + (int) ui->historyGraph.levelToY (-60.0f) - top));
    EXPECT_EQ (ui->morphBox.getBounds(), R (226, 371, 120, 75));
    EXPECT_EQ (ui->controlBox.getBounds(), R (354, 371, 200, 75));
    EXPECT_EQ (ui->morphBox.morphSlider.getBounds(), R (35, 20, 50, 47));
    EXPECT_EQ (ui->morphBox.bankAButton.getBounds(), R (6, 37, 20, 20));
    EXPECT_EQ (ui->morphBox.bankBButton.getBounds(), R (89, 37, 20, 20));
    EXPECT_EQ (ui->controlBox.sliders[0]->getBounds(), R (4, 20, 42, 51));
    EXPECT_EQ (ui->controlBox.sliders[3]->getBounds(), R (154, 20, 42, 51));

    const std::pair<int, int> smallSizes[] = { { 650, 450 }, { 700, 399 } };
    for (auto [w, h] : smallSizes)
    {
        SCOPED_TRACE (juce::String (w) + " x " + juce::String (h));
        ui->setSize (w, h);
        EXPECT_EQ (ui->historyGraph.getBounds(), R (-17, 0, w + 17, h));
        const int smallTop = (int) ui->historyGraph.levelToY (0.0f);
        EXPECT_EQ (ui->curveGraph.getBounds(), R (0, smallTop, w, h - smallTop));
        EXPECT_TRUE (ui->curveGraph.isVisible());
    }
    const auto before = ui->historyGraph.getBounds();
    ui->setSize (140, 450);
    EXPECT_EQ (ui->historyGraph.getBounds(), before);
    EXPECT_EQ (ui->morphBox.getBounds(), R (226, 371, 120, 75));
}

// The morph switch enables or disables A, B, the Morph knob and the Morph parameter at once; the
// next refresh with morphing off selects bank A for editing and for the processor.
TEST_F (VellicorPanel, TheMorphSwitchGatesTheBankChoiceAndTheKnob)
{
    auto& box = ui->morphBox;
    click (box.enableButton);
    EXPECT_TRUE ((bool) processor.getStateValue ("morphEnabled", false));
    EXPECT_TRUE (param (P::morphIndex).isEnabled());
    for (auto* c : std::initializer_list<juce::Component*>{ &box.bankAButton, &box.bankBButton, &box.morphSlider })
        EXPECT_TRUE (c->isEnabled());

    click (box.bankBButton);
    EXPECT_TRUE ((bool) processor.getStateValue ("bankB", false));
    parvane::test::flushMessages();
    EXPECT_EQ (ui->curveGraph.getBank(), 1);

    click (box.enableButton);
    EXPECT_FALSE ((bool) processor.getStateValue ("morphEnabled", true));
    EXPECT_FALSE (param (P::morphIndex).isEnabled());
    for (auto* c : std::initializer_list<juce::Component*>{ &box.bankAButton, &box.bankBButton, &box.morphSlider })
        EXPECT_FALSE (c->isEnabled());

    ui->updateFromProcessor();
    parvane::test::flushMessages();
    EXPECT_TRUE (box.bankAButton.getToggleState());
    EXPECT_FALSE ((bool) processor.getStateValue ("bankB", true));
    EXPECT_EQ (ui->curveGraph.getBank(), 0);
}

// Auto makeup disables the Out meter's gain slider; audition writes the processor's bandOnly.
TEST_F (VellicorPanel, SwitchesReachTheProcessor)
{
    auto* out = ui->outIndicator.getGainSlider();
    ASSERT_NE (out, nullptr);
    for (float autoMakeup : { 1.0f, 0.0f })
    {
        param (P::autoMakeupIndex).setNormalisedValue (autoMakeup, false, 0.0);
        ui->updateFromProcessor();
        EXPECT_EQ (out->isEnabled(), autoMakeup == 0.0f) << autoMakeup;
    }

    click (ui->auditionButton);
    EXPECT_TRUE (processor.bandOnly.load());
    click (ui->auditionButton);
    EXPECT_FALSE (processor.bandOnly.load());
}

// Dragging the band strip at a width of 640: inside the band both edges follow (100 pixels right is
// about +0.156), an edge alone follows its own drag, dragging down widens the band, and the edges
// stop at 1 and 0.01 below the high edge.
TEST_F (VellicorPanel, DraggingTheBandStripMovesTheCrossovers)
{
    auto& strip = ui->bandStrip;
    strip.setSize (640, 30);
    struct Case
    {
        float lo, hi, pressX, dx, dy, wantLo, wantHi;
    };
    const Case cases[] = {
        { 0.2f, 0.6f, 256.0f, 100.0f, 0.0f, 0.35625f, 0.75625f }, // inside: both move
        { 0.2f, 0.6f, 256.0f, 1000.0f, 0.0f, 0.59f, 1.0f },       // Lo stops below Hi, Hi at 1
        { 0.2f, 0.6f, 130.0f, 64.0f, 0.0f, 0.3f, 0.6f },          // the low edge alone
        { 0.2f, 0.6f, 380.0f, -64.0f, 0.0f, 0.2f, 0.5f },         // the high edge alone
        { 0.2f, 0.6f, 256.0f, 0.0f, 40.0f, 0.1f, 0.7f },          // down widens on both sides
        { 0.2f, 0.6f, 600.0f, -100.0f, 0.0f, 0.2f, 0.6f },        // outside the band: nothing
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pressX + c.dx);
        param (P::loCrossoverIndex).setNormalisedValue (c.lo, false, 0.0);
        param (P::hiCrossoverIndex).setNormalisedValue (c.hi, false, 0.0);
        strip.mouseMove (mouseAt (strip, c.pressX, 15.0f));
        strip.mouseDown (mouseAt (strip, c.pressX, 15.0f));
        strip.mouseDrag (dragEvent (strip, c.pressX + c.dx, 15.0f + c.dy, c.pressX, 15.0f));
        strip.mouseUp (dragEvent (strip, c.pressX + c.dx, 15.0f + c.dy, c.pressX, 15.0f));
        EXPECT_NEAR (param (P::loCrossoverIndex).getNormalisedValue(), c.wantLo, 1.0e-4f);
        EXPECT_NEAR (param (P::hiCrossoverIndex).getNormalisedValue(), c.wantHi, 1.0e-4f);
    }
}

// With the band over the whole range nothing is darkened: the outer columns are as bright as the
// middle ones, where a narrower band darkens them.
TEST_F (VellicorPanel, AFullBandDarkensNothing)
{
    ui->bandStrip.setSize (640, 30);
    const auto full = renderStrip (0.0f, 1.0f);
    const auto narrow = renderStrip (0.3f, 0.7f);
    const float fullOuter = meanBrightness (full, 8, 150), fullMiddle = meanBrightness (full, 250, 390);
    EXPECT_NEAR (fullOuter, fullMiddle, 0.05f);
    EXPECT_LT (meanBrightness (narrow, 8, 150), fullOuter - 0.02f);
}
