/*
 * Checks the envelope editor and its panel against a real ADSRMod: which parameter each control is
 * bound to, how the graph divides its width, how mouse gestures turn into parameter values, and
 * how the parts are laid out and painted. Mouse events are built by hand and passed straight to
 * the handlers, so no window is opened. On the graph a mouseMove has to come before the press and
 * the drag, since it picks the segment that they act on.
 */
#include "modulation_ui/ADSRModUI.h"

#include "modulation/ADSRMod.h"
#include "modulation_ui/ADSR_ControlUI.h"
#include "modulation_ui/ModulatorEditors.h"

#include <gtest/gtest.h>

namespace
{
// A drag is described by two points, the present position and the place of the press, both in the
// component's own coordinates; passing the same point twice gives a press without travel.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> where, juce::Point<float> down)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where,
                             juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), down, juce::Time::getCurrentTime(), 1, false);
}

// Members are built in order and destroyed in reverse, so JUCE's message system exists before the
// envelope is made and outlives it.
class EnvelopeEditor : public testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    juce::ReferenceCountedObjectPtr<ADSRMod> env{ new ADSRMod() };
};

TEST_F (EnvelopeEditor, ControlsAreBoundToTheirParameters)
{
    ModulatorEditors::install();
    auto made = ModulatorEditors::create (*env);
    auto* editor = dynamic_cast<ADSRModUI*> (made.get());
    ASSERT_NE (editor, nullptr);
    ADSR_ControlUI panel (env.get());
    const std::array<MidiParam*, 4> expected = { env->attackParam, env->decayParam, env->sustainParam,
                                                 env->releaseParam };
    const char* const tips[4] = { "Attack Time", "Decay Time", "Sustain Level", "Release Time" };
    // One index ties the arrays together in the order attack, decay, sustain, release; the editor
    // and the panel both have to follow it.
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (editor->controls[i]->getParameter(), expected[i]) << i;
        EXPECT_EQ (editor->controls[i]->getTooltip(), tips[i]);
        EXPECT_EQ (panel.controls[(int) i]->getParameter(), expected[i]) << i;
    }
    EXPECT_EQ (editor->syncControl->getParameter(), env->syncParam);
}

struct ShareCase
{
    float a, d, r;
    float attack, decay, release;
};

class EnvelopeShares : public testing::TestWithParam<ShareCase>
{
};

// Each time gets its part of 0.8: for 100, 100 and 200 ms, attack is 100 / 400 * 0.8 = 0.2 and
// release 0.4. When all times are 0 there is no sum to divide by, and the sustain share is 0 too.
TEST_P (EnvelopeShares, TimesShareFourFifthsAndSustainAFifth)
{
    const auto c = GetParam();
    const auto s = ADSR_GenGraph::sharesFor (c.a, c.d, c.r);
    EXPECT_NEAR (s.attack, c.attack, 1e-6f);
    EXPECT_NEAR (s.decay, c.decay, 1e-6f);
    EXPECT_NEAR (s.release, c.release, 1e-6f);
    EXPECT_NEAR (s.sustain, c.a + c.d + c.r > 0.0f ? 0.2f : 0.0f, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P (Times, EnvelopeShares,
                          testing::Values (ShareCase{ 100.0f, 100.0f, 200.0f, 0.2f, 0.2f, 0.4f },
                                           ShareCase{ 10.0f, 0.0f, 0.0f, 0.8f, 0.0f, 0.0f },
                                           ShareCase{ 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f }));

// The hold segment lies on the sustain level: bottom at 0, top at 1.
TEST_F (EnvelopeEditor, SustainLevelPlacesTheHoldSegment)
{
    ADSR_GenGraph graph (env.get());
    for (float sustain : { 0.0f, 1.0f })
    {
        env->sustainParam->setNormalisedValue (sustain, true, 0.0);
        std::array<float, 4> lengths{};
        const auto outline = graph.buildOutline (150.0f, 200.0f, &lengths);
        const auto s = graph.currentShares();
        const float mid = (s.attack + s.decay + 0.1f) * 150.0f;
        juce::Path::Iterator it (outline);
        bool found = false;
        while (it.next())
            if (it.elementType == juce::Path::Iterator::lineTo)
            {
                // The y axis points down, so a sustain of 1 lies at 0 and a sustain of 0 at the
                // full height of 200. The check applies to every straight line in the outline.
                EXPECT_NEAR (it.y1, (1.0f - sustain) * 200.0f, 1e-3f);
                EXPECT_LT ((s.attack + s.decay) * 150.0f, mid);
                found = true;
            }
        EXPECT_TRUE (found);
        // The lengths are fractions of the whole outline, so together they make 1.
        float total = 0.0f;
        for (float l : lengths)
            total += l;
        EXPECT_NEAR (total, 1.0f, 1e-4f);
    }
}

struct DragCase
{
    const char* name;
    float shareOffset; // where the press lies, as a fraction into the segment's span
    int segment;
    float dy;
    float expected; // normalised value of the segment's parameter after the drag
};

class EnvelopeDrag : public EnvelopeEditor, public testing::WithParamInterface<DragCase>
{
};

// 100 px of travel cover a parameter's range; dragging down bends a segment down and lowers the
// sustain.
TEST_P (EnvelopeDrag, VerticalDragsSetTheSegmentsParameter)
{
    const auto c = GetParam();
    // Starting from the middle leaves room both ways. A drag of 30 px down takes the sustain to
    // 0.5 - 0.3 = 0.2, 10 px down takes the release slope to 0.6, and 150 px down would pass the
    // attack slope's end and stops at 1.
    for (auto* p : { env->attackSlopeParam, env->decaySlopeParam, env->sustainParam, env->releaseSlopeParam })
        p->setNormalisedValue (0.5f, true, 0.0);
    ADSR_GenGraph graph (env.get());
    graph.setSize (150, 200);
    const auto s = graph.currentShares();
    // Segments are numbered from 1, hence the - 1 in the lookups. Each start is the sum of the
    // shares before it, and an offset of 0.5 puts the press in the middle of the segment.
    const float starts[4] = { 0.0f, s.attack, s.attack + s.decay, s.attack + s.decay + s.sustain };
    const float spans[4] = { s.attack, s.decay, s.sustain, s.release };
    const float x = (starts[c.segment - 1] + c.shareOffset * spans[c.segment - 1]) * 150.0f;
    const juce::Point<float> press (x, 100.0f);
    // The hover selects the segment; without it the drag would change nothing.
    graph.mouseMove (mouseAt (graph, press, press));
    ASSERT_EQ (graph.segment, c.segment);
    graph.mouseDown (mouseAt (graph, press, press));
    graph.mouseDrag (mouseAt (graph, press.translated (0.0f, c.dy), press));
    MidiParam* const params[4] = { env->attackSlopeParam, env->decaySlopeParam, env->sustainParam,
                                   env->releaseSlopeParam };
    EXPECT_NEAR (params[c.segment - 1]->getNormalisedValue(), c.expected, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P (Segments, EnvelopeDrag,
                          testing::Values (DragCase{ "attackClamped", 0.5f, 1, 150.0f, 1.0f },
                                           DragCase{ "decayUp", 0.5f, 2, -25.0f, 0.25f },
                                           DragCase{ "sustainDown", 0.5f, 3, 30.0f, 0.2f },
                                           DragCase{ "releaseDown", 0.5f, 4, 10.0f, 0.6f }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (EnvelopeEditor, ADragWithNoSegmentUnderTheMouseChangesNothing)
{
    ADSR_GenGraph graph (env.get());
    graph.setSize (150, 200);
    const float before = env->attackSlopeParam->getNormalisedValue();
    // The press lies near the left edge, but no mouseMove came before it, so no segment is picked
    // and 80 px of travel have no effect.
    const juce::Point<float> press (5.0f, 100.0f);
    graph.mouseDown (mouseAt (graph, press, press));
    graph.mouseDrag (mouseAt (graph, press.translated (0.0f, 80.0f), press));
    EXPECT_EQ (env->attackSlopeParam->getNormalisedValue(), before);
}

// The meter spans -60..0 dB; its lowest setting is a gain of 0.001, never 0; only the mouse sets it.
TEST_F (EnvelopeEditor, TheTriggerMeterSetsTheThresholdFromTheMouseOnly)
{
    // A gain of 0.1 is -20 dB, which is 40 dB above the bottom of a 60 dB span, hence 2/3. A gain
    // of 0 has no finite level in dB and is placed at the bottom.
    EXPECT_FLOAT_EQ (ADSRModUI::TriggerLevel::meterProportion (1.0f), 1.0f);
    EXPECT_FLOAT_EQ (ADSRModUI::TriggerLevel::meterProportion (0.0f), 0.0f);
    EXPECT_NEAR (ADSRModUI::TriggerLevel::meterProportion (0.1f), 2.0f / 3.0f, 1e-5f);

    ADSRModUI::TriggerLevel meter (env.get());
    meter.setSize (20, 200);
    const float before = env->triggerLevel.load();
    meter.setValue (meter.getMinimum());
    EXPECT_EQ (env->triggerLevel.load(), before);

    // The top gives full gain and the last pixel row the lowest setting. A position of 400 lies
    // below the 200 px meter and is held at that same setting. The tolerance is relative, so at
    // 0.001 it is only 0.00005.
    for (auto [y, expected] : { std::pair<float, float>{ 0.0f, 1.0f }, { 199.0f, 0.001f }, { 400.0f, 0.001f } })
    {
        const juce::Point<float> where (10.0f, y);
        meter.mouseDown (mouseAt (meter, where, where));
        meter.mouseUp (mouseAt (meter, where, where));
        EXPECT_NEAR (env->triggerLevel.load(), expected, expected * 0.05f) << y;
        EXPECT_GT (env->triggerLevel.load(), 0.0f);
    }
}

struct PanelCase
{
    int height;
    int graphHeight;
    bool knobs;
};

class EnvelopePanel : public EnvelopeEditor, public testing::WithParamInterface<PanelCase>
{
};

TEST_P (EnvelopePanel, AFlatPanelGivesTheGraphMoreRoomAndDrawsBars)
{
    const auto c = GetParam();
    ADSR_ControlUI panel (env.get());
    panel.setSize (200, c.height);
    EXPECT_EQ (panel.graph->getHeight(), c.graphHeight);
    // Three gaps of 4 px leave (200 - 12) / 4 = 47 px for each control, so they start at 0, 51,
    // 102 and 153 and the last one ends at 200.
    const int g = (200 - 12) / 4;
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (panel.controls[i]->getBounds(),
                   juce::Rectangle<int> (i * (g + 4), c.graphHeight + 4, g, c.height - c.graphHeight - 8));
        EXPECT_EQ (panel.controls[i]->alwaysKnob, c.knobs);
    }
}

// Heights of 100 and 110 give the graph 80 %, while 200 gives it 60 % and switches the controls to
// knobs.
INSTANTIATE_TEST_SUITE_P (Heights, EnvelopePanel,
                          testing::Values (PanelCase{ 100, 80, false }, PanelCase{ 110, 88, false },
                                           PanelCase{ 200, 120, true }));

// The editor paints in every stage without touching the render state.
TEST_F (EnvelopeEditor, PaintsEveryStage)
{
    ADSRModUI editor (env.get());
    editor.setSize (250, 180);
    juce::Image image (juce::Image::ARGB, 250, 180, true);
    for (int stage = 0; stage <= 4; ++stage)
    {
        // The stage and its time are written directly, so each stage can be painted without
        // rendering audio.
        env->latestStage = stage;
        env->latestStageTimeMs = 100.0f;
        juce::Graphics g (image);
        editor.paintEntireComponent (g, false);
    }
    // The meter starts 22 px down and reaches the bottom edge: 22 + 158 = 180.
    EXPECT_EQ (editor.trigger->getBounds(), juce::Rectangle<int> (0, 22, 20, 158));
}
} // namespace
