#include "widgets/ImageScaler.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
    #include <emmintrin.h>
    #define PARVANE_IMAGE_SCALER_SSE2 1
#else
    #define PARVANE_IMAGE_SCALER_SSE2 0
#endif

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

#if PARVANE_IMAGE_SCALER_SSE2
// mix for two pixels at a time, every channel in a 16-bit lane: (a (256 - f) + b f + 128) >> 8 never
// exceeds 16 bits, so the result is the scalar mix's to the bit. ga and fa hold the weights of the
// two pixels, each repeated over its four channels.
inline __m128i mixTwo (__m128i a, __m128i b, __m128i ga, __m128i fa) noexcept
{
    const __m128i half = _mm_set1_epi16 (128);
    return _mm_srli_epi16 (_mm_add_epi16 (_mm_add_epi16 (_mm_mullo_epi16 (a, ga), _mm_mullo_epi16 (b, fa)), half), 8);
}

// Four pixels of two rows (or of two gathers) mixed with per-pixel weights w[0..3].
inline __m128i mixFour (__m128i a, __m128i b, const juce::uint16* w) noexcept
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16 (256);
    const __m128i fLow = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (w));
    const __m128i fHigh = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (w + 8));
    const __m128i low =
        mixTwo (_mm_unpacklo_epi8 (a, zero), _mm_unpacklo_epi8 (b, zero), _mm_sub_epi16 (full, fLow), fLow);
    const __m128i high =
        mixTwo (_mm_unpackhi_epi8 (a, zero), _mm_unpackhi_epi8 (b, zero), _mm_sub_epi16 (full, fHigh), fHigh);
    return _mm_packus_epi16 (low, high);
}
#endif

// A row of w pixels: line[x] = mix (top[x], bottom[x], f).
void mixRows (const juce::uint32* top, const juce::uint32* bottom, juce::uint32* line, int w, juce::uint32 f) noexcept
{
    int x = 0;
#if PARVANE_IMAGE_SCALER_SSE2
    const __m128i zero = _mm_setzero_si128();
    const __m128i fa = _mm_set1_epi16 ((short) f);
    const __m128i ga = _mm_set1_epi16 ((short) (256 - f));
    for (; x + 4 <= w; x += 4)
    {
        const __m128i a = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (top + x));
        const __m128i b = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (bottom + x));
        const __m128i low = mixTwo (_mm_unpacklo_epi8 (a, zero), _mm_unpacklo_epi8 (b, zero), ga, fa);
        const __m128i high = mixTwo (_mm_unpackhi_epi8 (a, zero), _mm_unpackhi_epi8 (b, zero), ga, fa);
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (line + x), _mm_packus_epi16 (low, high));
    }
#endif
    for (; x < w; ++x)
        line[x] = mix (top[x], bottom[x], f);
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
    axis.lanes.resize ((size_t) length * 4);
    for (int i = 0; i < length; ++i)
        for (int c = 0; c < 4; ++c)
            axis.lanes[(size_t) (4 * i + c)] = (juce::uint16) axis.weight[(size_t) i];
    return axis;
}

void ImageScaler::scaleRow (const juce::uint32* source, juce::uint32* row) const
{
    const auto n = across.index.size();
    const int* index = across.index.data();
    const int* next = across.next.data();
    const juce::uint32* weight = across.weight.data();
    size_t x = 0;
#if PARVANE_IMAGE_SCALER_SSE2
    const juce::uint16* lanes = across.lanes.data();
    for (; x + 4 <= n; x += 4)
    {
        const __m128i a = _mm_set_epi32 ((int) source[index[x + 3]], (int) source[index[x + 2]],
                                         (int) source[index[x + 1]], (int) source[index[x]]);
        const __m128i b = _mm_set_epi32 ((int) source[next[x + 3]], (int) source[next[x + 2]],
                                         (int) source[next[x + 1]], (int) source[next[x]]);
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (row + x), mixFour (a, b, lanes + 4 * x));
    }
#endif
    for (; x < n; ++x)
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
        mixRows (top, bottom, line, w, weight);
    }
    return result;
}
