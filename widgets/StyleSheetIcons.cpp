/*
 * Builds the vector icons that a StyleSheet holds. For each icon buildIcons makes a path, through
 * a helper where a shape is shared, and hands it with a fill, a stroke colour and a line width to
 * setIcon, which writes them into the drawable at the icon's id. Paths are values, so one can be
 * turned or extended for the next icon without touching those already stored. The palette and the
 * fill colour must be in place before the call, since their colours are copied into the icons; a
 * later palette change needs another rebuild.
 */
#include "widgets/StyleSheet.h"

// The icons, drawn in code. Each has its own coordinate box; users scale it to their bounds. Most
// keep fixed signal colours (green play, red record, gold active states, white glyphs); the ones
// coloured from the palette follow the seed.

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
// Used as a stroke colour it makes the outline invisible, so the line width passed along with it
// does not show.
const juce::Colour none = juce::Colours::transparentBlack;
const juce::Colour plain = juce::Colours::black; // the drawable's own default colour

// Sets all four properties each time, so a rebuild leaves nothing of an earlier look behind. A
// stroke type made from a width alone has mitred joints and ends cut square.
void setIcon (juce::DrawablePath& icon, const juce::Path& path, const juce::FillType& fill,
              const juce::FillType& stroke, float thickness)
{
    icon.setPath (path);
    icon.setFill (fill);
    icon.setStrokeFill (stroke);
    icon.setStrokeType (juce::PathStrokeType (thickness));
}

// Icons whose inner lines lie on a filled outline (a grid on a square, black keys on white ones, a
// lens in a body) fill by the even-odd rule, so every overlap cuts a hole and the detail shows;
// the default rule fills the union and leaves a plain blob.
juce::Path withHoles (juce::Path path)
{
    // path is a copy, so a caller's own path keeps the default rule.
    path.setUsingNonZeroWinding (false);
    return path;
}

// The first point opens a new sub-path, so shapes added earlier stay separate. With closed false
// the stroke leaves out the last side, but a fill still covers the area as if the two ends were
// joined.
void addPolyline (juce::Path& path, std::initializer_list<juce::Point<float>> points, bool closed)
{
    bool first = true;
    for (const auto& p : points)
    {
        if (first)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
        first = false;
    }
    if (closed)
        path.closeSubPath();
}

// Adds the line as a thin closed rectangle, not as a stroke. It is therefore painted by the icon's
// fill, shows even when the stroke is none, and can be cut out by withHoles. The width is in the
// icon's own units.
void addSegment (juce::Path& path, float x1, float y1, float x2, float y2, float width)
{
    path.addLineSegment ({ x1, y1, x2, y2 }, width);
}

juce::Path powerSymbol()
{
    juce::Path p;
    addSegment (p, 5.0f, -0.5f, 5.0f, 4.0f, 1.0f);
    const juce::Rectangle<float> circle (0.0f, 0.0f, 10.0f, 10.0f);
    // JUCE measures angles clockwise from the top, so the arc starts at the upper left and runs
    // 270 degrees anticlockwise to the upper right; the stem stands in the quarter left open.
    // Opening the sub-path on the circle lets addArc, told not to start a new one, continue there
    // without a stray line.
    p.startNewSubPath (circle.getCentre().getPointOnCircumference (5.0f, -pi / 4.0f));
    p.addArc (0.0f, 0.0f, 10.0f, 10.0f, -pi / 4.0f, -7.0f * pi / 4.0f, false);
    return p;
}

juce::Path playTriangle()
{
    juce::Path p;
    p.addTriangle (0.0f, 0.0f, 0.0f, 40.0f, 35.0f, 20.0f);
    return p;
}

// The head goes on the second end of the line, so swapping the ends is all that turns the arrow:
// up points to y = 0 and down to y = 7.
juce::Path tray (bool up)
{
    juce::Path p;
    addPolyline (p, { { 0.0f, 7.0f }, { 0.0f, 10.0f }, { 10.0f, 10.0f }, { 10.0f, 7.0f } }, false);
    if (up)
        p.addArrow ({ 5.0f, 7.0f, 5.0f, 0.0f }, 1.0f, 2.0f, 1.5f);
    else
        p.addArrow ({ 5.0f, 0.0f, 5.0f, 7.0f }, 1.0f, 2.0f, 1.5f);
    return p;
}

juce::Path folder()
{
    juce::Path p;
    addPolyline (p,
                 { { 0.0f, 3.0f },
                   { 3.0f, 0.0f },
                   { 8.0f, 0.0f },
                   { 11.0f, 3.0f },
                   { 20.0f, 3.0f },
                   { 20.0f, 20.0f },
                   { 0.0f, 20.0f } },
                 true);
    return p;
}

// The head on the right points down and the one on the left points up, so the ring reads as
// turning clockwise. Both stick out by 3, which makes the shape 26 wide, from -3 to 23.
juce::Path cycle()
{
    juce::Path p;
    p.addEllipse (0.0f, 0.0f, 20.0f, 20.0f);
    p.addTriangle (17.0f, 10.0f, 23.0f, 10.0f, 20.0f, 14.0f);
    p.addTriangle (-3.0f, 10.0f, 3.0f, 10.0f, 0.0f, 6.0f);
    return p;
}

// Four circles share the centre (9, 9). Under the even-odd rule a point counts the circles around
// it: between diameters 6 and 12 there is one, so it is filled; between 3 and 6 two, open; between
// 2 and 3 three, filled; inside 2 four, open.
juce::Path disc()
{
    juce::Path p;
    for (const float d : { 2.0f, 3.0f, 6.0f, 12.0f })
        p.addEllipse (9.0f - d / 2.0f, 9.0f - d / 2.0f, d, d);
    return p;
}

// The slash lies wholly inside the circle, so withHoles turns it into a gap.
juce::Path bypass()
{
    juce::Path p;
    p.addEllipse (0.0f, 0.0f, 20.0f, 20.0f);
    addSegment (p, 5.0f, 15.0f, 15.0f, 5.0f, 1.0f);
    return p;
}

// The two marks lie 8 units apart when they point right and 7 when they point left, so the boxes
// differ as well: x runs from 2 to 20 or from 0 to 17.
juce::Path chevrons (bool right)
{
    juce::Path p;
    if (right)
    {
        addPolyline (p, { { 2.0f, 0.0f }, { 12.0f, 10.0f }, { 2.0f, 20.0f } }, false);
        addPolyline (p, { { 10.0f, 0.0f }, { 20.0f, 10.0f }, { 10.0f, 20.0f } }, false);
    }
    else
    {
        addPolyline (p, { { 10.0f, 0.0f }, { 0.0f, 10.0f }, { 10.0f, 20.0f } }, false);
        addPolyline (p, { { 17.0f, 0.0f }, { 7.0f, 10.0f }, { 17.0f, 20.0f } }, false);
    }
    return p;
}

juce::Path list()
{
    juce::Path p;
    for (const float y : { 0.0f, 8.0f, 16.0f })
    {
        addSegment (p, 0.0f, y, 1.0f, y, 2.0f);
        addSegment (p, 5.0f, y, 20.0f, y, 2.0f);
    }
    return p;
}

// One whole square stands in front. Of the two sheets behind it just the top and right edges are
// drawn, each sheet 5 units further right and up.
juce::Path copy()
{
    juce::Path p;
    p.addRectangle (0.0f, 10.0f, 20.0f, 20.0f);
    addPolyline (p, { { 5.0f, 5.0f }, { 25.0f, 5.0f }, { 25.0f, 25.0f } }, false);
    addPolyline (p, { { 10.0f, 0.0f }, { 30.0f, 0.0f }, { 30.0f, 20.0f } }, false);
    return p;
}

juce::Path arrowUp()
{
    juce::Path p;
    // The shaft runs up to y = 5 while the head's base is at 6; the overlap keeps a gap from
    // showing between them.
    addSegment (p, 10.0f, 20.0f, 10.0f, 5.0f, 2.0f);
    p.addTriangle (10.0f, 0.0f, 13.5f, 6.0f, 6.5f, 6.0f);
    return p;
}

juce::Path arrowDown()
{
    juce::Path p;
    addSegment (p, 10.0f, 0.0f, 10.0f, 15.0f, 2.0f);
    p.addTriangle (10.0f, 20.0f, 13.5f, 15.0f, 6.5f, 15.0f);
    return p;
}

juce::Path home()
{
    juce::Path p;
    addPolyline (p,
                 { { 3.0f, 8.0f },
                   { 10.0f, 2.0f },
                   { 17.0f, 8.0f },
                   { 17.0f, 17.0f },
                   { 13.0f, 17.0f },
                   { 13.0f, 12.0f },
                   { 7.0f, 12.0f },
                   { 7.0f, 17.0f },
                   { 3.0f, 17.0f } },
                 true);
    return p;
}

// With withHoles the narrow ellipse is cut out of the disc. The two lines are cut out of the disc
// too, but inside the ellipse they are the third layer and come out filled.
juce::Path globe()
{
    juce::Path p;
    p.addEllipse (2.0f, 2.0f, 16.0f, 16.0f);
    addSegment (p, 2.0f, 10.0f, 18.0f, 10.0f, 1.0f);
    addSegment (p, 10.0f, 2.0f, 10.0f, 18.0f, 1.0f);
    p.addEllipse (6.0f, 2.0f, 8.0f, 16.0f);
    return p;
}

juce::Path search()
{
    juce::Path p;
    p.addEllipse (0.0f, 0.0f, 10.0f, 10.0f);
    addSegment (p, 8.0f, 8.0f, 15.0f, 15.0f, 1.0f);
    return p;
}

// The filter responses share one fill: palette slot 8 that fades out at both ends of the 40-unit
// width, so neighbouring items in a combo box do not run into each other.
juce::FillType filterFill (juce::Colour colour)
{
    // The coordinates are the icon's own, so the shapes that use this fill have to span 0 to 40 in
    // x. The fades cover x from 1 to 2.9 and from 37.1 to 39. Only the end stops lose their alpha;
    // a half-transparent colour stays half transparent in between.
    juce::ColourGradient gradient (colour.withAlpha (0.0f), 1.0f, 0.0f, colour.withAlpha (0.0f), 39.0f, 0.0f, false);
    gradient.addColour (0.05, colour);
    gradient.addColour (0.95, colour);
    return juce::FillType (gradient);
}

// y grows downwards, so 10 is the floor and 0 the raised level. The outline ends on the floor at
// (40, 10), so that the fill closes along it.
juce::Path highPass()
{
    juce::Path p;
    p.startNewSubPath (0.0f, 10.0f);
    p.lineTo (10.0f, 10.0f);
    p.cubicTo (15.0f, 10.0f, 20.0f, 0.0f, 25.0f, 0.0f);
    p.lineTo (40.0f, 0.0f);
    p.lineTo (40.0f, 10.0f);
    return p;
}

// half is the region between y = 0 and a curve that steps to 10 around x = 20. Adding a copy
// flipped about y = 0 makes the shape symmetric: flat on the left, and from -10 to 10 on the
// right.
juce::Path highShelf()
{
    juce::Path half;
    half.startNewSubPath (0.0f, 0.0f);
    half.lineTo (18.0f, 0.0f);
    half.cubicTo (20.0f, 0.0f, 20.0f, 10.0f, 22.0f, 10.0f);
    half.lineTo (40.0f, 10.0f);
    half.lineTo (40.0f, 0.0f);
    juce::Path p (half);
    p.addPath (half, juce::AffineTransform::verticalFlip (0.0f));
    return p;
}

// A bell that rises from the floor at y = 10 to its top at (20, 0). buildIcons derives the notch
// and the peak from it, so a change here alters all three icons.
juce::Path bandPass()
{
    juce::Path p;
    p.startNewSubPath (0.0f, 10.0f);
    p.lineTo (5.0f, 10.0f);
    p.cubicTo (10.0f, 10.0f, 15.0f, 0.0f, 20.0f, 0.0f);
    p.cubicTo (25.0f, 0.0f, 30.0f, 10.0f, 35.0f, 10.0f);
    p.lineTo (40.0f, 10.0f);
    return p;
}
} // namespace

void StyleSheet::buildIcons()
{
    namespace C = juce::Colours;
    // Two icons hold random values, fresh at every rebuild. A generator of this rebuild's own (the
    // shared system generator is not safe on several threads).
    juce::Random random;
    const auto slot8 = palette[8];
    // The id serves as the index into icons, so the array needs a place for each id used below.
    // Calling set again for an id replaces what was there.
    auto set = [this] (int id, const juce::Path& path, const juce::FillType& fill, const juce::FillType& stroke,
                       float thickness) { setIcon (icons[(size_t) id], path, fill, stroke, thickness); };

    // Power and transport.
    set (powerIcon, powerSymbol(), C::grey, none, 1.0f);
    // Several icons come in pairs like this one: the same shape, with another colour for the
    // active state.
    set (powerOnIcon, powerSymbol(), C::gold, none, 1.0f);
    {
        juce::Path p;
        addPolyline (p, { { 5.0f, 0.0f }, { 0.0f, 8.0f }, { 6.0f, 8.0f }, { 0.0f, 16.0f } }, false);
        set (boltIcon, p, C::lightblue, C::lightblue.withAlpha (0.3f), 2.0f);
    }
    {
        juce::Path p;
        p.addEllipse (0.0f, 0.0f, 20.0f, 20.0f);
        set (recordIcon, p, C::darkred, C::darkred.withAlpha (0.5f), 4.0f);
        set (recordActiveIcon, p, C::darkred, C::red, 4.0f);
    }
    {
        juce::Path p;
        p.addEllipse (0.0f, 0.0f, 45.0f, 45.0f);
        set (bigCircleIcon, p, C::lightblue.withAlpha (0.75f), C::blue.withAlpha (0.5f), 8.0f);
        set (bigCircleActiveIcon, p, C::lightblue, C::blue, 8.0f);
    }
    {
        juce::Path p;
        // The top layer is a closed diamond. The layers below show just their front edges, as open
        // V shapes, each 3 units lower than the one above.
        addPolyline (p, { { 10.0f, 0.0f }, { 0.0f, 5.0f }, { 10.0f, 10.0f }, { 20.0f, 5.0f } }, true);
        addPolyline (p, { { 0.0f, 8.0f }, { 10.0f, 13.0f }, { 20.0f, 8.0f } }, false);
        addPolyline (p, { { 0.0f, 11.0f }, { 10.0f, 16.0f }, { 20.0f, 11.0f } }, false);
        set (stackIcon, p, C::darkred, C::red.withAlpha (0.5f), 2.0f);
    }
    set (playIcon, playTriangle(), C::green, C::darkgreen, 3.0f);
    {
        juce::Path p;
        // The segment width makes the bars: around x = 5 and x = 15 they cover 2.5 to 7.5 and 12.5
        // to 17.5, with an equal gap of 5 between them.
        addSegment (p, 5.0f, 0.0f, 5.0f, 20.0f, 5.0f);
        addSegment (p, 15.0f, 0.0f, 15.0f, 20.0f, 5.0f);
        set (pauseIcon, p, slot8, none, 5.0f);
    }
    set (playActiveIcon, playTriangle(), C::green, C::lightgreen, 3.0f);
    set (playDisabledIcon, playTriangle(), C::lightgrey, none, 3.0f);
    {
        juce::Path p;
        // Both circles wind the same way, so the default rule fills the whole disc and the inner
        // circle shows through its stroke alone.
        p.addEllipse (4.0f, 4.0f, 8.0f, 8.0f);
        p.addEllipse (0.0f, 0.0f, 16.0f, 16.0f);
        set (targetIcon, p, C::darkgoldenrod, C::goldenrod, 1.0f);
    }
    {
        juce::Path p;
        p.addRectangle (0.0f, 0.0f, 16.0f, 16.0f);
        set (stopIcon, p, C::blue, C::darkblue, 3.0f);
        set (stopActiveIcon, p, C::skyblue, C::blue, 3.0f);
    }
    {
        juce::Path p;
        addSegment (p, 0.0f, 0.0f, 20.0f, 20.0f, 1.0f);
        addSegment (p, 0.0f, 20.0f, 20.0f, 0.0f, 1.0f);
        set (deleteIcon, p, C::red, none, 3.0f);
    }
    {
        // The helper returns a fresh triangle, so the bar added at its tip, x = 35, does not reach
        // the play icons.
        auto p = playTriangle();
        addSegment (p, 35.0f, 0.0f, 35.0f, 40.0f, 2.0f);
        set (skipForwardIcon, p, C::green, none, 5.0f);
    }
    {
        juce::Path p;
        p.addTriangle (40.0f, 0.0f, 40.0f, 40.0f, 5.0f, 20.0f);
        addSegment (p, 0.0f, 0.0f, 0.0f, 40.0f, 2.0f);
        set (skipBackIcon, p, C::green, none, 5.0f);
    }

    // Files and trays.
    set (uploadIcon, tray (true), C::white, none, 1.0f);
    set (downloadIcon, tray (false), C::white, none, 1.0f);
    {
        auto p = folder();
        addSegment (p, 5.0f, 12.0f, 15.0f, 12.0f, 1.5f);
        addSegment (p, 10.0f, 7.0f, 10.0f, 17.0f, 1.5f);
        set (newFolderIcon, p, C::white, none, 1.5f);
    }
    {
        juce::Path p;
        for (const auto& dot : { juce::Point<float> (0.0f, 10.0f), { 20.0f, 0.0f }, { 20.0f, 20.0f } })
            p.addEllipse (dot.x, dot.y, 5.0f, 5.0f);
        addPolyline (p, { { 20.0f, 2.5f }, { 2.5f, 10.0f }, { 20.0f, 22.5f } }, false);
        set (shareIcon, p, slot8, palette[2], 1.0f);
    }
    {
        // Turned a quarter to the left, the download tray points right with the tray on the right.
        auto p = tray (false);
        p.applyTransform (juce::AffineTransform::rotation (-pi / 2.0f, 5.0f, 5.0f));
        set (trayRightIcon, p, C::green, none, 0.0f);
        // p has been turned already, so half a turn more makes it point left. The icon set before
        // keeps its own copy of the path.
        p.applyTransform (juce::AffineTransform::rotation (pi, 5.0f, 5.0f));
        set (trayLeftIcon, p, C::yellowgreen, none, 0.0f);
    }
    {
        juce::Path p;
        addSegment (p, 0.0f, 0.0f, 25.0f, 25.0f, 1.0f);
        addSegment (p, 0.0f, 25.0f, 25.0f, 0.0f, 1.0f);
        set (closeIcon, p, slot8, plain, 6.0f);
    }
    set (cycleIcon, cycle(), C::darkgreen, none, 3.0f);
    // The neutral versions take slot 8 and so follow the palette, while their neighbours keep
    // fixed colours.
    set (cycleNeutralIcon, cycle(), slot8, none, 3.0f);
    set (cycleActiveIcon, cycle(), C::yellowgreen, none, 3.0f);
    set (discIcon, withHoles (disc()), C::white, none, 2.0f);
    set (discNeutralIcon, withHoles (disc()), slot8, none, 2.0f);
    set (discActiveIcon, withHoles (disc()), C::yellowgreen, none, 2.0f);
    set (bypassIcon, withHoles (bypass()), slot8, none, 4.0f);
    set (bypassActiveIcon, withHoles (bypass()), C::red, none, 3.0f);
    {
        juce::Path p;
        // Three thin segments along the sides of a right triangle, so the fill leaves the inside
        // open.
        addSegment (p, 0.0f, 0.0f, 0.0f, 20.0f, 1.0f);
        addSegment (p, 0.0f, 20.0f, 20.0f, 20.0f, 1.0f);
        addSegment (p, 20.0f, 20.0f, 0.0f, 0.0f, 1.0f);
        set (rampIcon, p, findColour (fillColourId), plain, 4.0f);
        set (rampActiveIcon, p, C::goldenrod, plain, 4.0f);
    }
    {
        juce::Path p;
        // Two lines with half an arrow head each: the upper one points left, the lower one right.
        addSegment (p, 0.0f, 5.0f, 20.0f, 5.0f, 1.0f);
        addSegment (p, 20.0f, 0.0f, 0.0f, 0.0f, 1.0f);
        addSegment (p, 0.0f, 0.0f, 5.0f, -3.0f, 1.0f);
        addSegment (p, 20.0f, 5.0f, 15.0f, 8.0f, 1.0f);
        const juce::ColourGradient shade (C::grey.withBrightness (0.8f), 0.0f, 0.0f, C::grey.withBrightness (0.2f),
                                          0.0f, 20.0f, false);
        set (invertIcon, p, shade, plain, 1.0f);
    }
    set (doubleChevronRightIcon, chevrons (true), slot8, plain, 3.0f);
    set (doubleChevronRightActiveIcon, chevrons (true), C::lightblue, plain, 3.0f);
    set (doubleChevronLeftIcon, chevrons (false), slot8, plain, 3.0f);
    set (doubleChevronLeftActiveIcon, chevrons (false), C::lightblue, plain, 3.0f);
    {
        juce::Path p;
        p.addRectangle (0.0f, 0.0f, 20.0f, 20.0f);
        // withHoles cuts out the inner square, which leaves a frame 5 units wide.
        p.addRectangle (5.0f, 5.0f, 10.0f, 10.0f);
        set (popOutIcon, withHoles (p), slot8, none, 1.0f);
    }
    set (listIcon, list(), C::grey, none, 4.0f);
    set (listActiveIcon, list(), C::gold, none, 4.0f);
    {
        juce::Path p;
        // Two panels of 4 with a gap of 2 add up to the height of the single panel beside them,
        // 10.
        p.addRectangle (2.0f, 2.0f, 8.0f, 4.0f);
        p.addRectangle (2.0f, 8.0f, 8.0f, 4.0f);
        p.addRectangle (12.0f, 2.0f, 8.0f, 10.0f);
        set (layoutIcon, p, plain, plain, 0.0f);
    }
    {
        juce::Path p;
        for (const float x : { 5.0f, 10.0f, 15.0f })
            p.addRectangle (x, 0.0f, 4.0f, 12.0f);
        // One colour and the default rule merge these rectangles with the keys: they close the
        // gaps between the keys over the top 7 units and leave them open in the 5 below.
        p.addRectangle (8.0f, 0.0f, 3.0f, 7.0f);
        p.addRectangle (13.0f, 0.0f, 3.0f, 7.0f);
        set (keysIcon, p, plain, plain, 0.0f);
    }
    {
        juce::Path p;
        for (const float y : { 0.0f, 10.0f, 20.0f })
            addSegment (p, 0.0f, y, 25.0f, y, 4.0f);
        set (menuIcon, p, C::lightblue, none, 1.5f);
    }
    set (copyIcon, copy(), C::grey, C::grey.withAlpha (0.33f), 2.0f);
    set (copyActiveIcon, copy(), C::lemonchiffon, C::lemonchiffon.withAlpha (0.5f), 2.0f);

    // Arrows and places.
    set (arrowUpIcon, arrowUp(), C::white, none, 5.0f);
    {
        juce::Path p;
        addSegment (p, 0.0f, 10.0f, 10.0f, 10.0f, 2.0f);
        p.addTriangle (10.0f, 5.0f, 15.0f, 10.0f, 10.0f, 15.0f);
        set (arrowRightIcon, p, C::white, none, 5.0f);
    }
    set (arrowUpActiveIcon, arrowUp(), C::goldenrod, none, 5.0f);
    set (arrowDownIcon, arrowDown(), C::white, none, 5.0f);
    set (arrowDownActiveIcon, arrowDown(), C::goldenrod, none, 5.0f);
    set (homeIcon, home(), C::grey.withAlpha (0.6f), none, 2.0f);
    set (homeActiveIcon, home(), C::lightblue, none, 2.0f);
    set (globeIcon, withHoles (globe()), C::grey.withAlpha (0.6f), none, 2.0f);
    set (globeActiveIcon, withHoles (globe()), C::lightblue, none, 2.0f);
    {
        juce::Path p;
        p.addStar ({ 10.0f, 10.0f }, 7, 5.0f, 10.0f);
        set (starIcon, p, C::lightblue, none, 2.0f);
    }
    {
        juce::Path p;
        for (const float x : { 0.0f, 8.0f, 16.0f })
            p.addRectangle (x, 0.0f, 8.0f, 15.0f);
        // The short keys are 4 wide and centred on the seams at 8 and 16, so each overlaps two
        // long keys by 2 units, and withHoles turns the overlap into a gap.
        addSegment (p, 8.0f, 0.0f, 8.0f, 6.0f, 4.0f);
        addSegment (p, 16.0f, 0.0f, 16.0f, 6.0f, 4.0f);
        set (pianoIcon, withHoles (p), C::lightgreen, none, 1.0f);
    }
    {
        juce::Path p;
        addPolyline (
            p, { { 2.5f, 3.0f }, { 0.0f, 3.0f }, { 0.0f, 7.0f }, { 2.5f, 7.0f }, { 6.0f, 10.0f }, { 6.0f, 0.0f } },
            true);
        set (speakerIcon, p, C::salmon, C::salmon.withBrightness (0.5f), 1.5f);
    }
    {
        juce::Path p;
        p.addRoundedRectangle (0.0f, 0.0f, 15.0f, 15.0f, 2.0f);
        // Lines at one and two thirds of the side, cut out by the even-odd rule, split the square
        // into nine cells.
        for (const float at : { 5.0f, 10.0f })
        {
            addSegment (p, at, 0.0f, at, 15.0f, 0.5f);
            addSegment (p, 0.0f, at, 15.0f, at, 0.5f);
        }
        set (gridIcon, withHoles (p), C::lightgrey, none, 1.0f);
    }
    {
        juce::Path p;
        // These two points draw nothing but stretch the bounds to 20 by 20. The cross itself
        // covers 5 to 15, so it keeps a margin when the icon is scaled to a box.
        p.startNewSubPath (0.0f, 0.0f);
        p.startNewSubPath (20.0f, 20.0f);
        addSegment (p, 10.0f, 5.0f, 10.0f, 15.0f, 2.0f);
        addSegment (p, 5.0f, 10.0f, 15.0f, 10.0f, 2.0f);
        set (plusIcon, p, slot8, slot8, 0.0f);
    }
    {
        juce::Path p;
        addSegment (p, 0.0f, 0.0f, 10.0f, 10.0f, 2.0f);
        addSegment (p, 0.0f, 10.0f, 10.0f, 0.0f, 2.0f);
        set (smallCrossIcon, p, C::lightblue, none, 2.0f);
    }
    {
        juce::Path p;
        p.addArrow ({ 20.0f, 0.0f, 0.0f, 20.0f }, 6.0f, 6.0f, 6.0f);
        addSegment (p, 15.0f, 3.0f, 17.0f, 6.0f, 2.0f);
        set (diagonalArrowIcon, p, C::yellow, none, 2.0f);
    }
    set (folderIcon, folder(), C::white, none, 1.5f);
    {
        juce::Path p;
        addPolyline (
            p, { { 0.0f, 0.0f }, { 6.0f, 0.0f }, { 6.0f, 4.0f }, { 10.0f, 4.0f }, { 10.0f, 12.0f }, { 0.0f, 12.0f } },
            true);
        addSegment (p, 6.0f, 0.0f, 10.0f, 4.0f, 0.25f);
        set (fileIcon, p, C::white, none, 1.0f);
    }
    {
        juce::Path p;
        addPolyline (p,
                     { { 10.0f, 0.0f },
                       { 13.0f, 2.0f },
                       { 16.0f, 20.0f },
                       { 13.0f, 22.0f },
                       { 7.0f, 22.0f },
                       { 4.0f, 20.0f },
                       { 7.0f, 2.0f } },
                     true);
        addSegment (p, 10.0f, 16.0f, 2.0f, 2.0f, 1.0f);
        set (flaskIcon, p, C::gold, C::gold.withAlpha (0.5f), 1.33f);
    }
    {
        // Drawn anew at every rebuild: the knobs sit at fresh random heights.
        juce::Path p;
        for (const float x : { 5.0f, 10.0f, 15.0f, 20.0f })
        {
            addSegment (p, x, 0.0f, x, 20.0f, 1.0f);
            // nextFloat stays below 1, so the cast gives whole numbers from 2 to 17; 0.5 gives 10.
            // The knobs thus keep clear of the ends of their tracks, at 0 and 20.
            const auto k = (float) (int) (16.0f * random.nextFloat() + 2.0f);
            addSegment (p, x - 1.5f, k, x + 1.5f, k, 1.0f);
        }
        set (randomFadersIcon, p, C::silver, none, 1.2f);
    }
    {
        juce::Path p;
        p.addRectangle (0.0f, 12.0f, 20.0f, 20.0f);
        p.addArc (2.0f, 0.0f, 16.0f, 16.0f, -pi / 2.0f, pi / 2.0f, true);
        set (lockIcon, p, C::gold, C::gold.withAlpha (0.5f), 2.0f);
    }
    {
        juce::Path p;
        addPolyline (p,
                     { { 8.0f, 2.0f },
                       { 6.0f, 0.0f },
                       { 14.0f, 0.0f },
                       { 12.0f, 2.0f },
                       { 14.0f, 7.0f },
                       { 16.0f, 14.0f },
                       { 4.0f, 14.0f },
                       { 4.0f, 12.0f } },
                     true);
        addSegment (p, 10.0f, 14.0f, 10.0f, 20.0f, 1.0f);
        // Turned last, when head and needle are both in the path, so that they tilt together by 30
        // degrees.
        p.applyTransform (juce::AffineTransform::rotation (pi / 6.0f, 10.0f, 10.0f));
        set (pinIcon, p, C::white, none, 1.5f);
    }

    // MIDI modulator modes.
    {
        juce::Path p;
        p.addEllipse (0.0f, 0.0f, 15.0f, 15.0f);
        set (dotIcon, p, C::white, C::white, 0.0f);
        set (ringIcon, p, C::white, none, 2.0f);
    }
    {
        juce::Path p;
        addSegment (p, 0.0f, 0.0f, 15.0f, 0.0f, 2.0f);
        p.addArrow ({ 7.5f, 2.0f, 7.5f, 12.0f }, 1.0f, 5.0f, 5.0f);
        set (triggerIcon, p, C::white, C::white, 0.0f);
    }
    {
        juce::Path p;
        // Two arrows leave the centre back to back and read as one arrow with two heads, 15 units
        // long. The next icon does the same up and down.
        p.addArrow ({ 7.5f, 7.5f, 15.0f, 7.5f }, 1.0f, 4.0f, 4.0f);
        p.addArrow ({ 7.5f, 7.5f, 0.0f, 7.5f }, 1.0f, 4.0f, 4.0f);
        set (horizontalArrowsIcon, p, C::white, C::white, 0.0f);
    }
    {
        juce::Path p;
        p.addArrow ({ 7.5f, 7.5f, 7.5f, 0.0f }, 1.0f, 4.0f, 4.0f);
        p.addArrow ({ 7.5f, 7.5f, 7.5f, 15.0f }, 1.0f, 4.0f, 4.0f);
        set (verticalArrowsIcon, p, C::white, C::white, 0.0f);
    }
    {
        juce::Path p;
        p.addEllipse (0.0f, 10.0f, 6.0f, 4.0f);
        addSegment (p, 6.0f, 12.0f, 6.0f, 0.0f, 1.0f);
        addSegment (p, 6.0f, 0.0f, 12.0f, 2.0f, 2.0f);
        set (noteIcon, p, C::white, C::white, 0.0f);
    }

    // Store, search and the rest.
    {
        // Glyph outlines come from the font engine, which must not be used by two threads at once;
        // style sheets may be built on several threads (see getSharedTypefaces).
        static juce::CriticalSection glyphLock;
        juce::Path p;
        {
            // The lock is static, so all style sheets share it; a plain local one would be new in
            // each call and hold no other thread back. It is held just while the outline is made,
            // as storing the icon concerns this object alone.
            const juce::ScopedLock hold (glyphLock);
            juce::GlyphArrangement glyphs;
            glyphs.addLineOfText (juce::Font (25.0f), "$", 0.0f, 0.0f);
            glyphs.createPath (p);
        }
        set (dollarIcon, p, C::green, C::green, 0.0f);
    }
    {
        juce::Path p;
        addSegment (p, 0.0f, 5.0f, 5.0f, 10.0f, 2.0f);
        addSegment (p, 5.0f, 10.0f, 10.0f, 0.0f, 2.0f);
        set (tickIcon, p, C::green, C::green, 0.0f);
    }
    set (searchIcon, search(), C::white, none, 1.0f);
    {
        auto p = search();
        // The plus lies inside the lens, so withHoles cuts its arms out of the filled circle.
        addSegment (p, 5.0f, 2.0f, 5.0f, 8.0f, 1.0f);
        addSegment (p, 2.0f, 5.0f, 8.0f, 5.0f, 1.0f);
        set (zoomInIcon, withHoles (p), C::white, none, 1.0f);
    }
    {
        juce::Path p;
        addPolyline (p,
                     { { 0.0f, 0.0f },
                       { 0.0f, 30.0f },
                       { 50.0f, 30.0f },
                       { 50.0f, 0.0f },
                       { 40.0f, 0.0f },
                       { 35.0f, -10.0f },
                       { 15.0f, -10.0f },
                       { 10.0f, 0.0f } },
                     true);
        // The lens, centred in the 50 by 30 body at (25, 15), becomes a round hole through
        // withHoles.
        p.addEllipse (15.0f, 5.0f, 20.0f, 20.0f);
        set (cameraIcon, withHoles (p), plain, C::deepskyblue.withSaturation (0.6f), 0.0f);
    }
    {
        juce::Path p;
        p.startNewSubPath (5.0f, 20.0f);
        // Three arcs run clockwise from the lower left over the top to the lower right. Passing
        // false keeps them in one sub-path, so straight lines join them. The outer two touch y =
        // 20, and closing the path draws the flat base there. The last arc goes from just past the
        // top, 2.06 pi, down to the bottom at 3 pi.
        p.addArc (0.0f, 11.0f, 7.0f, 9.0f, -pi, 0.0f, false);
        p.addArc (7.0f, 5.0f, 10.0f, 9.0f, -0.6f * pi, pi / 2.0f, false);
        p.addArc (17.0f, 10.0f, 7.0f, 10.0f, 2.06f * pi, 3.0f * pi, false);
        p.closeSubPath();
        set (cloudIcon, p, C::beige, C::beige.withAlpha (0.6f), 2.0f);
    }
    {
        juce::Path p;
        addPolyline (p, { { 0.0f, 0.0f }, { 0.0f, 17.0f }, { 14.0f, 20.0f }, { 14.0f, 3.0f } }, true);
        addPolyline (p, { { 3.0f, 0.0f }, { 18.0f, 3.0f }, { 18.0f, 17.0f } }, false);
        set (packIcon, p, C::white, none, 1.0f);
    }
    {
        juce::Path p;
        p.addEllipse (3.0f, 1.0f, 6.0f, 7.0f);
        p.addArc (0.0f, 10.0f, 10.0f, 12.0f, -pi / 2.0f, pi / 2.0f, true);
        set (userIcon, p, C::lightgrey, C::grey.withAlpha (0.5f), 1.0f);
    }
    {
        juce::Path p;
        // y grows downwards, so the line climbs to 0, drops to 5, holds that level until x = 10
        // and returns to 10. It stays open; the fill closes it along the base.
        addPolyline (p, { { 0.0f, 10.0f }, { 2.5f, 0.0f }, { 6.0f, 5.0f }, { 10.0f, 5.0f }, { 15.0f, 10.0f } }, false);
        set (envelopeIcon, p, C::orange, none, 1.0f);
    }
    {
        juce::Path p;
        const float xs[] = { 5.0f, 12.0f, 19.0f, 26.0f };
        const float knobs[] = { 5.0f, 13.0f, 8.0f, 10.0f };
        // xs and knobs belong together by index, so another fader needs an entry in both arrays
        // and a higher loop limit.
        for (int i = 0; i < 4; ++i)
        {
            addSegment (p, xs[i], 0.0f, xs[i], 15.0f, 1.0f);
            addSegment (p, xs[i] - 2.0f, knobs[i], xs[i] + 2.0f, knobs[i], 2.0f);
        }
        set (fadersIcon, p, C::lightgrey, none, 2.0f);
    }
    {
        juce::Path p;
        p.startNewSubPath (0.0f, 0.0f);
        // Forty points at x from 0 to 39, with random heights from -100 up to 100.
        for (int j = 0; j < 40; ++j)
            p.lineTo ((float) j, 200.0f * random.nextFloat() - 100.0f);
        p.lineTo (41.0f, 0.0f);
        // The random heights span a different range each time. Fitting them to 200 by 100 without
        // keeping proportions gives the icon the same size at every rebuild.
        p.scaleToFit (0.0f, 0.0f, 200.0f, 100.0f, false);
        set (noiseIcon, p, plain, plain, 0.0f);
    }
    {
        juce::Path p;
        for (int j = 0; j <= 20; ++j)
        {
            // One full period over 20 units in 21 points: j = 5 gives 10, j = 10 gives 0 and j =
            // 15 gives -10. As y grows downwards, the wave dips first.
            const juce::Point<float> point ((float) j, 10.0f * std::sin (2.0f * (float) j * pi / 20.0f));
            if (j == 0)
                p.startNewSubPath (point);
            else
                p.lineTo (point);
        }
        // Empty sub-paths that give the wave room above and below when it is scaled to a box.
        p.startNewSubPath (0.0f, 12.0f);
        p.startNewSubPath (0.0f, -12.0f);
        set (sineIcon, p, C::white, none, 1.5f);
    }
    {
        juce::Path p;
        p.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
        // The gradient runs from corner to corner in the icon's own units, so it has to change
        // along with the size of the square.
        const juce::ColourGradient redToBlue (C::red, 0.0f, 0.0f, C::blue, 10.0f, 10.0f, false);
        set (colourSquareIcon, p, redToBlue, redToBlue, 2.0f);
    }
    {
        juce::Path p;
        p.startNewSubPath (10.0f, 0.0f);
        // Ten arcs of 36 degrees alternate between radius 10 and 7, which makes five teeth.
        // Passing false keeps them in one sub-path, so the flanks are the straight joins from the
        // end of one arc to the start of the next. The first arc begins at the starting point (10,
        // 0), and closing the path draws the last flank up from (10, 3).
        for (int i = 0; i < 10; ++i)
        {
            const float radius = i % 2 == 0 ? 10.0f : 7.0f;
            const float from = (float) i * 0.1f * 2.0f * pi;
            const float to = (float) (i + 1) * 0.1f * 2.0f * pi;
            p.addCentredArc (10.0f, 10.0f, radius, radius, 0.0f, from, to, false);
        }
        p.closeSubPath();
        p.addEllipse (7.5f, 7.5f, 5.0f, 5.0f);
        set (gearIcon, p, C::grey, C::grey.withAlpha (0.6f), 1.2f);
    }
    {
        juce::Path p;
        // Two half circles, centred on (5, 10) and (10, 5), open towards each other along the
        // diagonal, and the short bar joins their centres.
        p.addArc (0.0f, 5.0f, 10.0f, 10.0f, 3.0f * pi / 4.0f, 7.0f * pi / 4.0f, true);
        p.addArc (5.0f, 0.0f, 10.0f, 10.0f, -pi / 4.0f, 3.0f * pi / 4.0f, true);
        addSegment (p, 5.0f, 10.0f, 10.0f, 5.0f, 2.0f);
        set (linkIcon, p, C::lightblue.withMultipliedBrightness (1.2f), none, 0.0f);
        icons[linkIcon].setStrokeType (
            juce::PathStrokeType (1.75f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    {
        juce::Path p;
        // The arc covers 1.7 pi, about 306 degrees, clockwise and ends at 2.5 pi, the right-hand
        // side at (20, 10). The triangle has its base there and points down, the way the arc is
        // heading.
        p.addArc (0.0f, 0.0f, 20.0f, 20.0f, 0.8f * pi, 2.5f * pi, true);
        p.addTriangle (17.0f, 10.0f, 20.0f, 16.0f, 23.0f, 10.0f);
        set (refreshIcon, p, C::lightgreen, none, 4.0f);
    }
    {
        juce::Path p;
        // For each bar y plus height is 10, so the four stand on one base line.
        p.addRectangle (0.0f, 5.0f, 2.0f, 5.0f);
        p.addRectangle (2.0f, 2.0f, 2.0f, 8.0f);
        p.addRectangle (4.0f, 3.0f, 2.0f, 7.0f);
        p.addRectangle (6.0f, 6.0f, 2.0f, 4.0f);
        set (stepsIcon, p, C::lightgreen, C::green, 1.0f);
    }
    {
        juce::Path p;
        addPolyline (p,
                     { { 0.0f, 10.0f },
                       { 2.0f, 6.0f },
                       { 4.0f, 8.0f },
                       { 6.0f, 4.0f },
                       { 8.0f, 2.0f },
                       { 10.0f, 5.0f },
                       { 12.0f, 3.0f },
                       { 14.0f, 8.0f },
                       { 16.0f, 10.0f } },
                     false);
        set (followerIcon, p, C::lightgrey.withAlpha (0.8f), none, 1.0f);
    }
    {
        juce::Path p;
        addPolyline (p, { { 0.0f, 12.0f }, { 4.0f, 6.0f }, { 8.0f, 8.0f }, { 12.0f, 2.0f } }, false);
        // The dots are 2 wide and centred on the inner corners (4, 6) and (8, 8), so moving a
        // corner means moving its dot.
        p.addEllipse (3.0f, 5.0f, 2.0f, 2.0f);
        p.addEllipse (7.0f, 7.0f, 2.0f, 2.0f);
        set (pointsCurveIcon, p, C::lightblue, none, 1.0f);
    }

    // Filter responses.
    {
        // One fill and a fainter stroke serve all seven shapes. Both vary with x alone, so the
        // shifts in y below do not disturb the fades.
        const auto fill = filterFill (slot8);
        const auto stroke = filterFill (slot8.withAlpha (0.33f));
        auto lowPass = highPass();
        // The flip makes y into 5 - y, and the half turn about (20, 0) makes x into 40 - x and
        // changes the sign of y. Together they mirror the shape left to right and raise it by 5:
        // the corner (25, 0) lands on (15, -5).
        lowPass.applyTransform (juce::AffineTransform::verticalFlip (5.0f).rotated (pi, 20.0f, 0.0f));
        auto lowShelf = highShelf();
        // The shelf is symmetric about y = 0, so half a turn acts as a left-right mirror.
        lowShelf.applyTransform (juce::AffineTransform::rotation (pi, 20.0f, 0.0f));
        auto notch = bandPass();
        // y becomes 20 - y: the base line at 10 stays where it is and the top moves from 0 to 20,
        // so the bell hangs down.
        notch.applyTransform (juce::AffineTransform::verticalFlip (20.0f));
        auto peak = bandPass();
        // notch must be flipped by now. The two bells share the base line at 10 and together reach
        // from 0 to 20.
        peak.addPath (notch);

        set (lowPassIcon, lowPass, fill, stroke, 1.0f);
        set (highPassIcon, highPass(), fill, stroke, 1.0f);
        set (bandPassIcon, bandPass(), fill, stroke, 1.0f);
        set (notchIcon, notch, fill, stroke, 1.0f);
        set (lowShelfIcon, lowShelf, fill, stroke, 1.0f);
        set (highShelfIcon, highShelf(), fill, stroke, 1.0f);
        set (peakIcon, peak, fill, stroke, 1.0f);
    }
}
