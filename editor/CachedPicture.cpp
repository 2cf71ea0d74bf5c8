/*
 * Paints from an image kept between calls, running the draw callback on first use and when the
 * size, pixel scale or key changes. Whatever else a drawing depends on must go into the key, as
 * paintGlow() does with colour and screen position.
 */
#include "editor/CachedPicture.h"

#include "widgets/XY_Graph.h"

#include <cstdint>

void CachedPicture::paint (juce::Graphics& g, juce::Rectangle<int> bounds, juce::int64 key,
                           const std::function<void (juce::Graphics&)>& draw)
{
    if (bounds.isEmpty())
        return;
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (image.isNull() || bounds.getWidth() != drawnBounds.getWidth() ||
        bounds.getHeight() != drawnBounds.getHeight() || scale != drawnScale || key != drawnKey)
    {
        drawnBounds = bounds;
        drawnScale = scale;
        drawnKey = key;
        ++numDraws;
        // Sized in physical pixels: 100 units at scale 1.5 make 150. The transform below lets draw
        // work in unscaled units from (0, 0).
        image = juce::Image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) bounds.getWidth() * scale)),
                             juce::jmax (1, juce::roundToInt ((float) bounds.getHeight() * scale)), true);
        juce::Graphics ig (image);
        ig.addTransform (juce::AffineTransform::scale (scale));
        draw (ig);
    }
    g.drawImage (image, bounds.toFloat());
}

void CachedPicture::paintGlow (juce::Graphics& g, juce::Component& c, CachedPicture& cache)
{
    // The glow's spot follows the component's place on its screen and its tint the fill colour.
    constexpr int fillColourId = 10020;
    const auto at = c.getScreenPosition();
    std::uint64_t key = c.findColour (fillColourId).getARGB();
    // Unsigned arithmetic keeps negative coordinates and overflow well defined.
    key = key * 1000003u + (std::uint32_t) at.x;
    key = key * 1000003u + (std::uint32_t) at.y;
    cache.paint (g, c.getLocalBounds(), (juce::int64) key, [&c] (juce::Graphics& pg) { paintPositionalGlow (pg, c); });
}
