/*
 * Paints a fading oscilloscope trace, with paint() driving the whole cycle. It pulls new samples
 * into the ring, fits the ring to a path, draws that path over the faded previous frame in one of
 * two images and then swaps their roles. Without a source nothing but the background is drawn.
 */
#include "effect_ui/OscScope.h"

#include "effect_ui/QueueTap.h"
#include "widgets/XY_Graph.h"

#include <cmath>

OscScope::OscScope (InternalPlugin* source)
    : tap (source != nullptr ? QueueTap::forQueue (source->outNode.displayQueues[0]) : nullptr)
{
    // Zeros fill the ring so that every index below ringSize is valid before the first sample
    // arrives.
    ring.insertMultiple (0, 0.0f, ringSize);
    for (auto& t : trails)
        t = juce::Image (juce::Image::ARGB, 500, 100, true);
    setOpaque (false);
    setComponentEffect (&edgeFade);
}

OscScope::~OscScope()
{
    setComponentEffect (nullptr);
}

void OscScope::resized()
{
    if (getWidth() >= 50 && getHeight() >= 50)
        for (auto& t : trails)
            t = t.rescaled (getWidth(), getHeight(), juce::Graphics::mediumResamplingQuality);
}

void OscScope::readSamples()
{
    if (tap != nullptr)
        tap->readNew (ring, writeIndex, seen);
}

float OscScope::getLevel() const
{
    float peak = 0.0f;
    // Negative samples never raise the peak: a ring of -0.8 and 0.3 gives 0.3.
    for (float v : ring)
        peak = juce::jmax (peak, v);
    return juce::jlimit (0.0f, 1.0f, peak);
}

juce::Path OscScope::makeFittedTrace (float w, float h) const
{
    juce::Path path;
    // Two empty starts fix the vertical extent to at least +-1.4.
    path.startNewSubPath (0.0f, 1.4f);
    path.startNewSubPath (0.0f, -1.4f);
    for (int i = 0; i < ringSize; ++i)
    {
        // The oldest sample sits at writeIndex: at 250 the trace reads 250 to 999, then 0 to 249.
        const float v = ring[(i + writeIndex) % ringSize];
        // A single non-finite point would spoil the bounds that the fit depends on.
        const float y = std::isfinite (v) ? v : 0.0f;
        if (i == 0)
            path.startNewSubPath (0.0f, y);
        else
            path.lineTo ((float) i, y);
    }
    const auto bounds = path.getBounds();
    if (path.isEmpty() || bounds.getWidth() < 0.01f || std::isnan (bounds.getWidth()))
        return {};
    path.applyTransform (path.getTransformToScaleToFit (0.0f, 0.05f * h, w, 0.9f * h, false));
    return path;
}

void OscScope::paint (juce::Graphics& g)
{
    g.fillAll (findColour (10034));
    if (tap == nullptr)
        return;

    readSamples();
    auto& previous = trails[showingSecond ? 0 : 1];
    auto& current = trails[showingSecond ? 1 : 0];
    const float w = (float) current.getWidth(), h = (float) current.getHeight();
    const auto trace = makeFittedTrace (w, h);
    if (trace.isEmpty())
        return;

    const float level = getLevel();
    // The fade compounds because each frame is drawn into the next: after ten frames about 0.35 of
    // the alpha is left.
    previous.multiplyAllAlphas (0.9f);
    current.clear (current.getBounds());
    {
        juce::Graphics tg (current);
        tg.drawImageAt (previous, 0, 0);
        const auto centre = findColour (10006)
                                .withRotatedHue (0.2f * level)
                                .withBrightness (0.5f + 0.5f * level)
                                .withSaturation (0.1f + 0.9f * level);
        const auto edge = findColour (10000);
        const auto edgeColour =
            edge.withBrightness (edge.getBrightness() * (0.5f + 0.5f * level)).withSaturation (0.1f + 0.9f * level);
        tg.setGradientFill (juce::ColourGradient (centre, w * 0.5f, h * 0.5f, edgeColour, 0.0f, h * 0.5f, true));
        tg.strokePath (trace, juce::PathStrokeType (1.1f));
    }
    g.drawImageAt (current, 0, 0);
    showingSecond = !showingSecond;
    paintPositionalGlow (g, *this);
}
