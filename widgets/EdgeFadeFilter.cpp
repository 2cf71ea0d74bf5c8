/*
 * Fades a picture's border by a cached mask, along one of two paths. An ARGB picture has its
 * pixels multiplied directly, and only within the spans that findFadedSpans recorded for each row;
 * other formats are drawn through the mask as a clip. Both paths first compare the picture's size
 * and the fade fraction with those of the last mask and call rebuildMask on a difference. The mask
 * and the spans are made together there, so the spans always describe the current mask.
 */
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
    // Shares are truncated: 420 x 220 at 0.03 gives 12 and 6, so 6, while 2000 x 1600 gives 60 and
    // 48 and is capped at 40.
    return juce::jmax (0, juce::jmin ((int) ((float) w * fraction), (int) ((float) h * fraction), maxCornerSize));
}

const juce::Image& EdgeFadeFilter::getTemplate()
{
    // Whichever filter comes first makes the template; it then stays in the shared data, which
    // this object's pointer keeps alive along with the returned reference.
    if (!shared->edgeFadeMask.isValid())
        shared->edgeFadeMask = MySharedData::makeEdgeFadeMask();
    return shared->edgeFadeMask;
}

void EdgeFadeFilter::rebuildMask (int w, int h)
{
    // These three values are the cache key that fadeInPlace and applyEffect compare before reusing
    // the mask.
    maskWidth = w;
    maskHeight = h;
    maskFade = fadeFraction;
    ++maskBuilds;

    const auto& source = getTemplate();
    // The image starts cleared, so a pixel that no slice covers would hide the picture there.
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
    // With a corner size of 0, as for 20 x 20 at 0.03, this is the one slice drawn and it fills
    // the whole mask.
    slice (c, c, middleW, middleH, templateCorner, templateCorner, templateMiddle, templateMiddle);

    findFadedSpans();
}

void EdgeFadeFilter::findFadedSpans()
{
    const int w = mask.getWidth();
    const int h = mask.getHeight();
    // Both ends at w mean a wholly faded row: [0, w) is scaled and [w, w) is empty.
    fadedLeft.assign ((size_t) h, w);
    fadedRight.assign ((size_t) h, w);

    const juce::Image::BitmapData pixels (mask, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < h; ++y)
    {
        const auto* row = pixels.getLinePointer (y);
        int left = 0;
        while (left < w && row[left * pixels.pixelStride] != 255)
            ++left;
        // Stopping at left keeps the run from turning negative. In a row of 10 pixels with 255 at
        // 3 to 6, left is 3 and right is 7.
        int right = w;
        while (right > left && row[(right - 1) * pixels.pixelStride] != 255)
            --right;
        // A faded pixel inside the opaque run makes the whole row faded work.
        bool solid = true;
        for (int x = left; x < right && solid; ++x)
            solid = row[x * pixels.pixelStride] == 255;
        fadedLeft[(size_t) y] = solid ? left : w;
        fadedRight[(size_t) y] = solid ? right : w;
    }
}

void EdgeFadeFilter::fadeInPlace (juce::Image& image)
{
    const int w = image.getWidth();
    const int h = image.getHeight();
    // The arithmetic below treats each pixel as one 32-bit ARGB value, so other formats are left
    // untouched.
    if (w <= 0 || h <= 0 || image.getFormat() != juce::Image::ARGB)
        return;
    if (w != maskWidth || h != maskHeight || fadeFraction != maskFade || !mask.isValid())
        rebuildMask (w, h);

    const juce::Image::BitmapData maskPixels (mask, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    // Premultiplied pixels scaled by the mask value m / 256, as the renderer scales a pixel drawn
    // through a clip of level m.
    const auto fade = [&] (int y, int from, int to)
    {
        const auto* levels = maskPixels.getLinePointer (y);
        auto* line = pixels.getLinePointer (y);
        for (int x = from; x < to; ++x)
        {
            // A level of 255 still turns a channel of 200 into 199, so an opaque pixel keeps its
            // exact value only by lying outside the faded spans.
            const juce::uint32 m = levels[x * maskPixels.pixelStride];
            auto* p = reinterpret_cast<juce::uint32*> (line + x * pixels.pixelStride);
            const juce::uint32 argb = *p;
            // Two channels share one multiplication. Each product is at most 255 * 255 = 65025,
            // which fits the 16 bits between them, so nothing carries over. A channel of 200 at
            // level 128 becomes 100.
            const juce::uint32 rb = ((m * (argb & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
            // Alpha and green were shifted down before the multiplication, so the high byte of
            // each product already lies in its final place. Alpha must shrink with the colours to
            // keep the pixel premultiplied.
            const juce::uint32 ag = (m * ((argb >> 8) & 0x00ff00ffu)) & 0xff00ff00u;
            *p = ag | rb;
        }
    };
    for (int y = 0; y < h; ++y)
    {
        const int left = fadedLeft[(size_t) y];
        const int right = fadedRight[(size_t) y];
        fade (y, 0, left);
        // Starting no earlier than left ensures that no pixel is scaled twice.
        fade (y, juce::jmax (left, right), w);
    }
}

void EdgeFadeFilter::applyEffect (juce::Image& source, juce::Graphics& g, float, float)
{
    const int w = source.getWidth();
    const int h = source.getHeight();
    if (w <= 0 || h <= 0)
        return;

    if (source.getFormat() == juce::Image::ARGB)
    {
        // Another holder of the picture must not see it faded.
        auto faded = source.getReferenceCount() > 1 ? source.createCopy() : source;
        // An Image is a handle to shared pixels, so without the copy this changes the source
        // itself.
        fadeInPlace (faded);
        g.drawImageAt (faded, 0, 0);
        return;
    }

    // An opaque component's picture has no alpha to fade: it is drawn through the mask.
    if (w != maskWidth || h != maskHeight || fadeFraction != maskFade || !mask.isValid())
        rebuildMask (w, h);
    // Restores the caller's clip region on return.
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (mask, juce::AffineTransform());
    g.drawImageAt (source, 0, 0);
}
