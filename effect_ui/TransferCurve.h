#pragma once

#include "widgets/SyncRepaintComponent.h"

#include <array>
#include <memory>

class CompressorProcessor;
class QueueTap;

// The compressor's static input-to-output curve, drawn from the compressor's own gain computer,
// with a fading trail of recent (input, output) level pairs, level histograms along both edges, the
// live level point and the threshold line. A press or drag sets Threshold from the height (the line
// follows the pointer) and Ratio from the width.
//
// Both level axes run from the floor (-60 dB) to 0 dB through a power of 1.5, so the loud end gets
// more room. The trail lives in two reused images that fade and shrink a little every frame.
//
// The curve queues are read through their QueueTaps, so a second view of the same compressor sees
// the same values. The view may outlive its compressor only while it is not painted or clicked: its
// owner (the compressor's panel or an embedding effect's panel) goes first.
//
// Threads: message thread.
class TransferCurve : public SyncRepaintComponent
{
public:
    static constexpr int ringSize = 512;
    static constexpr int numBins = 60;
    static constexpr float levelFloor = -60.0f;
    static constexpr float curvePower = 1.5f;

    explicit TransferCurve (CompressorProcessor* processor);
    ~TransferCurve() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // The axes for a view of w x h: output level (dB) to y, input level to x, and back.
    static float levelToY (float db, float h) noexcept;
    static float levelToX (float db, float w) noexcept;
    static float xToLevel (float x, float w) noexcept;
    static float yToLevel (float y, float h) noexcept;

    // The curve through every column of a w x h view, from the compressor's gain computer.
    juce::Path makeCurve (float w, float h) const;

    // Takes the level pairs that arrived since the last frame into the rings, the histograms and the
    // back trail image; returns how many.
    int readLevels (juce::Image& trail, float w, float h);

    std::array<float, numBins> inHistogram{}, outHistogram{};
    juce::Array<float> inRing, outRing;
    int ringWriteIndex = 0;
    // The last level pair drawn, as shares of the width and height; negative before the first.
    juce::Point<float> livePoint{ -1.0f, -1.0f };

private:
    void setFromMouse (const juce::MouseEvent& e);

    CompressorProcessor* processor;
    std::shared_ptr<QueueTap> inTap, outTap;
    juce::uint64 inSeen = 0, outSeen = 0;
    std::array<juce::Image, 2> trail;
    bool frontIndex = false;
    juce::ColourGradient inStrip, outStrip;
    juce::Path curve;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransferCurve)
};
