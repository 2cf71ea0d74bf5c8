#pragma once

#include "widgets/ColorShiftingComponent.h"

class MBandCompressorProcessor;
class MidiParam;

// Three horizontal bars, one per band of the multiband compressor (Hi, Mid, Lo from the top): each
// runs from its band's threshold to the right edge (the whole width at -60 dB) and fades out by
// its ratio. A drag in a bar's row sets that band's threshold from the pointer's x, inside a host
// gesture on that threshold from the press (or from the drag's entry into the row) until the
// release or the drag's move to another row; the pointer outside the three rows changes nothing. Repaints
// every 50 ms while showing.
//
// Threads: message thread. The processor outlives the widget.
class BandedAudioLevelIndicators : public ColorShiftingComponent, public juce::Timer
{
public:
    static constexpr int rowTops[] = { 5, 45, 85 };

    explicit BandedAudioLevelIndicators (MBandCompressorProcessor* processor);
    ~BandedAudioLevelIndicators() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void timerCallback() override { repaint(); }
    void visibilityChanged() override;
    void parentHierarchyChanged() override { visibilityChanged(); }

    // The row (0 Hi, 1 Mid, 2 Lo) under a y position, or -1 outside the rows.
    int rowAt (float y) const;
    // The threshold a row's drag writes: the band's compressor's own.
    MidiParam* thresholdOfRow (int row) const;
    // The panel's band parameters of a row, found by the stride of the processor's list.
    MidiParam* bandParameter (int row, int offset) const;

private:
    MBandCompressorProcessor* processor;
    MidiParam* gestureOn = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandedAudioLevelIndicators)
};
