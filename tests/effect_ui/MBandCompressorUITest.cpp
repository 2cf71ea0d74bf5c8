// The multiband compressor's panel: its knobs, and what a drag in the band bars writes.
#include "effect_ui/MBandCompressorUI.h"
#include "effects/MBandCompressorProcessor.h"

#include "effect_ui/PanelTestSupport.h"

#include <gtest/gtest.h>

namespace
{
juce::MouseEvent mouseAt (juce::Component& c, float x, float y)
{
    const juce::Point<float> where (x, y);
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where,
                             juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                             { x, 1.0f }, now, 1, true);
}

float threshold (CompressorProcessor& c)
{
    return c.getParam (CompressorProcessor::thresholdIndex)->getCurrentValue();
}

struct MBandCompressorUITest : public ::testing::Test
{
    MBandCompressorUITest() { MySharedData::getInstance()->installStyleSheet(); }
    MBandCompressorProcessor processor;
};
} // namespace

TEST_F (MBandCompressorUITest, ThreeKnobsAndTheBandBarsAtTheirPlaces)
{
    std::unique_ptr<ColorShiftingComponent> panel (processor.createInternalUI());
    auto* ui = dynamic_cast<MBandCompressorUI*> (panel.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getBounds(), juce::Rectangle<int> (0, 0, 400, 200));
    const int indices[] = { 1, 2, 4 };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (ui->sliders[i]->getParameter(), processor.getParam (indices[i]));
        EXPECT_EQ (ui->sliders[i]->getBounds(), juce::Rectangle<int> (10, 20 + 40 * i, 35, 35));
    }
    EXPECT_EQ (ui->bands.getBounds(), juce::Rectangle<int> (50, 20, 260, 120));
    EXPECT_EQ (ui->sliders[0]->getParameter()->getName(), "Mid Mix");
}

// The Mix knobs share one value: moving one moves the others.
TEST_F (MBandCompressorUITest, MidMixMovesHiMix)
{
    MBandCompressorUI ui (&processor);
    ui.sliders[0]->getParameter()->setNormalisedValue (0.3f, true, 0.0);
    EXPECT_FLOAT_EQ (ui.sliders[1]->getParameter()->getNormalisedValue(), 0.3f);
}

// Rows top to bottom are Hi, Mid, Lo; a drag sets that band's threshold from x (0 = -60 dB) inside
// one host gesture; outside the rows, or on a widget too low for rows, nothing changes.
TEST_F (MBandCompressorUITest, ADragInARowSetsThatBandsThreshold)
{
    BandedAudioLevelIndicators bands (&processor);
    bands.setSize (260, 120);
    const struct
    {
        float y;
        CompressorProcessor* band;
    } rows[] = { { 10.0f, &processor.hi }, { 50.0f, &processor.mid }, { 100.0f, &processor.lo } };
    for (const auto& row : rows)
    {
        bands.mouseDown (mouseAt (bands, 0.0f, row.y));
        EXPECT_TRUE (row.band->getParam (CompressorProcessor::thresholdIndex)->isGestureActive());
        bands.mouseDrag (mouseAt (bands, 0.0f, row.y));
        EXPECT_FLOAT_EQ (threshold (*row.band), -60.0f);
        bands.mouseDrag (mouseAt (bands, 260.0f, row.y));
        EXPECT_FLOAT_EQ (threshold (*row.band), 0.0f);
        bands.mouseUp (mouseAt (bands, 260.0f, row.y));
        EXPECT_FALSE (row.band->getParam (CompressorProcessor::thresholdIndex)->isGestureActive());
    }

    for (auto* c : { &processor.hi, &processor.mid, &processor.lo })
        c->getParam (CompressorProcessor::thresholdIndex)->setPlainValue (-15.0f);
    for (float y : { -41.0f, -1.0f, 120.0f, 500.0f })
    {
        EXPECT_EQ (bands.rowAt (y), -1) << y;
        bands.mouseDrag (mouseAt (bands, 0.0f, y));
    }
    bands.setSize (260, 2);
    bands.mouseDrag (mouseAt (bands, 0.0f, 1.0f));
    for (auto* c : { &processor.hi, &processor.mid, &processor.lo })
        EXPECT_FLOAT_EQ (threshold (*c), -15.0f);
}

// Each bar starts at its threshold's share of the width and runs to the right edge.
TEST_F (MBandCompressorUITest, BarsStartAtTheThreshold)
{
    BandedAudioLevelIndicators bands (&processor);
    bands.setSize (260, 120);
    processor.mid.getParam (CompressorProcessor::thresholdIndex)->setNormalisedValue (0.75f, true, 0.0);
    EXPECT_EQ (bands.bandParameter (1, 0)->getNormalisedValue(), 0.75f);
    juce::Image image (juce::Image::ARGB, 260, 120, true);
    juce::Graphics g (image);
    bands.paint (g);
    // The bar's outline at x = 195 (the right quarter starts there), inside the middle row.
    const auto edge = image.getPixelAt (195, 60), before = image.getPixelAt (190, 60);
    EXPECT_NE (edge, before);
}
