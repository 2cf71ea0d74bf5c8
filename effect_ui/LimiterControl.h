#pragma once

#include "widgets/SyncRepaintComponent.h"

#include <memory>

class SimpleLimiter;

// A narrow strip that edits a SimpleLimiter and shows its gain reduction: a power button, a
// vertical threshold bar (-12..-3 dB) with the reduction growing down behind it (24 dB fills it),
// and attack (0.1..20 ms) and release (5..2500 ms) knobs, converted to samples at the shared rate.
// Controls 50 pixels wide or less show only the button and the bar.
//
// The limiter is the model: the control follows its change messages and writes it only when the
// user moves a control. A limiter whose values lie outside the controls' ranges (a stored state)
// is shown as it is, the control's range widened to reach its value, and left as it is, so
// opening an editor never changes saved state.
//
// Threads: message thread. The limiter's gain factor is read once per paint through its atomic.
// The limiter outlives the control.
class LimiterControl : public SyncRepaintComponent, public juce::ChangeListener
{
public:
    explicit LimiterControl (SimpleLimiter* limiter);
    ~LimiterControl() override;

    // Shows the limiter's settings without writing anything back.
    void updateFromLimiter();

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { updateFromLimiter(); }

    // The height share (0..1) of the reduction bar for a gain factor: 0 at none, 1 at 24 dB or more.
    static float reductionShare (float gainFactor) noexcept;

    // The controls' usual ranges (dB, ms, ms).
    static inline const juce::Range<double> thresholdRange{ -12.0, -3.0 }, attackRangeMs{ 0.1, 20.0 },
        releaseRangeMs{ 5.0, 2500.0 };

    juce::DrawableButton enableButton{ "enable", juce::DrawableButton::ImageFitted };
    juce::Slider thresholdSlider, attackSlider, releaseSlider;

private:
    static void showValue (juce::Slider& slider, double value, double low, double high);
    // The shared rate, or 0 when there is none to convert with.
    float getRate() const;

    std::shared_ptr<MySharedData> sharedData;
    SimpleLimiter* limiter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterControl)
};
