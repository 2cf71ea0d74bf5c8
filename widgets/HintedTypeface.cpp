#include "widgets/HintedTypeface.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
// A mark is at most this share of the height of the ink beneath it: dots and accents, never the bar
// of "!" above its dot or the upper stroke of "=".
constexpr float maxMarkShare = 0.5f;

struct Contour
{
    juce::Path path;
    juce::Rectangle<float> bounds; // glyph units, y growing downwards
};

std::vector<Contour> splitIntoContours (const juce::Path& outline)
{
    std::vector<Contour> contours;
    for (juce::Path::Iterator i (outline); i.next();)
    {
        if (i.elementType == juce::Path::Iterator::startNewSubPath || contours.empty())
            contours.emplace_back();
        auto& path = contours.back().path;
        switch (i.elementType)
        {
            case juce::Path::Iterator::startNewSubPath:
                path.startNewSubPath (i.x1, i.y1);
                break;
            case juce::Path::Iterator::lineTo:
                path.lineTo (i.x1, i.y1);
                break;
            case juce::Path::Iterator::quadraticTo:
                path.quadraticTo (i.x1, i.y1, i.x2, i.y2);
                break;
            case juce::Path::Iterator::cubicTo:
                path.cubicTo (i.x1, i.y1, i.x2, i.y2, i.x3, i.y3);
                break;
            case juce::Path::Iterator::closePath:
                path.closeSubPath();
                break;
        }
    }
    for (auto& contour : contours)
        contour.bounds = contour.path.getBounds();
    return contours;
}
} // namespace

juce::Typeface::Ptr HintedTypeface::createFor (const void* fontFileData, size_t fontFileDataSize)
{
    auto face = juce::Typeface::createSystemTypefaceFor (fontFileData, fontFileDataSize);
    if (face == nullptr)
        return nullptr;
    return juce::Typeface::Ptr (new HintedTypeface (std::move (face)));
}

HintedTypeface::HintedTypeface (juce::Typeface::Ptr faceToWrap)
    : juce::Typeface (faceToWrap->getName(), faceToWrap->getStyle())
    , face (std::move (faceToWrap))
{
}

juce::Path HintedTypeface::separateMarks (const juce::Path& outline, float pixelHeight)
{
    if (!std::isfinite (pixelHeight) || pixelHeight <= 0.0f)
        return outline;
    auto contours = splitIntoContours (outline);
    if (contours.size() < 2)
        return outline;

    // Heights above the baseline, in pixels.
    const auto topOf = [pixelHeight] (const Contour& c) { return -c.bounds.getY() * pixelHeight; };
    const auto bottomOf = [pixelHeight] (const Contour& c) { return -c.bounds.getBottom() * pixelHeight; };

    std::vector<float> shifts (contours.size(), 0.0f);
    bool isMoved = false;
    for (size_t m = 0; m < contours.size(); ++m)
    {
        const auto& mark = contours[m];
        const float bottom = bottomOf (mark);
        float beneathTop = -std::numeric_limits<float>::max();
        float beneathBottom = std::numeric_limits<float>::max();
        bool isMark = true;
        for (size_t k = 0; k < contours.size() && isMark; ++k)
        {
            if (k == m)
                continue;
            const auto& other = contours[k];
            if (topOf (other) < bottom)
            {
                beneathTop = std::max (beneathTop, topOf (other));
                beneathBottom = std::min (beneathBottom, bottomOf (other));
            }
            else
            {
                // Another contour level with it may only stand beside it (the two dots of an
                // umlaut); one that encloses or crosses it makes it part of a larger shape (the
                // counter of "B", the ring of "å").
                const bool isBeside =
                    other.bounds.getRight() <= mark.bounds.getX() || other.bounds.getX() >= mark.bounds.getRight();
                isMark = isBeside;
            }
        }
        if (!isMark || beneathBottom > beneathTop)
            continue;
        if (topOf (mark) - bottom > maxMarkShare * (beneathTop - beneathBottom))
            continue;

        // One whole empty row above the highest ink beneath, and the mark's edge on a row boundary.
        const float lowest = std::ceil (beneathTop - 0.01f) + 1.0f;
        shifts[m] = std::max (std::round (bottom), lowest) - bottom;
        isMoved = isMoved || shifts[m] != 0.0f;
    }
    if (!isMoved)
        return outline;

    juce::Path result;
    result.setUsingNonZeroWinding (outline.isUsingNonZeroWinding());
    for (size_t m = 0; m < contours.size(); ++m)
    {
        auto path = contours[m].path;
        if (shifts[m] != 0.0f)
            path.applyTransform (juce::AffineTransform::translation (0.0f, -shifts[m] / pixelHeight));
        result.addPath (path);
    }
    return result;
}

juce::EdgeTable* HintedTypeface::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform,
                                                       float fontHeight)
{
    juce::Path outline;
    if (!face->getOutlineForGlyph (glyphNumber, outline) || outline.isEmpty())
        return face->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);

    // Only a glyph whose vertical axis runs along the display's rows or columns can be fitted to
    // them: upright (also scaled or mirrored) or turned by a quarter.
    const float size = std::abs (transform.mat00) + std::abs (transform.mat01) + std::abs (transform.mat10) +
                       std::abs (transform.mat11);
    const float tolerance = 1.0e-4f * size;
    const bool isUpright = std::abs (transform.mat01) <= tolerance && std::abs (transform.mat10) <= tolerance;
    const bool isQuarterTurn = std::abs (transform.mat00) <= tolerance && std::abs (transform.mat11) <= tolerance;
    if (!std::isfinite (size) || !(isUpright || isQuarterTurn))
        return face->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);

    // The baseline goes onto a pixel boundary (the glyph cache draws it there already; this moves a
    // glyph drawn otherwise by less than half a pixel), so that the glyph's pixel rows are the
    // display's.
    auto fitted = transform;
    float pixelHeight = 0.0f;
    if (isUpright)
    {
        pixelHeight = std::abs (transform.mat11);
        fitted.mat12 = std::round (transform.mat12);
    }
    else
    {
        pixelHeight = std::abs (transform.mat01);
        fitted.mat02 = std::round (transform.mat02);
    }

    const auto path = separateMarks (outline, pixelHeight);
    return new juce::EdgeTable (path.getBoundsTransformed (fitted).getSmallestIntegerContainer().expanded (1, 0), path,
                                fitted);
}
