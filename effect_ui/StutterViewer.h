#pragma once

#include "widgets/ColorShiftingComponent.h"

class GlitchProcessor;

// The glitch machine's picture of its capture ring: the level of the whole two-bar ring across the
// width as a shape mirrored about the centre line, the markers of the piece being replayed with
// the rest of the bar shaded, and the read position within the bar.
//
// The levels come from the ring's level record, never from the samples the audio thread writes. Its
// storage never moves while the effect is prepared (a tempo change only changes the length in use),
// and preparing runs on the message thread like this view, so reading it never touches released
// memory.
//
// Threads: message thread. The processor outlives the view.
class StutterViewer : public ColorShiftingComponent, public juce::Timer
{
public:
    explicit StutterViewer (GlitchProcessor* processor);
    ~StutterViewer() override;

    // Repaints when the ring was written, the piece moved or the read position moved.
    void timerCallback() override;
    void visibilityChanged() override { updateTimer(); }
    void parentHierarchyChanged() override { updateTimer(); }
    void paint (juce::Graphics&) override;

    // The column height of an RMS level: (log2 rms + 9) / 15, at least 0; -54 dB and below (and
    // silence) give 0, full scale 0.6.
    static float levelOf (float rms) noexcept;
    // The stretches shaded outside the piece between marker xs and xe in a view w wide: either side
    // of the piece, or only between the markers when the piece wraps past the bar's end.
    static juce::Array<juce::Rectangle<float>> shadedOutside (float xs, float xe, float w, float h);
    // The upper half of the waveform for the present ring and size (before mirroring), its fill
    // and the colour the fill darkened to.
    struct Waveform
    {
        juce::Path path;
        juce::ColourGradient fill;
        juce::Colour base;
    };
    Waveform buildWaveform() const;
    // The markers' x positions within the bar.
    std::pair<float, float> markerPositions() const noexcept;

private:
    struct Shown
    {
        int written = -1, start = -1, end = -1, readX = -1;
        bool operator== (const Shown& o) const noexcept
        {
            return written == o.written && start == o.start && end == o.end && readX == o.readX;
        }
    };

    Shown whatIsShown() const noexcept;
    float columnRms (float x, float w) const noexcept;
    void updateTimer();

    GlitchProcessor* processor;
    Shown lastShown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StutterViewer)
};
