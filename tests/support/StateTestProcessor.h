#pragma once

#include "frame/InternalPlugin.h"
#include "widgets/ColorShiftingComponent.h"
#include "support/MessageLoop.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

namespace parvane::test
{
// A small processor with state for the session, host-state and settings tests: three parameters,
// a gain (its own processing multiplies by it), and "extra" subclass data. loadExtraState can be
// held at a gate so tests can look at the processor while a load pass is running.
class StateTestProcessor : public InternalPlugin
{
public:
    explicit StateTestProcessor (juce::String processorName = "StateProbe")
        : InternalPlugin (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
        , name (std::move (processorName))
    {
        cutoff = addParam (new MidiParam ("Cutoff", juce::NormalisableRange<float> (0.0f, 100.0f)));
        drive = addParam (new MidiParam ("Drive", juce::NormalisableRange<float> (0.0f, 1.0f)));
        steps = addParam (new MidiParam ("Steps", juce::NormalisableRange<float> (0.0f, 8.0f, 1.0f)));
        registerParametersAndUser();
    }

    ~StateTestProcessor() override
    {
        openGate();
        stopLoadSaveThread();
    }

    const juce::String getName() const override { return name; }
    void prepareInternal (double, int) override {}
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.applyGain (gain); }
    ColorShiftingComponent* createInternalUI() override { return new ColorShiftingComponent(); }

    void saveExtraState (juce::ValueTree session) override
    {
        session.getOrCreateChildWithName ("extra", nullptr).setProperty ("colour", extraColour, nullptr);
    }

    void loadExtraState (juce::ValueTree session) override
    {
        loadsEntered.fetch_add (1);
        while (gateClosed.load() && !juce::Thread::currentThreadShouldExit())
            gate.wait (5);
        extraColour = session.getChildWithName ("extra").getProperty ("colour", "none").toString();
    }

    void closeGate() { gateClosed.store (true); }
    void openGate()
    {
        gateClosed.store (false);
        gate.signal();
    }

    juce::String name;
    MidiParam* cutoff = nullptr;
    MidiParam* drive = nullptr;
    MidiParam* steps = nullptr;
    float gain = 1.0f;
    juce::String extraColour{ "none" };
    std::atomic<int> loadsEntered{ 0 };

private:
    std::atomic<bool> gateClosed{ false };
    juce::WaitableEvent gate;
};

// Runs pending messages and the processor's poller until done() holds or about ten seconds pass
// (a generous bound for sanitizer builds; not a timing check). Returns done().
inline bool pumpUntil (InternalPlugin& p, const std::function<bool()>& done)
{
    for (int i = 0; i < 5000 && !done(); ++i)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        p.dispatchAudioRequests();
        juce::Thread::sleep (2);
    }
    return done();
}

// Waits until every session load asked for has been applied.
inline bool finishLoading (InternalPlugin& p)
{
    const bool applied = pumpUntil (p, [&p] { return !p.isSessionLoadOutstanding() && !p.isLoading(); });
    // A load's last act, telling the parameters' listeners, comes from the message thread after it.
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
    return applied;
}

inline juce::MemoryBlock stateOf (InternalPlugin& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline juce::ValueTree treeOf (const juce::MemoryBlock& block)
{
    return juce::ValueTree::readFromData (block.getData(), block.getSize());
}
} // namespace parvane::test
