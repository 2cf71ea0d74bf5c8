/*
 * Paints a slider's rotary knob and its fader. The knob is stacked from vector drawings that are
 * parsed, recoloured in the main colour and rendered to images, which are kept between paints.
 * paintKnob drives that chain: it reloads the drawings when the colour changes, renders the layers
 * flagged needsRedraw, then lays the images and the value, range and modulation rings over each
 * other. It does not compare sizes or screen positions itself, so a change of either shows in the
 * images only after the layers have been flagged. The fader keeps nothing and is drawn afresh from
 * the values on each call.
 */
#include "widgets/SliderDrawing.h"

#include "widgets/StyleSheet.h"

#include "BinaryData.h"

#include <cmath>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
// The value runs clockwise over 270 degrees from the lower left.
constexpr float startAngle = 5.0f * pi / 4.0f;
constexpr float sweepAngle = 3.0f * pi / 2.0f;

// Any index without a case of its own gets the rotating highlights; size receives the byte count
// that goes with the returned data.
const char* layerSource (int index, int& size)
{
    switch (index)
    {
        case SliderDrawing::trackLayer:
            size = BinaryData::knob_track_svgSize;
            return BinaryData::knob_track_svg;
        case SliderDrawing::knobLayer:
            size = BinaryData::knob_svgSize;
            return BinaryData::knob_svg;
        case SliderDrawing::highlightLayer:
            size = BinaryData::knob_highlights_svgSize;
            return BinaryData::knob_highlights_svg;
        default:
            size = BinaryData::knob_highlights_rot_svgSize;
            return BinaryData::knob_highlights_rot_svg;
    }
}

// A ring segment of the square between two angles; inner is the hole's share of the radius.
juce::Path ring (juce::Rectangle<float> square, float fromAngle, float toAngle, float inner)
{
    juce::Path p;
    p.addPieSegment (square, fromAngle, toAngle, inner);
    return p;
}
} // namespace

// Angles are in radians, clockwise from twelve o'clock. Value 0 gives 225 degrees (lower left),
// 0.5 gives 360 (straight up) and 1 gives 495, the same direction as 135 (lower right).
float SliderDrawing::angleFor (float value) noexcept
{
    return value * sweepAngle + startAngle;
}

// Only sets flags: the rendering waits for the next paintKnob, so several calls between two paints
// cost one rendering.
void SliderDrawing::markAllForRedraw() noexcept
{
    for (auto& layer : layers)
        layer.needsRedraw = true;
}

// Parsing happens on the first call or when forced; a mere colour change reuses the parsed
// drawings.
void SliderDrawing::loadKnobDrawings (juce::Colour colour, bool force)
{
    mainColour = colour;
    if (layers[0].parsed == nullptr || force)
    {
        for (int i = 0; i < numLayers; ++i)
        {
            int size = 0;
            const char* data = layerSource (i, size);
            // A layer whose data is empty or fails to parse keeps the drawing it had, if any.
            if (size <= 0)
                continue;
            if (auto xml = juce::parseXML (juce::String::fromUTF8 (data, size)))
                if (auto drawable = juce::Drawable::createFromSVG (*xml))
                    layers[(size_t) i].parsed = std::move (drawable);
        }
    }

    for (auto& layer : layers)
    {
        if (layer.parsed == nullptr)
            continue;
        // The colour goes into a fresh copy because the replacement looks for white: once a copy
        // has been recoloured its white is gone, and a second colour would find nothing to
        // replace.
        layer.working = layer.parsed->createCopy();
        layer.working->replaceColour (juce::Colours::white, mainColour);
        layer.outline = layer.working->getOutlineAsPath();
        layer.needsRedraw = true;
    }
}

// The angle by which the highlights turn to face the middle of the display's top edge, as if a
// lamp hung there. A slider straight below that point gets 0; one 500 to the left of it and 500
// below gets atan2 (500, 500), 45 degrees clockwise.
float SliderDrawing::highlightAngleFor (const juce::Component& slider)
{
    const auto screen = slider.getScreenBounds();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (screen);
    if (display == nullptr)
        return 0.0f;
    const auto dx = (float) (display->totalArea.getCentreX() - screen.getCentreX());
    const auto dy = (float) (screen.getCentreY() - display->totalArea.getY());
    return std::atan2 (dx, dy);
}

void SliderDrawing::renderKnobLayer (int index, juce::Rectangle<float> area, const juce::Component& slider)
{
    auto& layer = layers[(size_t) index];
    // Cleared before the size check, so a layer that has no area is not tried again until it is
    // flagged anew.
    layer.needsRedraw = false;
    const int width = juce::jmin (slider.getWidth(), maxLayerSize);
    const int height = juce::jmin (slider.getHeight(), maxLayerSize);
    if (width <= 0 || height <= 0)
        return;

    // An image of the right size is reused, but must be wiped first, or the old translucent pixels
    // would show through the new ones.
    if (layer.image.getWidth() != width || layer.image.getHeight() != height)
        layer.image = juce::Image (juce::Image::ARGB, width, height, true);
    else
        layer.image.clear (layer.image.getBounds());
    ++layer.renderCount;

    // Without a drawing the image stays transparent yet valid, so paintKnob can still draw the
    // value ring over it.
    if (layer.working == nullptr)
        return;

    juce::Graphics g (layer.image);
    const auto bounds = layer.parsed->getDrawableBounds();
    const auto& knob = layers[(size_t) knobLayer];
    // The knob's bounds are the common reference for the highlight layers, which keeps them
    // aligned with the knob; the layer's own bounds stand in when the knob has no drawing.
    const auto knobBounds = knob.parsed != nullptr ? knob.parsed->getDrawableBounds() : bounds;
    layer.working->setTransform ({});

    switch (index)
    {
        case trackLayer:
        {
            const auto fit = juce::RectanglePlacement (juce::RectanglePlacement::xMid | juce::RectanglePlacement::yTop)
                                 .getTransformToFit (bounds, area);
            // The backing goes under the track drawing. The tint at the end replaces its hue, so
            // the inset colour contributes brightness and alpha only.
            g.setColour (slider.findColour (StyleSheet::insetColourId));
            g.fillPath (layer.outline, fit);
            layer.working->draw (g, 1.0f, fit);
            break;
        }
        case knobLayer:
            layer.working->drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
            break;
        case highlightLayer:
        {
            // The turn is about the knob's centre in the drawing's own coordinates, so it has to
            // come before the fit into the area.
            const auto rotation = juce::AffineTransform::rotation (highlightAngleFor (slider), knobBounds.getCentreX(),
                                                                   knobBounds.getCentreY());
            const auto fit =
                juce::RectanglePlacement (juce::RectanglePlacement::centred).getTransformToFit (bounds, area);
            layer.working->draw (g, 1.0f, rotation.followedBy (fit));
            break;
        }
        default:
        {
            // Empty bounds would mean a division by zero in the scale below.
            if (knobBounds.isEmpty())
                break;
            // Scaled by the knob's size rather than this layer's. With a knob 100 wide and an area
            // 50 wide starting at x = 9, drawing x 0 lands on 9 and x 100 on 59.
            const auto place = juce::AffineTransform::scale (area.getWidth() / knobBounds.getWidth(),
                                                             area.getHeight() / knobBounds.getHeight())
                                   .translated (area.getX(), area.getY());
            layer.working->draw (g, 1.0f, place);
            break;
        }
    }

    tint (layer.image, mainColour);
}

void SliderDrawing::tint (juce::Image& image, juce::Colour colour)
{
    // Every pixel takes the colour's hue and saturation and keeps its own brightness and alpha.
    // In premultiplied form that is the colour at full brightness scaled by the pixel's largest
    // premultiplied channel, so no division is needed.
    const auto full = colour.withBrightness (1.0f);
    // At full brightness the largest channel is 1, so no result exceeds the pixel's peak, nor
    // therefore its alpha, as premultiplied pixels require. With channels (1, 0.5, 0) and a peak
    // of 100 the pixel becomes (100, 50, 0).
    const float r = full.getFloatRed(), gr = full.getFloatGreen(), b = full.getFloatBlue();

    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < data.height; ++y)
    {
        // Needs an image in ARGB format, which is how renderKnobLayer creates them.
        auto* pixel = reinterpret_cast<juce::PixelARGB*> (data.getLinePointer (y));
        for (int x = 0; x < data.width; ++x, ++pixel)
        {
            const auto alpha = pixel->getAlpha();
            if (alpha == 0)
                continue;
            const float peak = (float) juce::jmax (pixel->getRed(), pixel->getGreen(), pixel->getBlue());
            pixel->setARGB (alpha, (juce::uint8) (r * peak + 0.5f), (juce::uint8) (gr * peak + 0.5f),
                            (juce::uint8) (b * peak + 0.5f));
        }
    }
}

void SliderDrawing::paintKnob (juce::Graphics& g, const juce::Component& slider, const Values& values)
{
    const int width = slider.getWidth();
    const int height = slider.getHeight();
    const float v = values.value;
    // A NaN value would carry through into every angle and path below.
    if (height <= minKnobSize || width <= minKnobSize || std::isnan (v))
        return;

    if (values.mainColour != mainColour || layers[0].parsed == nullptr)
        loadKnobDrawings (values.mainColour, false);

    const float angle = angleFor (v);
    lastKnobAngle = angle;
    const auto arcColour = mainColour.withBrightness (v * 0.65f + 0.35f);
    // Limited to the value range so that the modulation ring stays within the sweep: 0.9 with an
    // offset of 0.3 ends at 1.
    const float m = juce::jlimit (0.0f, 1.0f, v + values.modulationOffset);

    // Leaves 4 pixels on either side and 5 more in height. A slider 60 wide and 70 high gives min
    // (57, 52) = 52, with the square starting at x = 4.
    const float size = (float) juce::jmin (height - 8 - 5, width - 8);
    if (size < 10.0f)
        return;
    const float x0 = (float) width / 2.0f - size / 2.0f;
    const juce::Rectangle<float> knobSquare (x0, 4.0f, size, size);

    auto& track = layers[(size_t) trackLayer];
    if (track.needsRedraw)
        renderKnobLayer (trackLayer, knobSquare, slider);
    if (track.image.isValid())
    {
        g.drawImageAt (track.image, 0, 0);
        // At value 0 the two angles are equal and there is no ring to fill.
        if (angle > startAngle)
        {
            g.setColour (values.recording ? juce::Colour (0xffff0000).withAlpha (0.5f) : arcColour);
            g.fillPath (ring (knobSquare, startAngle, angle, 0.8f));
        }
    }

    if (values.rangeNarrowed)
    {
        g.setColour (juce::Colour (0xffffff00).withAlpha (0.3f));
        g.fillPath (ring (knobSquare, angleFor (values.rangeStart), angleFor (values.rangeEnd), 0.8f));
    }

    // Also skipped when the limit brings the sum back to the value, as with a positive offset at
    // value 1.
    if (m != v)
    {
        const float modAngle = angleFor (m);
        // Ordered by size because the offset may be negative. The smaller hole makes this ring
        // twice as thick as the value ring, so it shows beside it.
        const auto modRing = ring (knobSquare, juce::jmin (angle, modAngle), juce::jmax (angle, modAngle), 0.6f);
        g.setColour (values.modulationColour.withAlpha (0.5f));
        g.fillPath (modRing);
        g.setColour (values.modulationColour.withAlpha (1.0f));
        g.strokePath (modRing, juce::PathStrokeType (1.0f));
    }

    // Images are drawn with the opacity of the current colour, which the rings above may have left
    // translucent.
    g.setOpacity (1.0f);
    const auto body = knobSquare.reduced (size / 8.0f);
    const auto centre = body.getCentre();
    const auto rotated = juce::AffineTransform::rotation (angle, centre.x, centre.y);
    // Relies on the track being the layer before knobLayer, since it is already painted.
    for (int i = knobLayer; i < numLayers; ++i)
    {
        auto& layer = layers[(size_t) i];
        if (layer.needsRedraw)
            renderKnobLayer (i, body, slider);
        // The images are rendered unturned and rotated here, so a new value needs no rendering.
        // The highlight is left alone: its angle follows the place on the screen, not the value.
        g.drawImageTransformed (layer.image, i == highlightLayer ? juce::AffineTransform() : rotated);
    }
}

void SliderDrawing::paintFader (juce::Graphics& g, const juce::Component& slider, const Values& values, int labelHeight)
{
    const float width = (float) slider.getWidth();
    const float height = (float) slider.getHeight();
    const float v = values.inverted ? 1.0f - values.value : values.value;
    const float m = values.modulationOffset;
    const auto inset = slider.findColour (StyleSheet::insetColourId);
    const auto panel = slider.findColour (StyleSheet::panelColourId);
    const auto fill = slider.findColour (StyleSheet::fillColourId);

    if (width > height)
    {
        const juce::Rectangle<float> track (2.0f, height / 2.0f - 5.0f, width - 4.0f, 10.0f);
        g.setColour (inset.withAlpha (0.75f));
        g.fillRoundedRectangle (track, 5.0f);
        g.setGradientFill (juce::ColourGradient::vertical (
            panel, track.getY(), slider.findColour (StyleSheet::raisedColourId), track.getBottom()));
        g.drawRoundedRectangle (track, 5.0f, 1.0f);

        // Keeps the 12-pixel thumb inside the slider: at width 200 its left edge runs from 0
        // through 94 at the middle to 188. The inner jmax keeps the limits in order when the
        // slider is narrower than 12.
        const float tx = juce::jlimit (6.0f, juce::jmax (6.0f, width - 6.0f), width * v) - 6.0f;
        const juce::Rectangle<float> thumb (tx, 1.0f, 12.0f, height - 2.0f);
        g.setColour (panel);
        g.fillRoundedRectangle (thumb, 5.0f);
        g.setGradientFill (juce::ColourGradient::vertical (fill, thumb.getY(), inset, thumb.getBottom()));
        g.drawRoundedRectangle (thumb, 5.0f, 1.0f);
        const juce::Rectangle<float> inner (tx + 1.0f, 2.0f, 10.0f, height - 4.0f);
        g.setGradientFill (juce::ColourGradient::vertical (inset, inner.getY(), fill, inner.getBottom()));
        g.drawRoundedRectangle (inner, 4.0f, 1.0f);
        return;
    }

    const float top = (float) labelHeight + 2.0f;
    const float length = height - 4.0f - (float) labelHeight;
    if (height - 4.0f < 24.0f || length < 20.0f)
        return;

    const juce::Rectangle<float> track (width / 2.0f - 3.0f, top, 6.0f, length);
    g.setColour (inset.withAlpha (0.66f));
    g.fillRoundedRectangle (track, 3.0f);
    const float b = inset.getBrightness();
    // The remainder wraps a bright inset round to dark, 0.8 + 0.3 giving 0.1, so the outline still
    // stands out from the track.
    g.setGradientFill (juce::ColourGradient::vertical (inset.withBrightness (std::fmod (b + 0.3f, 1.0f)), track.getY(),
                                                       inset.withBrightness (std::fmod (b + 0.5f, 1.0f)),
                                                       track.getBottom()));
    g.drawRoundedRectangle (track, 3.0f, 1.3f);

    const float thumbHeight = juce::jmax (height / 20.0f, 10.0f);
    const float lowest = (float) labelHeight + thumbHeight / 2.0f + 1.0f;
    const float highest = juce::jmax (lowest, height - thumbHeight / 2.0f - 1.0f);
    // Value 1 is at the top. With height 200 and a label of 20, the track starts at 22 and is 176
    // long: 0.5 puts the centre at 110, while 1 and 0 are held at 26 and 194 so the cap stays
    // clear of the label and the bottom edge.
    const float centre = juce::jlimit (lowest, highest, (1.0f - v) * length + top);

    if (m != 0.0f)
    {
        // Limited to the track's ends, not to the cap's travel. In the same example an offset of
        // 0.25 at value 0.5 gives 66, so the strip runs from 66 to 110.
        const float target = juce::jlimit (0.0f, 1.0f, 1.0f - (v + m)) * length + top;
        const auto span =
            juce::Rectangle<float> (width / 2.0f - 2.0f, juce::jmin (centre, target), 4.0f, std::abs (target - centre));
        g.setGradientFill (juce::ColourGradient (values.modulationColour.withAlpha (0.0f), 0.0f, centre,
                                                 values.modulationColour.withAlpha (0.5f), 0.0f, target, false));
        g.fillRect (span);
        g.drawRect (span, 2.0f);
    }

    // Drawn last, so that it covers the end of the modulation strip.
    const juce::Rectangle<float> cap (0.0f, centre - thumbHeight / 2.0f, width - 2.0f, thumbHeight);
    const auto capEnd = panel.withAlpha (0.6f);
    g.setGradientFill (juce::ColourGradient (values.darkShade.withAlpha (0.9f), 0.0f, centre + 0.1f * thumbHeight,
                                             capEnd, 0.0f, centre + 0.8f * thumbHeight, false));
    // The radius exceeds half the cap's thickness; JUCE limits it to that half, which leaves fully
    // rounded ends.
    g.fillRoundedRectangle (cap, height / 3.0f);
    g.setGradientFill (juce::ColourGradient (fill.withMultipliedBrightness (1.25f), 0.0f, centre + 0.1f * thumbHeight,
                                             capEnd, 0.0f, centre + 0.8f * thumbHeight, false));
    g.drawRoundedRectangle (cap, height / 3.0f, 1.25f);
}
