#pragma once

#include "frame/InternalPlugin.h"
#include "widgets/SyncRepaintComponent.h"

#include <memory>

class QueueTap;

// A glowing trace of the last 1000 samples of a processor's output strip over a trail of the
// previous frames, which fade by 0.9 per frame. An amplitude of +-1.4 spans the middle 90 % of the
// height (larger swings shrink the trace); positive samples are drawn below the centre line. Loud
// material turns the trace brighter and more saturated.
//
// The scope reads the strip's first display queue through its QueueTap, so several views can show
// one processor. The tap keeps the queue alive, so the scope may outlive the processor.
//
// Threads: message thread.
class OscScope : public SyncRepaintComponent
{
public:
    static constexpr int ringSize = 1000;

    explicit OscScope (InternalPlugin* source);
    ~OscScope() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Takes the samples that arrived since the last read (the newest 1000 of a longer backlog).
    void readSamples();
    // The trace, oldest sample first, fitted to an image of w x h; empty when it cannot be fitted.
    juce::Path makeFittedTrace (float w, float h) const;
    // The level of the ring: its largest sample within 0..1.
    float getLevel() const;

    const juce::Array<float>& getRing() const noexcept { return ring; }
    int getWriteIndex() const noexcept { return writeIndex; }

private:
    std::shared_ptr<QueueTap> tap;
    juce::uint64 seen = 0;
    juce::Array<float> ring;
    int writeIndex = 0;
    juce::Image trails[2];
    bool showingSecond = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscScope)
};
