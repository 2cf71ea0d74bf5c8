#pragma once

#include "widgets/SyncRepaintComponent.h"

#include <memory>
#include <vector>

class FFTProcessor;
class SpectrumFeed;

// The live spectrum of an analyser: a glowing rainbow curve over a trail of earlier curves that
// fades, drifts up and to the right, and turns grey while the analyser gets no audio. The vertical
// scale is fixed: a quarter of the height per decade of magnitude (20 dB), from -0.1 at the bottom
// to 3.9 at the top; x follows the display frequency range. It is the whole panel of the "FFT
// Processor" effect and part of several others.
//
// The view reads the analyser through its shared SpectrumFeed, so any number of views can show one
// analyser. It takes no mouse clicks, so a graph under it keeps them.
//
// Threads: message thread. The analyser may go first: the view then keeps its last picture.
class FFTGraphView : public SyncRepaintComponent
{
public:
    explicit FFTGraphView (FFTProcessor* analyser);
    ~FFTGraphView() override;

    // The per-frame alpha factor of the trail (plus up to 0.1 of random flicker).
    void setTrailDecay (float decay) { trailDecay = decay; }
    float getTrailDecay() const noexcept { return trailDecay; }

    // Output minus input instead of the input spectrum.
    bool differenceMode = false;
    // The curve's colours, across the trail image's width (an owner may replace it).
    juce::ColourGradient gradient;

    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;

    // Takes a new spectrum when the analyser has one. True when it did.
    bool updateSpectrum();
    // One activity step of paint: true while the analyser fed a block in the last 100 ms.
    void stepFade (bool isActive);

    int getNumPoints() const noexcept { return (int) raw.size(); }
    const std::vector<float>& getHeld() const noexcept { return held; }
    const juce::Path& getCurve() const noexcept { return curve; }
    float getFade() const noexcept { return fade; }
    bool hasSpectrum() const noexcept { return hasData; }
    const juce::Image& getTrail() const noexcept { return trail; }

    static constexpr float fadeMax = 100.0f;

    // The number of display points for a view width: the width within 256..2048.
    static int pointsForWidth (int width) noexcept;
    // Replaces each exact -1 by linear interpolation between its nearest valid neighbours, by the one
    // valid neighbour when only one side has one, else by 0.
    static void fillGaps (std::vector<float>& values);
    // The mean of the values at i-2 .. i+2 that exist.
    static void smooth (const std::vector<float>& in, std::vector<float>& out);
    // Peak hold: a point keeps a new value above (in size, with difference) the held one, else the
    // held value moves 0.4 toward 0 (not past it).
    static void holdPeaks (const std::vector<float>& smoothed, std::vector<float>& heldValues, bool difference);
    // The curve's y for a held value in an image of height h.
    static float valueToY (float v, float h, bool difference) noexcept;

private:
    void buildCurve();
    void refreshGradient();
    bool isAnalyserActive() const;

    std::shared_ptr<SpectrumFeed> feed;
    juce::uint64 seenSpectrum = 0;

    juce::Image trail;
    std::vector<float> raw, held, scratch;
    juce::Path curve;
    float fade = 0.0f;
    bool active = false;
    float trailDecay = 0.9f;
    bool hasData = false;
    double lastUpdateSeconds = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTGraphView)
};
