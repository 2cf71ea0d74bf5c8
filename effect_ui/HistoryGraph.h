#pragma once

#include "base/ReaderCount.h"
#include "widgets/SyncRepaintComponent.h"

#include <memory>

class QueueTap;
class VellicorAP;

// The Vellicor panel's scrolling history of the effect's input and output levels and the gain it
// applies, newest at the right. A separator splits it into the gain zone above (+60 dB at the top,
// 0 dB halfway, -60 dB at the bottom) and the level zone below (0 dB at its top, -60 dB at its
// bottom, on a two-thirds power scale); the panel lays the transfer-curve editor over the level
// zone. The "i" switch adds scales, the separator grip (dragged to move it) and, while the picture
// stands, a read-out of the column under the mouse. The zoom control in the corner sets how fast the
// effect sends its history, and so the scrolling speed.
//
// The picture stands while the mouse button is down on it or while the transport is stopped. Only
// the new columns are drawn each frame; the whole width is redrawn from the rings after a resize, a
// separator move or a change of look.
//
// The switch's state and the separator live in the processor's "settings" tree ("infoEnabled",
// "graph_separator_prop"): read here, written back when the graph goes.
//
// Threads: message thread. The audio thread fills the three level queues; the graph reads them
// through their shared taps, so that every open view of the effect (its slot row's panel and its
// window) sees every value. The processor outlives the graph.
class HistoryGraph : public SyncRepaintComponent
{
public:
    // Drag right or up to scroll faster (50 points per second per pixel), left or down for slower.
    class ZoomButton : public juce::Component
    {
    public:
        explicit ZoomButton (VellicorAP* processor);
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;

        // The rate after a drag of (dx, dy) pixels from a start rate, within 20..2000.
        static float rateAfterDrag (float startRate, int dx, int dy) noexcept;

    private:
        VellicorAP* processor;
        float rateAtDragStart = 0.0f;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZoomButton)
    };

    explicit HistoryGraph (VellicorAP* processor);
    ~HistoryGraph() override;

    // The y of a level (0 dB at the level zone's top, -60 dB 10 pixels above the bottom) and of a
    // gain (within -60..+60 dB) at the present size and separator.
    float levelToY (float db) const noexcept;
    float gainToY (float db) const noexcept;

    // Takes what the queues hold into the rings and draws the new columns (or the whole width on
    // request); nothing while the picture stands.
    void updateImage();
    bool isFrozen() const;

    // The values of the column at x (relative to the graph) as the read-out shows them.
    struct Reading
    {
        float in, out, gain;
    };
    Reading readingAt (int x) const;

    float getSeparator() const noexcept { return separator; }
    int getRingLength() const noexcept { return ringLength; }
    const juce::Image& getHistoryImage() const noexcept { return historyImage; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void lookAndFeelChanged() override { refreshRequested = true; }

    ZoomButton zoomButton;
    juce::TextButton infoButton{ "i" };

protected:
    bool hasFrameChanged() override;

private:
    bool isTransportPlaying() const;
    bool isOnSeparatorGrip (juce::Point<int> where) const;
    bool showsOverlay() const;
    void drawOverlay (juce::Graphics& g);
    void drawReadout (juce::Graphics& g, int mouseX);

    VellicorAP* processor;
    ReaderCount::Registration outputLevelReading;
    juce::Image historyImage{ juce::Image::ARGB, 400, 400, true };
    int ringLength = 500;
    std::shared_ptr<QueueTap> inTap, outTap, gainTap;
    juce::uint64 inSeen = 0, outSeen = 0, gainSeen = 0;
    juce::Array<float> inRing, outRing, gainRing;
    int ringIndex = 0;
    float lastInY = 100.0f, lastOutY = 100.0f, lastGainY = 100.0f;
    bool refreshRequested = true;
    float separator = 0.15f;
    bool separatorDrag = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistoryGraph)
};
