#pragma once

#include <juce_graphics/juce_graphics.h>

// Our own reader of JPEG data that came from outside. JUCE's JPEG reader gives libjpeg an error
// handler that returns, where libjpeg needs it not to: a damaged or cut-off file then runs on with
// half-read headers (a division by zero in the output sizes, among others). Here libjpeg's errors
// jump back out of libjpeg and end the decode with libjpeg's message; a file that ends before its
// image does is refused as well, and pictures beyond the size limits are refused before anything
// is allocated for them.
//
// Any thread but the audio thread; no shared state.
class JpegDecoder
{
public:
    static constexpr int maxSidePixels = 8192;
    static constexpr juce::int64 maxPixels = juce::int64 (16) * 1024 * 1024;

    // True when the data starts with a JPEG's start-of-image marker.
    static bool hasJpegSignature (const void* data, size_t numBytes);

    // The picture (RGB, as JUCE's own reader gives it), or an invalid image with the reason in
    // whyRefused.
    static juce::Image decode (const void* data, size_t numBytes, juce::String* whyRefused = nullptr);
};
