#include "dsp/SweptDelayLine.h"

#include <cmath>

void SweptDelayLine::prepare (double sampleRate, int lineLength, int maxBlock)
{
    const int n = juce::jmax (1, maxBlock);
    speeds.assign ((size_t) n, 0.0f);
    const int length = juce::jmax (n, lineLength);
    if (line.getNumSamples() != length)
    {
        line.setSize (2, length);
        line.clear();
        writePosition = std::fmod (writePosition, (double) length);
        readPosition = std::fmod (readPosition, (double) length);
    }
    resampler.prepare ((int) sampleRate, n);
}

void SweptDelayLine::write (const juce::AudioBuffer<float>& block, int start, int n) noexcept
{
    const int channels = block.getNumChannels();
    const int length = line.getNumSamples();
    if (channels == 0 || length == 0)
        return;
    for (int c = 0; c < 2; ++c)
    {
        const float* in = block.getReadPointer (juce::jmin (c, channels - 1), start);
        float* out = line.getWritePointer (c);
        int w = (int) writePosition;
        for (int i = 0; i < n; ++i)
        {
            out[w] = in[i];
            if (++w == length)
                w = 0;
        }
    }
}

void SweptDelayLine::read (const float* sweep, double delayBase, float depth, juce::AudioBuffer<float>& wet,
                           int n) noexcept
{
    const double length = line.getNumSamples();
    n = juce::jmin (n, (int) speeds.size());
    if (length <= 0.0 || n <= 0)
        return;

    // Per-sample increments that carry the read position to the target trailing the write
    // position. The reader outputs a sample before it moves by that sample's speed, so each target
    // is set for the sample after it: a steady delay of delayBase plays the input that much late.
    const double startRead = readPosition;
    double r = readPosition, w = writePosition;
    for (int i = 0; i < n; ++i)
    {
        if (r > w)
            r -= length;
        const double d = previousDepth + (double) i / n * (depth - previousDepth);
        const double next = (w + 1.0 - delayBase - d) + d * sweep[i];
        speeds[(size_t) i] = (float) (next - r);
        r = next;
        w += 1.0;
    }
    readPosition = std::fmod (length + r, length);
    writePosition = std::fmod (length + w, length);
    previousDepth = depth;

    resampler.processWithSpeedBuffer (line, wet, speeds.data(), (float) startRead, n);

    // Each jump is bridged by a grain read from where the position stood just before it, at the
    // speed it had; a jump on the first sample has no such speed and adds none.
    int previous = 0;
    double travelled = 0.0;
    for (const float jump : resampler.getJumps())
    {
        const int k = juce::jlimit (0, n, (int) jump);
        grains.renderBlock (juce::AudioSourceChannelInfo (&wet, previous, k - previous));
        for (int i = previous; i < k; ++i)
            travelled += speeds[(size_t) i];
        if (k > 0)
            grains.addGrain (std::fmod (travelled + startRead + length, length), line, 1.0f, speeds[(size_t) k - 1]);
        previous = k;
    }
    grains.renderBlock (juce::AudioSourceChannelInfo (&wet, previous, n - previous));
}
