#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Scales ARGB pictures to another size with bilinear interpolation, giving what the renderer's
// medium resampling quality gives (pixel centres onto pixel centres, the border pixels repeated
// outwards), into an image of its own that it reuses from frame to frame. Each source row is
// interpolated across once and each output row is a blend of two such rows, so a frame costs two
// cheap passes instead of the renderer's general per-pixel transform, each mixing every channel of
// four pixels at once in 16-bit lanes (SSE2, which every x86-64 processor has). The sample
// positions and weights are worked out once per pair of sizes.
//
// Threads: any, one at a time (a display's paint).
class ImageScaler
{
public:
    // The source (ARGB, premultiplied) scaled to w x h. The result is owned by the scaler and
    // overwritten by the next call; an equal size gives a copy. Invalid for an empty size or a
    // source that is not ARGB.
    const juce::Image& scale (const juce::Image& source, int w, int h);

    // One axis: output pixel i samples source pixels index[i] and next[i], next weighted by
    // weight[i] / 256; lanes holds each weight four times (once per channel), as the vector mix
    // reads them. Pure.
    struct Axis
    {
        std::vector<int> index, next;
        std::vector<juce::uint32> weight;
        std::vector<juce::uint16> lanes;
    };
    static Axis makeAxis (int sourceLength, int length);

private:
    void scaleRow (const juce::uint32* source, juce::uint32* row) const;

    juce::Image result;
    Axis across, down;
    int sourceWidth = 0, sourceHeight = 0;
    // The two interpolated source rows in use and the source rows they hold (-1: none).
    std::vector<juce::uint32> upper, lower;
    int upperRow = -1, lowerRow = -1;
};
