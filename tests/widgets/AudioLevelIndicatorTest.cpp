#include "widgets/AudioLevelIndicator.h"

#include "frame/AudioNode.h"
#include "parameters/MidiParam.h"
#include "support/MessageLoop.h"
#include "support/ScopedSharedRate.h"
#include "support/TestEffects.h"
#include "widgets/QM_Slider.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr float zeroDbProportion = 80.0f / 86.0f;

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> where, juce::Point<float> downAt,
                          juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, bool dragged = false)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, &c, &c, juce::Time::getCurrentTime(), downAt, juce::Time::getCurrentTime(), 1,
                             dragged);
}

void paintFrame (AudioLevelIndicator& meter)
{
    juce::Image out (juce::Image::ARGB, juce::jmax (1, meter.getWidth()), juce::jmax (1, meter.getHeight()), true);
    juce::Graphics g (out);
    meter.paintMeter (g);
}

// Runs a sine of the given peak through the strip for a quarter of a second, in blocks.
void runSine (AudioNode& strip, double rate, float peak, double seconds = 0.25)
{
    const int block = 512;
    juce::AudioBuffer<float> buffer (2, block);
    const int blocks = (int) (seconds * rate / block) + 1;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < block; ++i)
        {
            const float s =
                peak * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (b * block + i) / rate);
            buffer.setSample (0, i, s);
            buffer.setSample (1, i, s);
        }
        strip.process (buffer);
    }
}

TEST (AudioLevelIndicator, ProportionsAndOverlayFollowTheRange)
{
    // Silence sits at the bottom (-100 dB is below -80), 0 dB at 80/86 of a -80..6 range.
    EXPECT_EQ (AudioLevelIndicator::meterProportion (0.0f, -80.0f, 6.0f), 0.0f);
    EXPECT_NEAR (AudioLevelIndicator::meterProportion (1.0f, -80.0f, 6.0f), zeroDbProportion, 1e-6f);
    EXPECT_NEAR (AudioLevelIndicator::meterProportion (std::pow (10.0f, -40.0f / 20.0f), -80.0f, 6.0f), 40.0f / 86.0f,
                 1e-5f);
    EXPECT_EQ (AudioLevelIndicator::meterProportion (4.0f, -80.0f, 6.0f), 1.0f);

    EXPECT_NEAR (AudioLevelIndicator::clipOverlayAlpha (zeroDbProportion), 0.18f, 0.005f);
    EXPECT_EQ (AudioLevelIndicator::clipOverlayAlpha (0.85f), 0.0f);
    EXPECT_NEAR (AudioLevelIndicator::clipOverlayAlpha (1.0f), 0.33f, 1e-6f);
}

class MeterBallistics : public testing::TestWithParam<double>
{
};

// A full-scale sine: the bar at its RMS (-3 dB), the tick at 0 dB; then silence: the bar drops at
// once and the tick falls back by 5 % per painted frame, at any sample rate.
TEST_P (MeterBallistics, RiseHoldAndFall)
{
    const double rate = GetParam();
    parvane::test::ScopedSharedRate scopedRate (rate, 512);
    AudioNode strip ("out");
    AudioLevelIndicator meter (&strip, "Out");
    meter.setSize (40, 200);
    ASSERT_FLOAT_EQ (meter.minDb, -80.0f);
    ASSERT_FLOAT_EQ (meter.maxDb, 6.0f);

    runSine (strip, rate, 1.0f);
    const float rmsProportion = (20.0f * std::log10 (std::sqrt (0.5f)) + 80.0f) / 86.0f;
    EXPECT_NEAR (AudioLevelIndicator::meterProportion (strip.getLevel (0), meter.minDb, meter.maxDb), rmsProportion,
                 0.01f);
    paintFrame (meter);
    EXPECT_NEAR (meter.getPeakHold (0), zeroDbProportion, 0.005f);
    EXPECT_NEAR (meter.getPeakHold (1), zeroDbProportion, 0.005f);

    runSine (strip, rate, 0.0f, 1.0);
    EXPECT_EQ (AudioLevelIndicator::meterProportion (strip.getLevel (0), meter.minDb, meter.maxDb), 0.0f);
    const float held = meter.getPeakHold (0);
    for (int frame = 1; frame <= 10; ++frame)
    {
        paintFrame (meter);
        EXPECT_NEAR (meter.getPeakHold (0), held * std::pow (0.95f, (float) frame), 1e-4f) << frame;
    }

    // A new peak lifts the hold at once.
    runSine (strip, rate, 0.5f);
    paintFrame (meter);
    EXPECT_NEAR (meter.getPeakHold (0), (20.0f * std::log10 (0.5f) + 80.0f) / 86.0f, 0.005f);
}

INSTANTIATE_TEST_SUITE_P (Rates, MeterBallistics, testing::Values (44100.0, 96000.0));

// The display clock asks a showing meter for a frame 40 times a second at most; the meter repaints
// only when a bar or tick would move by a pixel. Its hold falls by 5 % per frame whether the frame
// was repainted or not, so a tick never sticks above a quiet strip.
TEST (AudioLevelIndicator, RepaintsOnlyFramesThatLookDifferent)
{
    parvane::test::ScopedSharedRate scopedRate (44100.0, 512);
    AudioNode strip ("out");
    AudioLevelIndicator meter (&strip, "Out");
    meter.setSize (40, 200);
    meter.addToDesktop (0);
    meter.setVisible (true);
    ASSERT_TRUE (parvane::test::runUntil ([&] { return meter.isShowing(); }));
    double now = 100.0;
    // One due frame (a little over 1/40 s on): true when the meter asked for a repaint (which is
    // then painted).
    auto frame = [&]
    {
        now += 1.0 / 39.0;
        const bool repainted = meter.refresh (now);
        if (repainted)
            paintFrame (meter);
        return repainted;
    };
    auto count = [&] (int frames)
    {
        int repaints = 0;
        for (int i = 0; i < frames; ++i)
            repaints += frame() ? 1 : 0;
        return repaints;
    };

    EXPECT_TRUE (frame());
    EXPECT_EQ (count (40), 0) << "an idle meter";

    runSine (strip, 44100.0, 1.0f);
    EXPECT_TRUE (frame());
    EXPECT_EQ (count (40), 0) << "a steady level";

    runSine (strip, 44100.0, 0.0f, 1.0);
    const float held = meter.getPeakHold (0);
    EXPECT_EQ (count (10), 10) << "the bar drops, then the tick falls by pixels";
    const int decay = 300;
    count (decay);
    EXPECT_NEAR (meter.getPeakHold (0), held * std::pow (0.95f, 10.0f + (float) decay), 1e-5f);
    EXPECT_EQ (count (100), 0) << "the tick has reached the bottom";
    meter.removeFromDesktop();
}

TEST (AudioLevelIndicator, LeavesRoomForTheFaderOnlyFromElevenByThirtyOne)
{
    EXPECT_FALSE (AudioLevelIndicator::hasRoomForFader (10, 200));
    EXPECT_FALSE (AudioLevelIndicator::hasRoomForFader (40, 30));
    EXPECT_TRUE (AudioLevelIndicator::hasRoomForFader (11, 31));
}

TEST (AudioLevelIndicator, KeepsItsNameOrTakesTheParametersCutToTen)
{
    AudioNode strip ("in");
    AudioLevelIndicator named (&strip, "Deck A");
    EXPECT_EQ (named.getName(), "Deck A");

    MidiParam master ("Master Output Volume", juce::NormalisableRange<float> (-60.0f, 12.0f));
    AudioLevelIndicator unnamed (nullptr, {});
    unnamed.setGainParameter (&master, true);
    EXPECT_EQ (unnamed.getName(), "Master Out");
    EXPECT_FLOAT_EQ (unnamed.minDb, -60.0f);
    EXPECT_FLOAT_EQ (unnamed.maxDb, 12.0f);
    // The default is 0 dB as the range's linear proportion.
    EXPECT_NEAR (master.getDefaultValue(), 60.0f / 72.0f, 1e-6f);
}

// A strip metered on demand works out its levels while a meter measures it, and stops once no
// meter does (a meter moved to another strip, or gone).
TEST (AudioLevelIndicator, AMeterIsAReaderOfTheStripItMeasures)
{
    AudioNode first ("in"), second ("in");
    for (auto* strip : { &first, &second })
        strip->setMeteredOnDemand (true);
    {
        AudioLevelIndicator meter (&first, "In");
        AudioLevelIndicator another (&first, "In");
        EXPECT_TRUE (first.isMetering());
        meter.setChannelStrip (&second);
        EXPECT_TRUE (first.isMetering());
        EXPECT_TRUE (second.isMetering());
        another.setChannelStrip (nullptr);
        EXPECT_FALSE (first.isMetering());
    }
    EXPECT_FALSE (second.isMetering());
}

TEST (AudioLevelIndicator, TheStripMayGoFirst)
{
    auto strip = std::make_unique<AudioNode> ("out");
    AudioLevelIndicator meter (strip.get(), "Out");
    meter.setSize (40, 200);
    paintFrame (meter);
    strip.reset();
    paintFrame (meter);
    EXPECT_EQ (meter.getPeakHold (0), 0.0f);

    // The fader on the gone "Volume" draws its empty fill and takes no drag.
    juce::Image out (juce::Image::ARGB, 40, 200, true);
    juce::Graphics g (out);
    meter.paintEntireComponent (g, false);
    auto* fader = meter.getGainSlider();
    ASSERT_NE (fader, nullptr);
    fader->mouseDown (mouseAt (*fader, { 20, 100 }, { 20, 100 }));
    fader->mouseUp (mouseAt (*fader, { 20, 100 }, { 20, 100 }));
    EXPECT_EQ (fader->getParameter(), nullptr);
}

// ---- The gain fader -----------------------------------------------------------------------------

// The centre row of the fader's cap, found in a column beside the track where only the cap paints.
float capCentreRow (QM_Slider& fader)
{
    juce::Image image (juce::Image::ARGB, fader.getWidth(), fader.getHeight(), true);
    {
        juce::Graphics g (image);
        fader.paint (g);
    }
    const int x = fader.getWidth() / 4;
    float sum = 0.0f, count = 0.0f;
    for (int y = 16; y < image.getHeight(); ++y)
        if (image.getPixelAt (x, y).getAlpha() > 128)
        {
            sum += (float) y + 0.5f;
            count += 1.0f;
        }
    return count > 0.0f ? sum / count : -1.0f;
}

TEST (AudioLevelIndicatorFader, IsTheStripsVolumeADragSetsItAndTheHostMovesIt)
{
    AudioNode strip ("out");
    AudioLevelIndicator meter (&strip, "Out");
    meter.setSize (40, 200);
    auto* fader = meter.getGainSlider();
    ASSERT_NE (fader, nullptr);
    EXPECT_EQ (fader->getParameter(), strip.volume.get());
    EXPECT_EQ (fader->getName(), "Out");
    EXPECT_EQ (fader->chooseDrawing(), QM_Slider::Drawing::fader);
    EXPECT_EQ (fader->getBounds(), meter.getLocalBounds());
    EXPECT_TRUE (fader->isVisible());

    // A press at the middle, dragged up to 10 % below the top: 0.9 of the fader's travel, one gesture.
    fader->mouseDown (mouseAt (*fader, { 20, 100 }, { 20, 100 }));
    EXPECT_TRUE (strip.volume->isGestureActive());
    fader->mouseDrag (mouseAt (*fader, { 20, 20 }, { 20, 100 }, juce::ModifierKeys::leftButtonModifier, true));
    fader->mouseUp (mouseAt (*fader, { 20, 20 }, { 20, 100 }, juce::ModifierKeys::leftButtonModifier, true));
    EXPECT_FALSE (strip.volume->isGestureActive());
    EXPECT_NEAR (strip.volume->getValue(), 0.9f, 1e-5f);
    EXPECT_NEAR (strip.volume->getCurrentValue(), strip.volume->getFullRange().convertFrom0to1 (0.9f), 1e-3f);

    // The host sets the volume: the cap follows, over the travel below the 15-pixel name strip.
    const float top = 17.0f, travel = 200.0f - 4.0f - 15.0f;
    for (const float v : { 0.25f, 0.75f })
    {
        strip.volume->setValueNotifyingHost (v);
        EXPECT_NEAR (capCentreRow (*fader), (1.0f - v) * travel + top, 1.5f) << v;
    }
}

struct FaderRoomCase
{
    int width, height;
    bool show, visible;
};

class AudioLevelIndicatorFaderRoom : public testing::TestWithParam<FaderRoomCase>
{
};

TEST_P (AudioLevelIndicatorFaderRoom, ShowsTheFaderOnlyWhereItFitsAndIsWanted)
{
    const auto& c = GetParam();
    AudioNode strip ("out");
    AudioLevelIndicator meter (&strip, "Out");
    meter.setShowGainSlider (c.show);
    meter.setSize (c.width, c.height);
    ASSERT_NE (meter.getGainSlider(), nullptr);
    EXPECT_EQ (meter.getGainSlider()->isVisible(), c.visible);
}

INSTANTIATE_TEST_SUITE_P (Sizes, AudioLevelIndicatorFaderRoom,
                          testing::Values (FaderRoomCase{ 40, 200, true, true }, FaderRoomCase{ 10, 200, true, false },
                                           FaderRoomCase{ 40, 30, true, false }, FaderRoomCase{ 11, 31, true, true },
                                           FaderRoomCase{ 40, 200, false, false }));

TEST (AudioLevelIndicatorFader, ANewStripGetsANewFaderOnItsOwnVolume)
{
    AudioNode first ("a"), second ("b");
    AudioLevelIndicator meter (&first, "Deck");
    meter.setSize (40, 200);
    meter.setChannelStrip (&second);
    ASSERT_NE (meter.getGainSlider(), nullptr);
    EXPECT_EQ (meter.getGainSlider()->getParameter(), second.volume.get());
    EXPECT_EQ (meter.getNumChildComponents(), 1);
    EXPECT_EQ (meter.getGainSlider()->getBounds(), meter.getLocalBounds());
}
} // namespace

namespace
{
struct MeterAreaCase
{
    int width, height;
    bool show;
    int top;
};

class AudioLevelIndicatorArea : public testing::TestWithParam<MeterAreaCase>
{
};

// The bars start below the fader's 15-pixel name (and a 2-pixel gap) only while the fader shows.
TEST_P (AudioLevelIndicatorArea, StartsBelowTheFadersNameOnlyWhileTheFaderShows)
{
    const auto& c = GetParam();
    AudioNode strip ("out");
    AudioLevelIndicator meter (&strip, "Master");
    meter.setShowGainSlider (c.show);
    meter.setSize (c.width, c.height);
    EXPECT_EQ (meter.getMeterArea(), juce::Rectangle<int> (0, c.top, c.width, c.height - c.top));
    if (meter.getGainSlider()->isVisible())
    {
        EXPECT_FALSE (meter.getMeterArea().intersects (meter.getGainSlider()->getNameLabel().getBounds()));
    }
}

INSTANTIATE_TEST_SUITE_P (Sizes, AudioLevelIndicatorArea,
                          testing::Values (MeterAreaCase{ 40, 237, true, 17 }, MeterAreaCase{ 11, 31, true, 17 },
                                           MeterAreaCase{ 10, 220, true, 0 }, MeterAreaCase{ 40, 30, true, 0 },
                                           MeterAreaCase{ 40, 237, false, 0 }));

// A clipping strip's bars, ticks and red overlay reach the top of the bars but leave the name's
// rows untouched.
TEST (AudioLevelIndicator, ALoudStripLeavesTheFadersNameClear)
{
    AudioNode strip ("out");
    AudioLevelIndicator meter (&strip, "Master");
    meter.setSize (40, 237);
    // +8 dB: above the top of the -80..6 dB range.
    runSine (strip, 44100.0, 2.5f);
    juce::Image out (juce::Image::ARGB, 40, 237, true);
    {
        juce::Graphics g (out);
        meter.paintMeter (g);
    }
    ASSERT_GT (meter.getPeakHold (0), 0.99f);
    const int top = meter.getMeterArea().getY();
    for (int y = 0; y < top; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ (out.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
    EXPECT_GT (out.getPixelAt (10, top).getAlpha(), 0);
}
} // namespace

namespace
{
// A meter on a playing processor's output strip, opened and closed a hundred times, reads the
// live levels each time (a strip measures only while something reads it, so the block after the
// meter opens is the first it shows); a meter left open when the processor goes shows silence.
TEST (AudioLevelIndicator, OpensAndClosesAgainstALiveProcessor)
{
    auto effect = std::make_unique<parvane::test::TestGainEffect>();
    effect->prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    const auto play = [&]
    {
        for (int i = 0; i < 512; ++i)
        {
            const float s = 0.5f * std::sin ((float) i * 0.1f);
            block.setSample (0, i, s);
            block.setSample (1, i, s);
        }
        effect->processBlock (block, midi);
    };

    for (int i = 0; i < 100; ++i)
    {
        AudioLevelIndicator meter (&effect->outNode, "Out");
        meter.setSize (40, 200);
        play();
        juce::Image out (juce::Image::ARGB, 40, 200, true);
        juce::Graphics g (out);
        meter.paintEntireComponent (g, false);
        meter.paintMeter (g);
        ASSERT_GT (meter.getPeakHold (0), 0.0f) << i;
    }

    AudioLevelIndicator survivor (&effect->outNode, "Out");
    survivor.setSize (40, 200);
    effect->releaseResources();
    effect.reset();
    paintFrame (survivor);
    EXPECT_EQ (survivor.getPeakHold (0), 0.0f);
}
} // namespace
