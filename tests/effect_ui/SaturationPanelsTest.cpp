// The overdrive and Scorcha panels: where each control sits at the natural sizes, what it is bound
// to, and what a click on a switch changes.
#include "effect_ui/OscScope.h"
#include "effect_ui/OverdriveUI.h"
#include "effect_ui/ScorchaProcessorUI.h"
#include "effect_ui/TransferCurve.h"
#include "effects/OverdriveProcessor.h"
#include "effects/ScorchaProcessor.h"
#include "modulation_ui/ModMixer.h"
#include "modulation_ui/ModulatorEditors.h"
#include "widgets/ParameterPopupMenu.h"

#include "effect_ui/PanelTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using parvane::test::mouseAt;
using O = OverdriveProcessor;
using S = ScorchaProcessor;

// The fixture holds no processor or panel. Each test body builds its own, so a value changed in
// one test cannot reach the next.
struct SaturationPanelsTest : public ::testing::Test
{
    // googletest constructs a new fixture for each test, so the style sheet is installed before
    // the test body creates a panel.
    SaturationPanelsTest() { MySharedData::getInstance()->installStyleSheet(); }
};
} // namespace

// Checks the panel at the size it gives itself, with no setSize call. The columns follow from each
// other: the compressor view spans x 472 to 660, Threshold ends 2 pixels before it at 455 + 15 =
// 470, and Ratio starts right under it at y 12 + 188 = 200.
TEST_F (SaturationPanelsTest, OverdriveControlsSitAtTheirPlacesAt700x220)
{
    OverdriveProcessor processor;
    // The test owns the panel through this pointer, and ui below only borrows it. Being declared
    // after the processor, the panel is destroyed first, while the parameters its sliders point to
    // still exist.
    std::unique_ptr<ColorShiftingComponent> made (processor.createInternalUI());
    auto* ui = dynamic_cast<OverdriveUI*> (made.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getBounds(), juce::Rectangle<int> (0, 0, 700, 220));
    EXPECT_FALSE (ui->getProperties().contains ("miniview"));
    ASSERT_NE (dynamic_cast<TransferCurve*> (&ui->getCompressorView()), nullptr);

    // An empty rectangle means the slider exists but is given no area. Its parameter binding is
    // checked all the same.
    const std::pair<int, juce::Rectangle<int>> sliders[] = {
        { O::enabledIndex, {} },
        { O::driveIndex, { 0, 0, 20, 220 } },
        { O::fattenIndex, { 24, 158, 53, 62 } },
        { O::distBIndex, { 88, 158, 53, 62 } },
        { O::distCIndex, { 142, 158, 53, 62 } },
        { O::distDIndex, { 196, 158, 53, 62 } },
        { O::distEIndex, { 250, 158, 53, 62 } },
        { O::loIndex, {} },
        { O::hiIndex, {} },
        { O::thresholdIndex, { 455, 12, 15, 188 } },
        { O::ratioIndex, { 472, 200, 188, 15 } },
        { O::postGainIndex, { 665, 12, 15, 188 } },
        { O::mixIndex, { 682, 12, 15, 188 } },
    };
    for (const auto& [index, bounds] : sliders)
    {
        EXPECT_EQ (ui->getSlider (index)->getBounds(), bounds) << index;
        EXPECT_EQ (ui->getSlider (index)->getParameter(), processor.getParam (index)) << index;
    }
    // The range test relies on the order of the parameter indices: an index placed between Fatten
    // and Dist E is expected to be a knob, and one outside it is not.
    for (int i = 0; i < O::numParameters; ++i)
        EXPECT_EQ (ui->getSlider (i)->alwaysKnob, i >= O::fattenIndex && i <= O::distEIndex) << i;

    EXPECT_EQ (ui->getScope().getBounds(), juce::Rectangle<int> (24, 12, 280, 142));
    EXPECT_EQ (ui->getEqualiserView().getBounds(), juce::Rectangle<int> (308, 12, 140, 203));
    EXPECT_EQ (ui->getCompressorView().getBounds(), juce::Rectangle<int> (472, 12, 188, 188));
    // Each caption is a strip 10 pixels high with its view's x and width, ending where the view
    // begins: 2 + 10 = 12.
    EXPECT_EQ (ui->getCaptionBox (ui->getScope()), juce::Rectangle<int> (24, 2, 280, 10));
    EXPECT_EQ (ui->getCaptionBox (ui->getEqualiserView()), juce::Rectangle<int> (308, 2, 140, 10));
    EXPECT_EQ (ui->getCaptionBox (ui->getCompressorView()), juce::Rectangle<int> (472, 2, 188, 10));
}

// Dragging on the panel's transfer curve moves the overdrive's own Threshold, which its bar shows.
TEST_F (SaturationPanelsTest, OverdriveCurveDragMovesTheThresholdItsBarShows)
{
    OverdriveProcessor processor;
    OverdriveUI ui (&processor);
    auto& curve = ui.getCompressorView();
    const float before = processor.getParam (O::thresholdIndex)->getCurrentValue();
    // Press and release share one point, at half the view's 188 pixel width and below its middle,
    // so the threshold has to move without a mouseDrag call.
    curve.mouseDown (mouseAt (curve, 94.0f, 150.0f));
    curve.mouseUp (mouseAt (curve, 94.0f, 150.0f));
    const float after = processor.getParam (O::thresholdIndex)->getCurrentValue();
    EXPECT_NE (after, before);
    // The overdrive and its inner compressor are each asked for their threshold, and the two must
    // agree after the click.
    EXPECT_FLOAT_EQ (processor.compressor.getParam (CompressorProcessor::thresholdIndex)->getCurrentValue(), after);
    EXPECT_EQ (ui.getSlider (O::thresholdIndex)->getParameter()->getCurrentValue(), after);
}

// The right-hand column leaves 4 pixels around its parts: x runs from 616 to 666 of 670, the two
// 22 pixel buttons end at 48, Q covers 52 to 162 and Mix 166 to 276 of 280.
TEST_F (SaturationPanelsTest, ScorchaControlsSitAtTheirPlacesAt670x280)
{
    ScorchaProcessor processor;
    std::unique_ptr<ColorShiftingComponent> made (processor.createInternalUI());
    auto* ui = dynamic_cast<ScorchaProcessorUI*> (made.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getBounds(), juce::Rectangle<int> (0, 0, 670, 280));
    EXPECT_EQ (ui->getEqualiserView().getBounds(), juce::Rectangle<int> (0, 4, 612, 276));
    EXPECT_EQ (ui->limitButton.getBounds(), juce::Rectangle<int> (616, 4, 50, 22));
    EXPECT_EQ (ui->filterButton.getBounds(), juce::Rectangle<int> (616, 26, 50, 22));
    const std::pair<int, juce::Rectangle<int>> sliders[] = {
        { S::enabledIndex, {} }, { S::qIndex, { 616, 52, 50, 110 } }, { S::mixIndex, { 616, 166, 50, 110 } },
        { S::limitIndex, {} },   { S::firstBandIndex, {} },
    };
    for (const auto& [index, bounds] : sliders)
    {
        EXPECT_EQ (ui->getSlider (index)->getBounds(), bounds) << index;
        EXPECT_EQ (ui->getSlider (index)->getParameter(), processor.getParam (index)) << index;
        EXPECT_TRUE (ui->getSlider (index)->alwaysKnob) << index;
    }
}

// Each switch turns its own stage on and off.
TEST_F (SaturationPanelsTest, ScorchaSwitchesToggleTheirParameters)
{
    // Declared first so that it is destroyed last, keeping JUCE's message manager alive until the
    // panel is gone.
    juce::ScopedJuceInitialiser_GUI gui;
    ScorchaProcessor processor;
    ScorchaProcessorUI ui (&processor);
    const std::pair<QM_Button*, int> switches[] = { { &ui.limitButton, S::limitIndex },
                                                    { &ui.filterButton, S::filterIndex } };
    for (const auto& [button, index] : switches)
    {
        auto* p = processor.getParam (index);
        // The starting state is read, not assumed, so the test holds whichever way a switch is set
        // by default.
        const bool wasOn = p->getCurrentValue() != 0.0f;
        button->mouseDown (mouseAt (*button, 25.0f, 11.0f));
        button->mouseUp (mouseAt (*button, 25.0f, 11.0f));
        EXPECT_EQ (p->getCurrentValue() != 0.0f, !wasOn) << index;
        // The second click must bring the first state back, which a button that only switches one
        // way would fail.
        button->mouseDown (mouseAt (*button, 25.0f, 11.0f));
        button->mouseUp (mouseAt (*button, 25.0f, 11.0f));
        EXPECT_EQ (p->getCurrentValue() != 0.0f, wasOn) << index;
    }
}

// "Mix Mods" on a slider of the panel opens the depth mixer of the overdrive's own parameter.
TEST_F (SaturationPanelsTest, MixModsOnAPanelSliderOpensTheMixerOfItsParameter)
{
    ModulatorEditors::install();
    OverdriveProcessor processor;
    OverdriveUI ui (&processor);
    // The menu's result id goes straight to the handler, so no popup has to be shown or clicked.
    ui.getSlider (O::thresholdIndex)->handleParameterMenuResult (ParameterMenu::modMixerId);
    std::unique_ptr<ModMixer> mixer;
    auto& desktop = juce::Desktop::getInstance();
    // The handler's call gives the test no pointer to the mixer, so it is looked for among the
    // desktop's top-level components. The unique_ptr then takes ownership and deletes it before
    // the panel and processor go.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* m = dynamic_cast<ModMixer*> (desktop.getComponent (i)))
            mixer.reset (m);
    ASSERT_NE (mixer, nullptr);
    // The mixer must belong to the overdrive itself, not to the inner compressor, which has a
    // threshold of its own.
    EXPECT_EQ (mixer->getProcessor(), &processor);
    EXPECT_EQ (mixer->getParameterIndex(), (int) O::thresholdIndex);
}
