#pragma once

#include "dsp/Curve.h"
#include "widgets/SyncRepaintComponent.h"

// Edits a Curve: double-click adds a point (or deletes the one under the mouse), click, shift-click
// and a rubber band select, dragging moves the selection or, near a segment, bends it; Ctrl+C,
// Ctrl+V and Delete/Backspace copy, paste and delete points. Every key press is consumed.
//
// Message thread. Points are changed under the curve's lock and published with
// Curve::resamplePoints; the audio thread evaluates the published copy and never waits for the
// editor. Painting only tries the lock (a frame that finds it taken shows no curve). The curve is
// not owned and must outlive the editor.
//
// The selection, the pressed point and the drag hold pointers to the curve's points. A preset load
// rewrites the curve in place and may delete points, and another editor of the same curve may
// delete some: every handler first lets go of points that are no longer the curve's.
class CurveEditor : public SyncRepaintComponent, public juce::ChangeListener, public juce::KeyListener
{
public:
    // A null curve gives an editor that draws its frame only and ignores input until setCurve.
    explicit CurveEditor (Curve* curve);
    ~CurveEditor() override;

    // Switches to another curve (a null one is ignored); forgets selection, drag and band.
    void setCurve (Curve* curve);
    Curve* getCurve() const noexcept { return curve; }

    // The point within 10 px (in x and y) of a position, or null.
    CurvePoint* pointAt (juce::Point<float> position) const;
    // The first segment (from point i to point i + 1) within 12 px of a position, or -1.
    int segmentAt (juce::Point<float> position) const;
    // A point's place on the editor.
    juce::Point<float> toScreen (const CurvePoint& p) const;

    const juce::Array<CurvePoint*>& getSelection() const noexcept { return selection; }
    bool isDrawingBand() const noexcept { return drawingBand; }

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    using juce::Component::keyPressed;
    using juce::Component::keyStateChanged;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

protected:
    // Draws the curve, its points, the bend handle under the mouse and the play position.
    virtual void drawCurve (juce::Graphics& g);
    // Hooks for editors built on this one: before the curve, and after the rubber band.
    virtual void drawUnderCurve (juce::Graphics&) {}
    virtual void drawOverCurve (juce::Graphics&) {}

private:
    // Lets go of the points a load replaced, or that are gone from the curve. Under the curve's lock.
    void forgetReplacedPoints();
    void select (CurvePoint* p);
    void deletePoints (const juce::Array<CurvePoint*>& which);
    void paste();
    void publish();

    Curve* curve = nullptr;
    // The curve's restore count when the kept pointers were taken.
    juce::uint32 knownRestores = 0;
    juce::Array<CurvePoint*> selection;
    juce::Array<CurvePoint> clipboard;
    juce::HashMap<CurvePoint*, juce::Point<float>> dragStart{ 101 };
    CurvePoint* hitPoint = nullptr;
    int pressSegment = -1;
    juce::Point<float> pressPosition{ -1.0f, -1.0f };
    juce::Rectangle<int> band;
    bool drawingBand = false;
    float rangeStart = 0.0f, rangeEnd = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveEditor)
};
