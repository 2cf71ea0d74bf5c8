#pragma once

#include <juce_graphics/juce_graphics.h>

// The gate in front of every decode of a picture that came from outside (a download, a pack's
// folder, a file the user picked). Pictures from outside are PNG or JPEG files, and each is read by
// our own reader (PngDecoder, JpegDecoder), which never lets a damaged file crash the program the
// way JUCE's readers do; anything else is refused without reaching a decoder.
//
// Any thread but the audio thread.
class PictureDecoder
{
public:
    // The picture in the data; invalid when it does not decode, with the reason in whyRefused.
    static juce::Image decode (const juce::MemoryBlock& data, juce::String* whyRefused = nullptr);
};
