#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

// The knob and fader drawings of a parameter slider. The knob is composed of four layers made
// from embedded drawings (track, knob body, screen-facing highlights, pointer highlight), each
// recoloured to the slider's colour and cached as an image; a layer is rendered again only when it
// is marked, so a knob whose value moves only composes the cached images plus a few ring segments.
// The fader is drawn directly.
//
// Message thread only. The owner passes the values it read from its parameter.
class SliderDrawing
{
public:
    enum LayerIndex
    {
        trackLayer,
        knobLayer,
        highlightLayer,
        pointerHighlightLayer,
        numLayers
    };

    struct Layer
    {
        bool needsRedraw = true;
        std::unique_ptr<juce::Drawable> parsed;
        std::unique_ptr<juce::Drawable> working;
        juce::Image image{ juce::Image::ARGB, 50, 50, true };
        juce::Path outline;
        // Times the layer's image was rendered (for the owner's and the tests' accounting).
        int renderCount = 0;
    };

    // What a drawing shows, read from the parameter by the owner.
    struct Values
    {
        float value = 0.0f;            // normalised 0..1 (NaN draws no knob)
        float modulationOffset = 0.0f; // of the last finished block, normalised units
        bool recording = false;        // a step sequencer records the parameter
        bool inverted = false;         // the fader draws 1 - value
        bool rangeNarrowed = false;    // the current range differs from the full range
        float rangeStart = 0.0f;       // current range, normalised through the full range
        float rangeEnd = 1.0f;
        juce::Colour mainColour;
        juce::Colour darkShade;
        juce::Colour modulationColour{ juce::Colours::white };
    };

    // Largest side of a layer image in pixels.
    static constexpr int maxLayerSize = 400;
    // Knobs at or below this size in either direction are not drawn.
    static constexpr int minKnobSize = 25;

    SliderDrawing() = default;

    // Parses the embedded drawings when not done yet (or when forced), then makes each layer's
    // working copy with white replaced by mainColour and marks every layer for redraw.
    void loadKnobDrawings (juce::Colour mainColour, bool force);

    void markForRedraw (int index) noexcept { layers[(size_t) index].needsRedraw = true; }
    void markAllForRedraw() noexcept;

    // Renders one layer into an image of the slider's size (at most maxLayerSize square), area
    // being the square it is drawn into in slider coordinates, and tints it.
    void renderKnobLayer (int index, juce::Rectangle<float> area, const juce::Component& slider);

    void paintKnob (juce::Graphics& g, const juce::Component& slider, const Values& values);
    // labelHeight: the owner's name label across the top of a vertical fader.
    static void paintFader (juce::Graphics& g, const juce::Component& slider, const Values& values, int labelHeight);

    // The knob's angle in radians, clockwise from twelve o'clock, for a normalised value.
    static float angleFor (float value) noexcept;
    float getLastKnobAngle() const noexcept { return lastKnobAngle; }
    const Layer& getLayer (int index) const { return layers[(size_t) index]; }

    // The rotation of the highlight layer: it faces the top centre of the display showing the slider.
    static float highlightAngleFor (const juce::Component& slider);

private:
    static void tint (juce::Image& image, juce::Colour colour);

    std::array<Layer, numLayers> layers;
    juce::Colour mainColour;
    float lastKnobAngle = 0.0f;
};
