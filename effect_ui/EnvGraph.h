#pragma once

#include "widgets/ColorShiftingComponent.h"

#include <memory>

class EnvFollowerProcessor;
class MidiParam;
class QueueTap;

// The history of an envelope follower: the last 300 input levels (dB) as a trace in the lower two
// thirds, louder higher, down to a floor of -100 dB (or 15 dB below the threshold parameter when
// the graph has one), and the last 300 envelope values in the upper third. With a threshold
// parameter a click or drag sets it from the height (1 at the top); without one the mouse changes
// nothing. The graph repaints every 40 ms while it is showing.
//
// It reads the processor's two display queues through their QueueTaps, so several graphs can show
// one processor; a processor without queues leaves the traces flat.
//
// Threads: message thread. The processor outlives the graph.
class EnvGraph : public ColorShiftingComponent, public juce::Timer
{
public:
    static constexpr int ringSize = 300;

    EnvGraph (EnvFollowerProcessor* processor, MidiParam* threshold);
    ~EnvGraph() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void timerCallback() override { repaint(); }
    void visibilityChanged() override;
    void parentHierarchyChanged() override { visibilityChanged(); }

    // Takes the values that arrived since the last read.
    void readQueues();
    // The floor of the level area in dB (negative).
    float getFloorDb() const;
    // The level trace fitted to the lower two thirds of a graph of w x h.
    juce::Path makeLevelTrace (float w, float h) const;

    juce::Array<float> levelRing, envelopeRing;
    int levelIndex = 0, envelopeIndex = 0;

private:
    void setThresholdFrom (const juce::MouseEvent& e);

    EnvFollowerProcessor* processor;
    MidiParam* threshold;
    std::shared_ptr<QueueTap> levelTap, envelopeTap;
    juce::uint64 levelSeen = 0, envelopeSeen = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvGraph)
};
