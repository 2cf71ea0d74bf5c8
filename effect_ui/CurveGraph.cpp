/*
 * Draws the transfer curve of one bank of control points and turns mouse and key edits into
 * changes to those points. Edits end in rebuildCurve(), which sorts the points and, in one pass
 * over them, makes both the drawn path and the table handed to the processor. For display, paint()
 * fades an off-screen trail image, adds the level pairs waiting in two taps, then lays the curves,
 * handles and grid over it. Bank locks are released before rebuildCurve() is called. No bank is
 * chosen until resized() sees a usable size, so editing does nothing before then.
 */
#include "effect_ui/CurveGraph.h"

#include "effect_ui/QueueTap.h"
#include "widgets/StyleSheet.h"
#include "widgets/XY_Graph.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// Lies below the graph's floor, so depth() clamps it and silence lands on the left or bottom edge.
constexpr float silenceDb = -100.0f;
constexpr float hitRadius = 10.0f;
// About as long as the trail takes to fade below one 8-bit step at 0.9 per frame.
constexpr int framesToFade = 60;

// Zero, negative, infinite and NaN inputs come out as silenceDb, because log10 gives nothing
// usable for them. An input of 0.5 gives about -6 dB.
float toDb (float linear) noexcept
{
    return linear > 0.0f && std::isfinite (linear) ? juce::jmax (silenceDb, 20.0f * std::log10 (linear)) : silenceDb;
}

// The depth of a level below 0 dB as a share of the floor, 0 at 0 dB and 1 at the floor.
float depth (float db) noexcept
{
    // A non-finite level is treated as silence, so that no NaN reaches pow() or a pixel position.
    // With the floor at -60 dB, -15 dB gives a depth of 0.25.
    const float clamped = juce::jlimit (CurveGraph::floorDb, 0.0f, std::isfinite (db) ? db : silenceDb);
    return juce::jlimit (0.0f, 1.0f, clamped / CurveGraph::floorDb);
}

float skewed (float share) noexcept
{
    return std::pow (share, 1.0f / CurveGraph::power);
}

// Must stay the exact inverse of skewed() (0.397 goes back to 0.25), or a dragged point would not
// stay under the mouse.
float unskewed (float share) noexcept
{
    return std::pow (share, CurveGraph::power);
}

// Bin 0 is the floor and bin 59 is 0 dB, on the same skewed scale as the axes: -15 dB gives 59 *
// 0.603 = 35.6, so bin 35.
int toBin (float db) noexcept
{
    return juce::jlimit (0, CurveGraph::numBins - 1, (int) (59.0f * (1.0f - skewed (depth (db)))));
}

// Runs from the bottom edge (y = h) up to y = 0. The two end stops and the 59 added ones make 61,
// so stop i sits at i / 60 and matches histogram bin i. The green is a placeholder that recolour()
// replaces.
juce::ColourGradient makeStrip (float h)
{
    juce::ColourGradient strip (juce::Colours::transparentBlack, 0.0f, h, juce::Colours::transparentBlack, 0.0f, 0.0f,
                                false);
    for (int c = 1; c < CurveGraph::numBins; ++c)
        strip.addColour ((double) c / CurveGraph::numBins, juce::Colour (0xff008000));
    return strip;
}

void recolour (juce::ColourGradient& strip, const std::array<float, CurveGraph::numBins>& bins, juce::Colour base)
{
    // The strip has one stop more than there are bins; that last one, at the top edge, gets alpha
    // 0. For the others the bin's value sets both the alpha and a hue shift of up to -0.1.
    for (int i = 0; i < strip.getNumColours(); ++i)
    {
        const float v = i < CurveGraph::numBins ? bins[(size_t) i] : 0.0f;
        strip.setColour (i, base.withAlpha (v).withRotatedHue (-0.1f * v));
    }
}

// Only the pointers change places, so selectedPoint keeps naming the same point after a sort,
// while an index taken earlier may not.
void sortByInput (VellicorAP::Bank& bank)
{
    const juce::ScopedLock sl (bank.getLock());
    std::sort (bank.begin(), bank.end(),
               [] (const VellicorAP::ControlPoint* a, const VellicorAP::ControlPoint* b)
               { return a->inDb->getCurrentValue() < b->inDb->getCurrentValue(); });
}
} // namespace

CurveGraph::CurveGraph (VellicorAP* p)
    : processor (p)
    , inTap (QueueTap::forQueue (p->detectorLevelQueue))
    , outTap (QueueTap::forQueue (p->bandLevelQueue))
{
    // An editor opened while another shows the effect starts from now, not from the taps' history.
    inSeen = inTap->getTotal();
    outSeen = outTap->getTotal();
    // The rings need their full length from the start, because readLevels() addresses them by slot
    // modulo ringSize.
    inRing.insertMultiple (0, 0.0f, ringSize);
    outRing.insertMultiple (0, 0.0f, ringSize);
    inStrip = outStrip = makeStrip (400.0f);
    setWantsKeyboardFocus (true);
    addKeyListener (this);
    processor->addChangeListener (this);
}

CurveGraph::~CurveGraph()
{
    // The processor outlives this component, so it must not be left holding a listener pointer to
    // it.
    processor->removeChangeListener (this);
    removeKeyListener (this);
}

// ---- Mappings -----------------------------------------------------------------------------------

float CurveGraph::dbToX (float db) const noexcept
{
    // At a width of 400, -15 dB lands at 400 * (1 - 0.397), about x = 241. Levels outside the
    // range stick to the nearer edge.
    return (float) getWidth() * (1.0f - skewed (depth (db)));
}

float CurveGraph::dbToY (float db) const noexcept
{
    return (float) getHeight() * skewed (depth (db));
}

float CurveGraph::xToDb (float x) const noexcept
{
    const float w = (float) getWidth();
    // Positions outside the component are clamped, so a drag past an edge gives 0 dB or the floor.
    // A component without width gives the floor instead of dividing by zero.
    return w > 0.0f ? floorDb * unskewed (juce::jlimit (0.0f, 1.0f, 1.0f - x / w)) : floorDb;
}

float CurveGraph::yToDb (float y) const noexcept
{
    const float h = (float) getHeight();
    return h > 0.0f ? floorDb * unskewed (juce::jlimit (0.0f, 1.0f, y / h)) : floorDb;
}

VellicorAP::Bank* CurveGraph::editedBank() const
{
    // The bank is -1 until the first usable layout, and callers take the null as "nothing to
    // edit".
    return bank >= 0 && bank < 2 ? &processor->banks[(size_t) bank] : nullptr;
}

juce::Point<float> CurveGraph::pointAt (int i) const
{
    auto* points = editedBank();
    if (points == nullptr)
        return {};
    // Callers such as hitPoint() and drawPoints() already hold this lock; that works because a
    // juce::CriticalSection may be entered again by the same thread.
    const juce::ScopedLock sl (points->getLock());
    const int n = points->size();
    if (n == 0)
        return {};
    // An index past the end gives the last point, so a loop that asks for i + 1 at the last point
    // gets a segment of no width instead of a bad index.
    const auto* point = (*points)[juce::jlimit (0, n - 1, i)];
    return { dbToX (point->inDb->getCurrentValue()), dbToY (point->outDb->getCurrentValue()) };
}

float CurveGraph::pointX (int i) const
{
    return pointAt (i).x;
}

float CurveGraph::pointY (int i) const
{
    return pointAt (i).y;
}

int CurveGraph::hitPoint (juce::Point<float> where) const
{
    auto* points = editedBank();
    if (points == nullptr)
        return -1;
    const juce::ScopedLock sl (points->getLock());
    for (int i = 0; i < points->size(); ++i)
    {
        const auto p = pointAt (i);
        // The target is a square of 10 pixels to each side, not a circle. Where squares overlap
        // the lowest index wins, which after a sort is the point with the lower input level.
        if (std::abs (p.x - where.x) <= hitRadius && std::abs (p.y - where.y) <= hitRadius)
            return i;
    }
    return -1;
}

int CurveGraph::getSelectedIndex() const
{
    auto* points = editedBank();
    if (points == nullptr || selectedPoint == nullptr)
        return -1;
    // Only compared, never followed: a point a state load deleted is simply not found.
    return points->indexOf (selectedPoint);
}

// ---- Editing ------------------------------------------------------------------------------------

void CurveGraph::setBank (int b)
{
    if (b == bank)
        return;
    bank = b;
    // The selection belongs to the bank being left, so it would not be found in the new one.
    selectedPoint = nullptr;
    // The copy has to be taken before rebuildCurve() clears the path. A path holding only its
    // frame counts as empty and leaves the old ghost in place.
    if (!curvePath.isEmpty())
        ghostPath = curvePath;
    rebuildCurve();
}

void CurveGraph::rebuildCurve()
{
    const float w = (float) getWidth(), h = (float) getHeight();
    curvePath.clear();
    // These two moves draw nothing but stretch the path's bounds to the whole component. When the
    // path later serves as the ghost, scaleToFit() then maps the old frame onto the new one;
    // without them a curve filling only part of the height would be stretched to all of it.
    curvePath.startNewSubPath (0.0f, 0.0f);
    curvePath.startNewSubPath (w, h);
    if (w > 0.0f && h > 0.0f && !ghostPath.isEmpty())
        ghostPath.scaleToFit (0.0f, 0.0f, w, h, false);

    auto* points = editedBank();
    // A graph too small to lay out would write a coarse table; the last good one stays.
    if (points == nullptr || processor->isBusy() || getWidth() < 30 || getHeight() < 30)
        return;
    {
        // The lock is dropped again after this check because the sorts below take each bank's lock
        // in turn, and two must not be held at once.
        const juce::ScopedLock sl (points->getLock());
        if (points->isEmpty())
            return;
    }
    sortByInput (processor->banks[0]);
    sortByInput (processor->banks[1]);

    constexpr int n = VellicorAP::tableSize;
    std::array<float, n> table{};
    {
        // Held over the whole evaluation, so that the positions copied here and the curve types
        // and handles read in the loop belong to the same set of points.
        const juce::ScopedLock sl (points->getLock());
        const int count = points->size();
        std::vector<float> xs ((size_t) count), ys ((size_t) count);
        for (int i = 0; i < count; ++i)
        {
            xs[(size_t) i] = pointX (i);
            ys[(size_t) i] = pointY (i);
        }

        float lastX = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            // Entries are evenly spaced in dB, not in pixels: entry 0 is the floor, entry n / 2 is
            // half of it (-30 dB for -60), and the last one lies a step short of 0 dB. Left of the
            // first point and right of the last the curve runs flat.
            const float level = floorDb - (float) i / (float) n * floorDb;
            const float u = dbToX (level);
            float v = h;
            if (u < xs.front())
                v = ys.front();
            else if (u > xs.back())
                v = ys.back();
            else
            {
                // Finds the first point to the right of u. For xs of 0, 100 and 200 and u = 100
                // that is index 2, so the segment starts at point 1. As u is not below xs.front(),
                // b is at least 1 and c cannot go negative; u equal to the last x gives b ==
                // count.
                const int b = (int) (std::upper_bound (xs.begin(), xs.end(), u) - xs.begin());
                if (b >= count)
                    v = ys.back();
                else
                {
                    const int c = b - 1;
                    const auto& left = *(*points)[c];
                    // u lies in [xs[c], xs[b]) with xs[b] > u, so the segment has width.
                    const float t = (u - xs[(size_t) c]) / (xs[(size_t) b] - xs[(size_t) c]);
                    // Negative when the output rises from left to right, since y grows downwards;
                    // the formulas below work with either sign.
                    const float rise = ys[(size_t) b] - ys[(size_t) c];
                    if (left.curveType == 0)
                        v = ys[(size_t) c] + rise * t;
                    else if (left.curveType == 1)
                    {
                        // A quadratic Bezier in y with curveY as its middle control value and the
                        // x share as its parameter. At s = 0.5, a curveY of 0.5 gives 0.5, the
                        // straight line, while 1 gives 0.75 and 0 gives 0.25.
                        const float s = juce::jlimit (0.0f, 1.0f, t);
                        v = ys[(size_t) c] + (2.0f * left.curveY * (s - s * s) + s * s) * rise;
                    }
                }
            }
            if (!std::isfinite (v))
                v = h;
            // The table stores decibels below 0 as positive numbers: the top edge gives 0, the
            // bottom edge 60 for a -60 dB floor, and -15 dB is stored as 15.
            table[(size_t) i] = -floorDb * unskewed (juce::jlimit (0.0f, 1.0f, v / h));

            // The path takes a new vertex only after more than a pixel of travel, plus the first
            // and last entries, which keeps it short; the table still receives every entry.
            if (i == 0)
            {
                curvePath.startNewSubPath (u, v);
                lastX = u;
            }
            else if (u > lastX + 1.0f || i == n - 1)
            {
                curvePath.lineTo (u, v);
                lastX = u;
            }
        }
    }
    // Published once the points' lock is let go: the processor takes its table lock before a
    // bank's lock when it rebuilds its tables (as a state load does, on whatever thread the host
    // uses), so taking them the other way round here could deadlock.
    processor->publishBankTable (bank, table);
    repaint();
}

void CurveGraph::removeSelectedPoint()
{
    auto* points = editedBank();
    if (points == nullptr)
        return;
    {
        // The index is looked up and used under one lock, so it cannot go stale in between. The
        // block ends before rebuildCurve(), which must start with no bank lock held.
        const juce::ScopedLock sl (points->getLock());
        const int index = points->indexOf (selectedPoint);
        // A curve needs two points; a stored bank with fewer would not read back as saved.
        if (index < 0 || points->size() <= VellicorAP::minPoints)
            return;
        points->remove (index);
    }
    selectedPoint = nullptr;
    rebuildCurve();
}

// Moves the handle of the segment under the original press, not under the present mouse position,
// so a drag that wanders past a neighbouring point keeps bending the same segment.
void CurveGraph::bendSegmentsAt (juce::Point<float> where)
{
    auto* points = editedBank();
    if (points == nullptr)
        return;
    {
        const juce::ScopedLock sl (points->getLock());
        for (int i = 0; i + 1 < points->size(); ++i)
        {
            const float x0 = pointX (i), x1 = pointX (i + 1), y0 = pointY (i), y1 = pointY (i + 1);
            // Both ends are included, so a press exactly at the x two segments share bends them
            // both.
            if (!(x0 <= mouseDownX && mouseDownX <= x1))
                continue;
            auto& point = *(*points)[i];
            // A segment without width or height has nothing to bend along that axis: the handle
            // keeps its share there rather than taking the NaN the division would give.
            const float sx = (where.x - x0) / (x1 - x0), sy = (where.y - y0) / (y1 - y0);
            // With x0 = 100 and x1 = 300, a mouse at 150 stores 0.25. As a share of the segment
            // the handle follows when an end point moves. The curve itself is shaped by curveY;
            // curveX only places the handle in drawPoints().
            if (x1 > x0 && std::isfinite (sx))
                point.curveX = juce::jlimit (0.0f, 1.0f, sx);
            if (y1 != y0 && std::isfinite (sy))
                point.curveY = juce::jlimit (0.0f, 1.0f, sy);
        }
    }
    rebuildCurve();
}

void CurveGraph::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (hitPoint (e.position) >= 0 ? juce::MouseCursor::DraggingHandCursor
                                               : juce::MouseCursor::NormalCursor);
    // The bend handle shows only for the segment under the mouse, so a move can change the picture
    // without any edit.
    repaint();
}

void CurveGraph::mouseDown (const juce::MouseEvent& e)
{
    // The press position is kept because bendSegmentsAt() and drawPoints() pick their segment by
    // it for as long as the button is down.
    mouseDownX = e.position.x;
    mouseDownY = e.position.y;
    // A press on empty space leaves nothing selected, and that is how mouseDrag() tells bending a
    // segment from moving a point.
    selectedPoint = nullptr;
    if (auto* points = editedBank())
    {
        const juce::ScopedLock sl (points->getLock());
        const int hit = hitPoint (e.position);
        if (hit >= 0)
            selectedPoint = (*points)[hit];
    }
    repaint();
}

void CurveGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (auto* points = editedBank())
    {
        const juce::ScopedLock sl (points->getLock());
        // The pointer is followed only after it has been found in the bank, with the lock held so
        // that the point cannot be removed between the check and the two writes.
        if (getSelectedIndex() >= 0)
        {
            selectedPoint->inDb->setPlainValue (xToDb (e.position.x));
            selectedPoint->outDb->setPlainValue (yToDb (e.position.y));
        }
    }
    // Dragging a point past its neighbour is allowed: the rebuild sorts the bank again, and the
    // selection stays with the point because it is held by pointer.
    if (getSelectedIndex() >= 0)
        rebuildCurve();
    else
        bendSegmentsAt (e.position);
}

void CurveGraph::mouseDoubleClick (const juce::MouseEvent& e)
{
    auto* points = editedBank();
    if (points == nullptr)
        return;
    // Testing for a hit first also means that no point is added within 10 pixels of an existing
    // one.
    const int hit = hitPoint (e.position);
    if (hit >= 0)
    {
        // The double click's first press selected the point; a hit on another one does nothing.
        if (hit == getSelectedIndex())
            removeSelectedPoint();
        return;
    }
    {
        const juce::ScopedLock sl (points->getLock());
        // Points beyond the most a stored bank reads back would be lost on the next load.
        if (points->size() >= VellicorAP::maxPoints)
            return;
        auto* point = new VellicorAP::ControlPoint();
        point->inDb->setPlainValue (xToDb (e.position.x));
        point->outDb->setPlainValue (yToDb (e.position.y));
        // Appended at the end whatever its level; the rebuild below sorts it into place. Selecting
        // it lets a drag or Delete act on it straight away.
        points->add (point);
        selectedPoint = point;
    }
    rebuildCurve();
}

bool CurveGraph::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const bool isDelete = key == juce::KeyPress::deleteKey || key == juce::KeyPress::backspaceKey;
    if (!isDelete || getSelectedIndex() < 0)
        return false; // left to the host and the parents' shortcuts
    // The key counts as handled even if the bank is at its minimum and the point stays.
    removeSelectedPoint();
    return true;
}

// ---- Display ------------------------------------------------------------------------------------

juce::Path CurveGraph::makeMorphPath (float m) const
{
    juce::Path path;
    const float w = (float) getWidth(), h = (float) getHeight();
    // Written as a negated range so that a NaN is turned away too.
    if (!(m > 0.0f && m < 1.0f) || w <= 0.0f || h <= 0.0f)
        return path;
    path.startNewSubPath (0.0f, 0.0f);
    path.startNewSubPath (w, h);
    for (int x = 0; (float) x < w; x += 2)
    {
        const float level = xToDb ((float) x);
        const float linear = level <= silenceDb ? 0.0f : std::pow (10.0f, level / 20.0f);
        // computeGainDb() yields a gain, so the input level is added to get the output level: at
        // -20 dB the linear level is 0.1, and a gain of -6 dB plots at -26 dB.
        const float y = dbToY (processor->computeGainDb (linear, m) + level);
        if (x == 0)
            path.startNewSubPath ((float) x, y);
        else
            path.lineTo ((float) x, y);
    }
    return path;
}

int CurveGraph::readLevels()
{
    // Both reads start at the same slot through their own copies of the index, which keeps the two
    // halves of a pair at equal positions. Only as many as both taps delivered are used.
    int inIndex = ringIndex, outIndex = ringIndex;
    const int n = juce::jmin (inTap->readNew (inRing, inIndex, inSeen), outTap->readNew (outRing, outIndex, outSeen));
    if (n <= 0)
        return 0;

    juce::Graphics g (trailImage);
    const auto dot = findColour (StyleSheet::accentColourId);
    for (int i = 0; i < n; ++i)
    {
        // A single new pair is the newest: full strength, as the last of a batch would be.
        const float t = n > 1 ? (float) i / (float) (n - 1) : 1.0f;
        for (size_t b = 0; b < (size_t) numBins; ++b)
        {
            // The decay goes by pairs received, not by time: a bin that is not hit again falls to
            // half after about 138 pairs.
            inHistogram[b] *= 0.995f;
            outHistogram[b] *= 0.995f;
        }
        // Wraps at the end of the ring: from index 510, the fourth pair is in slot 1.
        const int slot = (ringIndex + i) % ringSize;
        const float inDb = toDb (inRing[slot]), outDb = toDb (outRing[slot]);
        inHistogram[(size_t) toBin (inDb)] = 1.0f;
        outHistogram[(size_t) toBin (outDb)] = 1.0f;
        const float x = dbToX (inDb), y = dbToY (outDb);
        // The alpha runs from 0.27 for the oldest pair of the batch to 0.3 for the newest, and the
        // hue turns slightly with the dot's position.
        g.setColour (dot.withAlpha ((0.1f * t + 0.9f) * 0.3f).withRotatedHue ((y / 300.0f + x / 300.0f) * 0.05f));
        g.fillEllipse (x - 2.0f, y - 2.0f, 4.0f, 4.0f);
    }

    const auto base = findColour (StyleSheet::accentColourId);
    recolour (inStrip, inHistogram, base);
    recolour (outStrip, outHistogram, base);
    const float w = (float) trailImage.getWidth(), h = (float) trailImage.getHeight();
    // The strips are painted into the trail image, so they fade and drift with it once no new
    // levels arrive.
    g.setGradientFill (inStrip);
    g.fillRect (0.0f, 0.0f, 4.0f, h);
    g.setGradientFill (outStrip);
    g.fillRect (w - 4.0f, 0.0f, 4.0f, h);

    ringIndex = (ringIndex + n) % ringSize;
    return n;
}

void CurveGraph::fadeTrail()
{
    trailImage.multiplyAllAlphas (0.9f);
    // The copy starts out as a null image and is made again whenever resized() has changed the
    // trail's size.
    if (trailCopy.getBounds() != trailImage.getBounds())
        trailCopy = juce::Image (juce::Image::ARGB, trailImage.getWidth(), trailImage.getHeight(), true);
    trailCopy.clear (trailCopy.getBounds());
    {
        juce::Graphics cg (trailCopy);
        cg.drawImageAt (trailImage, 0, 0);
    }
    trailImage.clear (trailImage.getBounds());
    juce::Graphics g (trailImage);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    const float w = (float) trailImage.getWidth(), h = (float) trailImage.getHeight();
    // Redrawing at 99.5 % makes the trail drift towards a point at mid width, 90 % down. At a
    // width of 400, a dot on the left edge moves in by one pixel per frame. The copy is needed
    // because the image cannot be read while it is drawn over.
    g.drawImageTransformed (trailCopy, juce::AffineTransform::scale (0.995f, 0.995f, w / 2.0f, 0.9f * h));
}

bool CurveGraph::hasFrameChanged()
{
    // Both taps must have something waiting, since readLevels() uses only complete pairs. Each
    // arrival restarts the fade count.
    if (inTap->countWaiting (inSeen) > 0 && outTap->countWaiting (outSeen) > 0)
    {
        fadingFrames = framesToFade;
        return true;
    }
    if (isMouseOverOrDragging())
        return true;
    return fadingFrames-- > 0;
}

void CurveGraph::drawPoints (juce::Graphics& g)
{
    auto* points = editedBank();
    if (points == nullptr)
        return;
    const float h = (float) getHeight();
    const bool isPressed = isMouseButtonDown();
    const auto mouse = getMouseXYRelative();
    const bool isHovered = !isPressed && isMouseOver();
    const auto accent = findColour (StyleSheet::accentColourId);

    const juce::ScopedLock sl (points->getLock());
    for (int i = 0; i < points->size(); ++i)
    {
        const auto& point = *(*points)[i];
        // For the last point i + 1 is clamped to the point itself, so its segment has no width and
        // the hover test fails for it.
        const float x = pointX (i), y = pointY (i), xn = pointX (i + 1), yn = pointY (i + 1);
        const auto c =
            findColour (&point == selectedPoint ? StyleSheet::accentColourId : StyleSheet::foregroundColourId);
        g.setColour (c);
        g.fillEllipse (x - 3.0f, y - 3.0f, 6.0f, 6.0f);
        g.setColour (c.withAlpha (0.66f));
        g.drawEllipse (x - 3.0f, y - 3.0f, 6.0f, 6.0f, 2.0f);

        // Goes by where the button went down, so the handle stays visible while the mouse is
        // dragged outside the segment.
        const bool pressedHere = isPressed && x <= mouseDownX && mouseDownX <= xn;
        const bool hoveredHere = isHovered && (int) x <= mouse.x && mouse.x < (int) x + (int) (xn - x) &&
                                 mouse.y >= 0 && (float) mouse.y < h;
        if (!pressedHere && !hoveredHere)
            continue;
        // The reverse of bendSegmentsAt(): between x = 100 and 300, a curveX of 0.25 puts the
        // handle at 150.
        const float hx = x + (xn - x) * point.curveX, hy = y + (yn - y) * point.curveY;
        g.setColour (accent.withBrightness (0.75f).withMultipliedSaturation (0.5f));
        g.drawEllipse (hx - 2.0f, hy - 2.0f, 4.0f, 4.0f, 1.5f);
        g.setColour (accent.withAlpha (0.25f));
        g.drawLine (hx, hy, x, y, 1.5f);
        g.drawLine (hx, hy, xn, yn, 1.5f);
    }
}

void CurveGraph::drawGrid (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto fill = findColour (StyleSheet::fillColourId);
    for (int v : { 0, 1, 3, 6, 9, 12, 18, 24, 36, 48, 60 })
    {
        const bool major = v <= 3 || v == 6 || v == 12 || v == 24 || v == 48;
        g.setColour (fill.withAlpha (major ? 0.2f : 0.1f));
        // Placed by the input axis's spacing over the height, 0 dB at the bottom edge.
        const float y = h * (1.0f - skewed (depth ((float) -v)));
        // The 4 pixels left free at each side are where the level strips run.
        g.drawLine (4.0f, y, w - 4.0f, y, 1.0f);
    }
}

void CurveGraph::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    if (w <= 0.0f || h <= 0.0f)
        return;
    shiftColours();
    const auto inset = findColour (StyleSheet::insetColourId);
    g.setGradientFill (
        juce::ColourGradient (inset.withAlpha (0.85f), 0.2f * w, 0.0f, inset.withAlpha (0.55f), w, 0.0f, false));
    g.fillAll();
    // A path with only its frame counts as empty, so a rebuild that was skipped while the
    // processor was busy is tried again on the next paint.
    if (curvePath.isEmpty())
        rebuildCurve();

    const auto fill = findColour (StyleSheet::fillColourId);
    juce::Path below;
    // Both axes share one scale, so output equals input along this triangle's long side. The
    // gradient runs at right angles to that diagonal and fades out just below it.
    below.addTriangle (0.0f, h, w, 0.0f, w, h);
    g.setGradientFill (juce::ColourGradient (fill.withAlpha (0.25f), w / 2.0f, h / 2.0f, fill.withAlpha (0.0f),
                                             w / 2.0f + 0.05f * h, h / 2.0f + 0.05f * w, false));
    g.fillPath (below);

    // Only a graph on screen takes the levels; the taps keep them for every other view.
    if (isShowing())
    {
        // Fading comes first so that the new dots appear at full strength in the frame that adds
        // them.
        fadeTrail();
        readLevels();
        g.setOpacity (1.0f);
        g.drawImage (trailImage, getLocalBounds().toFloat());
    }

    if (processor->isMorphEnabled())
    {
        g.setColour (fill.withAlpha (0.33f));
        g.strokePath (ghostPath, juce::PathStrokeType (1.5f));
    }
    g.setColour (fill);
    g.strokePath (curvePath, juce::PathStrokeType (1.85f));

    auto* morph = processor->getParam (VellicorAP::morphIndex);
    if (morph != nullptr && morph->isEnabled())
    {
        g.setColour (fill.withAlpha (0.5f).withMultipliedSaturation (0.5f));
        g.strokePath (makeMorphPath (morph->getNormalisedValue()), juce::PathStrokeType (1.25f));
    }

    drawPoints (g);
    drawGrid (g);
    paintPositionalGlow (g, *this);
}

void CurveGraph::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w < 30 || h < 30)
        return;
    // Done here and not in the constructor because a curve can only be laid out at a usable size.
    // The order matters: building B first gives setBank (0) a path to keep as the ghost.
    if (bank == -1)
    {
        // Bank A is edited, with bank B's curve as the ghost.
        setBank (1);
        setBank (0);
    }
    rebuildCurve();
    trailImage = trailImage.rescaled (w, h, juce::Graphics::mediumResamplingQuality);
    // The gradients hold their length in pixels, so they are made anew for each height;
    // readLevels() colours them with the next pairs.
    inStrip = outStrip = makeStrip ((float) h);
}
