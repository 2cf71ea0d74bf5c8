#pragma once

#include "frame/InternalPlugin.h"

// A stereo processor that does nothing, with a product name of the benchmark's choosing: what the
// preset searcher and the browser's search need to index and list a product's presets.
class SearchBenchProcessor : public InternalPlugin
{
public:
    explicit SearchBenchProcessor (juce::String productName)
        : InternalPlugin (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
        , name (std::move (productName))
    {
    }
    ~SearchBenchProcessor() override { stopPresetSearcher(); }
    const juce::String getName() const override { return name; }
    void prepareInternal (double, int) override {}
    void processInternal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    ColorShiftingComponent* createInternalUI() override { return nullptr; }

private:
    juce::String name;
};
