/*
 * Chooses the PNG or the JPEG reader by the data's leading signature bytes, not by a file name,
 * and passes whyRefused on to the chosen reader.
 */
#include "base/PictureDecoder.h"

#include "base/JpegDecoder.h"
#include "base/PngDecoder.h"

juce::Image PictureDecoder::decode (const juce::MemoryBlock& data, juce::String* whyRefused)
{
    if (PngDecoder::hasPngSignature (data.getData(), data.getSize()))
        return PngDecoder::decode (data.getData(), data.getSize(), whyRefused);
    if (JpegDecoder::hasJpegSignature (data.getData(), data.getSize()))
        return JpegDecoder::decode (data.getData(), data.getSize(), whyRefused);

    if (whyRefused != nullptr)
        *whyRefused = "it is neither a PNG nor a JPEG picture";
    return {};
}
