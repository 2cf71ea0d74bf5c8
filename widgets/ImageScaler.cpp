#include "widgets/ImageScaler.h"

#include <cmath>
#include <cstring>

namespace
{
// Two premultiplied pixels mixed with weights (256 - f) and f out of 256, rounded; two channels
// share each multiply, one per 16-bit lane.
inline juce::uint32 mix (juce::uint32 a, juce::uint32 b, juce::uint32 f) noexcept
{
    const juce::uint32 g = 256 - f;
    const juce::uint32 rb = (((a & 0x00ff00ffu) * g + (b & 0x00ff00ffu) * f + 0x00800080u) >> 8) & 0x00ff00ffu;
    const juce::uint32 ag = (((a >> 8) & 0x00ff00ffu) * g + ((b >> 8) & 0x00ff00ffu) * f + 0x00800080u) & 0xff00ff00u;
    return ag | rb;
}
} // namespace

ImageScaler::Axis ImageScaler::makeAxis (int sourceLength, int length)
{
    Axis axis;
    axis.index.resize ((size_t) length);
    axis.next.resize ((size_t) length);
    axis.weight.resize ((size_t) length);
    const double step = (double) sourceLength / (double) length;
    const int last = sourceLength - 1;
    for (int i = 0; i < length; ++i)
    {
        // The output pixel's centre in source pixels, less half a pixel, in 1/256ths.
        const int position = (int) std::floor (((i + 0.5) * step - 0.5) * 256.0);
        int index = position >> 8;
        juce::uint32 weight = (juce::uint32) (position & 255);
        if (index < 0)
        {
            index = 0;
            weight = 0;
        }
        else if (index >= last)
        {
            index = last;
            weight = 0;
        }
        axis.index[(size_t) i] = index;
        axis.next[(size_t) i] = juce::jmin (index + 1, last);
        axis.weight[(size_t) i] = weight;
    }
    return axis;
}

void ImageScaler::scaleRow (const juce::uint32* source, juce::uint32* row) const
{
    const auto n = across.index.size();
    const int* index = across.index.data();
    const int* next = across.next.data();
    const juce::uint32* weight = across.weight.data();
    for (size_t x = 0; x < n; ++x)
        row[x] = mix (source[index[x]], source[next[x]], weight[x]);
}

const juce::Image& ImageScaler::scale (const juce::Image& source, int w, int h)
{
    if (w <= 0 || h <= 0 || !source.isValid() || source.getFormat() != juce::Image::ARGB)
    {
        result = {};
        return result;
    }

    if (!result.isValid() || result.getWidth() != w || result.getHeight() != h)
        result = juce::Image (juce::Image::ARGB, w, h, false);
    if (source.getWidth() != sourceWidth || source.getHeight() != sourceHeight || (int) across.index.size() != w ||
        (int) down.index.size() != h)
    {
        sourceWidth = source.getWidth();
        sourceHeight = source.getHeight();
        across = makeAxis (sourceWidth, w);
        down = makeAxis (sourceHeight, h);
        upper.assign ((size_t) w, 0);
        lower.assign ((size_t) w, 0);
    }
    // The source is a new frame: no interpolated row carries over.
    upperRow = lowerRow = -1;

    const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
    if (sourceWidth == w && sourceHeight == h)
    {
        for (int y = 0; y < h; ++y)
            std::memcpy (out.getLinePointer (y), in.getLinePointer (y), (size_t) w * sizeof (juce::uint32));
        return result;
    }
    const auto sourceLine = [&] (int y) { return reinterpret_cast<const juce::uint32*> (in.getLinePointer (y)); };
    const auto rowFor = [&] (int y) -> const juce::uint32*
    {
        if (y == upperRow)
            return upper.data();
        if (y == lowerRow)
            return lower.data();
        // Rows are asked for top to bottom, so the upper one is the one to reuse.
        std::swap (upper, lower);
        std::swap (upperRow, lowerRow);
        scaleRow (sourceLine (y), lower.data());
        lowerRow = y;
        return lower.data();
    };

    for (int y = 0; y < h; ++y)
    {
        const auto weight = down.weight[(size_t) y];
        auto* line = reinterpret_cast<juce::uint32*> (out.getLinePointer (y));
        const auto* top = rowFor (down.index[(size_t) y]);
        if (weight == 0)
        {
            std::memcpy (line, top, (size_t) w * sizeof (juce::uint32));
            continue;
        }
        // A swap in rowFor exchanges the vectors' buffers, so top still points at its row.
        const auto* bottom = rowFor (down.next[(size_t) y]);
        for (int x = 0; x < w; ++x)
            line[x] = mix (top[x], bottom[x], weight);
    }
    return result;
}
