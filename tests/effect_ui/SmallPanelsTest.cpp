// The panels made of plain parameter controls: which control shows which parameter, and where.
#include "effect_ui/EnvFollowerUI.h"
#include "effect_ui/VocoderUI.h"
#include "effects/EnvFollowerProcessor.h"
#include "effects/Vocoder.h"
#include "frame/InternalPlugin.h"

#include "effect_ui/PanelTestSupport.h"

#include <gtest/gtest.h>

namespace
{
juce::MouseEvent mouseAt (juce::Component& c, float x, float y)
{
    const juce::Point<float> where (x, y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where,
                             juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), where, juce::Time::getCurrentTime(), 1, false);
}

std::vector<juce::String> parameterNames (ObjectWithParamArray& p, const std::function<QM_Slider*(int)>& slider,
                                          int count)
{
    std::vector<juce::String> names;
    for (int i = 0; i < count; ++i)
    {
        auto* s = slider (i);
        EXPECT_NE (s, nullptr) << i;
        if (s == nullptr)
            continue;
        EXPECT_EQ (s->getParameter(), p.getParam (i)) << i;
        names.push_back (s->getParameter() != nullptr ? s->getParameter()->getName() : juce::String());
    }
    return names;
}
} // namespace

// The mix and the pitch shift at fixed places; "Pitch Shift 2", which the processing never reads,
// has no knob a user could turn for nothing.
TEST (VocoderUI, TheMixAndPitchKnobsSitAtFixedPlacesAndTheUnreadShiftIsHidden)
{
    Vocoder vocoder;
    VocoderUI ui (&vocoder);
    EXPECT_EQ (ui.getBounds(), juce::Rectangle<int> (0, 0, 600, 250));
    const auto names = parameterNames (
        vocoder, [&] (int i) { return ui.getSlider (i); }, 2);
    EXPECT_EQ (names[1], "Pitch Shift");
    EXPECT_EQ (ui.getSlider (3), nullptr);
    for (auto size : { juce::Point<int> (600, 250), juce::Point<int> (150, 90) })
    {
        ui.setSize (size.x, size.y);
        const int xs[] = { 10, 120 };
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_EQ (ui.getSlider (i)->getBounds(), juce::Rectangle<int> (xs[i], 10, 80, 80)) << i;
            EXPECT_TRUE (ui.getSlider (i)->isVisible()) << i;
        }
        if (auto* unread = ui.getSlider (2))
            EXPECT_FALSE (unread->isVisible());
    }
}

// "Mode" drives nothing, so it has no slider: the seven that act share the row.
TEST (EnvFollowerUI, SevenSlidersShareTheLowerHalfInWholePixels)
{
    EnvFollowerProcessor follower;
    EnvFollowerUI ui (&follower);
    // A real natural size: the editor frame divides by it.
    EXPECT_GT (ui.getWidth(), 0);
    EXPECT_GT (ui.getHeight(), 0);
    ASSERT_EQ (ui.getNumSliders(), 7);
    std::vector<juce::String> names;
    for (int i = 0; i < ui.getNumSliders(); ++i)
    {
        EXPECT_EQ (ui.getSlider (i)->getParameter(), follower.getParam (i + 1)) << i;
        names.push_back (ui.getSlider (i)->getParameter()->getName());
    }
    EXPECT_EQ (names, (std::vector<juce::String>{ "Threshold", "A", "D", "S", "R", "A Slope", "R Slope" }));

    ui.setSize (300, 200);
    EXPECT_EQ (ui.graph.getBounds(), juce::Rectangle<int> (0, 0, 300, 100));
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (ui.getSlider (i)->getBounds(), juce::Rectangle<int> (i * 42, 100, 42, 100)) << i;
    EXPECT_EQ (ui.getSlider (6)->getRight(), 294); // the last 6 pixels stay empty
}

TEST (EnvGraph, LevelsSitOnADecibelScaleDownToTheFloor)
{
    EnvFollowerProcessor follower;
    EnvGraph graph (&follower, nullptr);
    graph.setSize (300, 300);
    float db = -20.0f;
    for (int i = 0; i < EnvGraph::ringSize; ++i)
        follower.levelQueue->push (&db, 1);
    graph.readQueues();

    const auto trace = graph.makeLevelTrace (300.0f, 300.0f);
    ASSERT_FALSE (trace.isEmpty());
    // The level area runs from a third of the height down to 8 pixels above the bottom.
    const float top = 100.0f, height = 200.0f - 8.0f;
    int checked = 0;
    for (juce::Path::Iterator it (trace); it.next();)
        if (it.elementType == juce::Path::Iterator::lineTo && it.x1 > 10.0f && it.x1 < 280.0f)
        {
            EXPECT_NEAR (it.y1, top + height / 5.0f, 0.01f);
            ++checked;
        }
    EXPECT_GT (checked, 200);
}

TEST (EnvGraph, AClickWithoutAThresholdChangesNothing)
{
    EnvFollowerProcessor follower;
    EnvFollowerUI ui (&follower);
    std::vector<float> before;
    for (int i = 0; i < follower.getNumParams(); ++i)
        before.push_back (follower.getParam (i)->getNormalisedValue());
    ui.graph.mouseDown (mouseAt (ui.graph, 20.0f, 10.0f));
    ui.graph.mouseDrag (mouseAt (ui.graph, 40.0f, 60.0f));
    for (int i = 0; i < follower.getNumParams(); ++i)
        EXPECT_EQ (follower.getParam (i)->getNormalisedValue(), before[(size_t) i]) << i;

    // With one, the height sets it: the top is its maximum.
    auto* threshold = follower.getParam (EnvFollowerProcessor::thresholdIndex);
    EnvGraph withThreshold (&follower, threshold);
    withThreshold.setSize (200, 100);
    withThreshold.mouseDown (mouseAt (withThreshold, 20.0f, 25.0f));
    EXPECT_NEAR (threshold->getNormalisedValue(), 0.75f, 1e-4f);
}

TEST (EnvGraph, WithoutQueuesItDrawsWithoutReading)
{
    EnvGraph graph (nullptr, nullptr);
    graph.setSize (200, 100);
    juce::Image image (juce::Image::ARGB, 200, 100, true);
    juce::Graphics g (image);
    graph.paintEntireComponent (g, false);
    graph.readQueues();
    EXPECT_EQ (graph.levelIndex, 0);
}

// Two graphs on one follower (its slot row and its window) both see every value.
TEST (EnvGraph, TwoGraphsOfOneFollowerBothSeeEveryValue)
{
    EnvFollowerProcessor follower;
    EnvGraph a (&follower, nullptr), b (&follower, nullptr);
    const float values[] = { -10.0f, -20.0f, -30.0f };
    follower.levelQueue->push (values, 3);
    a.readQueues();
    b.readQueues();
    EXPECT_EQ (a.levelIndex, 3);
    EXPECT_EQ (b.levelIndex, 3);
    EXPECT_EQ (b.levelRing[2], -30.0f);
}
