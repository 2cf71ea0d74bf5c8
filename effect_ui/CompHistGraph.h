#pragma once

#include "widgets/SyncRepaintComponent.h"

#include <memory>
#include <vector>

class CompressorProcessor;
class QueueTap;

// The compressor's scrolling history: input level, output level and gain change, one pixel per
// history value. A gain band on top and a level band below share the height at an adjustable split
// (0.1..0.7, kept in the compressor's settings with the info overlay's switch). The threshold line
// can be dragged; while a mouse button is held on the graph, or the transport stops, the picture
// freezes and the overlay reads out the values under the mouse.
//
// The history lives in one image that is scrolled by the number of new values; only new columns are
// drawn, and the whole image is redrawn from the rings only on request (construction, look-and-feel
// change, separator drag, or the owner's request when Threshold changes).
//
// The three history queues are read through their QueueTaps. The compressor outlives the graph.
//
// Threads: message thread.
class CompHistGraph : public SyncRepaintComponent
{
public:
    static constexpr float levelFloor = -60.0f;

    // Sets the compressor's history rate (the scrolling speed in pixels per second) by dragging:
    // 200 per pixel, right or up faster, within 20..2000.
    class ZoomButton : public juce::Component
    {
    public:
        static constexpr float ratePerPixel = 200.0f;
        static constexpr float minRate = 20.0f, maxRate = 2000.0f;

        explicit ZoomButton (CompressorProcessor* processor);

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;

    private:
        CompressorProcessor* processor;
        float rateAtDragStart = 0.0f;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZoomButton)
    };

    explicit CompHistGraph (CompressorProcessor* processor);
    ~CompHistGraph() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void lookAndFeelChanged() override { refreshRequested = true; }

    // The mappings of the current size, separator and Threshold.
    float levelToY (float db) const noexcept;
    float yToLevel (float y) const noexcept;
    float gainToY (float db) const noexcept;
    // The gain band's full scale (dB, negative): one and a half times the threshold's depth, at
    // least 3 dB.
    float getGainBandScale() const noexcept;
    // The gain change values (dB) the overlay's grid marks.
    std::vector<int> getGainGridValues() const;

    // Scrolls in what arrived since the last paint (or redraws on request); returns the number of
    // new columns drawn.
    int updateHistory();
    bool isFrozen() const;

    float getSeparator() const noexcept { return separator; }
    bool isInfoEnabled() const noexcept { return infoButton.getToggleState(); }

    juce::Array<float> inRing, outRing, gainRing;
    int ringLength = 500, ringWriteIndex = 0;
    bool refreshRequested = true;

    juce::TextButton infoButton{ "i" };
    ZoomButton zoomButton;

private:
    float getThreshold() const;
    bool nearThreshold (float y) const;
    bool nearSeparator (juce::Point<float> p) const;
    void drawNewColumns (int n, int m);
    void paintZones (juce::Graphics& g);
    void paintOverlay (juce::Graphics& g);

    CompressorProcessor* processor;
    std::shared_ptr<QueueTap> inTap, outTap, gainTap;
    juce::uint64 inSeen = 0, outSeen = 0, gainSeen = 0;
    juce::Image history;
    float lastInY = 100.0f, lastOutY = 100.0f, lastGainY = 100.0f;
    float thresholdDrag = -1.0f;
    float separator = 0.33f;
    bool separatorDrag = false;
    bool mouseHeld = false;
    juce::Point<int> mousePosition;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompHistGraph)
};
