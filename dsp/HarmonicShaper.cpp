/*
 * Generates harmonics by passing each sample through a polynomial at a raised sample rate, which
 * leaves room for the new frequencies before they alias. process takes the buffer in pieces, each
 * going up through the oversampler, through shapeBlock and back down into place. The oversampler,
 * its block limit and the order change only under the lock that process must hold to run.
 */
#include "dsp/HarmonicShaper.h"

namespace
{
// Chebyshev polynomials T2..T5 without their constant term.
template <int order>
inline float shape (float x) noexcept
{
    // Leaving out the constant keeps silence at zero: order 2 maps 0 to 0, where the full
    // polynomial gives -1. Order 3 maps 0.5 to -1.
    const float x2 = x * x;
    if constexpr (order == 2)
        return 2.0f * x2;
    else if constexpr (order == 3)
        return x * (4.0f * x2 - 3.0f);
    else if constexpr (order == 4)
        return x2 * (8.0f * x2 - 8.0f);
    else
        return x * (x2 * (16.0f * x2 - 20.0f) + 5.0f);
}

template <int order>
void shapeBlock (juce::dsp::AudioBlock<float>& block) noexcept
{
    for (size_t c = 0; c < block.getNumChannels(); ++c)
    {
        float* data = block.getChannelPointer (c);
        for (size_t i = 0; i < block.getNumSamples(); ++i)
            data[i] = shape<order> (data[i]);
    }
}
} // namespace

HarmonicShaper::HarmonicShaper() = default;
HarmonicShaper::~HarmonicShaper() = default;

void HarmonicShaper::prepare (double sampleRate, int maximumBlockSize)
{
    juce::ignoreUnused (sampleRate);
    // Built before the lock is taken, because allocating under it would make process skip more
    // blocks.
    auto made = std::make_unique<juce::dsp::Oversampling<float>> (
        (size_t) numChannels, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    // At least 1, since process advances by this amount and would never finish with 0.
    const int maximum = std::max (1, maximumBlockSize);
    made->initProcessing ((size_t) maximum);

    std::unique_ptr<juce::dsp::Oversampling<float>> old;
    {
        const juce::ScopedLock sl (lock);
        old = std::move (oversampler);
        oversampler = std::move (made);
        maximumBlockSamples = maximum;
    }
    // The old oversampler is freed here, outside the lock and off the audio thread.
}

void HarmonicShaper::setOrder (int newOrder)
{
    const juce::ScopedLock sl (lock);
    order = newOrder;
    // Clears filter memory of the old order's output; under the lock because process uses the same
    // state.
    if (oversampler != nullptr)
        oversampler->reset();
}

void HarmonicShaper::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const juce::ScopedTryLock sl (lock);
    if (!sl.isLocked() || oversampler == nullptr || order < 2 || order > 5)
        return;

    const int channels = std::min (numChannels, buffer.getNumChannels());
    if (channels == 0)
        return;

    // A buffer of 1200 samples prepared for 512 goes through as 512, 512 and 176.
    for (int start = 0; start < buffer.getNumSamples(); start += maximumBlockSamples)
    {
        const int n = std::min (maximumBlockSamples, buffer.getNumSamples() - start);
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) channels, (size_t) start,
                                            (size_t) n);
        // The returned block refers to the oversampler's own memory, so shaping it leaves the
        // buffer untouched until processSamplesDown writes the result back.
        auto up = oversampler->processSamplesUp (block);
        switch (order)
        {
            case 2:
                shapeBlock<2> (up);
                break;
            case 3:
                shapeBlock<3> (up);
                break;
            case 4:
                shapeBlock<4> (up);
                break;
            default:
                shapeBlock<5> (up);
                break;
        }
        oversampler->processSamplesDown (block);
    }
}

float HarmonicShaper::getLatencySamples() const noexcept
{
    // Waits for the lock, unlike process.
    const juce::ScopedLock sl (lock);
    return oversampler != nullptr ? oversampler->getLatencyInSamples() : 0.0f;
}
