/*
 * Implements a gain effect for chain tests and a guard that puts it into the effect factory under
 * one type number. While the guard lives, the factory builds the test effect for that type. The
 * static delay and panel sizes are shared by all instances, which read them when preparing or
 * making a panel.
 */
#include "support/TestEffects.h"

#include "hosting/EffectsHost.h"
#include "widgets/ColorShiftingComponent.h"

namespace parvane::test
{
std::atomic<int> TestGainEffect::prepareDelayMs{ 0 };
std::atomic<int> TestGainEffect::panelWidth{ 0 }, TestGainEffect::panelHeight{ 0 };

TestGainEffect::TestGainEffect (int type)
    : InternalPlugin (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    typeId = type;
    for (const char* name : { "A", "B", "C", "D", "E" })
        addParam (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
}

void TestGainEffect::prepareInternal (double, int)
{
    if (const int delay = prepareDelayMs.load(); delay > 0)
        juce::Thread::sleep (delay);
}

void TestGainEffect::processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The gain is read once, so a change made mid-block first takes effect in the next block.
    buffer.applyGain (gain.load());
    blocksProcessed.fetch_add (1);
}

ColorShiftingComponent* TestGainEffect::createInternalUI()
{
    auto* panel = new ColorShiftingComponent();
    panel->setSize (panelWidth.load(), panelHeight.load());
    return panel;
}

ScopedTestEffect::ScopedTestEffect (int t)
    : type (t)
    , previous (InternalEffectFactory::getBuilder (t))
{
    // The old builder is already saved by the initialiser list; registering first would save this
    // one instead. Nested guards for one type must end in reverse order.
    InternalEffectFactory::registerBuilder (type, [t] { return std::make_unique<TestGainEffect> (t); });
}

ScopedTestEffect::~ScopedTestEffect()
{
    // Removing first leaves a type that had no builder without one again.
    InternalEffectFactory::unregisterBuilder (type);
    if (previous != nullptr)
        InternalEffectFactory::registerBuilder (type, previous);
    TestGainEffect::prepareDelayMs.store (0);
    TestGainEffect::panelWidth.store (0);
    TestGainEffect::panelHeight.store (0);
}

void settle (EffectsHost& chain)
{
    for (int i = 0; i < chain.getNumSlots(); ++i)
        chain.getSlot (i)->loadRequests.dispatchPendingMessages();
}
} // namespace parvane::test
