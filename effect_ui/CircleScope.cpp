/*
 * Turns the newest output samples into a rotating polar trace and feeds each frame back into the
 * next. paintGraph() does one step per call: it moves the look at random, reads new samples from
 * the tap, builds the path, then composes the result from two image buffers that swap roles at the
 * end. The trail transform and the last point carry over between frames, so the order of these
 * steps matters.
 */
#include "effect_ui/CircleScope.h"

#include "context/CustomPlayHead.h"
#include "context/MySharedData.h"
#include "effect_ui/QueueTap.h"
#include "effects/RingModProcessor.h"

#include <cmath>

namespace
{
float nextRandom()
{
    return juce::Random::getSystemRandom().nextFloat();
}
} // namespace

CircleScope::CircleScope (RingModProcessor* p)
    : XY_Graph (p, 2, 1)
    , processor (p)
    , tap (p != nullptr ? QueueTap::forQueue (p->displayQueue) : nullptr)
{
    // A scope opened while another shows the effect starts from now, not from the tap's history.
    seen = tap != nullptr ? tap->getTotal() : 0;
    samples.insertMultiple (0, 0.0f, bufferSize);
    setOpaque (true);
}

CircleScope::~CircleScope() = default;

bool CircleScope::mayDrift() const
{
    const auto position = shared->playHead.getPosition();
    // A missing position counts as a standing transport, so the drift also runs without one.
    if (!position.hasValue() || !position->getIsPlaying())
        return true;
    return getBeatInBar (*position) == 1;
}

void CircleScope::drift (float x, float y)
{
    fade = juce::jlimit (0.6f, 0.9f, fade + (0.5f - nextRandom()) * 0.01f);
    hueDrift = juce::jlimit (-0.025f, 0.025f, hueDrift + (0.5f - nextRandom()) * 0.015f);
    // Each value takes a small random step inside its limits. Here y biases it: at y 1 the step
    // lies between -0.0375 and 0.0625, so a high mix tends to raise the saturation.
    saturation = juce::jlimit (0.0f, 1.0f, saturation + ((y - 0.5f) * 0.25f + 0.5f - nextRandom()) * 0.1f);
    zoom = juce::jlimit (-0.02f, 0.1f, zoom + 0.005f - 0.01f * nextRandom());
    spin = juce::jlimit (-0.04f, 0.04f, spin + 0.005f - 0.01f * nextRandom());
    juce::ignoreUnused (x);
}

void CircleScope::paintGraph()
{
    auto& front = buffers[showingSecondBuffer ? 1 : 0];
    auto& back = buffers[showingSecondBuffer ? 0 : 1];
    if (!front.isValid() || !back.isValid())
        return;
    const float w = (float) back.getWidth(), h = (float) back.getHeight();
    const float x = xParam != nullptr ? xParam->getNormalisedValue() : 0.0f;
    const float y = yParam != nullptr ? yParam->getNormalisedValue() : 0.0f;

    if (mayDrift())
        drift (x, y);
    colour = colour.withRotatedHue (x * hueDrift).withSaturation (saturation).withAlpha (1.0f);
    angularStep = juce::jlimit (-0.005f, 0.005f, angularStep + 0.0005f - 0.001f * nextRandom());
    // A step this close to zero would almost stop the turning, so it is flipped and enlarged:
    // 0.00005 becomes -0.0005.
    if (std::abs (angularStep) <= 0.0001f)
        angularStep *= -10.0f;

    int writeIndex = 0;
    const int n = tap != nullptr ? tap->readNew (samples, writeIndex, seen) : 0;
    lastSampleCount = n >= minimumSamples ? n : 0;

    juce::Path path;
    const auto previousLast = lastPoint;
    if (n >= minimumSamples)
    {
        // Long batches are thinned to about 150 points: 300 samples give a stride of 2, up to 150
        // give 1.
        const float g = juce::jmax ((float) n / 150.0f, 1.0f);
        bool first = true;
        for (float s = 0.0f; s < (float) n; s += g)
        {
            angle += angularStep;
            const int index = (int) s;
            const float v = index < bufferSize ? samples[index] : 0.0f;
            const float radius = juce::jmin (w, h) * 0.25f * v;
            juce::Point<float> p (w / 2.0f + radius * std::cos (angle), h / 2.0f + radius * std::sin (angle));
            // Older points are pulled along with the trail's motion.
            const float k = 1.0f - s / (float) n;
            // trail still holds the last frame's motion here, as it is replaced after the loop.
            // The oldest point takes all of it (k 1), the newest almost none.
            auto moved = p;
            trail.transformPoint (moved.x, moved.y);
            p += (moved - p) * k;
            if (first)
                path.startNewSubPath (p);
            else
                path.lineTo (p);
            first = false;
            lastPoint = p;
        }
    }

    trail = juce::AffineTransform::rotation (spin * juce::MathConstants<float>::halfPi, w / 2.0f, h / 2.0f)
                .followedBy (juce::AffineTransform::scale (1.0f + zoom, 1.0f + zoom, w / 2.0f, h / 2.0f));

    // back still holds the frame before front's. It is dimmed first, then front is drawn over it
    // turned and zoomed, which leaves the trail.
    back.multiplyAllAlphas (fade);
    {
        juce::Graphics g (back);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageTransformed (front, trail);
        const auto bounds = path.getBounds();
        // An empty path, from too few samples, is skipped here; the trail still moves on.
        if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
        {
            g.setGradientFill (
                juce::ColourGradient (colour.withMultipliedAlpha (fade), previousLast, colour, lastPoint, true));
            g.strokePath (path,
                          juce::PathStrokeType (1.7f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, w / 2.0f, h / 2.0f,
                                                     colour.withRotatedHue (0.2f), w / 4.0f, h / 4.0f, true));
            g.strokePath (path, juce::PathStrokeType (1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        }
    }
    showingSecondBuffer = !showingSecondBuffer;
}
