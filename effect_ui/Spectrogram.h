#pragma once

#include "widgets/SyncRepaintComponent.h"

class FFT_History;
struct SpectralFrame;

// The analysed frames of a bar as a scrolling time-frequency picture: one column band per frame of
// the history, low frequencies at the bottom, brightness from the chosen mode's value and hue from
// the height. Only frames the history has finished (those before its write index) are drawn, each
// once; a gold line marks the write position. A frequency grid and bevelled edges lit from the
// display's centre sit on top. The mode combo in the top-left corner picks what is drawn.
//
// Threads: message thread; frames are read under the history's frame lock. The history outlives
// the view.
class Spectrogram : public SyncRepaintComponent
{
public:
    enum Mode
    {
        fftMagnitude = 1,
        fftPhase,
        fftChange,
        melMagnitude,
        melChange,
        mfcc,
        mfccChange
    };

    explicit Spectrogram (FFT_History* history);
    ~Spectrogram() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override { renewAll = true; }

    // A mode's value at row position b (0 bottom .. 1 top) of a frame; previous is the frame before
    // it (for the change of the cepstrum) and may be null. Values outside a frame's arrays are 0.
    // The bin modes read the bin that holds the row's frequency at the given sample rate, so a tone
    // lies on its own line of the frequency grid.
    static float valueAt (int mode, const SpectralFrame& frame, const SpectralFrame* previous, float b,
                          double sampleRate);
    // The bin record that holds a frequency in a frame of numBins records (the transform's size).
    static int binForFrequency (float hz, int numBins, double sampleRate) noexcept;
    // The grid's frequencies: 30..100 by 10, ..1000 by 100, ..10000 by 1000, ..20000 by 2000.
    static juce::Array<int> gridFrequencies();
    // The y of a grid frequency in a view of the given height.
    static int gridY (int frequencyHz, int height);

    juce::ComboBox mode;
    const juce::Image& getPicture() const noexcept { return picture; }
    int getLastColumn() const noexcept { return lastColumn; }
    // The view as last painted, at the display's pixel density, without the write line.
    const juce::Image& getComposite() const noexcept { return composite; }
    // Where the last paint renewed the composite, in view coordinates (empty when nothing changed).
    juce::Rectangle<int> getLastRenewedArea() const noexcept { return lastRenewed; }

private:
    void drawColumn (int k, int numFrames);
    void drawLayers (juce::Graphics& g);
    void drawFrequencyGrid (juce::Graphics& g);
    void drawEdges (juce::Graphics& g);
    // The part of the view that shows picture columns first .. last (and their interpolated edges).
    juce::Rectangle<int> areaOfColumns (int first, int last) const;

    FFT_History* history;
    juce::Image picture;
    int lastColumn = 0;

    // Everything but the write line, scaled once: a paint renews only the strips of new columns and
    // otherwise copies it pixel for pixel. Its look depends on the size, the display's density and
    // the place on the screen (glow and edges), so a change of those renews it whole.
    juce::Image composite;
    float compositeScale = 0.0f;
    juce::Rectangle<int> compositeScreenBounds;
    juce::Rectangle<int> pending, lastRenewed;
    bool renewAll = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Spectrogram)
};
