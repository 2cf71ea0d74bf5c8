#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A component's picture that changes rarely (a gradient background, a caption) drawn once into an
// image at the display's scale and blitted on every later paint, until the component's size, the
// display scale or what it was drawn from changes. Repaints of small children over it then
// cost a copy instead of the gradient. Message thread only.
class CachedPicture
{
public:
    // Blits the picture over bounds, first redrawing it with draw (given a context in the bounds'
    // own coordinates, origin at the top left) when it is stale for this size and scale, or when
    // key (whatever else the picture depends on: a colour, a screen position) changed.
    void paint (juce::Graphics& g, juce::Rectangle<int> bounds, juce::int64 key,
                const std::function<void (juce::Graphics&)>& draw);

    // paintPositionalGlow of c, cached: it changes only with c's size, colour and place on screen.
    static void paintGlow (juce::Graphics& g, juce::Component& c, CachedPicture& cache);

    // Forgets the picture: the next paint draws it again.
    void invalidate() { image = {}; }
    // How many times the picture was drawn (for tests and benchmarks).
    int getNumDraws() const noexcept { return numDraws; }

private:
    juce::Image image;
    juce::Rectangle<int> drawnBounds;
    float drawnScale = 0.0f;
    juce::int64 drawnKey = 0;
    int numDraws = 0;
};
