#pragma once

#include "base/LockFreeQueue.h"
#include "widgets/XY_Graph.h"

// The stereo scope: plots pairs of samples from two display queues (left channel across, right
// channel down) as single pixels and a stroked polyline over a faded, slightly zoomed and rotated
// copy of the previous frame, so old frames stream outwards as a glowing tunnel. Zoom, rotation and
// fade wander at random during the first beat of every bar of the shared transport. An XY_Graph
// without parameters that uses both buffers.
//
// Threads: message thread; the queues are filled on the audio thread and read here without locks.
class Goniometer : public XY_Graph
{
public:
    Goniometer (LockFreeQueue::Ptr xQueue, LockFreeQueue::Ptr yQueue);
    ~Goniometer() override;

    void paintGraph() override;
    void resized() override;
    // A bare scope has no handle: clicks and drags do nothing, not even to the cursor. An owner
    // that binds a handle (setHandleParameters) gets the graph's drag: X across, Y up, each
    // inside a gesture.
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    // Fewer waiting samples than this leave the previous frame on screen.
    static constexpr int minSamplesPerFrame = 20;

    // For tests.
    float getZoom() const noexcept { return zoom; }
    float getRotation() const noexcept { return rotation; }
    float getFade() const noexcept { return fade; }
    float getLevel() const noexcept { return level; }
    int getSampleCapacity() const noexcept { return xSamples.size(); }
    const juce::Array<float>& getXSamples() const noexcept { return xSamples; }
    const juce::Array<float>& getYSamples() const noexcept { return ySamples; }

protected:
    // The 1-based beat within the bar of the shared transport.
    virtual int getTransportBeat() const;
    // Puts the newest sample pairs at the start of x and y (growing them when needed) and returns
    // how many; fewer than minSamplesPerFrame are left waiting and 0 is returned. By default the
    // scope is its queues' one reader; a scope that shares them with other views reads elsewhere.
    virtual int takeSamples (juce::Array<float>& x, juce::Array<float>& y);

private:
    // Copies the newest samples that fit into the start of the array, skipping the oldest surplus.
    static void readNewest (LockFreeQueue& queue, juce::Array<float>& samples);

    LockFreeQueue::Ptr xQueue, yQueue;
    juce::Array<float> xSamples, ySamples;
    float level = 0.0f;
    float zoom = 1.05f;
    float rotation = 0.0f;
    float fade = 0.75f;
    // The scope's own generator: the process-wide one is shared with audio threads.
    juce::Random random;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Goniometer)
};
