#include "widgets/EdgeFadeFilter.h"

#include "context/MySharedData.h"

namespace
{
// The template's corner squares are 16 pixels; its middle runs from 16 to 112.
constexpr int templateSize = 128;
constexpr int templateCorner = 16;
constexpr int templateMiddle = templateSize - 2 * templateCorner;
constexpr int maxCornerSize = 40;
} // namespace

EdgeFadeFilter::EdgeFadeFilter()
    : shared (MySharedData::getInstance())
{
}

EdgeFadeFilter::~EdgeFadeFilter() = default;

int EdgeFadeFilter::cornerSizeFor (int w, int h, float fraction)
{
    return juce::jmax (0, juce::jmin ((int) ((float) w * fraction), (int) ((float) h * fraction), maxCornerSize));
}

const juce::Image& EdgeFadeFilter::getTemplate()
{
    if (!shared->edgeFadeMask.isValid())
        shared->edgeFadeMask = MySharedData::makeEdgeFadeMask();
    return shared->edgeFadeMask;
}

void EdgeFadeFilter::rebuildMask (int w, int h)
{
    maskWidth = w;
    maskHeight = h;
    maskFade = fadeFraction;
    ++maskBuilds;

    const auto& source = getTemplate();
    mask = juce::Image (juce::Image::SingleChannel, w, h, true);
    juce::Graphics g (mask);
    g.setColour (juce::Colours::white);

    const int c = cornerSizeFor (w, h, fadeFraction);
    const int middleW = juce::jmax (0, w - 2 * c);
    const int middleH = juce::jmax (0, h - 2 * c);
    const int far = templateSize - templateCorner;

    // Each slice of the template stretched to its place in the mask; zero-sized slices draw nothing.
    const auto slice = [&] (int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh)
    {
        if (dw > 0 && dh > 0)
            g.drawImage (source, dx, dy, dw, dh, sx, sy, sw, sh, false);
    };
    slice (0, 0, c, c, 0, 0, templateCorner, templateCorner);
    slice (w - c, 0, c, c, far, 0, templateCorner, templateCorner);
    slice (0, h - c, c, c, 0, far, templateCorner, templateCorner);
    slice (w - c, h - c, c, c, far, far, templateCorner, templateCorner);
    slice (c, 0, middleW, c, templateCorner, 0, templateMiddle, templateCorner);
    slice (c, h - c, middleW, c, templateCorner, far, templateMiddle, templateCorner);
    slice (0, c, c, middleH, 0, templateCorner, templateCorner, templateMiddle);
    slice (w - c, c, c, middleH, far, templateCorner, templateCorner, templateMiddle);
    slice (c, c, middleW, middleH, templateCorner, templateCorner, templateMiddle, templateMiddle);
}

void EdgeFadeFilter::applyEffect (juce::Image& source, juce::Graphics& g, float, float)
{
    const int w = source.getWidth();
    const int h = source.getHeight();
    if (w <= 0 || h <= 0)
        return;

    if (w != maskWidth || h != maskHeight || fadeFraction != maskFade || !mask.isValid())
        rebuildMask (w, h);

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (mask, juce::AffineTransform());
    g.drawImageAt (source, 0, 0);
}
