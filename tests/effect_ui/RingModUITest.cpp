#include "effect_ui/RingModUI.h"

#include "effects/RingModProcessor.h"
#include "modulation_ui/WaveGeneratorGraph.h"
#include "support/MessageLoop.h"

#include "effect_ui/PanelTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using R = juce::Rectangle<int>;
using parvane::test::mouseAt;

struct RingModPanel : parvane::test::EffectWithPanel<RingModProcessor, RingModUI>
{
    bool sectionOn (int enableIndex) { return processor.getParam (enableIndex)->getCurrentValue() != 0.0f; }
};
} // namespace

// The scope to the left, the carrier's wave and controls to the right, the switches over three
// knob columns.
TEST_F (RingModPanel, TheNaturalSizeLaysOutScopeWaveAndSections)
{
    EXPECT_EQ (ui->getBounds(), R (0, 0, 620, 400));
    EXPECT_TRUE ((bool) ui->getProperties()["miniview"]);
    EXPECT_EQ (ui->getSlider (1).getBounds(), R (0, 0, 13, 387));
    EXPECT_EQ (ui->scope.getBounds(), R (13, 0, 413, 387));
    EXPECT_EQ (ui->getSlider (2).getBounds(), R (13, 387, 413, 13));
    EXPECT_EQ (ui->waveGraph->getBounds(), R (430, 0, 190, 100));
    EXPECT_EQ (ui->getSlider (3).getBounds(), R (430, 100, 93, 20));
    EXPECT_EQ (ui->getSlider (6).getBounds(), R (523, 122, 93, 20));
    const int columns[] = { 430, 493, 556 };
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ (ui->getSectionButton (s).getBounds(), R (columns[s], 150, 63, 20)) << s;
    const std::tuple<int, int, int, int> knobs[] = {
        { 8, 430, 170, 76 }, { 10, 430, 323, 76 }, { 13, 493, 246, 76 }, { 16, 556, 170, 76 }, { 17, 556, 246, 153 }
    };
    for (auto [index, x, y, height] : knobs)
        EXPECT_EQ (ui->getSlider (index).getBounds(), R (x, y, 63, height)) << index;
    for (int unplaced : { 0, 7, 11, 15 })
        EXPECT_TRUE (ui->getSlider (unplaced).getBounds().isEmpty()) << unplaced;
    EXPECT_FALSE (ui->getSlider (18).isVisible());
    EXPECT_EQ (ui->getSlider (10).getName(), "Feedback");
}

// Smaller than 620 x 400 in either direction, the scope covers the panel.
TEST_F (RingModPanel, ASmallPanelShowsTheScopeAlone)
{
    for (auto [w, h] : { std::pair{ 300, 200 }, { 619, 400 }, { 620, 399 } })
    {
        ui->setSize (w, h);
        EXPECT_EQ (ui->scope.getBounds(), R (0, 0, w, h)) << w << " x " << h;
        EXPECT_EQ (ui->getChildComponent (ui->getNumChildComponents() - 1), &ui->scope);
    }
}

// A switch turns its section on and its knobs with it; the effect switched from elsewhere (a preset)
// moves the switch and greys the knobs.
TEST_F (RingModPanel, SwitchesAndPresetsKeepSectionsAndKnobsInStep)
{
    ASSERT_FALSE (sectionOn (11));
    EXPECT_FALSE (ui->getSlider (13).isEnabled());
    ui->getSectionButton (RingModUI::chorusSection).triggerClick();
    parvane::test::flushMessages();
    EXPECT_TRUE (sectionOn (11));
    for (int knob : { 12, 13, 14 })
        EXPECT_TRUE (ui->getSlider (knob).isEnabled()) << knob;
    EXPECT_FALSE (sectionOn (7));
    EXPECT_FALSE (ui->getSlider (9).isEnabled());

    processor.getParam (11)->setNormalisedValue (0.0f, false, 0.0);
    processor.getParam (15)->setNormalisedValue (1.0f, false, 0.0);
    processor.sendChangeMessage();
    ASSERT_TRUE (
        parvane::test::runUntil ([&] { return ui->getSectionButton (RingModUI::stereoSection).getToggleState(); }));
    EXPECT_FALSE (ui->getSectionButton (RingModUI::chorusSection).getToggleState());
    EXPECT_FALSE (ui->getSlider (12).isEnabled());
    EXPECT_TRUE (ui->getSlider (17).isEnabled());
}

// A wave chosen in the selector becomes the carrier's shape; a drag on the scope moves Freq across
// and Mix up, held within their ranges.
TEST_F (RingModPanel, TheSelectorAndTheScopeSetTheCarrier)
{
    auto& selector = ui->waveGraph->selector;
    parvane::test::flushMessages();
    const int other = processor.carrier.generator->getWaveType() == 3 ? 4 : 3;
    selector.setSelectedIndex (other);
    ASSERT_TRUE (parvane::test::runUntil ([&] { return processor.carrier.generator->getWaveType() == other; }));

    auto& scope = ui->scope;
    scope.mouseDown (mouseAt (scope, 0.25f * 413.0f, 0.5f * 387.0f));
    EXPECT_NEAR (processor.getParam (2)->getNormalisedValue(), 0.25f, 0.02f);
    EXPECT_NEAR (processor.getParam (1)->getNormalisedValue(), 0.5f, 0.02f);
    scope.mouseDrag (mouseAt (scope, 900.0f, -50.0f));
    scope.mouseUp (mouseAt (scope, 900.0f, -50.0f));
    EXPECT_EQ (processor.getParam (2)->getNormalisedValue(), 1.0f);
    EXPECT_EQ (processor.getParam (1)->getNormalisedValue(), 1.0f);
}

// The scope draws only with enough samples waiting, and its drift stays within its bounds.
TEST_F (RingModPanel, TheScopeDrawsFromTheQueueWithinItsBounds)
{
    auto& scope = ui->scope;
    ui->setSize (300, 200);
    ASSERT_TRUE (scope.getBuffer (0).isValid());
    std::array<float, 9> few{};
    processor.displayQueue->push (few.data(), (int) few.size());
    scope.paintGraph();
    EXPECT_EQ (scope.getLastSampleCount(), 0);
    std::array<float, 300> many{};
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = 0.5f * std::sin ((float) i * 0.1f);
    processor.displayQueue->push (many.data(), (int) many.size());
    for (int frame = 0; frame < 200; ++frame)
        scope.paintGraph();
    EXPECT_GE (scope.getLastSampleCount(), 0);
    EXPECT_GE (scope.getFade(), 0.6f);
    EXPECT_LE (scope.getFade(), 0.9f);
    EXPECT_LE (std::abs (scope.getSpin()), 0.04f);
    EXPECT_GE (scope.getZoom(), -0.02f);
    EXPECT_LE (scope.getZoom(), 0.1f);
}

// The effect shown twice (its slot row and a window): both scopes draw every sample instead of the
// two splitting the queue, which froze one of them.
TEST_F (RingModPanel, TwoOpenPanelsBothSeeEverySample)
{
    std::unique_ptr<RingModUI> second (dynamic_cast<RingModUI*> (processor.createInternalUI()));
    ASSERT_NE (second, nullptr);
    for (auto* panel : { ui.get(), second.get() })
        panel->setSize (300, 200);
    std::array<float, 100> samples{};
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * std::sin ((float) i * 0.1f);
    processor.displayQueue->push (samples.data(), (int) samples.size());
    for (auto* panel : { ui.get(), second.get() })
    {
        panel->scope.paintGraph();
        EXPECT_EQ (panel->scope.getLastSampleCount(), (int) samples.size());
    }
}
