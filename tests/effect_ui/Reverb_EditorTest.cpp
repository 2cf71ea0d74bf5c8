#include "effect_ui/Reverb_Editor.h"

#include "effects/ReverbProcessor.h"
#include "modulation_ui/WaveGeneratorGraph.h"
#include "support/MessageLoop.h"
#include "support/ScopedSharedRate.h"

#include "effect_ui/PanelTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using R = juce::Rectangle<int>;
using parvane::test::mouseAt;

struct ReverbPanel : ::testing::Test
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const parvane::test::ScopedSharedRate rate{ 44100.0, 512 };
    ReverbProcessor processor;
    std::unique_ptr<Reverb_Editor> ui;

    void SetUp() override
    {
        MySharedData::getInstance()->installStyleSheet();
        ui.reset (dynamic_cast<Reverb_Editor*> (processor.createInternalUI()));
        ASSERT_NE (ui, nullptr);
    }
};
} // namespace

// The rectangles at the size the reverb shows its panel, each knob on its parameter by name.
TEST_F (ReverbPanel, TheLayoutAtItsShownSize)
{
    ASSERT_EQ (ui->getBounds(), R (0, 0, 400, 200));
    ASSERT_EQ (ui->getNumSliders(), processor.getNumParams() - 1);
    struct Row
    {
        int index;
        const char* name;
        R bounds;
    };
    const Row table[] = {
        { 0, "Mix", R (33, 0, 66, 66) },        { 2, "Size", R (99, 0, 66, 66) },
        { 4, "Width", R (0, 59, 66, 66) },      { 3, "Damping", R (66, 59, 66, 66) },
        { 1, "PreDelay", R (132, 59, 66, 66) }, { 8, "Freq", R (0, 150, 50, 50) },
        { 9, "Q", R (50, 150, 50, 50) },        { 11, "LFO F", R (100, 150, 50, 50) },
        { 12, "LFO %", R (150, 150, 50, 50) },
    };
    for (const auto& row : table)
    {
        EXPECT_EQ (ui->getSlider (row.index).getParameter(), processor.getParam (row.index)) << row.index;
        EXPECT_EQ (ui->getSlider (row.index).getName(), row.name) << row.index;
        EXPECT_EQ (ui->getSlider (row.index).getBounds(), row.bounds) << row.name;
    }
    EXPECT_EQ (ui->filterButton.getBounds(), R (0, 135, 15, 15));
    EXPECT_EQ (ui->filterGraph.getBounds(), R (202, 0, 198, 150));
    EXPECT_EQ (ui->waveGraph->getBounds(), R (202, 150, 198, 50));
    EXPECT_EQ (ui->getFilterCaptionArea(), R (0, 135, 200, 15));
    // Freeze has no visible control.
    EXPECT_TRUE (ui->getSlider (5).getBounds().isEmpty());
    EXPECT_FALSE (ui->freezeButton.isVisible());
    // The wave shows the reverb's own LFO, and its handle drives the LFO's rate and depth.
    EXPECT_FALSE (ui->waveGraph->buildWavePath().isEmpty());
}

// The 15-pixel filter button's text is drawn whole, at a readable size, inside the button's inset.
TEST_F (ReverbPanel, TheFilterButtonsTextFitsIt)
{
    const auto& button = ui->filterButton;
    const auto text = button.getLabelText();
    ASSERT_TRUE (text.isNotEmpty());
    const int w = button.getWidth(), h = button.getHeight();
    const auto font = QM_Button::fontForName (juce::Font(), text, w, h);
    EXPECT_GE (font.getHeight(), QM_Button::smallestNameHeight);
    EXPECT_LE (font.getStringWidthFloat (text), (float) (w - juce::jmin (w / 5, h / 5))) << text;
}

// The filter button switches the filter and hides or shows both graphs at once; a value loaded
// from elsewhere does the same at the reverb's next change message.
TEST_F (ReverbPanel, TheFilterSwitchShowsOrHidesBothGraphs)
{
    auto* enabled = processor.filter.getParam (0);
    ASSERT_NE (enabled->getNormalisedValue(), 0.0f);
    ASSERT_TRUE (ui->filterGraph.isVisible());

    ui->filterButton.mouseDown (mouseAt (ui->filterButton, 7.0f, 7.0f));
    ui->filterButton.mouseUp (mouseAt (ui->filterButton, 7.0f, 7.0f));
    EXPECT_EQ (enabled->getNormalisedValue(), 0.0f);
    EXPECT_EQ (processor.getParam (6)->getNormalisedValue(), 0.0f);
    EXPECT_FALSE (ui->filterGraph.isVisible());
    EXPECT_FALSE (ui->waveGraph->isVisible());

    enabled->setNormalisedValue (1.0f, false, 0.0);
    processor.sendChangeMessage();
    ASSERT_TRUE (parvane::test::runUntil ([&] { return ui->filterGraph.isVisible(); }));
    EXPECT_TRUE (ui->waveGraph->isVisible());
}

// The wave graph's handle sets the reverb's LFO rate across and depth up and down.
TEST_F (ReverbPanel, TheWaveHandleDrivesTheLfo)
{
    auto& wave = *ui->waveGraph;
    for (float corner : { 1.0f, 0.0f })
    {
        const auto where = mouseAt (wave, (float) wave.getWidth() * corner, (float) wave.getHeight() * (1.0f - corner));
        wave.mouseDown (where);
        wave.mouseUp (where);
        EXPECT_NEAR (processor.getParam (11)->getNormalisedValue(), corner, 1.0e-3f);
        EXPECT_NEAR (processor.getParam (12)->getNormalisedValue(), corner, 1.0e-3f);
    }
}
