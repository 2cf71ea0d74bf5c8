#include "effects/LimiterProcessor.h"

#include "effect_ui/LimiterControl.h"
#include "support/MessageLoop.h"
#include "support/ScopedSharedRate.h"
#include "support/StateTestProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using parvane::test::finishLoading;
using parvane::test::stateOf;

constexpr double rate = 44100.0;
constexpr int blockSize = 512;

// The peak of the last block after `blocks` blocks of a 1 kHz sine at the given peak level.
float peakAfter (LimiterProcessor& limiter, float amplitude, int blocks)
{
    juce::AudioBuffer<float> b (2, blockSize);
    juce::MidiBuffer midi;
    int t = 0;
    for (int k = 0; k < blocks; ++k)
    {
        for (int i = 0; i < blockSize; ++i, ++t)
            for (int c = 0; c < 2; ++c)
                b.setSample (c, i,
                             amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * t / rate));
        limiter.processBlock (b, midi);
    }
    return b.getMagnitude (0, blockSize);
}

float toDb (float gain)
{
    return 20.0f * std::log10 (gain);
}
} // namespace

// Through the whole processing frame: a full-scale sine comes out at the threshold, a quieter one
// untouched, and a switched-off limiter passes everything.
TEST (LimiterProcessor, BringsLoudSignalsDownToItsThresholdOnly)
{
    const parvane::test::ScopedSharedRate shared (rate, blockSize);
    {
        LimiterProcessor limiter;
        limiter.prepareToPlay (rate, blockSize);
        EXPECT_NEAR (toDb (peakAfter (limiter, 1.0f, 40)), -6.0f, 0.3f);
    }
    {
        LimiterProcessor limiter;
        limiter.effectLimiter.setThreshold (-12.0f);
        limiter.prepareToPlay (rate, blockSize);
        EXPECT_NEAR (toDb (peakAfter (limiter, 1.0f, 40)), -12.0f, 0.3f);
    }
    {
        LimiterProcessor limiter;
        limiter.prepareToPlay (rate, blockSize);
        EXPECT_NEAR (peakAfter (limiter, 0.25f, 40), 0.25f, 1.0e-3f);
    }
    {
        LimiterProcessor limiter;
        limiter.effectLimiter.setEnabled (false);
        limiter.prepareToPlay (rate, blockSize);
        EXPECT_NEAR (peakAfter (limiter, 1.0f, 40), 1.0f, 1.0e-3f);
    }
}

// The limiter's settings travel in the effect's own state, and a state without them gives the
// limiter's defaults.
TEST (LimiterProcessor, ItsSettingsTravelInItsState)
{
    const parvane::test::ScopedSharedRate shared (rate, blockSize);
    LimiterProcessor source;
    source.effectLimiter.setThreshold (-9.0f);
    source.effectLimiter.setAttack (200.0f);
    source.effectLimiter.setRelease (5000.0f);
    source.effectLimiter.setEnabled (false);
    const auto saved = stateOf (source);

    LimiterProcessor target;
    target.setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (finishLoading (target));
    EXPECT_EQ (target.effectLimiter.getThreshold(), -9.0f);
    EXPECT_EQ (target.effectLimiter.getAttack(), 200.0f);
    EXPECT_EQ (target.effectLimiter.getRelease(), 5000.0f);
    EXPECT_FALSE (target.effectLimiter.isEnabled());
    EXPECT_EQ (stateOf (target), saved);

    // A session of its kind (with a strip's state, since an empty one is passed over) without them.
    juce::ValueTree state ("state");
    juce::ValueTree session (target.getSessionType());
    session.appendChild (juce::ValueTree ("outNode"), nullptr);
    state.appendChild (session, nullptr);
    juce::MemoryOutputStream out;
    state.writeToStream (out);
    target.setStateInformation (out.getData(), (int) out.getDataSize());
    ASSERT_TRUE (finishLoading (target));
    EXPECT_EQ (target.effectLimiter.getThreshold(), -6.0f);
    EXPECT_EQ (target.effectLimiter.getAttack(), 250.0f);
    EXPECT_EQ (target.effectLimiter.getRelease(), 10000.0f);
    EXPECT_TRUE (target.effectLimiter.isEnabled());
}

// Its panel is the limiter control on this effect's limiter, at the panel's natural size.
TEST (LimiterProcessor, ItsPanelEditsItsLimiter)
{
    const parvane::test::ScopedSharedRate shared (rate, blockSize);
    LimiterProcessor limiter;
    std::unique_ptr<ColorShiftingComponent> panel (limiter.createInternalUI());
    auto* control = dynamic_cast<LimiterControl*> (panel.get());
    ASSERT_NE (control, nullptr);
    EXPECT_EQ (control->getWidth(), LimiterProcessor::panelWidth);
    EXPECT_EQ (control->getHeight(), LimiterProcessor::panelHeight);
    EXPECT_EQ (control->thresholdSlider.getValue(), -6.0);

    control->thresholdSlider.setValue (-10.0, juce::sendNotificationSync);
    EXPECT_EQ (limiter.effectLimiter.getThreshold(), -10.0f);
    control->enableButton.triggerClick();
    EXPECT_TRUE (parvane::test::runUntil ([&] { return !limiter.effectLimiter.isEnabled(); }));
}
