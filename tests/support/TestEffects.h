#pragma once

#include "hosting/InternalEffectFactory.h"
#include "frame/InternalPlugin.h"

#include <atomic>

class EffectsHost;

namespace parvane::test
{
// A small internal effect for chain tests: output = input x gain (gain -1 by default, so its share
// in a mix is easy to read), with five plain parameters "A".."E" in its list. Its preparation can be
// made slow on purpose (prepareDelayMs), and it counts the blocks it processed.
class TestGainEffect : public InternalPlugin
{
public:
    explicit TestGainEffect (int type = InternalEffectType::stutterEffectType);

    const juce::String getName() const override { return "TestGainEffect"; }
    void prepareInternal (double, int) override;
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override;
    ColorShiftingComponent* createInternalUI() override;

    std::atomic<float> gain{ -1.0f };
    std::atomic<int> blocksProcessed{ 0 };

    // How long every new instance's preparation sleeps (message thread), for load tests.
    static std::atomic<int> prepareDelayMs;
    // The size of the panels of new instances, for views that embed them.
    static std::atomic<int> panelWidth, panelHeight;
};

// Registers TestGainEffect with the factory for the lifetime of the object, under the given type,
// and unregisters it afterwards. The type's "Native" description is getNativeEffectDescription.
class ScopedTestEffect
{
public:
    explicit ScopedTestEffect (int type = InternalEffectType::stutterEffectType);
    ~ScopedTestEffect();

    juce::PluginDescription description() const { return getNativeEffectDescription (type); }

    const int type;

private:
    // The builder the type had before (a real effect's), put back afterwards.
    InternalEffectFactory::Builder previous;
};

// Delivers every slot's pending load request of the chain now (message thread).
void settle (EffectsHost& chain);
} // namespace parvane::test
