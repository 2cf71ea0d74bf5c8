#pragma once

#include <juce_graphics/juce_graphics.h>

// An embedded face as JUCE reads it, with one change to how its glyphs become pixels. JUCE draws an
// embedded face's outlines as they are, without hinting. At the heights of knob labels, header
// buttons and menu items (9 to 14 pixels) the gap between the dot of "i" and its stem is about half
// a pixel, which antialiasing fills in: "Hi" reads "Hl". Here a mark that sits above the rest of
// its glyph and is small beside it (the dots of "i", "j" and umlauts, accents) has its lower edge
// put on a pixel row with at least one whole empty row between it and the ink beneath. Glyphs drawn
// upright or turned by a quarter are fitted so; the rest, and every measurement, are JUCE's own.
//
// Threads: any (text is laid out and drawn on whichever thread paints); the face is read-only.
class HintedTypeface : public juce::Typeface
{
public:
    // The face JUCE makes from font file data, wrapped; null when JUCE cannot read the data.
    static juce::Typeface::Ptr createFor (const void* fontFileData, size_t fontFileDataSize);

    // Any thread: the glyph outline (normalised to a font height of 1, baseline at y = 0) with its
    // marks moved so that, drawn pixelHeight pixels high with the baseline on a pixel boundary, each
    // mark's lower edge lies on a pixel boundary at least one whole pixel above the ink beneath it.
    // Other contours are left as they are. Pure.
    static juce::Path separateMarks (const juce::Path& outline, float pixelHeight);

    bool isSuitableForFont (const juce::Font& font) const override { return face->isSuitableForFont (font); }
    float getAscent() const override { return face->getAscent(); }
    float getDescent() const override { return face->getDescent(); }
    float getHeightToPointsFactor() const override { return face->getHeightToPointsFactor(); }
    float getStringWidth (const juce::String& text) override { return face->getStringWidth (text); }
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override
    {
        face->getGlyphPositions (text, glyphs, xOffsets);
    }
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override
    {
        return face->getOutlineForGlyph (glyphNumber, path);
    }
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform,
                                           float fontHeight) override;

private:
    explicit HintedTypeface (juce::Typeface::Ptr faceToWrap);

    const juce::Typeface::Ptr face;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HintedTypeface)
};
