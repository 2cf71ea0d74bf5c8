#include "engine/ParvaneProcessor.h"

ParvaneProcessor::ParvaneProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Left In", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Right In", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
}

void ParvaneProcessor::prepareToPlay (double, int) {}

bool ParvaneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::stereo() && layouts.getMainInputChannelSet() == out;
}

void ParvaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Only the first stereo pair (the "Left In" bus) reaches the output; everything above it is
    // input-only and is cleared so the host never hears stale data.
    const int numOutputs = getTotalNumOutputChannels();
    for (int ch = numOutputs; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
}

juce::AudioProcessorEditor* ParvaneProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}
