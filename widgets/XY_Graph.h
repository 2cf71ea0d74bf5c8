#pragma once

#include "widgets/ColorShiftingComponent.h"
#include "widgets/ImageScaler.h"
#include "widgets/SyncRepaintComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class InternalPlugin;
class MidiParam;
class MySharedData;

// The base of graphs that draw an animated picture and optionally let the user drag a handle bound
// to two parameters (X across, Y up). A subclass never paints into the component's own graphics:
// it renders each frame into one of two off-screen ARGB buffers (at most 1280 x 720), and a child
// canvas, repainted in step with the display, asks for the next frame and shows the current buffer
// scaled to its size, with the handles on top. Two buffers let a subclass build a frame from the
// previous one (trails, feedback zoom) by drawing into the hidden buffer and flipping the selector.
//
// Threads: message thread only. paintGraph runs inside the canvas's paint, at most 40 times a
// second; subclasses that show audio read lock-free queues there and never block.
class XY_Graph : public ColorShiftingComponent
{
public:
    // plugin may be null; an index of -1 stands for no parameter. Both parameters are looked up only
    // when both indices are given, each only when it is below the plug-in's parameter count.
    XY_Graph (InternalPlugin* plugin, int xParamIndex, int yParamIndex);
    ~XY_Graph() override;

    // Renders the next frame into the buffers: either into buffer 0 (leaving showingSecondBuffer
    // false), or into the hidden buffer and then inverting showingSecondBuffer.
    virtual void paintGraph() = 0;
    // Asked once per due frame: whether the next frame would look different. Graphs that animate
    // on their own keep the default; one that answers false is not repainted for that frame.
    virtual bool hasGraphChanged() { return true; }
    // A layer painted over the canvas (grid, captions).
    virtual void drawBackground (juce::Graphics&) {}
    // Pixel positions of a frequency and a gain, for drawFrequencyGrid.
    virtual float frequencyToX (float /*hz*/) { return 0.0f; }
    virtual float gainToY (float /*db*/) { return 0.0f; }

    // Points the handle at other parameters (either may be null: then there is no handle).
    void setHandleParameters (MidiParam* x, MidiParam* y);

    void drawFrequencyGrid (juce::Graphics& g);
    void drawParameterHandles (juce::Graphics& g);
    // One handle at the normalised position (x from the left, y from the bottom) of area.
    void drawHandle (juce::Graphics& g, juce::Component& area, float x, float y, juce::Colour colour);

    // Shows the current buffer scaled to the canvas with the handles on top, its edges softened by
    // the canvas's edge fade. The frame is put together at the target's pixel size in an image of
    // the canvas's own: the buffer scaled (or copied) into it, the handles drawn on it, its border
    // faded in place, then drawn pixel for pixel. That is what the edge fade as a component effect
    // gives, without a fresh full-size picture, a masked clip and a second blend each frame.
    class GraphCanvas : public SyncRepaintComponent
    {
    public:
        explicit GraphCanvas (XY_Graph& owner);
        ~GraphCanvas() override;
        void paint (juce::Graphics& g) override;
        bool hasFrameChanged() override { return owner.hasGraphChanged(); }

        // Whether the last paint rendered a frame (false while the graph or its processor is off).
        bool drewFrameLastTime = false;

    private:
        XY_Graph& owner;
        ImageScaler scaler;
    };

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    // For owners and tests.
    const juce::Image& getBuffer (int index) const { return buffers[(size_t) (index & 1)]; }
    bool isShowingSecondBuffer() const noexcept { return showingSecondBuffer; }
    GraphCanvas& getCanvas() noexcept { return canvas; }
    bool hasHandle() const noexcept { return xParam != nullptr && yParam != nullptr; }
    bool isBackgroundEnabled() const noexcept { return backgroundEnabled; }
    juce::TextButton& getInfoButton() noexcept { return infoButton; }

    static constexpr int maxBufferWidth = 1280;
    static constexpr int maxBufferHeight = 720;

protected:
    juce::int64 lastFrameTime = 0;
    float framesPerSecond = 0.0f;
    GraphCanvas canvas{ *this };
    std::shared_ptr<MySharedData> shared;
    juce::WeakReference<InternalPlugin> plugin;
    juce::WeakReference<MidiParam> xParam, yParam;
    bool showHandles = true;
    std::array<juce::Image, 2> buffers;
    bool showingSecondBuffer = false;
    juce::TextButton infoButton{ "i" };
    bool backgroundEnabled = true;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XY_Graph)
};

// A faint light spot on the side of the component that faces the top centre of its screen, tinted
// from its fill colour; panels call it last in their painting. Message thread.
void paintPositionalGlow (juce::Graphics& g, juce::Component& c);
