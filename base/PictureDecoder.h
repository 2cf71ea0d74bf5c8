#pragma once

#include <juce_graphics/juce_graphics.h>

// The gate in front of every decode of a picture that came from outside (a download, a pack's
// folder, a file the user picked). JUCE's PNG reader cannot recover from libpng's errors: its error
// handler returns where libpng needs it not to, and the decoding thread never comes back. So a PNG
// reaches the decoder only when every chunk up to "IEND" lies inside the data and carries its right
// CRC; damaged downloads and foreign files with a PNG signature stop here instead. A PNG with sound
// chunks but damaged compressed data can still reach the decoder: that needs a decoder of our own.
//
// Any thread but the audio thread.
class PictureDecoder
{
public:
    // The picture in the data; invalid when it does not decode or is a PNG that must not reach the
    // decoder.
    static juce::Image decode (const juce::MemoryBlock& data);

    // True when the data starts with the PNG signature and every chunk up to "IEND" is whole with
    // its right CRC.
    static bool hasIntactPngChunks (const juce::MemoryBlock& data);
};
