#include "effect_ui/BitCrusherUI.h"

#include "effects/BitCrusherProcessor.h"
#include "modulation/WaveGenMod.h"
#include "modulation_ui/WaveGeneratorGraph.h"
#include "support/MessageLoop.h"
#include "support/ScopedSharedRate.h"

#include "effect_ui/PanelTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using R = juce::Rectangle<int>;

struct BitCrusherPanel : ::testing::Test
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const parvane::test::ScopedSharedRate rate{ 44100.0, 512 };
    BitCrusherProcessor processor;
    std::unique_ptr<BitCrusherUI> ui;

    void SetUp() override
    {
        MySharedData::getInstance()->installStyleSheet();
        processor.filter.setFilterType (MultiModeFilter::lowPass);
        ui.reset (dynamic_cast<BitCrusherUI*> (processor.createInternalUI()));
        ASSERT_NE (ui, nullptr);
    }
};
} // namespace

// Each control on its parameter, with the panel's own labels; the scope's handles on Bits and
// Rate Redux, the filter graph's on Freq and Res, the LFO's on its rate and depth.
TEST_F (BitCrusherPanel, ControlsAreBoundToTheirParameters)
{
    EXPECT_EQ (ui->getBounds(), R (0, 0, 620, 300));
    ASSERT_EQ (ui->getNumSliders(), processor.getNumParams());
    for (int i = 0; i < processor.getNumParams(); ++i)
        EXPECT_EQ (ui->getSlider (i).getParameter(), processor.getParam (i)) << i;
    const std::pair<int, const char*> labels[] = { { 2, "Noise" }, { 3, "Bits" },  { 4, "Rate Redux" }, { 6, "Spread" },
                                                   { 9, "Freq" },  { 10, "Res" },  { 12, "Freq" },      { 13, "%" },
                                                   { 14, "Skew" }, { 15, "Phase" } };
    for (auto [index, label] : labels)
        EXPECT_EQ (ui->getSlider (index).getName(), label) << index;
    EXPECT_EQ (processor.getParam (3), processor.bitsParam);
    EXPECT_EQ (ui->scope.getBounds().getWidth(), 285);

    // The filter handle moves the crusher's own copies of the filter's values, which the filter
    // shares.
    EXPECT_EQ (ui->filter->getXParameter(), processor.getParam (9));
    EXPECT_EQ (ui->filter->getYParameter(), processor.getParam (10));
    processor.getParam (9)->setNormalisedValue (0.5f, false, 0.0);
    EXPECT_NEAR (processor.filter.freqParam->getCurrentValue(), 800.0f, 1.0f);
    EXPECT_TRUE (ui->filter->typeSelector.isVisible());
}

// The layout at the natural size, with the filter type's gain off; a gain type puts the Gain strip
// left of the graph and Freq and Res under it in halves.
TEST_F (BitCrusherPanel, TheLayoutFollowsTheFilterType)
{
    const std::pair<int, R> noGain[] = { { 4, R (0, 0, 15, 285) },     { 3, R (15, 285, 285, 15) },
                                         { 2, R (310, 25, 100, 100) }, { 6, R (310, 175, 100, 100) },
                                         { 10, R (420, 27, 15, 160) }, { 9, R (435, 187, 161, 15) },
                                         { 13, R (420, 206, 15, 79) }, { 12, R (435, 285, 53, 15) },
                                         { 14, R (488, 285, 53, 15) }, { 15, R (542, 285, 53, 15) },
                                         { 1, R (600, 0, 20, 285) } };
    for (const auto& [index, bounds] : noGain)
        EXPECT_EQ (ui->getSlider (index).getBounds(), bounds) << index;
    EXPECT_EQ (ui->scope.getBounds(), R (15, 0, 285, 285));
    EXPECT_EQ (ui->noise.getBounds(), R (556, 0, 40, 25));
    EXPECT_EQ (ui->filter->getBounds(), R (435, 27, 161, 160));
    EXPECT_EQ (ui->lfo->getBounds(), R (435, 206, 161, 79));
    EXPECT_EQ (ui->getNoiseCaptionArea(), R (435, 0, 119, 25));
    EXPECT_FALSE (ui->getSlider (11).isVisible());

    processor.filter.setFilterType (MultiModeFilter::lowShelf);
    ASSERT_TRUE (processor.getParam (11)->isEnabled());
    processor.filter.sendChangeMessage();
    ASSERT_TRUE (parvane::test::runUntil ([&] { return ui->filter->getYParameter() == processor.getParam (11); }));
    EXPECT_TRUE (ui->getSlider (11).isVisible());
    EXPECT_EQ (ui->getSlider (11).getBounds(), R (420, 27, 15, 160));
    EXPECT_EQ (ui->getSlider (9).getBounds(), R (435, 187, 80, 15));
    EXPECT_EQ (ui->getSlider (10).getBounds(), R (515, 187, 80, 15));
}

struct ScopeCase
{
    int w, h;
    bool scopeOnly;
};

class BitCrusherSizes : public BitCrusherPanel, public ::testing::WithParamInterface<ScopeCase>
{
};

// Below 620 x 300 the scope alone covers the panel.
TEST_P (BitCrusherSizes, TheScopeAloneFillsASmallPanel)
{
    const auto c = GetParam();
    ui->setSize (c.w, c.h);
    EXPECT_EQ (ui->isScopeOnly(), c.scopeOnly);
    if (c.scopeOnly)
        EXPECT_EQ (ui->scope.getBounds(), ui->getLocalBounds());
    else
        EXPECT_EQ (ui->scope.getBounds(), R (15, 0, c.h - 15, c.h - 15));
}

INSTANTIATE_TEST_SUITE_P (Sizes, BitCrusherSizes,
                          ::testing::Values (ScopeCase{ 619, 300, true }, ScopeCase{ 620, 299, true },
                                             ScopeCase{ 620, 300, false }, ScopeCase{ 800, 400, false }));

// A click on the noise toggle switches "Noise Mode"; a value set from elsewhere (a preset) turns
// the toggle without a click.
TEST_F (BitCrusherPanel, TheNoiseToggleFollowsNoiseMode)
{
    processor.noiseModeParam->setPlainValue (0.0f);
    ui->refresh();
    ASSERT_FALSE (ui->noise.getToggleState());
    ui->noise.triggerClick();
    ASSERT_TRUE (parvane::test::runUntil ([&] { return processor.noiseModeParam->getCurrentValue() == 1.0f; }));
    EXPECT_TRUE (ui->noise.getToggleState());

    processor.noiseModeParam->setPlainValue (0.0f);
    processor.sendChangeMessage();
    ASSERT_TRUE (parvane::test::runUntil ([&] { return !ui->noise.getToggleState(); }));
    EXPECT_EQ (processor.noiseModeParam->getCurrentValue(), 0.0f);
}

// Opening the panel finds the LFO that sweeps the filter (the crusher's own, the one that runs) for
// the wave display and adds no modulator.
TEST_F (BitCrusherPanel, OpeningThePanelLeavesTheModulatorsAsTheyWere)
{
    const int own = processor.getNumModulators(), filters = processor.filter.getNumModulators();
    auto second = std::unique_ptr<juce::Component> (processor.createInternalUI());
    EXPECT_EQ (processor.getNumModulators(), own);
    EXPECT_EQ (processor.filter.getNumModulators(), filters);
    EXPECT_FALSE (ui->lfo->buildWavePath().isEmpty());

    // Its handle sets the LFO's rate across and its depth up and down: the top-right corner is
    // both at their maximum, the bottom-left at their minimum.
    auto& lfo = *ui->lfo;
    for (float corner : { 1.0f, 0.0f })
    {
        const auto where =
            parvane::test::mouseAt (lfo, (float) lfo.getWidth() * corner, (float) lfo.getHeight() * (1.0f - corner));
        lfo.mouseDown (where);
        lfo.mouseUp (where);
        EXPECT_NEAR (processor.getParam (12)->getNormalisedValue(), corner, 1.0e-3f);
        EXPECT_NEAR (processor.getParam (13)->getNormalisedValue(), corner, 1.0e-3f);
    }
}

// The wave display is the LFO that sweeps the filter: the crusher's own (an embedded filter runs no
// LFO of its own). A shape picked in the panel is the shape of the sweep.
TEST_F (BitCrusherPanel, TheLfoGraphShowsTheSweepThatRuns)
{
    WaveGenMod* sweep = nullptr;
    for (int i = 0; i < processor.getNumModulators(); ++i)
        if (auto* wave = dynamic_cast<WaveGenMod*> (processor.getModulator (i).get()))
            if (wave->targetParameter.get() == processor.getParam (9))
                sweep = wave;
    ASSERT_NE (sweep, nullptr);
    // The wave's first rendering, and what the panel makes of its news, come first: news of a
    // rendering that lands after the pick puts the picker back on the generator's shape.
    ASSERT_TRUE (parvane::test::runUntil (
        [&] { return sweep->generator->getInstalledCount() > 0 && !sweep->generator->isRenderPending(); }));
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
    const int other = sweep->generator->getWaveType() == 2 ? 1 : 2;
    ui->lfo->selector.setSelectedIndex (other);
    EXPECT_TRUE (parvane::test::runUntil ([&] { return sweep->generator->getWaveType() == other; }));
}

// The effect shown twice (its slot row and a window): both scopes plot every pair the processor
// hands over, in order, instead of splitting them.
TEST_F (BitCrusherPanel, TwoOpenPanelsBothSeeEverySample)
{
    std::unique_ptr<BitCrusherUI> second (dynamic_cast<BitCrusherUI*> (processor.createInternalUI()));
    ASSERT_NE (second, nullptr);
    constexpr int count = 300;
    for (int i = 0; i < count; ++i)
    {
        const float x = (float) i / 1000.0f, y = -(float) i / 2000.0f;
        processor.displayQueues[0]->push (&x, 1);
        processor.displayQueues[1]->push (&y, 1);
    }
    for (auto* panel : { ui.get(), second.get() })
    {
        panel->scope.paintGraph();
        const auto& xs = panel->scope.getXSamples();
        const auto& ys = panel->scope.getYSamples();
        ASSERT_GE (xs.size(), count);
        ASSERT_GE (ys.size(), count);
        for (int i = 0; i < count; ++i)
        {
            ASSERT_FLOAT_EQ (xs[i], (float) i / 1000.0f) << i;
            ASSERT_FLOAT_EQ (ys[i], -(float) i / 2000.0f) << i;
        }
    }
    // Fewer than a frame's worth leave both scopes' pictures as they were.
    const float x = 0.9f;
    processor.displayQueues[0]->push (&x, 1);
    processor.displayQueues[1]->push (&x, 1);
    ui->scope.paintGraph();
    EXPECT_FLOAT_EQ (ui->scope.getXSamples()[0], 0.0f);
}
