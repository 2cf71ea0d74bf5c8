#include "effect_ui/AutoFilterUI.h"

#include "effect_ui/FilterGraph.h"
#include "effects/AutoFilterProcessor.h"
#include "support/MessageLoop.h"
#include "support/ScopedSharedRate.h"

#include "effect_ui/PanelTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using parvane::test::flushMessages;
using parvane::test::mouseAt;

struct AutoFilterPanel : ::testing::Test
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const parvane::test::ScopedSharedRate rate{ 44100.0, 512 };
    AutoFilterProcessor processor;
    std::unique_ptr<AutoFilterUI> ui;

    void SetUp() override
    {
        MySharedData::getInstance()->installStyleSheet();
        processor.setFilterType (MultiModeFilter::lowPass);
        ui.reset (dynamic_cast<AutoFilterUI*> (processor.createInternalUI()));
        ASSERT_NE (ui, nullptr);
    }
};
} // namespace

// The effect's own panel, at its natural size, with Mix, Freq and Res on the parameters of those
// indices and the graph's handle on Freq and Res.
TEST_F (AutoFilterPanel, ControlsAreBoundToTheirParameters)
{
    EXPECT_EQ (ui->getBounds(), juce::Rectangle<int> (0, 0, 600, 500));
    EXPECT_TRUE ((bool) ui->getProperties().getWithDefault ("miniview", false));
    ASSERT_EQ (ui->getNumSliders(), processor.getNumParams());
    const std::pair<int, const char*> table[] = { { 1, "Mix" }, { 2, "Freq" }, { 3, "Res" }, { 4, "Gain" } };
    for (auto [index, name] : table)
    {
        EXPECT_EQ (ui->getSlider (index).getParameter(), processor.getParam (index)) << index;
        EXPECT_EQ (processor.getParam (index)->getName (100), name) << index;
    }
    EXPECT_EQ (ui->getGraph().getXParameter(), processor.freqParam);
    EXPECT_EQ (ui->getGraph().getYParameter(), processor.resParam);
    // The type icons are offered; the "sync" toggle is prepared but not shown.
    EXPECT_TRUE (ui->getGraph().typeSelector.isVisible());
    EXPECT_EQ (ui->syncButton.getParentComponent(), nullptr);
}

struct LayoutCase
{
    int w, h;
    bool compact;
};

class AutoFilterLayout : public AutoFilterPanel, public ::testing::WithParamInterface<LayoutCase>
{
};

// Below 600 x 500 only the graph shows, over the whole panel; from there on the full layout.
TEST_P (AutoFilterLayout, CompactBelowTheNaturalSize)
{
    const auto c = GetParam();
    ui->setSize (c.w, c.h);
    EXPECT_EQ (ui->isCompact(), c.compact);
    EXPECT_EQ (ui->getSlider (2).isVisible(), !c.compact);
    EXPECT_EQ (ui->getSlider (1).isVisible(), !c.compact);
    if (c.compact)
    {
        EXPECT_FALSE (ui->getModRow().isVisible());
        EXPECT_EQ (ui->getGraph().getBounds(), ui->getLocalBounds());
        return;
    }
    const int graphWidth = c.w - 30, graphHeight = (int) ((float) c.h * 0.66f), half = graphWidth / 2;
    EXPECT_EQ (ui->getGraph().getBounds(), juce::Rectangle<int> (0, 0, graphWidth, graphHeight));
    EXPECT_EQ (ui->getSlider (1).getBounds(), juce::Rectangle<int> (c.w - 25, 0, 20, graphHeight));
    EXPECT_EQ (ui->getSlider (2).getBounds(), juce::Rectangle<int> (0, graphHeight, half, 17));
    EXPECT_EQ (ui->getSlider (3).getBounds(), juce::Rectangle<int> (half, graphHeight, half, 17));
    EXPECT_FALSE (ui->getSlider (4).isVisible());
    // The modulator row takes the rest below the sliders, over everything else.
    EXPECT_TRUE (ui->getModRow().isVisible());
    EXPECT_EQ (ui->getModRow().getBounds(), juce::Rectangle<int> (0, graphHeight + 21, c.w, c.h - graphHeight - 21));
    EXPECT_EQ (ui->getIndexOfChildComponent (&ui->getModRow()), ui->getNumChildComponents() - 1);
    // Sliders without a place stay at zero size.
    EXPECT_TRUE (ui->getSlider (5).getBounds().isEmpty());
}

INSTANTIATE_TEST_SUITE_P (Sizes, AutoFilterLayout,
                          ::testing::Values (LayoutCase{ 599, 500, true }, LayoutCase{ 600, 499, true },
                                             LayoutCase{ 600, 500, false }, LayoutCase{ 900, 700, false }));

// A filter type with gain moves the graph's vertical handle to Gain and shows the Gain slider in a
// row of three; dragging the handle up then raises the gain.
TEST_F (AutoFilterPanel, AGainTypeMovesTheHandleToGain)
{
    // The user picks the peak icon; the panel follows at the processor's next change message.
    ui->getGraph().typeSelector.setSelectedIndex (MultiModeFilter::peak - 1);
    ASSERT_EQ (processor.getFilterType(), MultiModeFilter::peak);
    ASSERT_TRUE (processor.gainParam->isEnabled());
    processor.sendChangeMessage();
    ASSERT_TRUE (parvane::test::runUntil ([&] { return ui->getGraph().getYParameter() == processor.gainParam; }));
    EXPECT_TRUE (ui->getSlider (4).isVisible());
    const int third = (int) (2.0f * 285.0f / 3.0f);
    for (auto [index, x] : { std::pair{ 2, 0 }, std::pair{ 3, 190 }, std::pair{ 4, 380 } })
        EXPECT_EQ (ui->getSlider (index).getBounds(), juce::Rectangle<int> (x, 330, third, 17)) << index;

    auto& graph = ui->getGraph();
    graph.mouseDown (mouseAt (graph, (float) graph.getWidth() * 0.5f, 0.0f));
    graph.mouseUp (mouseAt (graph, (float) graph.getWidth() * 0.5f, 0.0f));
    EXPECT_NEAR (processor.gainParam->getNormalisedValue(), 1.0f, 1.0e-3f);
    EXPECT_NEAR (processor.freqParam->getCurrentValue(), 800.0f, 1.0f);

    ui->getGraph().typeSelector.setSelectedIndex (MultiModeFilter::highPass - 1);
    processor.sendChangeMessage();
    ASSERT_TRUE (parvane::test::runUntil ([&] { return ui->getGraph().getYParameter() == processor.resParam; }));
    EXPECT_FALSE (ui->getSlider (4).isVisible());
}

// The prepared sync toggle writes whether the effect follows the host's transport.
TEST_F (AutoFilterPanel, TheSyncToggleWritesTheHostFlag)
{
    ui->syncButton.setToggleState (true, juce::dontSendNotification);
    ui->syncButton.onClick();
    EXPECT_TRUE (processor.followHostTransport.load());
    ui->syncButton.setToggleState (false, juce::dontSendNotification);
    ui->syncButton.onClick();
    EXPECT_FALSE (processor.followHostTransport.load());
    flushMessages();
}

// The row below the graph shows the effect's own modulators (the filter's LFO among them), and its
// "+" adds a modulator to that list.
TEST_F (AutoFilterPanel, TheModulatorRowShowsTheEffectsOwnModulators)
{
    auto& row = ui->getModRow();
    EXPECT_EQ (row.getParentComponent(), ui.get());
    EXPECT_EQ (row.getModulatorOwner(), &processor);
    row.rebuildTiles();
    ASSERT_EQ (row.getNumTiles(), processor.getNumModulators());
    for (int i = 0; i < row.getNumTiles(); ++i)
        EXPECT_EQ (row.getTile (i)->getModulator(), processor.getModulator (i).get()) << i;

    const int before = processor.getNumModulators();
    row.addButton.onClick();
    EXPECT_EQ (processor.getNumModulators(), before + 1);
    ASSERT_TRUE (parvane::test::runUntil ([&] { return row.getNumTiles() == before + 1; }));
    EXPECT_EQ (row.getTile (before)->getModulator(), processor.getModulator (before).get());
    flushMessages();
}
