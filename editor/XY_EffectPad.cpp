/*
 * Draws the pad into an inherited off-screen image, reading both parameters afresh at each
 * paintGraph() call and deriving the glow, hue and handle from them.
 */
#include "editor/XY_EffectPad.h"

#include "parameters/MidiParam.h"
#include "widgets/StyleSheet.h"

XY_EffectPad::XY_EffectPad (MidiParam* x, MidiParam* y)
    : XY_Graph (nullptr, -1, -1)
{
    setHandleParameters (x, y);
}

void XY_EffectPad::paintGraph()
{
    auto& image = buffers[0];
    showingSecondBuffer = false;
    if (!image.isValid())
        return;
    // The buffer is capped in size; draw in its pixels, which stand for the pad's whole area.
    const float w = (float) image.getWidth(), h = (float) image.getHeight();
    const float xValue = xParam != nullptr ? xParam->getNormalisedValue() : 0.0f;
    const float yValue = yParam != nullptr ? yParam->getNormalisedValue() : 0.0f;
    juce::Graphics g (image);
    g.fillAll (findColour (StyleSheet::insetColourId));
    // Image rows grow downwards, so y is flipped: values 0.25 and 0.75 in a 200 x 100 image put
    // the handle at (50, 25).
    const float x = xValue * w, y = (1.0f - yValue) * h;
    const auto c = findColour (StyleSheet::accentColourId).withRotatedHue (0.3f + 0.2f * xValue + 0.1f * yValue);
    // The radial glow is faintest at the distance of the top-left corner, so it widens as the
    // handle moves away from there.
    g.setGradientFill (juce::ColourGradient (c, x, y, c.withAlpha (0.1f), 0.0f, 0.0f, true));
    g.fillAll();
    g.setColour (c.withAlpha (0.5f));
    g.fillEllipse (x - 2.0f, y - 2.0f, 4.0f, 4.0f);
    g.setColour (c);
    g.drawEllipse (x - 2.0f, y - 2.0f, 4.0f, 4.0f, 1.0f);
}
