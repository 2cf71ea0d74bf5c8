#include "content/EndDetectingStream.h"

bool EndDetectingStream::hasMissingData (const juce::AudioFormat& format) const noexcept
{
    if (dynamic_cast<const juce::WavAudioFormat*> (&format) != nullptr ||
        dynamic_cast<const juce::AiffAudioFormat*> (&format) != nullptr)
        return wasShortRead;
    if (dynamic_cast<const juce::FlacAudioFormat*> (&format) != nullptr)
        return wasReadAtEnd || wasAskedAtEnd;
    return false; // other decoders read ahead past their last frame; MP3 is checked apart
}
