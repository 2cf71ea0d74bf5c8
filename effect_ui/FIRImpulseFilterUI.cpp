/*
 * Builds the convolution panel from one slider per processor parameter and a gradient strip that
 * repaints itself on a timer. The constructor adds the children first and sets the size last,
 * because setting it runs the layout. The timer follows the strip's visibility, so a hidden strip
 * asks for no repaints.
 */
#include "effect_ui/FIRImpulseFilterUI.h"

#include "effect_ui/EffectPanelSliders.h"
#include "effects/ConvolutionProcessor.h"

FIRImpulseFilterUI::IR_Histogram::IR_Histogram (ConvolutionProcessor* p)
    : processor (p)
{
    setOpaque (true);
}

FIRImpulseFilterUI::IR_Histogram::~IR_Histogram()
{
    stopTimer();
}

void FIRImpulseFilterUI::IR_Histogram::visibilityChanged()
{
    // isShowing also asks the parents, so a strip inside a hidden panel runs no timer even when
    // its own visible flag is set.
    if (isShowing())
        startTimer (500);
    else
        stopTimer();
}

std::pair<juce::Colour, juce::Colour> FIRImpulseFilterUI::IR_Histogram::getColours (int w, bool over, bool down) const
{
    auto top = findColour (10020).withMultipliedBrightness (0.5f);
    // The hue turns slightly with the width: 280 pixels give 280 / 15000, about 0.019 of a full
    // turn.
    auto bottom = findColour (10001).withRotatedHue ((float) w / 15000.0f);
    if (over)
    {
        top = top.withMultipliedBrightness (1.2f);
        bottom = bottom.withMultipliedBrightness (1.25f);
    }
    if (down)
    {
        bottom = bottom.withMultipliedBrightness (1.5f);
        top = top.withMultipliedBrightness (1.4f);
    }
    return { top, bottom };
}

void FIRImpulseFilterUI::IR_Histogram::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w < 8 || h < 8)
        return;
    const auto [top, bottom] = getColours (w, isMouseOver (true), isMouseButtonDown (true));
    g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, (float) h, false));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 2.0f);
}

FIRImpulseFilterUI::FIRImpulseFilterUI (ConvolutionProcessor* p)
    : histogram (p)
    , processor (p)
{
    addAndMakeVisible (histogram);
    EffectPanelSliders::addOnePerParameter (*this, *processor, sliders);
    setSize (300, 120);
}

FIRImpulseFilterUI::~FIRImpulseFilterUI() = default;

void FIRImpulseFilterUI::resized()
{
    if (!sliders.isEmpty())
        sliders[0]->setBounds (10, 10, 20, 100);
    // At 300 x 120 the strip is 280 x 70 at y 48, ending 2 pixels above the bottom.
    histogram.setBounds (10, getHeight() - 72, getWidth() - 20, 70);
}
