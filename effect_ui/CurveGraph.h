#pragma once

#include "effects/VellicorAP.h"
#include "widgets/SyncRepaintComponent.h"

#include <array>
#include <memory>

// The Vellicor's transfer-curve editor: the curve of the bank being edited, the previously edited
// bank's curve as a faint ghost while morphing is on, and the blended curve while Morph sits between
// the banks; behind them a fading trail of (detector level, level after the gain) dots and level
// histograms along the left and right edges.
//
// Double-click empty space to add a point, double-click the selected point (or press Delete or
// Backspace) to remove it, drag a point to move it, drag between two points to bend the segment
// (curved segments only). A bank keeps at least VellicorAP::minPoints and at most
// VellicorAP::maxPoints points, the range a stored bank is read back with.
//
// Both axes run from -60 dB to 0 dB through a power of 1.5 (input left to right, output bottom to
// top). Every edit evaluates the curve in that display space, so that what is heard follows what is
// drawn, and publishes the edited bank's new table to the processor whole.
//
// Threads: message thread. Points are read and changed under their bank's lock, banks taken in the
// order A then B and never two at once. The processor's detector and band level queues are read
// through their shared taps, so that every open view of the effect (its slot row's panel and its
// window) sees every pair. The processor outlives the editor.
class QueueTap;

class CurveGraph : public SyncRepaintComponent, public juce::ChangeListener, public juce::KeyListener
{
public:
    static constexpr int ringSize = 512;
    static constexpr int numBins = 60;
    static constexpr float floorDb = VellicorAP::minDb;
    static constexpr float power = 1.5f;

    explicit CurveGraph (VellicorAP* processor);
    ~CurveGraph() override;

    // Edits bank b (0 A, 1 B) from now on; the curve shown so far becomes the ghost.
    void setBank (int b);
    int getBank() const noexcept { return bank; }

    // Sorts both banks, rebuilds the curve's path and publishes the edited bank's table. Nothing
    // beyond the path's frame while the processor loads or saves, or while the graph is too small.
    void rebuildCurve();
    void changeListenerCallback (juce::ChangeBroadcaster*) override { rebuildCurve(); }

    // Levels to pixels and back at the present size (-60 dB left and bottom, 0 dB right and top).
    float dbToX (float db) const noexcept;
    float dbToY (float db) const noexcept;
    float xToDb (float x) const noexcept;
    float yToDb (float y) const noexcept;
    // Point i of the edited bank (the last one for i beyond it) in pixels.
    float pointX (int i) const;
    float pointY (int i) const;

    // The index of the first point of the edited bank within 10 pixels of where, or -1.
    int hitPoint (juce::Point<float> where) const;
    // The selected point's index in the edited bank, or -1.
    int getSelectedIndex() const;

    // The blended curve for Morph at m (empty when Morph is off or at either end).
    juce::Path makeMorphPath (float m) const;

    const juce::Path& getCurvePath() const noexcept { return curvePath; }
    const juce::Path& getGhostPath() const noexcept { return ghostPath; }

    // Takes the level pairs that arrived since the last frame into the rings, the histograms and
    // the trail; returns how many.
    int readLevels();

    std::array<float, numBins> inHistogram{}, outHistogram{};

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;

protected:
    bool hasFrameChanged() override;

private:
    VellicorAP::Bank* editedBank() const;
    juce::Point<float> pointAt (int i) const;
    void removeSelectedPoint();
    void bendSegmentsAt (juce::Point<float> where);
    void fadeTrail();
    void drawPoints (juce::Graphics& g);
    void drawGrid (juce::Graphics& g);

    VellicorAP* processor;
    VellicorAP::ControlPoint* selectedPoint = nullptr;
    int bank = -1;
    float mouseDownX = 0.0f, mouseDownY = 0.0f;
    juce::Image trailImage{ juce::Image::ARGB, 400, 400, true }, trailCopy;
    juce::Path curvePath, ghostPath;
    std::shared_ptr<QueueTap> inTap, outTap;
    juce::uint64 inSeen = 0, outSeen = 0;
    juce::Array<float> inRing, outRing;
    int ringIndex = 0;
    juce::ColourGradient inStrip, outStrip;
    // Frames left before a trail without new dots has faded out.
    int fadingFrames = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveGraph)
};
