// The impulse convolution processor's panel: where its controls sit, and its strip's drawing.
#include "editor/AP_Editor.h"
#include "effect_ui/FIRImpulseFilterUI.h"
#include "effects/ConvolutionProcessor.h"

#include "effect_ui/PanelTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The processor member is built before the constructor body runs, so the style sheet is in place
// only for panels made afterwards, inside the tests.
struct FIRImpulseFilterUITest : public ::testing::Test
{
    FIRImpulseFilterUITest() { MySharedData::getInstance()->installStyleSheet(); }
    ConvolutionProcessor processor;
};

// Calls paint directly, without children, on an image that starts transparent, so alpha above 0 in
// a pixel proves that the component drew there. The minimum of 1 keeps the image valid for an
// empty size.
juce::Image paintOf (juce::Component& c, int w, int h)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, w), juce::jmax (1, h), true);
    juce::Graphics g (image);
    c.paint (g);
    return image;
}
} // namespace

TEST_F (FIRImpulseFilterUITest, TheSliderAndTheStripSitAtTheirPlaces)
{
    std::unique_ptr<ColorShiftingComponent> panel (processor.createInternalUI());
    auto* ui = dynamic_cast<FIRImpulseFilterUI*> (panel.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getBounds(), juce::Rectangle<int> (0, 0, 300, 120));
    EXPECT_FALSE ((bool) ui->getProperties().getWithDefault ("miniview", false));
    ASSERT_NE (ui->getSlider (0), nullptr);
    EXPECT_EQ (ui->getSlider (0)->getParameter(), processor.getParam (0));
    EXPECT_EQ (ui->getSlider (0)->getBounds(), juce::Rectangle<int> (10, 10, 20, 100));
    EXPECT_EQ (ui->histogram.getBounds(), juce::Rectangle<int> (10, 48, 280, 70));
    ui->setSize (500, 200);
    // The strip keeps 10 pixels free at each side and 2 below: 500 - 20 = 480 for its width, and
    // 200 - 2 - 70 = 128 for its top.
    EXPECT_EQ (ui->histogram.getBounds(), juce::Rectangle<int> (10, 128, 480, 70));
}

TEST_F (FIRImpulseFilterUITest, AStripUnderEightPixelsPaintsNothing)
{
    FIRImpulseFilterUI::IR_Histogram strip (&processor);
    // 7 pixels in either direction alone is enough to stop the drawing; 8 x 8 still draws.
    for (auto [w, h, painted] : { std::make_tuple (7, 70, false), std::make_tuple (280, 7, false),
                                  std::make_tuple (8, 8, true), std::make_tuple (280, 70, true) })
    {
        strip.setSize (w, h);
        const auto image = paintOf (strip, w, h);
        EXPECT_EQ (image.getPixelAt (w / 2, h / 2).getAlpha() > 0, painted) << w << " x " << h;
    }
}

// Under the mouse both ends brighten; pressed, more so.
TEST_F (FIRImpulseFilterUITest, TheStripBrightensUnderTheMouse)
{
    FIRImpulseFilterUI::IR_Histogram strip (&processor);
    const auto [top, bottom] = strip.getColours (280, false, false);
    const auto [overTop, overBottom] = strip.getColours (280, true, false);
    const auto [downTop, downBottom] = strip.getColours (280, true, true);
    // The factors build on each other: pressing multiplies the already brightened colour, so the
    // top end gets 1.2 * 1.4 = 1.68 times its brightness unless it reaches 1 first. The tolerance
    // absorbs rounding to eight-bit colour channels.
    EXPECT_NEAR (overTop.getBrightness(), juce::jmin (1.0f, top.getBrightness() * 1.2f), 0.01f);
    EXPECT_NEAR (overBottom.getBrightness(), juce::jmin (1.0f, bottom.getBrightness() * 1.25f), 0.01f);
    EXPECT_NEAR (downTop.getBrightness(), juce::jmin (1.0f, overTop.getBrightness() * 1.4f), 0.01f);
    EXPECT_NEAR (downBottom.getBrightness(), juce::jmin (1.0f, overBottom.getBrightness() * 1.5f), 0.01f);
}

// The processor is never made by the factory, so its editor is opened here rather than in the
// panels' shared table.
TEST_F (FIRImpulseFilterUITest, OpensAndClosesAHundredTimesWhileAudioRuns)
{
    parvane::test::LiveAudio audio (processor);
    // Waiting for more than four blocks makes sure that the audio is running before the first
    // editor opens.
    ASSERT_TRUE (parvane::test::runUntil ([&] { return audio.blocks.load() > 4; }));
    for (int i = 0; i < 100; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        ASSERT_NE (dynamic_cast<AP_Editor*> (editor.get()), nullptr);
        // Rounds 0, 10 and so on up to 90 paint; the others only open and close.
        if (i % 10 == 0)
        {
            editor->setVisible (true);
            juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
            juce::Graphics g (image);
            editor->paintEntireComponent (g, false);
        }
    }
}
