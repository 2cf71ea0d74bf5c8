/*
 * Blocks without the trailer pass unread; one that has it is checked backwards from its end: magic
 * text, claimed size, then private data, each read relying on the bounds tested before it.
 */
#include "plugin/Vst3StateGate.h"

#include "base/BoundedTreeReader.h"

#include <cstring>

bool Vst3StateGate::accepts (const void* data, int sizeInBytes, juce::String* problem)
{
    auto refuse = [problem] (const juce::String& why)
    {
        if (problem != nullptr)
            *problem = why;
        return false;
    };

    // Returning here also keeps a negative size from becoming a huge unsigned one below.
    if (data == nullptr || sizeInBytes <= 0)
        return true;

    const auto size = (juce::uint64) sizeInBytes;
    const auto magicLength = (juce::uint64) std::strlen (trailerMagic);
    const auto* bytes = static_cast<const char*> (data);
    // The length test must come first, or memcmp could start before the block; anything under 23
    // bytes (15 of text, 8 of size) counts as having no trailer.
    if (size < magicLength + sizeof (juce::uint64) ||
        std::memcmp (bytes + size - magicLength, trailerMagic, (size_t) magicLength) != 0)
        return true;

    juce::uint64 privateSize = 0;
    // Copied bytewise, since the number may lie unaligned.
    std::memcpy (&privateSize, bytes + size - magicLength - sizeof (juce::uint64), sizeof (privateSize));
    privateSize = juce::ByteOrder::swapIfBigEndian (privateSize);

    // The private data follows an 8-byte zero and precedes its size and the magic text.
    const auto framing = magicLength + 2 * sizeof (juce::uint64);
    // Subtracting cannot wrap once size reaches framing, whereas adding to a huge privateSize
    // could; a 100-byte block allows at most 69 private bytes.
    if (size < framing || privateSize > size - framing)
        return refuse ("its trailer claims " + juce::String (privateSize) + " bytes of private data in a block of " +
                       juce::String (size) + " bytes");

    if (privateSize > 0)
    {
        const auto* privateData = bytes + size - magicLength - sizeof (juce::uint64) - privateSize;
        juce::String why;
        if (!BoundedTreeReader::isWellFormed (privateData, (size_t) privateSize, &why))
            return refuse ("its trailer's private data is damaged (" + why + ")");
    }
    return true;
}

bool parvaneAcceptsVst3State (const void* data, int size)
{
    juce::String problem;
    if (Vst3StateGate::accepts (data, size, &problem))
        return true;
    juce::Logger::writeToLog ("Processor state: the host's block was refused before it was read; " + problem);
    return false;
}
