/*
 * Each frame is built in the hidden one of two images and then swapped to the front. paintGraph
 * takes the waiting samples, lets the motion values wander, fades the hidden image, plots the
 * samples into it, lays the shown image over that, turned and zoomed, and strokes the trace on
 * top. Too few samples end the frame before the swap, so the picture stays. The smoothed loudness
 * carries over from frame to frame and colours the stroke.
 */
#include "widgets/Goniometer.h"

#include "context/MySharedData.h"

#include <cmath>

namespace
{
constexpr int initialSamples = 200;
constexpr int foregroundColourId = 10006;

float loudnessOf (float a, float b)
{
    // The mean magnitude of both channels in decibels, with -100..0 mapped to 0..1: two samples of
    // 0.1 give -20 dB and so 0.8. Silence is handled apart because its logarithm is not finite.
    const float v = std::abs (b * 0.5f) + std::abs (a * 0.5f);
    const float db = v > 0.0f ? juce::jmax (20.0f * std::log10 (v), -100.0f) : -100.0f;
    return juce::jlimit (0.0f, 1.0f, (db + 100.0f) / 100.0f);
}

// A sample as the scope plots it: a broken one (NaN, infinite) at the centre, a huge one at the
// image's edge (full scale reaches a quarter of the image, so 2 is the edge). Beyond that the pixel
// position would not fit an int.
float plottable (float sample)
{
    return std::isfinite (sample) ? juce::jlimit (-2.0f, 2.0f, sample) : 0.0f;
}
} // namespace

Goniometer::Goniometer (LockFreeQueue::Ptr x, LockFreeQueue::Ptr y)
    : XY_Graph (nullptr, -1, -1)
    , xQueue (std::move (x))
    , yQueue (std::move (y))
{
    // The array's size, not a separate count, is the capacity that readNewest works with.
    xSamples.insertMultiple (0, 0.0f, initialSamples);
    ySamples.insertMultiple (0, 0.0f, initialSamples);
    // Half a turn of the hue circle away from the parent's colours.
    setColourShift (0.5f, 1.4f);
    // JUCE skips painting what lies behind an opaque component, so painting has to cover the whole
    // area.
    setOpaque (true);
}

Goniometer::~Goniometer() = default;

void Goniometer::resized()
{
    // Below 100 pixels on either side the base class is not told of the new size.
    if (getWidth() >= 100 && getHeight() >= 100)
        XY_Graph::resized();
}

void Goniometer::mouseDown (const juce::MouseEvent& e)
{
    if (hasHandle())
        XY_Graph::mouseDown (e);
}

void Goniometer::mouseDrag (const juce::MouseEvent& e)
{
    if (hasHandle())
        XY_Graph::mouseDrag (e);
}

void Goniometer::mouseUp (const juce::MouseEvent& e)
{
    if (hasHandle())
        XY_Graph::mouseUp (e);
}

int Goniometer::getTransportBeat() const
{
    // Without a known position the beat counts as 1, so the motion wanders on every frame.
    const auto position = shared->playHead.getPosition();
    return position.hasValue() ? getBeatInBar (*position) : 1;
}

void Goniometer::readNewest (LockFreeQueue& queue, juce::Array<float>& samples)
{
    // With room for 200 and 450 waiting, the loop discards 200 and then 50, and the last read
    // takes the newest 200.
    const int capacity = samples.size();
    int waiting = queue.getNumReady();
    // The oldest surplus is read into the array and overwritten by the newest right after.
    while (waiting > capacity)
    {
        const int skipped = queue.read (samples.getRawDataPointer(), juce::jmin (capacity, waiting - capacity));
        // A read that yields nothing ends the loop, which otherwise would never finish.
        if (skipped <= 0)
            break;
        waiting -= skipped;
    }
    queue.read (samples.getRawDataPointer(), juce::jmin (waiting, capacity));
}

int Goniometer::takeSamples (juce::Array<float>& x, juce::Array<float>& y)
{
    if (xQueue == nullptr || yQueue == nullptr)
        return 0;
    // The x queue's count alone decides whether there is a frame and how many pairs it has.
    const int n = xQueue->getNumReady();
    if (n < minSamplesPerFrame)
        return 0;

    // Growing before reading makes room for all n samples. The arrays are never shrunk here, so
    // later frames of that size need no resize.
    if (x.size() < n)
        x.resize (n);
    if (y.size() < n)
        y.resize (n);
    readNewest (*xQueue, x);
    readNewest (*yQueue, y);
    return n;
}

void Goniometer::paintGraph()
{
    const int n = takeSamples (xSamples, ySamples);
    if (n < minSamplesPerFrame)
        return;

    if (getTransportBeat() == 1)
    {
        // Each step lies within 0.01 either way, and the limits stop the walk from drifting off.
        // Rotation is a share of a quarter turn, so 0.05 is 4.5 degrees per frame.
        rotation = juce::jlimit (-0.05f, 0.05f, rotation + 0.01f - 0.02f * random.nextFloat());
        zoom = juce::jlimit (0.95f, 1.5f, zoom + 0.01f - 0.02f * random.nextFloat());
        fade = juce::jlimit (0.5f, 0.99f, fade + 0.05f - 0.1f * random.nextFloat());
    }

    auto& front = buffers[showingSecondBuffer ? 1 : 0];
    auto& back = buffers[showingSecondBuffer ? 0 : 1];
    // The hidden image still holds the frame before the shown one; fading it leaves a dim remnant
    // under the new drawing.
    back.multiplyAllAlphas (fade);
    const int w = back.getWidth();
    const int h = back.getHeight();

    const auto foreground = findColour (foregroundColourId);
    juce::Path trace;
    for (int i = 0; i < n; ++i)
    {
        const float a = plottable (xSamples[i]);
        const float b = plottable (ySamples[i]);
        // Full scale reaches a quarter of the image from its centre; positive b goes down.
        const int px = (int) (a * (float) w / 4.0f) - (-w / 2);
        const int py = (int) (b * (float) h / 4.0f) - (-h / 2);
        if (i == 0)
            trace.startNewSubPath ((float) px, (float) py);
        else
            trace.lineTo ((float) px, (float) py);

        const float e = loudnessOf (a, b);
        // At a width of 400 a sample of 1 lands on 300, but 2 lands on 400, one past the last
        // pixel, and is not plotted. The trace still includes it.
        if (juce::isPositiveAndBelow (px, w) && juce::isPositiveAndBelow (py, h))
            back.setPixelAt (
                px, py,
                foreground.withRotatedHue (0.5f * e).withSaturation (std::sqrt (e) * 0.6f + 0.4f).withAlpha (1.0f));
        // Smoothing runs per sample, not per frame: about 250 samples of steady loudness close 63
        // % of the gap.
        level = level * 0.996f + e * 0.004f;
    }

    // Silence gives a dark grey, because saturation is the level itself; louder input turns the
    // hue and brightens it.
    const auto base =
        foreground.withRotatedHue (level * 0.6f + 0.05f).withBrightness (level * 0.75f + 0.25f).withSaturation (level);
    const auto centre = juce::Point<float> ((float) w / 2.0f, (float) h / 2.0f);
    juce::ColourGradient strokeFill (base.withAlpha (0.5f), centre, base.withRotatedHue (0.1f).withAlpha (0.1f),
                                     { 0.0f, 0.0f }, true);
    // The middle stop moves outwards from 0.4 to 0.6 as the level rises from 0 to 1.
    strokeFill.addColour (level * 0.2f + 0.4f, base.withRotatedHue (0.1f).withAlpha (0.3f));

    {
        juce::Graphics g (back);
        g.setOpacity (0.7f);
        // Drawn after the single pixels, so it partly covers them. A zoom above 1 pushes old
        // frames outwards, and one below 1 draws them in.
        g.drawImageTransformed (
            front, juce::AffineTransform::rotation (rotation * juce::MathConstants<float>::halfPi, centre.x, centre.y)
                       .scaled (zoom, zoom, centre.x, centre.y));
        g.setGradientFill (strokeFill);
        g.strokePath (trace, juce::PathStrokeType (2.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    // Must come last: the finished image becomes the shown one and the source for the next frame.
    showingSecondBuffer = !showingSecondBuffer;
}
