// The limiter strip: what it shows of a limiter, what the user's moves write, and its layout.
#include "effect_ui/LimiterControl.h"

#include "context/MySharedData.h"
#include "dsp/SimpleLimiter.h"

#include "support/MessageLoop.h"
#include "support/ScopedSharedRate.h"

#include <gtest/gtest.h>

namespace
{
// Runs every message already waiting and returns once the queue is empty, since passing true makes
// the dispatch call return false instead of blocking. Change messages and triggered clicks arrive
// this way, so a check on their effect has to come after it.
void drainMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

// Calls paint directly, so child components are left out and the pixels compared are the strip's
// own drawing. The component needs a size first.
juce::Image paintOf (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paint (g);
    return image;
}

// The rate is declared before the limiter, so it is in force when the limiter is built and
// outlives it. The style sheet is installed in the constructor body, still ahead of any control a
// test creates.
struct LimiterControlTest : public ::testing::Test
{
    LimiterControlTest() { MySharedData::getInstance()->installStyleSheet(); }
    parvane::test::ScopedSharedRate rate{ 44100.0, 512 };
    SimpleLimiter limiter;
};
} // namespace

// 100 and 10000 samples at 44.1 kHz.
TEST_F (LimiterControlTest, AFreshLimiterShowsItsTimesInMilliseconds)
{
    LimiterControl control (&limiter);
    control.updateFromLimiter();
    EXPECT_NEAR (control.attackSlider.getValue(), 2.268, 0.001);
    EXPECT_NEAR (control.releaseSlider.getValue(), 226.76, 0.01);
    EXPECT_DOUBLE_EQ (control.thresholdSlider.getValue(), -6.0);
    EXPECT_TRUE (control.enableButton.getToggleState());
}

// Showing a limiter set outside the strip's ranges shows its settings as they are and leaves them
// alone: opening an editor must not change what gets saved.
TEST_F (LimiterControlTest, ShowingALimiterNeverWritesItBack)
{
    limiter.setThreshold (-20.0f);
    limiter.setRelease (200000.0f);
    LimiterControl control (&limiter);
    control.updateFromLimiter();
    // Any write-back the control had posted would reach the limiter here, before its values are
    // compared.
    drainMessages();
    EXPECT_DOUBLE_EQ (control.thresholdSlider.getValue(), -20.0);
    EXPECT_FLOAT_EQ (limiter.getThreshold(), -20.0f);
    EXPECT_FLOAT_EQ (limiter.getRelease(), 200000.0f);

    // A change message from the limiter (a state load) is shown the same way.
    juce::ValueTree state ("state");
    state.setProperty ("limThreshold", -25.0f, nullptr);
    limiter.loadState (state);
    drainMessages();
    EXPECT_FLOAT_EQ (limiter.getThreshold(), -25.0f);
}

TEST_F (LimiterControlTest, MovingAControlWritesTheLimiter)
{
    LimiterControl control (&limiter);
    control.updateFromLimiter();
    // A synchronous notification runs the listeners before setValue returns, so the limiter can be
    // read at once. Times are converted to samples: 10 ms at 44.1 kHz is 441.
    control.thresholdSlider.setValue (-9.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (limiter.getThreshold(), -9.0f);
    control.attackSlider.setValue (10.0, juce::sendNotificationSync);
    EXPECT_NEAR (limiter.getAttack(), 441.0f, 0.01f);
    control.releaseSlider.setValue (1000.0, juce::sendNotificationSync);
    EXPECT_NEAR (limiter.getRelease(), 44100.0f, 0.1f);
    // triggerClick only posts the click, so the toggle reaches the limiter during the drain.
    control.enableButton.triggerClick();
    drainMessages();
    EXPECT_FALSE (limiter.isEnabled());
}

// Without a shared rate the knobs keep what they show and write nothing.
TEST_F (LimiterControlTest, NoSharedRateNoConversion)
{
    // Replaces the fixture's 44100 until the test ends; the limiter was already built with its
    // attack of 100 samples. At 44.1 kHz, 15 ms would have written 661.5.
    parvane::test::ScopedSharedRate noRate (0.0, 512);
    LimiterControl control (&limiter);
    control.updateFromLimiter();
    EXPECT_TRUE (std::isfinite (control.attackSlider.getValue()));
    control.attackSlider.setValue (15.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (limiter.getAttack(), 100.0f);
}

TEST (LimiterControlBar, ReductionShareIsTwentyFourDecibelsFull)
{
    // The share is the reduction in dB over 24. A gain of 0.0630957 is -24 dB and just fills the
    // bar; 0.001 is -60 dB and clamps to 1, as do zero and negative gains, which have no
    // logarithm.
    const std::pair<float, float> rows[] = { { 1.0f, 0.0f },       { 0.5f, 6.0206f / 24.0f },
                                             { 0.0630957f, 1.0f }, { 0.001f, 1.0f },
                                             { 0.0f, 1.0f },       { -1.0f, 1.0f } };
    for (auto [gain, share] : rows)
        EXPECT_NEAR (LimiterControl::reductionShare (gain), share, 1.0e-4f) << gain;
}

// A limiter pulling a full-scale signal down to -12 dB fills half the bar; disabled, none.
TEST_F (LimiterControlTest, TheBarShowsTheReductionOnlyWhileEnabled)
{
    limiter.setThreshold (-12.0f);
    juce::AudioBuffer<float> loud (2, 4096);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (loud.getWritePointer (c), 1.0f, 4096);
    // 4096 samples is about forty times the 100-sample attack, so the gain has settled near -12
    // dB, and 12 / 24 gives 0.5.
    limiter.process (loud);
    EXPECT_NEAR (LimiterControl::reductionShare (limiter.getGainFactor()), 0.5f, 0.01f);

    LimiterControl control (&limiter);
    control.setSize (80, 300);
    const auto bar = control.thresholdSlider.getBounds();
    // The two rows straddle the end of a half-full bar that grows from the top. At height 300 the
    // slider spans 70 to 296, so the bar ends near 183, between rows 160 and 205.
    const int insideY = bar.getY() + (int) (0.4f * (float) bar.getHeight()),
              belowY = bar.getY() + (int) (0.6f * (float) bar.getHeight());
    const auto enabled = paintOf (control);
    EXPECT_NE (enabled.getPixelAt (10, insideY), enabled.getPixelAt (10, belowY));
    limiter.setEnabled (false);
    const auto disabled = paintOf (control);
    EXPECT_EQ (disabled.getPixelAt (10, insideY), disabled.getPixelAt (10, belowY));
}

struct LimiterLayoutRow
{
    // An empty rectangle means the knob is given no room at that size.
    int w, h;
    juce::Rectangle<int> attack, release;
};

class LimiterControlLayout : public LimiterControlTest, public ::testing::WithParamInterface<LimiterLayoutRow>
{
};

TEST_P (LimiterControlLayout, KnobsOnlyAboveFiftyPixels)
{
    const auto row = GetParam();
    LimiterControl control (&limiter);
    control.setSize (row.w, row.h);
    EXPECT_EQ (control.enableButton.getBounds(), juce::Rectangle<int> (0, 0, 20, 20));
    EXPECT_EQ (control.thresholdSlider.getBounds(), juce::Rectangle<int> (0, 70, 20, row.h - 74));
    EXPECT_EQ (control.attackSlider.getBounds(), row.attack);
    EXPECT_EQ (control.releaseSlider.getBounds(), row.release);
}

// Widths 50 and 51 sit on either side of the limit.
INSTANTIATE_TEST_SUITE_P (Sizes, LimiterControlLayout,
                          ::testing::Values (LimiterLayoutRow{ 50, 300, {}, {} },
                                             LimiterLayoutRow{ 51, 300, { 14, 83, 33, 33 }, { 14, 193, 33, 33 } },
                                             LimiterLayoutRow{ 70, 400, { 33, 116, 33, 33 }, { 33, 259, 33, 33 } }));
