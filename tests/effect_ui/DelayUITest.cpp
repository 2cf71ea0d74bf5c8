#include "effect_ui/DelayUI.h"

#include "base/SharedFolders.h"
#include "effect_ui/FilterGraph.h"
#include "effects/DelayProcessor.h"
#include "modulation_ui/WaveGeneratorGraph.h"
#include "support/MessageLoop.h"
#include "support/ScopedSharedRate.h"

#include "effect_ui/PanelTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using R = juce::Rectangle<int>;
using parvane::test::mouseAt;

struct DelayPanel : ::testing::Test
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const parvane::test::ScopedSharedRate rate{ 44100.0, 512 };
    DelayProcessor processor;
    std::unique_ptr<DelayUI> ui;

    void SetUp() override
    {
        MySharedData::getInstance()->installStyleSheet();
        ui.reset (dynamic_cast<DelayUI*> (processor.createInternalUI()));
        ASSERT_NE (ui, nullptr);
    }
};
} // namespace

// Every slider on its parameter, named without the tap number or "LFO ".
TEST_F (DelayPanel, SlidersCarryShortNames)
{
    ASSERT_EQ (ui->getNumSliders(), 27);
    for (int i = 0; i < 27; ++i)
        EXPECT_EQ (ui->getSlider (i).getParameter(), processor.getParam (i)) << i;
    const char* perTap[] = { "Mix", "Feedback", "Time", "Offset", "Pan",  "Freq",
                             "Res", "Gain",     "F",    "Amt",    "Skew", "Offset" };
    for (int tap = 0; tap < 2; ++tap)
        for (int slot = 0; slot < 12; ++slot)
            EXPECT_EQ (ui->getSlider (3 + 12 * tap + slot).getName(), perTap[slot]) << tap << " " << slot;
    EXPECT_EQ (ui->getSlider (1).getName(), "Wet");
    EXPECT_EQ (ui->getSlider (2).getName(), "Dry");
    EXPECT_EQ (DelayUI::shortName ("LFO Offset 2"), "Offset");
    EXPECT_EQ (DelayUI::shortName ("Feedback 12"), "Feedback 12");
}

// The figures of the layout at the natural size, both taps on their initial band pass, for which
// the filter has no gain: Freq and Res share the row under each graph.
TEST_F (DelayPanel, TheLayoutAtItsNaturalSize)
{
    ASSERT_EQ (ui->getBounds(), R (0, 0, 750, 400));
    ASSERT_FALSE (processor.getParam (10)->isEnabled());
    const std::pair<int, R> table[] = {
        { 3, R (0, 0, 175, 20) },      { 4, R (175, 0, 175, 20) },   { 7, R (0, 20, 175, 20) },
        { 5, R (175, 20, 175, 20) },   { 8, R (0, 320, 175, 20) },   { 9, R (175, 320, 175, 20) },
        { 11, R (0, 348, 43, 50) },    { 12, R (43, 348, 43, 50) },  { 13, R (262, 348, 43, 50) },
        { 14, R (305, 348, 43, 50) },  { 15, R (354, 0, 175, 20) },  { 17, R (529, 20, 175, 20) },
        { 20, R (354, 320, 175, 20) }, { 23, R (354, 348, 43, 50) }, { 26, R (659, 348, 43, 50) },
        { 2, R (708, 40, 20, 280) },   { 1, R (728, 40, 20, 280) },
    };
    for (const auto& [index, bounds] : table)
        EXPECT_EQ (ui->getSlider (index).getBounds(), bounds) << index;
    EXPECT_EQ (ui->getGraph (0).getBounds(), R (0, 40, 350, 280));
    EXPECT_EQ (ui->getGraph (1).getBounds(), R (354, 40, 350, 280));
    EXPECT_EQ (ui->getWaveGraph (0).getBounds(), R (87, 348, 175, 50));
    EXPECT_EQ (ui->getWaveGraph (1).getBounds(), R (441, 348, 175, 50));
    EXPECT_FALSE (ui->getSlider (10).isVisible());
    EXPECT_TRUE (ui->getSlider (0).getBounds().isEmpty());
    EXPECT_EQ (ui->getGraph (0).getYParameter(), processor.getParam (9));
}

class DelayTooSmall : public DelayPanel, public ::testing::WithParamInterface<std::pair<int, int>>
{
};

// A panel under 100 x 200 keeps the layout it had.
TEST_P (DelayTooSmall, IsNotLaidOut)
{
    ui->setSize (GetParam().first, GetParam().second);
    EXPECT_EQ (ui->getGraph (1).getBounds(), R (354, 40, 350, 280));
    EXPECT_EQ (ui->getSlider (1).getBounds(), R (728, 40, 20, 280));
}

INSTANTIATE_TEST_SUITE_P (Sizes, DelayTooSmall, ::testing::Values (std::pair{ 99, 400 }, std::pair{ 750, 199 }));

// Dragging in the second graph moves the delay's Freq 2, which its tap filter shares: the filter's
// band-pass peak then sits where the handle was let go, on the grid's frequency axis.
TEST_F (DelayPanel, TheSecondGraphTunesTheSecondTapsFilter)
{
    processor.prepareToPlay (44100.0, 512);
    auto& graph = ui->getGraph (1);
    auto& filter = processor.getTap (1).filter;
    ASSERT_EQ (graph.getProcessor(), &filter);
    const float before = processor.getTap (0).filter.freqParam->getCurrentValue();

    const float x = graph.frequencyToX (2000.0f);
    graph.mouseDown (mouseAt (graph, x, 100.0f));
    graph.mouseUp (mouseAt (graph, x, 100.0f));
    EXPECT_NEAR (processor.getParam (20)->getCurrentValue(), 2000.0f, 40.0f);
    EXPECT_NEAR (filter.freqParam->getCurrentValue(), 2000.0f, 40.0f);
    EXPECT_EQ (processor.getTap (0).filter.freqParam->getCurrentValue(), before);

    // Blocks past the glide let the filter take its new design.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 20; ++i)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }
    filter.computeResponseCurve (500);
    const auto& response = filter.getResponse();
    ASSERT_GT (response.size(), 10);
    int peak = 0;
    for (int i = 1; i < response.size(); ++i)
        if (response[i] < response[peak]) // negated dB: the least negative gain is the peak
            peak = i;
    const float peakHz = convertSpectrumFullRange_Mel (20.0f, 20000.0f, (float) (peak + 1) / (float) response.size());
    EXPECT_NEAR (std::log2 (peakHz / 2000.0f), 0.0f, 0.05f) << peakHz;
}

// A filter type with gain (from the graph's icons) gives the tap the Gain slider and the graph's
// vertical axis at the delay's next change message.
TEST_F (DelayPanel, AGainTypeBringsTheGainSlider)
{
    ui->getGraph (0).typeSelector.setSelectedIndex (MultiModeFilter::peak - 1);
    ASSERT_TRUE (processor.getParam (10)->isEnabled());
    processor.getTap (0).filter.sendChangeMessage();
    ASSERT_TRUE (parvane::test::runUntil ([&] { return ui->getSlider (10).isVisible(); }));
    EXPECT_EQ (ui->getGraph (0).getYParameter(), processor.getParam (10));
    for (auto [index, x] : { std::pair{ 8, 0 }, std::pair{ 9, 116 }, std::pair{ 10, 233 } })
        EXPECT_EQ (ui->getSlider (index).getBounds(), R (x, 320, 116, 20)) << index;
    // The other tap keeps its two sliders.
    EXPECT_FALSE (ui->getSlider (22).isVisible());
}

// A tap LFO that the user has retyped leaves its wave display empty instead of being read as an
// LFO; the other tap's display still shows its wave.
TEST_F (DelayPanel, ARetypedTapLfoLeavesItsDisplayEmpty)
{
    ui.reset();
    processor.setModulatorType (0, 3);
    ui.reset (dynamic_cast<DelayUI*> (processor.createInternalUI()));
    ASSERT_NE (ui, nullptr);
    EXPECT_TRUE (ui->getWaveGraph (0).buildWavePath().isEmpty());
    EXPECT_FALSE (ui->getWaveGraph (1).buildWavePath().isEmpty());
    juce::Image image (juce::Image::ARGB, 750, 400, true);
    juce::Graphics g (image);
    ui->paintEntireComponent (g, false);
}
