#pragma once

#include "context/MySharedData.h"
#include "widgets/ColorShiftingComponent.h"

#include <memory>
#include <utility>
#include <vector>

class InternalPlugin;

// A sheet of panels shown with live signal: before the picture, a few seconds of the sheet's
// signal run through its processors at 44.1 kHz in blocks of 256 samples, and the sheet is painted
// into an offscreen image every fourth block as the display would, so trails, histories and
// scrolling views carry real material.
//
// A sheet makes its processors and panels, adds them, calls showOnDesktop, and plays its signal
// once from its first layout.
class LiveSignalSheet : public ColorShiftingComponent
{
public:
    void paint (juce::Graphics& g) override;

protected:
    static constexpr double sampleRate = 44100.0;
    static constexpr int blockSize = 256;

    LiveSignalSheet() = default;

    // Installs the look and feel and gives the shared data the sheet's rate and block size; the
    // sheet calls it first thing in its constructor's body, once its processors exist.
    void useSheetRate();

    // Opaque, on the desktop and visible, as the panels are on screen.
    void showOnDesktop();

    // The caption on a 440 x 22 line at (x, y), the panel's top left 24 pixels below it.
    static void place (juce::Label& caption, juce::Component& panel, int x, int y);

    // Every display that repaints on the display's beat takes a new frame at its next paint.
    static void markFramesDue (juce::Component& c);

    // The first call plays that many seconds of the signal (the noise drawn from a generator with
    // that seed) and returns true; later calls do nothing and return false.
    bool playSignalOnce (double seconds, int seed);

    // A kick drum on every beat at 120 bpm, t seconds from the start: a sine that falls from
    // baseHz + sweepHz to baseHz as it dies away from the given level.
    static double kickAt (double t, double level, double baseHz, double sweepHz);

    // The left and right samples at t seconds from the start; random gives the noise.
    virtual std::pair<double, double> signalAt (double t, juce::Random& random) = 0;

    // The processors the signal runs through, in order.
    virtual std::vector<InternalPlugin*> processors() = 0;

    // One block of the signal: each processor processes a copy of it.
    virtual void feedBlock (const juce::AudioBuffer<float>& block);

    // Paints the whole sheet into the offscreen frame.
    virtual void paintFrame (juce::Image& frame);

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();

private:
    juce::MidiBuffer midi;
    juce::int64 position = 0;
    bool played = false;
};
