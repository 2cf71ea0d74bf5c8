/*
 * Connects a threshold bar, two time knobs and a power switch to a limiter, and paints its gain
 * reduction behind the bar. Control moves go straight to the limiter through the callbacks set in
 * the constructor; updateFromLimiter() carries values the other way without notification, so the
 * two directions cannot set each other off. The knobs work in milliseconds but the limiter in
 * samples, so both directions need the sample rate and leave the times alone while it is unknown.
 * The limiter must outlive the control, whose destructor still calls it.
 */
#include "effect_ui/LimiterControl.h"

#include "context/MySharedData.h"
#include "dsp/SimpleLimiter.h"
#include "widgets/StyleSheet.h"

#include <cmath>

namespace
{
const juce::Colour gold (0xffffd700);

// A missing icon gives an empty drawable instead of null, so the caller can pass the result on
// without a test.
std::unique_ptr<juce::Drawable> powerIcon (int index, juce::Colour colour)
{
    auto icon = StyleSheet::copyDefaultIcon (index);
    if (icon == nullptr)
        return std::make_unique<juce::DrawablePath>();
    icon->setFill (colour);
    return icon;
}

void setUpKnob (juce::Slider& s, double low, double high)
{
    s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    s.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // An interval of 0 means no steps: the knob moves continuously, though its text shows whole
    // milliseconds.
    s.setRange (low, high, 0.0);
    s.setTextValueSuffix ("ms");
    s.setNumDecimalPlacesToDisplay (0);
}
} // namespace

LimiterControl::LimiterControl (SimpleLimiter* l)
    : sharedData (MySharedData::getInstance())
    , limiter (l)
{
    thresholdSlider.setSliderStyle (juce::Slider::LinearBarVertical);
    thresholdSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    thresholdSlider.setRange (thresholdRange, 0.0);
    thresholdSlider.setColour (juce::Slider::trackColourId, juce::Colour (0));
    // A see-through slot: the gain reduction is painted behind the bar.
    thresholdSlider.setColour (juce::Slider::backgroundColourId, juce::Colours::black.withAlpha (0.25f));
    setUpKnob (attackSlider, attackRangeMs.getStart(), attackRangeMs.getEnd());
    setUpKnob (releaseSlider, releaseRangeMs.getStart(), releaseRangeMs.getEnd());

    const auto off = powerIcon (0, juce::Colour (0xff808080)), on = powerIcon (1, gold);
    // The button makes its own copies of the images, so the two local icons may go at the end of
    // the constructor.
    enableButton.setImages (off.get(), nullptr, nullptr, nullptr, on.get());
    enableButton.setClickingTogglesState (true);

    thresholdSlider.onValueChange = [this] { limiter->setThreshold ((float) thresholdSlider.getValue()); };
    attackSlider.onValueChange = [this]
    {
        // Milliseconds to samples: 5 ms at 48000 Hz is 240 samples. Without a known rate nothing
        // is written.
        if (const float rate = getRate(); rate > 0.0f)
            limiter->setAttack ((float) attackSlider.getValue() * rate / 1000.0f);
    };
    releaseSlider.onValueChange = [this]
    {
        if (const float rate = getRate(); rate > 0.0f)
            limiter->setRelease ((float) releaseSlider.getValue() * rate / 1000.0f);
    };
    enableButton.onClick = [this] { limiter->setEnabled (enableButton.getToggleState()); };

    for (auto* c :
         std::initializer_list<juce::Component*>{ &thresholdSlider, &attackSlider, &releaseSlider, &enableButton })
        addAndMakeVisible (c);
    enableButton.setToggleState (limiter->isEnabled(), juce::dontSendNotification);
    limiter->addChangeListener (this);
}

LimiterControl::~LimiterControl()
{
    // Without this the limiter would keep a pointer to a destroyed listener.
    limiter->removeChangeListener (this);
}

// Returns 0 for a missing or non-finite rate; callers test for that before they multiply or divide
// by it.
float LimiterControl::getRate() const
{
    const double rate = sharedData->getSampleRate();
    return std::isfinite (rate) && rate > 0.0 ? (float) rate : 0.0f;
}

void LimiterControl::showValue (juce::Slider& slider, double value, double low, double high)
{
    if (!std::isfinite (value))
        return;
    // A stored value beyond the usual range widens the range until the limiter is back inside it,
    // so the control shows what the limiter uses instead of a clamped value it does not. Without
    // notification: showing writes nothing back.
    slider.setRange (juce::jmin (low, value), juce::jmax (high, value), 0.0);
    // The range has to be set first, as the slider would clamp the value to the old one. With
    // usual limits of 1 and 10, a value of 25 gives the range 1 to 25, and a later 4 brings back 1
    // to 10.
    slider.setValue (value, juce::dontSendNotification);
}

void LimiterControl::updateFromLimiter()
{
    enableButton.setToggleState (limiter->isEnabled(), juce::dontSendNotification);
    showValue (thresholdSlider, limiter->getThreshold(), thresholdRange.getStart(), thresholdRange.getEnd());
    // The reverse conversion: 240 samples at 48000 Hz show as 5 ms. Switch and threshold need no
    // rate and are updated regardless.
    if (const float rate = getRate(); rate > 0.0f)
    {
        showValue (attackSlider, limiter->getAttack() * 1000.0 / rate, attackRangeMs.getStart(),
                   attackRangeMs.getEnd());
        showValue (releaseSlider, limiter->getRelease() * 1000.0 / rate, releaseRangeMs.getStart(),
                   releaseRangeMs.getEnd());
    }
}

// Maps a gain factor to the filled share of the bar, with 24 dB of reduction as full. A factor of
// 1 gives 0, 0.5 (about -6 dB) gives about 0.25; zero, negative or non-finite factors count as
// -100 dB and give 1.
float LimiterControl::reductionShare (float r) noexcept
{
    const float db = r > 0.0f && std::isfinite (r) ? juce::jmax (20.0f * std::log10 (r), -100.0f) : -100.0f;
    return juce::jlimit (0.0f, 1.0f, 1.0f - (db + 24.0f) / 24.0f);
}

void LimiterControl::paint (juce::Graphics& g)
{
    g.setColour (findColour (10001).withAlpha (0.66f));
    g.fillAll();
    if (limiter->isEnabled())
    {
        const float d = reductionShare (limiter->getGainFactor());
        const auto bar = thresholdSlider.getBounds();
        g.setColour (gold.withBrightness (0.3f + 0.6f * d).withRotatedHue (0.07f * d));
        // The fill hangs from the top, 2 pixels inside the slot, and grows downwards: a bar 100
        // pixels high with a share of 0.25 gets 25 pixels. The limit keeps a full bar inside the
        // lower margin.
        g.fillRect ((float) bar.getX() + 2.0f, (float) bar.getY() + 2.0f, (float) juce::jmax (bar.getWidth() - 4, 0),
                    juce::jmin ((float) juce::jmax (bar.getHeight() - 4, 0), std::trunc ((float) bar.getHeight() * d)));
    }
    g.setColour (findColour (10006).withAlpha (0.66f));
    for (auto [knob, text] : { std::make_pair (&attackSlider, "A"), std::make_pair (&releaseSlider, "R") })
    {
        const auto b = knob->getBounds();
        g.drawText (text, b.getX(), b.getY() - 20, b.getWidth(), 17, juce::Justification::centred, true);
    }
    // A quarter turn anticlockwise about (10, 53) makes the text read upwards, in x 0 to 20 and y
    // 25 to 63, between the switch and the threshold bar. It comes last because the transform
    // applies to everything drawn after it.
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, 10.0f, 53.0f));
    g.drawText (juce::String ("Limiter").toUpperCase(), 0, 43, 38, 20, juce::Justification::centredLeft, true);
}

void LimiterControl::resized()
{
    const int w = getWidth(), h = getHeight();
    enableButton.setBounds (0, 0, 20, 20);
    thresholdSlider.setBounds (0, 70, 20, h - 74);
    // At 50 pixels or less the knobs are not placed and keep the bounds they had.
    if (w > 50)
    {
        attackSlider.setBounds (w - 37, (int) ((float) (h / 3) - 16.5f), 33, 33);
        releaseSlider.setBounds (w - 37, (int) ((float) (2 * h / 3) - 16.5f + 10.0f), 33, 33);
    }
}
