/*
 * Designs first as the low pass and second as the high pass, then filters a block through both.
 * Each design call touches only its own section, so one edge can move without the other, while
 * rate, reset and settle calls reach both.
 */
#include "dsp/CrossoverFilter.h"

void CrossoverFilter::setSampleRate (float sampleRate)
{
    first.setSampleRate (sampleRate);
    second.setSampleRate (sampleRate);
}

void CrossoverFilter::designLowPass (float sampleRate, float frequencyHz)
{
    first.setOrder (sectionOrder);
    first.setFilterType (MultiModeFilter::lowPass);
    first.design (sampleRate, frequencyHz, butterworthQ, 1.0f);
}

void CrossoverFilter::designHighPass (float sampleRate, float frequencyHz)
{
    second.setOrder (sectionOrder);
    second.setFilterType (MultiModeFilter::highPass);
    second.design (sampleRate, frequencyHz, butterworthQ, 1.0f);
}

void CrossoverFilter::processBlock (juce::AudioBuffer<float>& buffer) noexcept
{
    first.processBlock (buffer);
    // Works on the low pass's output, left in the same buffer.
    second.processBlock (buffer);
}

void CrossoverFilter::reset() noexcept
{
    first.reset();
    second.reset();
}

void CrossoverFilter::settle() noexcept
{
    first.settle();
    second.settle();
}
