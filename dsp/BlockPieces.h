#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Runs a block in pieces of at most maxPiece samples: processors whose scratch buffers are sized
// for the prepared block take any longer block this way, without allocating. Each piece is a view
// onto the block's own channels (no copy). Audio thread.
struct BlockPieces
{
    template <typename PieceFunction>
    static void forEach (juce::AudioBuffer<float>& buffer, int numChannels, int maxPiece, PieceFunction&& process)
    {
        const int n = buffer.getNumSamples();
        if (maxPiece <= 0 || numChannels <= 0)
            return;
        for (int start = 0; start < n; start += maxPiece)
        {
            juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), numChannels, start,
                                            juce::jmin (maxPiece, n - start));
            process (piece);
        }
    }
};
