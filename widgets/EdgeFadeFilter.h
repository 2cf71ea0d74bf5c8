#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class MySharedData;

// An image effect that softens a component's edges: the component's picture is drawn through an
// alpha mask that rises from almost nothing at the border to full opacity a small way in, with
// rounded corners. The mask is made by nine-slicing one small template (128 x 128, shared by every
// edge fade of the process) to the picture's size, and is remade only when that size or the fade
// fraction changes, together with each row's opaque middle, so a frame costs one pass over the
// faded border and one plain draw rather than a clip through a full-size mask.
//
// Threads: message thread (component effects run inside paint).
class EdgeFadeFilter : public juce::ImageEffectFilter
{
public:
    EdgeFadeFilter();
    ~EdgeFadeFilter() override;

    // Draws the source at (0, 0) through the mask; the scale factor and alpha are not used. The
    // source is faded in place when nothing else holds it (as with the component's effect image).
    void applyEffect (juce::Image& source, juce::Graphics& g, float scaleFactor, float alpha) override;

    // Multiplies an ARGB image's pixels by the mask for its size, as drawing it through the mask
    // would; only the pixels where the mask is below full are touched.
    void fadeInPlace (juce::Image& image);

    // The faded border as a share of the picture's size.
    float fadeFraction = 0.03f;

    // The side of the faded corner squares for a picture of w x h: the smaller of the two sides'
    // shares, never more than 40 pixels. Pure.
    static int cornerSizeFor (int w, int h, float fadeFraction);

    // The mask last made, and how many times one was made (for tests and benchmarks).
    const juce::Image& getMask() const noexcept { return mask; }
    int getMaskBuildCount() const noexcept { return maskBuilds; }

    // The process's template (made on first use).
    const juce::Image& getTemplate();

private:
    void rebuildMask (int w, int h);
    void findFadedSpans();

    juce::Image mask;
    // Per mask row: the faded pixels are [0, fadedLeft) and [fadedRight, width).
    std::vector<int> fadedLeft, fadedRight;
    int maskWidth = 0;
    int maskHeight = 0;
    float maskFade = 0.0f;
    int maskBuilds = 0;
    std::shared_ptr<MySharedData> shared;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EdgeFadeFilter)
};
