#pragma once

#include <juce_graphics/juce_graphics.h>

// Our own reader of PNG data that came from outside. JUCE's PNG reader cannot recover from
// libpng's errors (its error handler returns where libpng needs it not to), reads past the end of
// short data, and sizes its buffer from whatever the header claims. Here a PNG is decoded in two
// steps, and each refuses with a reason instead of crashing:
//
// 1. check: the whole stream is walked before any decoder sees it. Every chunk up to "IEND" must lie
//    inside the data with its right CRC; the header must describe a picture within the size limits;
//    and the image data must inflate (with zlib, its checksum included, into a bounded buffer) to
//    exactly the rows the header promises, passes of an interlaced picture included, each row
//    starting with a known filter.
// 2. decode: libpng reads the checked data with our error handler, which jumps back out of libpng,
//    so whatever libpng still finds wrong ends the decode with its message instead of a crash.
//
// Any thread but the audio thread; no shared state.
class PngDecoder
{
public:
    // Pictures larger than this are refused before anything is allocated for them.
    static constexpr int maxSidePixels = 8192;
    static constexpr juce::int64 maxPixels = juce::int64 (16) * 1024 * 1024;

    // True when the data starts with the PNG signature.
    static bool hasPngSignature (const void* data, size_t numBytes);

    // Why the data must not be decoded as a PNG, or empty text when it is whole (step 1).
    static juce::String check (const void* data, size_t numBytes);

    // The picture (ARGB with premultiplied alpha when it has transparency, else RGB, as JUCE's own
    // reader gives it), or an invalid image with the reason in whyRefused (both steps).
    static juce::Image decode (const void* data, size_t numBytes, juce::String* whyRefused = nullptr);
};
