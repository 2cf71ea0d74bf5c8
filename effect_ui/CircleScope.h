#pragma once

#include "widgets/XY_Graph.h"

#include <memory>

class QueueTap;
class RingModProcessor;

// The ring modulator's scope: the newest output samples drawn as a wobbling circle whose radius
// follows the signal, over a trail of earlier frames that fades, turns and zooms a little each
// frame. Colour, fade, spin and zoom drift at random, but only while the transport stands or in
// the first beat of each bar, so the picture breathes with the bar. Its handle moves the carrier's
// Freq (across) and the Mix (up).
//
// Threads: message thread; the display queue is filled by the audio thread and read through its
// shared tap, so that every open view of the effect (its slot row's panel and its window) sees every
// sample. The processor outlives the scope.
class CircleScope : public XY_Graph
{
public:
    explicit CircleScope (RingModProcessor* processor);
    ~CircleScope() override;

    void paintGraph() override;

    // Whether the drift may move: the transport stands or is in the bar's first beat.
    bool mayDrift() const;

    float getFade() const noexcept { return fade; }
    float getSpin() const noexcept { return spin; }
    float getZoom() const noexcept { return zoom; }
    // The samples the last frame drew (0 when too few were waiting to draw).
    int getLastSampleCount() const noexcept { return lastSampleCount; }

    static constexpr int bufferSize = 512;
    static constexpr int minimumSamples = 10;

private:
    void drift (float x, float y);

    RingModProcessor* processor;
    std::shared_ptr<QueueTap> tap;
    juce::uint64 seen = 0;
    juce::Array<float> samples;
    juce::AffineTransform trail;
    juce::Point<float> lastPoint;
    juce::Colour colour{ 0xff00008b };
    float angle = 0.0f;
    float hueDrift = 0.0f;
    float saturation = 0.3f;
    float spin = 0.03f;
    float fade = 0.75f;
    float zoom = 0.03f;
    float angularStep = 0.2f;
    int lastSampleCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CircleScope)
};
