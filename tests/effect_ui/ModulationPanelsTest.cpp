#include "effect_ui/ChorusUI.h"
#include "effect_ui/FlangerUI.h"
#include "effect_ui/StereoizerUI.h"
#include "effect_ui/TremoloUI.h"
#include "effect_ui/VibratoUI.h"

#include "effects/ChorusProcessor.h"
#include "effects/FlangerProcessor.h"
#include "effects/StereoizerProcessor.h"
#include "effects/TremoloProcessor.h"
#include "effects/VibratoProcessor.h"
#include "modulation_ui/WaveGeneratorGraph.h"
#include "support/ScopedSharedRate.h"

#include "effect_ui/PanelTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using R = juce::Rectangle<int>;
using parvane::test::mouseAt;

struct ModulationPanels : ::testing::Test
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const parvane::test::ScopedSharedRate rate{ 44100.0, 512 };

    void SetUp() override { MySharedData::getInstance()->installStyleSheet(); }

    template <typename Panel>
    static std::unique_ptr<Panel> open (InternalPlugin& p)
    {
        return std::unique_ptr<Panel> (dynamic_cast<Panel*> (p.createInternalUI()));
    }

    // A press on a graph at the proportions (across from the left, up from the bottom).
    static void pressAt (XY_Graph& graph, float across, float up)
    {
        const auto e = mouseAt (graph, across * (float) graph.getWidth(), (1.0f - up) * (float) graph.getHeight());
        graph.mouseDown (e);
        graph.mouseUp (e);
    }
};
} // namespace

// The flanger at its editor's size and at its natural size: the knob row takes what the graph's
// quarter and the height below allow.
TEST_F (ModulationPanels, TheFlangerLaysOutGraphKnobsAndScope)
{
    FlangerProcessor processor;
    auto ui = open<FlangerUI> (processor);
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getBounds(), R (0, 0, 500, 200));
    EXPECT_FALSE (ui->getWantsKeyboardFocus());
    EXPECT_EQ (ui->getTooltip(), "Flanger\nA flanger creates a subtle audio doubling effect.  We use stereo spreading "
                                 "and feedback to heighten the effect.");

    ui->setSize (600, 300);
    EXPECT_EQ (ui->waveGraph->getBounds(), R (15, 0, 280, 165));
    EXPECT_EQ (ui->getSlider (3).getBounds(), R (15, 165, 280, 15));
    EXPECT_EQ (ui->getSlider (1).getBounds(), R (0, 0, 15, 165));
    const std::pair<int, int> knobs[] = { { 0, 15 }, { 4, 85 }, { 6, 155 }, { 5, 225 } };
    for (auto [index, x] : knobs)
        EXPECT_EQ (ui->getSlider (index).getBounds(), R (x, 184, 70, 70)) << index;
    EXPECT_EQ (ui->goniometer.getBounds(), R (320, 0, 280, 285));
    EXPECT_EQ (ui->getSlider (7).getBounds(), R (305, 0, 15, 285));
    EXPECT_EQ (ui->getSlider (2).getBounds(), R (320, 285, 280, 15));

    ui->setSize (500, 200);
    for (int index : { 0, 4, 6, 5 })
        EXPECT_EQ (ui->getSlider (index).getHeight(), 57) << index;
    EXPECT_EQ (ui->getSlider (6).getX(), 130);

    // The wave's handle: Freq across, Depth up.
    pressAt (*ui->waveGraph, 0.5f, 0.25f);
    EXPECT_NEAR (processor.getParam (1)->getNormalisedValue(), 0.25f, 0.02f);
}

// Dragging the flanger scope's handle: Feedback (0..50) across, Spread (0..200) up, clamped at the
// edges, each inside a gesture from the press to the release.
TEST_F (ModulationPanels, TheFlangerScopesHandleDragsFeedbackAndSpread)
{
    struct Drag
    {
        juce::Point<float> from, to;
        float feedback, spread;
    };
    // The scope is 280 x 285 at the editor's size.
    const Drag drags[] = {
        { { 140.0f, 142.5f }, { 70.0f, 57.0f }, 12.5f, 160.0f },
        { { 10.0f, 10.0f }, { 280.0f, 285.0f }, 50.0f, 0.0f },
        { { 140.0f, 140.0f }, { -50.0f, -40.0f }, 0.0f, 200.0f },
        { { 210.0f, 0.0f }, { 210.0f, 0.0f }, 37.5f, 200.0f },
    };
    FlangerProcessor processor;
    auto ui = open<FlangerUI> (processor);
    ASSERT_NE (ui, nullptr);
    ui->setSize (600, 300);
    auto& scope = ui->goniometer;
    ASSERT_EQ (scope.getLocalBounds(), R (0, 0, 280, 285));
    auto* feedback = processor.getParam (2);
    auto* spread = processor.getParam (7);
    for (const auto& d : drags)
    {
        scope.mouseDown (mouseAt (scope, d.from.x, d.from.y));
        EXPECT_TRUE (feedback->isGestureActive());
        EXPECT_TRUE (spread->isGestureActive());
        scope.mouseDrag (mouseAt (scope, d.to.x, d.to.y));
        scope.mouseUp (mouseAt (scope, d.to.x, d.to.y));
        EXPECT_NEAR (feedback->getCurrentValue(), d.feedback, 0.01f) << d.to.toString();
        EXPECT_NEAR (spread->getCurrentValue(), d.spread, 0.05f) << d.to.toString();
        EXPECT_FALSE (feedback->isGestureActive());
        EXPECT_FALSE (spread->isGestureActive());
    }

    // The widener's scope has no handle: a drag on it changes nothing.
    StereoizerProcessor widener;
    auto widenerUI = open<StereoizerUI> (widener);
    ASSERT_NE (widenerUI, nullptr);
    std::vector<float> before;
    for (int i = 0; i < widener.getNumParams(); ++i)
        before.push_back (widener.getParam (i)->getNormalisedValue());
    auto& bare = *widenerUI->goniometer;
    bare.mouseDown (mouseAt (bare, 10.0f, 10.0f));
    bare.mouseDrag (mouseAt (bare, 300.0f, 200.0f));
    bare.mouseUp (mouseAt (bare, 300.0f, 200.0f));
    for (int i = 0; i < widener.getNumParams(); ++i)
        EXPECT_EQ (widener.getParam (i)->getNormalisedValue(), before[(size_t) i]) << i;
}

// The chorus shows four of its five parameters; its wave's handle moves the LFO that Freq and
// Depth share. The delay marker sits on the centre at no delay and at the left edge at a quarter
// of the line.
TEST_F (ModulationPanels, TheChorusShowsFourControlsAndItsDelay)
{
    ChorusProcessor processor;
    auto ui = open<ChorusUI> (processor);
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getBounds(), R (0, 0, 450, 200));
    EXPECT_EQ (ui->waveGraph->getBounds(), R (0, 0, 450, 100));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (ui->getSlider (i).getBounds(), R (112 * i, 104, 112, 92)) << i;
    EXPECT_TRUE (ui->getSlider (4).getBounds().isEmpty());

    pressAt (*ui->waveGraph, 0.5f, 0.75f);
    EXPECT_NEAR (processor.lfo.ampParam->getNormalisedValue(), 0.75f, 0.02f);

    for (auto [delay, x] : { std::pair{ 0, 200 }, { 1000, 0 }, { 500, 100 }, { 2000, -200 } })
        EXPECT_EQ (ChorusUI::delayMarkerX (delay, 4000, 400), x) << delay;
    EXPECT_EQ (ChorusUI::delayMarkerX (10, 0, 400), 200);
}

// The vibrato's handle moves its own Depth (index 2), not the LFO's amplitude; the five controls
// run Mix, Freq, Delay, Depth, Skew.
TEST_F (ModulationPanels, TheVibratoHandleMovesItsOwnDepth)
{
    VibratoProcessor processor;
    auto ui = open<VibratoUI> (processor);
    ASSERT_NE (ui, nullptr);
    const float amplitude = processor.lfo.ampParam->getNormalisedValue();
    pressAt (*ui->waveGraph, 0.5f, 0.3f);
    EXPECT_NEAR (processor.getParam (2)->getNormalisedValue(), 0.3f, 0.02f);
    EXPECT_EQ (processor.lfo.ampParam->getNormalisedValue(), amplitude);

    const std::pair<int, int> slots[] = { { 0, 0 }, { 3, 90 }, { 1, 180 }, { 2, 270 }, { 4, 360 } };
    for (auto [index, x] : slots)
        EXPECT_EQ (ui->getSlider (index).getBounds(), R (x, 104, 90, 92)) << index;
}

// The tremolo: bars along the top and the left, the wave between, Freq under it.
TEST_F (ModulationPanels, TheTremoloFramesItsWave)
{
    TremoloProcessor processor;
    auto ui = open<TremoloUI> (processor);
    ASSERT_NE (ui, nullptr);
    EXPECT_TRUE (ui->getTooltip().startsWith ("Tremolo\n"));
    EXPECT_EQ (ui->getSlider (3).getBounds(), R (20, 0, 200, 20));
    EXPECT_EQ (ui->getSlider (0).getBounds(), R (250, 0, 200, 20));
    EXPECT_EQ (ui->getSlider (1).getBounds(), R (0, 25, 20, 155));
    EXPECT_EQ (ui->waveGraph->getBounds(), R (20, 25, 425, 155));
    EXPECT_EQ (ui->getSlider (2).getBounds(), R (20, 180, 425, 20));
}

// The widener leaves the inner area's top 150 pixels to the scope behind the columns.
TEST_F (ModulationPanels, TheWidenerLeavesTheTopToTheScope)
{
    StereoizerProcessor processor;
    auto ui = open<StereoizerUI> (processor);
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->goniometer->getBounds(), R (4, 4, 392, 292));
    EXPECT_EQ (ui->getChildComponent (0), ui->goniometer.get());
    ASSERT_EQ (ui->getNumSliders(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (ui->getSlider (i).getBounds(), R (14 + 95 * i, 164, 87, 122)) << i;
}

namespace
{
// Pairs pushed into a stereo scope's queues reach each of two scopes in order.
void expectBothScopesSeeEveryPair (Goniometer& first, Goniometer& second, LockFreeQueue& left, LockFreeQueue& right)
{
    constexpr int count = 100;
    for (int i = 0; i < count; ++i)
    {
        const float x = (float) i / 1000.0f, y = -(float) i / 2000.0f;
        left.push (&x, 1);
        right.push (&y, 1);
    }
    for (auto* scope : { &first, &second })
    {
        scope->paintGraph();
        const auto& xs = scope->getXSamples();
        const auto& ys = scope->getYSamples();
        ASSERT_GE (xs.size(), count);
        for (int i = 0; i < count; ++i)
        {
            ASSERT_FLOAT_EQ (xs[i], (float) i / 1000.0f) << i;
            ASSERT_FLOAT_EQ (ys[i], -(float) i / 2000.0f) << i;
        }
    }
}
} // namespace

// The effect shown twice (its slot row and a window): each scope plots every pair instead of the
// two splitting the queue, which froze one of them.
TEST_F (ModulationPanels, TwoOpenFlangerOrWidenerPanelsBothSeeEverySample)
{
    {
        FlangerProcessor processor;
        auto a = open<FlangerUI> (processor), b = open<FlangerUI> (processor);
        expectBothScopesSeeEveryPair (a->goniometer, b->goniometer, *processor.leftQueue, *processor.rightQueue);
    }
    StereoizerProcessor processor;
    auto a = open<StereoizerUI> (processor), b = open<StereoizerUI> (processor);
    expectBothScopesSeeEveryPair (*a->goniometer, *b->goniometer, *processor.leftQueue, *processor.rightQueue);
}
