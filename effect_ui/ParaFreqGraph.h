#pragma once

#include "effect_ui/FFTGraphView.h"
#include "widgets/XY_Graph.h"

#include <array>
#include <functional>

class TarnwellEQAP;

// The interactive picture of a parametric equaliser: the summed response and each active band's
// curve over live spectra of its input, output and difference analysers, a handle per band (the
// large one where the band stands now, modulation included, the small one where it is set), and:
//   - a drag on a handle sets the band's frequency (across) and its gain, or its Q for the types
//     without gain (up); the handle stays under the pointer on the graph's ±36 dB scale;
//   - a double click on empty space puts the next free band there;
//   - a right click on a handle opens the menus of the band's two parameters.
// An "fft" toggle opens the options panel (which spectra, their colouring, the analysis length),
// kept in the equaliser's settings.
//
// The curves are recomputed only when a band's design, use or switch changed, so an idle graph
// does not keep the equaliser busy.
//
// Threads: message thread. The equaliser outlives the graph.
class ParaFreqGraph : public XY_Graph, public juce::ChangeBroadcaster
{
public:
    static constexpr float handleHitRadius = 16.0f;
    static constexpr float displayRangeDb = 36.0f;
    // Every id of a parameter's menu (its submenus' up to the learned triggers' 70000 and more)
    // lies below 100000, so each parameter's choices keep a range of their own.
    static constexpr int xMenuOffset = 100000, yMenuOffset = 200000;

    class FFT_Graph_Options : public ColorShiftingComponent
    {
    public:
        explicit FFT_Graph_Options (TarnwellEQAP* processor);

        void paint (juce::Graphics&) override;
        void resized() override;
        void updateButtons();
        // Selects an analysis length (0 short, 1 medium, 2 long) on all three analysers.
        void setLength (int index);

        static float lengthMs (int index) noexcept;

        std::function<void (int displayKind, int colourKind)> onOptionsChanged;
        juce::OwnedArray<juce::TextButton> lengthButtons, displayButtons;
        juce::OwnedArray<juce::DrawableButton> colourButtons;
        int displayKind = 0, colourKind = 0, lengthIndex = 0;

    private:
        TarnwellEQAP* processor;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFT_Graph_Options)
    };

    explicit ParaFreqGraph (TarnwellEQAP* processor);
    ~ParaFreqGraph() override;

    void setActiveBand (int band);
    int getActiveBand() const noexcept { return activeBand; }
    void applyDisplayOptions (int displayKind, int colourKind);
    juce::Point<float> getHandlePosition (int band, bool fromHostValues);
    float getHandleY (int band);
    // The set band whose handle lies within 16 pixels of the point, or -1.
    int findBandAt (juce::Point<float> p);
    // The right-click menu of the active band: its X parameter's menu and its Y parameter's, their
    // items offset by 10000 and 20000.
    juce::PopupMenu buildHandleMenu();
    // "Mix Mods" opens the depth mixer of its parameter at the point where the menu was opened.
    void handleMenuResult (int result);

    void paintGraph() override;
    void drawBackground (juce::Graphics& g) override { drawFrequencyGrid (g); }
    float frequencyToX (float hz) override;
    float gainToY (float db) override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void resized() override;

    juce::TextButton fftButton{ "fft" };
    juce::Path displayCurve;
    FFT_Graph_Options options;
    bool highlightMode = false;
    std::function<void()> onBandSelected;
    FFTGraphView inputView, outputView, differenceView;

private:
    // Whether a band's design, use or routing changed since the curves were last computed.
    bool curvesNeedRefresh (int width);
    static void giveGradient (FFTGraphView& view, const juce::ColourGradient& gradient);
    juce::ColourGradient makeMonoGradient (float brightnessFactor) const;

    TarnwellEQAP* processor;
    juce::Point<int> menuPosition;
    int activeBand = 0;
    int lastCurveWidth = -1;
    std::array<int, 10> lastBandState{};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParaFreqGraph)
};
