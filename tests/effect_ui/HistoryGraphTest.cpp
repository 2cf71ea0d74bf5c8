#include "effect_ui/HistoryGraph.h"

#include "effects/VellicorAP.h"
#include "support/HostTransport.h"
#include "support/ScopedSharedRate.h"

#include "effect_ui/PanelTestSupport.h"

#include <gtest/gtest.h>

namespace
{
void paintInto (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
}

// A left-button event at (x, y) whose press was at (downX, downY).
juce::MouseEvent dragEvent (juce::Component& c, float x, float y, float downX, float downY)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, y },
                             juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), { downX, downY }, juce::Time::getCurrentTime(), 1, true);
}

struct HistoryGraphTest : ::testing::Test
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const parvane::test::ScopedSharedRate rate{ 44100.0, 512 };
    parvane::test::HostTransport transport;
    VellicorAP processor;
    std::unique_ptr<HistoryGraph> graph;

    void SetUp() override
    {
        MySharedData::getInstance()->installStyleSheet();
        graph = std::make_unique<HistoryGraph> (&processor);
        graph->setSize (400, 400);
    }

    static void push (LockFreeQueue& queue, float value, int count)
    {
        std::vector<float> values ((size_t) count, value);
        queue.push (values.data(), count);
    }
};
} // namespace

// The separator at 0.15 of 400 pixels: the gain zone is 60 high with 0 dB at 24, the level zone
// runs from 0 dB at 70 to -60 dB at 390.
TEST_F (HistoryGraphTest, LevelsAndGainsMapIntoTheirZones)
{
    ASSERT_FLOAT_EQ (graph->getSeparator(), 0.15f);
    const std::pair<float, float> gains[] = { { 0.0f, 24.0f }, { 60.0f, 4.0f }, { -60.0f, 44.0f }, { 200.0f, 4.0f } };
    for (auto [db, y] : gains)
        EXPECT_NEAR (graph->gainToY (db), y, 1.0e-3f) << db;
    const std::pair<float, float> levels[] = { { 0.0f, 70.0f },  { -60.0f, 390.0f }, { -100.0f, 390.0f },
                                               { 12.0f, 70.0f }, { -7.5f, 150.0f },  { std::nanf (""), 390.0f } };
    for (auto [db, y] : levels)
        EXPECT_NEAR (graph->levelToY (db), y, 1.0e-3f) << db;
}

// Dragging the zoom control right and up speeds the history up by 50 points per second per pixel,
// within 20..2000.
TEST_F (HistoryGraphTest, TheZoomControlSetsTheRate)
{
    auto& zoom = graph->zoomButton;
    processor.displayRate.store (600.0f);
    zoom.mouseDown (dragEvent (zoom, 11.0f, 11.0f, 11.0f, 11.0f));
    zoom.mouseDrag (dragEvent (zoom, 21.0f, 1.0f, 11.0f, 11.0f));
    EXPECT_FLOAT_EQ (processor.displayRate.load(), 1600.0f);
    zoom.mouseDrag (dragEvent (zoom, 41.0f, -9.0f, 11.0f, 11.0f));
    EXPECT_FLOAT_EQ (processor.displayRate.load(), 2000.0f);
    zoom.mouseDrag (dragEvent (zoom, -100.0f, 100.0f, 11.0f, 11.0f));
    EXPECT_FLOAT_EQ (processor.displayRate.load(), 20.0f);
}

// With the transport stopped nothing scrolls and the queues keep their values; playing, the newest
// values reach the right edge.
TEST_F (HistoryGraphTest, AStoppedTransportFreezesTheHistory)
{
    transport.isPlaying = false;
    transport.sync();
    push (*processor.inLevelQueue, -12.0f, 40);
    push (*processor.outLevelQueue, -18.0f, 40);
    push (*processor.gainDbQueue, -6.0f, 40);
    paintInto (*graph);
    EXPECT_EQ (processor.inLevelQueue->getNumReady(), 40);
    EXPECT_FLOAT_EQ (graph->readingAt (399).in, -60.0f);

    transport.isPlaying = true;
    transport.sync();
    paintInto (*graph);
    EXPECT_EQ (processor.inLevelQueue->getNumReady(), 0);
    const auto newest = graph->readingAt (399);
    EXPECT_FLOAT_EQ (newest.in, -12.0f);
    EXPECT_FLOAT_EQ (newest.out, -18.0f);
    EXPECT_FLOAT_EQ (newest.gain, -6.0f);
    EXPECT_FLOAT_EQ (graph->readingAt (399 - 40).in, -60.0f);
}

// The separator follows its grip within 10 %..70 % of the height and comes back with the next graph;
// a damaged stored value gives the default.
TEST_F (HistoryGraphTest, TheSeparatorClampsAndPersists)
{
    graph->infoButton.setToggleState (true, juce::dontSendNotification);
    graph->mouseDown (dragEvent (*graph, 5.0f, 62.0f, 5.0f, 62.0f));
    graph->mouseDrag (dragEvent (*graph, 5.0f, 10.0f, 5.0f, 62.0f));
    EXPECT_FLOAT_EQ (graph->getSeparator(), 0.1f);
    graph->mouseDrag (dragEvent (*graph, 5.0f, 390.0f, 5.0f, 62.0f));
    EXPECT_FLOAT_EQ (graph->getSeparator(), 0.7f);
    graph->mouseUp (dragEvent (*graph, 5.0f, 390.0f, 5.0f, 62.0f));

    // Away from the grip a press moves nothing.
    graph->mouseDown (dragEvent (*graph, 100.0f, 280.0f, 100.0f, 280.0f));
    graph->mouseDrag (dragEvent (*graph, 100.0f, 100.0f, 100.0f, 280.0f));
    EXPECT_FLOAT_EQ (graph->getSeparator(), 0.7f);

    graph.reset();
    EXPECT_FLOAT_EQ ((float) processor.settingsTree["graph_separator_prop"], 0.7f);
    graph = std::make_unique<HistoryGraph> (&processor);
    EXPECT_FLOAT_EQ (graph->getSeparator(), 0.7f);

    graph.reset();
    processor.settingsTree.setProperty ("graph_separator_prop", "not a number", nullptr);
    graph = std::make_unique<HistoryGraph> (&processor);
    EXPECT_GE (graph->getSeparator(), 0.1f);
    EXPECT_LE (graph->getSeparator(), 0.7f);
}

// The effect shown twice (its slot row and a window): both histories take every value instead of
// the two splitting the queues, which froze one of them.
TEST_F (HistoryGraphTest, TwoOpenGraphsBothSeeEveryValue)
{
    HistoryGraph second (&processor);
    second.setSize (400, 400);
    transport.isPlaying = true;
    transport.sync();
    push (*processor.inLevelQueue, -12.0f, 40);
    push (*processor.outLevelQueue, -18.0f, 40);
    push (*processor.gainDbQueue, -6.0f, 40);
    for (auto* g : { graph.get(), &second })
    {
        paintInto (*g);
        const auto newest = g->readingAt (399);
        EXPECT_FLOAT_EQ (newest.in, -12.0f);
        EXPECT_FLOAT_EQ (newest.out, -18.0f);
        EXPECT_FLOAT_EQ (newest.gain, -6.0f);
        EXPECT_FLOAT_EQ (g->readingAt (399 - 40).in, -60.0f);
    }
}
