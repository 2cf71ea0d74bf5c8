/*
 * Paints the depth slider with two vertical bars that run from the centre line to the modulator's
 * latest output, then lets juce::Slider draw the control itself over them.
 */
#include "modulation_ui/ModSlider.h"

#include <cmath>

ModSlider::ModSlider (AutoMod::Ptr modulatorToShow)
    : modulator (std::move (modulatorToShow))
{
    setRange (-100.0, 100.0, 0.0);
    setSliderStyle (juce::Slider::LinearVertical);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setNumDecimalPlacesToDisplay (0);
    setTextValueSuffix (" %");
    setSliderSnapsToMousePosition (true);
}

ModSlider::~ModSlider() = default;

void ModSlider::setModulator (AutoMod::Ptr modulatorToShow)
{
    if (modulator == modulatorToShow)
        return;
    modulator = std::move (modulatorToShow);
    repaint();
}

void ModSlider::paint (juce::Graphics& g)
{
    if (modulator != nullptr)
    {
        float a = modulator->latestOutput.load (std::memory_order_relaxed);
        // A NaN would pass through jlimit unchanged and reach the drawing coordinates, so
        // non-finite output counts as zero.
        if (!std::isfinite (a))
            a = 0.0f;
        a = juce::jlimit (-1.0f, 1.0f, a);
        const float w = (float) getWidth();
        const float h = (float) getHeight();
        const float y = barEnd (a, h);
        // Less than half a pixel from the centre there is no bar to show, and the gradient's two
        // points would almost coincide. At h = 100 this skips outputs between -0.01 and 0.01.
        if (std::abs (y - h * 0.5f) < 0.5f)
        {
            juce::Slider::paint (g);
            return;
        }
        g.setGradientFill (juce::ColourGradient (modulator->colour.withAlpha (0.1f), 0.0f, h * 0.5f,
                                                 modulator->colour.withAlpha (0.66f), 0.0f, y, false));
        g.drawLine (3.0f, h * 0.5f, 3.0f, y, 4.0f);
        g.drawLine (w - 3.0f, h * 0.5f, w - 3.0f, y, 4.0f);
    }
    juce::Slider::paint (g);
}
