#include "effect_ui/FFTGraphView.h"
#include "effect_ui/GraphicEQUI.h"
#include "effect_ui/MultiBandEQ_UI.h"
#include "effects/GraphicEQProcessor.h"
#include "effects/MultiBandEQProcessor.h"
#include "support/ScopedSharedRate.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
juce::MouseEvent mouseAt (juce::Component& target, juce::Point<float> where)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where,
                             juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target,
                             juce::Time::getCurrentTime(), where, juce::Time::getCurrentTime(), 1, false);
}

// Blocks of a 1 kHz sine through a processor, enough for the analyser's N.
void playSine (InternalPlugin& p, int samples)
{
    static int position = 0;
    juce::MidiBuffer midi;
    for (int start = 0; start < samples; start += 512)
    {
        juce::AudioBuffer<float> block (2, 512);
        for (int i = 0; i < 512; ++i, ++position)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, i,
                                 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * position / 44.1));
        p.processInternal (block, midi);
    }
}

struct BandCase
{
    float x;
    int band;
};

class GraphicEQUIBand : public ::testing::TestWithParam<BandCase>
{
};
} // namespace

TEST_P (GraphicEQUIBand, TheMouseSetsTheBandUnderIt)
{
    GraphicEQProcessor eq;
    GraphicEQUI ui (&eq);
    ASSERT_EQ (ui.getNumBands(), 31);
    ui.mouseDown (mouseAt (ui, { GetParam().x, 75.0f }));
    EXPECT_EQ (GraphicEQUI::bandAt (GetParam().x, 450, 31), GetParam().band);
    EXPECT_NEAR (ui.getBar (GetParam().band)->getParameter()->getNormalisedValue(), 0.5f, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P (Positions, GraphicEQUIBand,
                          ::testing::Values (BandCase{ 4.0f, 0 }, BandCase{ 0.0f, 0 }, BandCase{ 225.0f, 15 },
                                             BandCase{ 445.0f, 30 }, BandCase{ 600.0f, 30 }));

TEST (GraphicEQUI, BarsCoverTheSpectrumAndEveryBandHasOne)
{
    GraphicEQProcessor eq;
    GraphicEQUI ui (&eq);
    EXPECT_EQ (ui.getBounds(), juce::Rectangle<int> (0, 0, 450, 150));
    ASSERT_NE (ui.getSpectrum(), nullptr);
    EXPECT_EQ (ui.getSpectrum()->getBounds(), juce::Rectangle<int> (4, 4, 442, 142));
    EXPECT_EQ (ui.getSpectrum()->getTrailDecay(), 0.0f);
    for (int band = 0; band < 31; ++band)
    {
        auto* bar = ui.getBar (band);
        EXPECT_EQ (bar->getParameter(), eq.getParam (band + 2)) << band;
        EXPECT_EQ (bar->getWidth(), 14) << band; // 442 / 31 = 14.26
        EXPECT_EQ (bar->getX(), (int) (4.0f + (float) band * 442.0f / 31.0f)) << band;
    }
}

// Dragging across the bars from a bar's own events draws a curve: every band passed follows the
// height in the panel, above the top to the maximum and below the bottom to the minimum.
TEST (GraphicEQUI, DraggingAcrossTheBarsDrawsACurve)
{
    GraphicEQProcessor eq;
    GraphicEQUI ui (&eq);
    auto* first = ui.getBar (0);
    // A bar's own coordinates: it starts 4 pixels down, so y 71 in the bar is the panel's middle.
    ui.mouseDown (mouseAt (*first, { 5.0f, 71.0f }).getEventRelativeTo (first));
    EXPECT_NEAR (ui.getBar (0)->getParameter()->getNormalisedValue(), 0.5f, 1e-4f);

    ui.mouseDrag (mouseAt (ui, { 150.0f, -30.0f }));
    EXPECT_EQ (ui.getBar (GraphicEQUI::bandAt (150.0f, 450, 31))->getParameter()->getNormalisedValue(), 1.0f);
    auto* top = ui.getBar (GraphicEQUI::bandAt (150.0f, 450, 31))->getParameter();
    EXPECT_NEAR (top->getCurrentValue(), top->getFullRange().end, 1e-3f);

    ui.mouseDrag (mouseAt (ui, { 300.0f, 400.0f }));
    auto* bottom = ui.getBar (GraphicEQUI::bandAt (300.0f, 450, 31))->getParameter();
    EXPECT_EQ (bottom->getNormalisedValue(), 0.0f);
    EXPECT_NEAR (bottom->getCurrentValue(), bottom->getFullRange().start, 1e-3f);
}

TEST (EQSlider, AnEmptyBandStillShowsOnePixel)
{
    EXPECT_EQ (EQSlider::columnTop (0.0f, 100.0f), 98.0f); // the column runs from 98 to h - 1
    EXPECT_EQ (EQSlider::columnTop (1.0f, 100.0f), 0.0f);
    EXPECT_EQ (EQSlider::columnTop (0.5f, 100.0f), 50.0f);
}

TEST (MultiBandEQ_UI, FourBandGainsUnderTheSpectrum)
{
    MultiBandEQProcessor eq;
    MultiBandEQ_UI ui (&eq);
    EXPECT_EQ (ui.getBounds(), juce::Rectangle<int> (0, 0, 450, 250));
    ASSERT_NE (ui.getSpectrum(), nullptr);
    EXPECT_EQ (ui.getSpectrum()->getBounds(), juce::Rectangle<int> (0, 0, 450, 137));
    const char* names[] = { "Low", "Mid", "Mid Hi", "Hi" };
    for (int i = 0; i < 4; ++i)
    {
        auto& s = ui.getBandSlider (i);
        EXPECT_EQ (s.getParameter(), eq.getParam (i + 1)) << i;
        EXPECT_EQ (s.getParameter()->getName(), names[i]);
        EXPECT_EQ (s.getBounds(), juce::Rectangle<int> (i * 112, 137, 112, 113)) << i;
    }
}

// The equaliser's analyser works only for the panel's spectrum: nothing reaches it while no panel
// is open, the spectrum fills as soon as one is, and stops again when it closes.
TEST (MultiBandEQ_UI, TheSpectrumIsFedWhileThePanelIsOpen)
{
    const parvane::test::ScopedSharedRate shared (44100.0, 512);
    MultiBandEQProcessor eq;
    eq.prepareToPlay (44100.0, 512);
    const int n = eq.analyser.getFFTSize();
    playSine (eq, n);
    EXPECT_EQ (eq.analyser.getNumReady(), 0);

    {
        MultiBandEQ_UI ui (&eq);
        auto* spectrum = ui.getSpectrum();
        ASSERT_NE (spectrum, nullptr);
        spectrum->setVisible (true);
        playSine (eq, n);
        EXPECT_TRUE (spectrum->updateSpectrum());
    }

    const int left = eq.analyser.getNumReady();
    playSine (eq, n);
    EXPECT_EQ (eq.analyser.getNumReady(), left);
}
