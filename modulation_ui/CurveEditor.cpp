/*
 * Turns mouse and key input into changes of the curve's points and draws the result. Mouse-down
 * settles the selection, the pressed segment and the drag's start positions; the drag then moves
 * points, bends a segment or stretches the rubber band, and mouse-up settles the band or narrows
 * the selection. Edits end in publish, which resamples the curve and repaints. The handlers that
 * use kept point pointers take the curve's lock, call forgetReplacedPoints and work under the same
 * hold, which relies on the lock being re-entrant because pointAt, segmentAt, deletePoints and
 * paste take it again.
 */
#include "modulation_ui/CurveEditor.h"

#include "widgets/StyleSheet.h"
#include "widgets/XY_Graph.h"

CurveEditor::CurveEditor (Curve* curveToEdit)
    : curve (curveToEdit)
{
    setWantsKeyboardFocus (true);
    addKeyListener (this);
    if (curve != nullptr)
    {
        knownRestores = curve->getRestoreCount();
        curve->addChangeListener (this);
    }
}

CurveEditor::~CurveEditor()
{
    removeKeyListener (this);
    if (curve != nullptr)
        curve->removeChangeListener (this);
}

// Pointers into the old curve are dropped without comparing them, since none can belong to the new
// one. The clipboard holds values and survives, so points copied from one curve can be pasted into
// the next.
void CurveEditor::setCurve (Curve* newCurve)
{
    if (newCurve == nullptr)
        return;
    if (curve != nullptr)
        curve->removeChangeListener (this);
    curve = newCurve;
    curve->addChangeListener (this);
    knownRestores = curve->getRestoreCount();
    selection.clear();
    dragStart.clear();
    hitPoint = nullptr;
    pressSegment = -1;
    drawingBand = false;
    repaint();
}

juce::Point<float> CurveEditor::toScreen (const CurvePoint& p) const
{
    return { p.x * (float) getWidth(), (1.0f - p.y) * (float) getHeight() };
}

// Tests a 20 px square round each point, and the first match in list order wins. The lock is
// released on return, so a caller that wants to use the pointer must hold the lock itself;
// mouseMove only compares it with null.
CurvePoint* CurveEditor::pointAt (juce::Point<float> position) const
{
    if (curve == nullptr)
        return nullptr;
    const juce::ScopedLock sl (curve->getLock());
    for (auto* p : curve->points)
    {
        const auto s = toScreen (*p);
        if (std::abs (s.x - position.x) <= 10.0f && std::abs (s.y - position.y) <= 10.0f)
            return p;
    }
    return nullptr;
}

// Measures to the straight line between neighbouring points, so the bend of a segment has no
// effect on where it can be grabbed.
int CurveEditor::segmentAt (juce::Point<float> position) const
{
    if (curve == nullptr)
        return -1;
    const juce::ScopedLock sl (curve->getLock());
    for (int i = 0; i + 1 < curve->points.size(); ++i)
    {
        const juce::Line<float> line (toScreen (*curve->points[i]), toScreen (*curve->points[i + 1]));
        juce::Point<float> nearest;
        if (line.getDistanceFromPoint (position, nearest) <= 12.0f)
            return i;
    }
    return -1;
}

void CurveEditor::forgetReplacedPoints()
{
    if (const auto restores = curve->getRestoreCount(); restores != knownRestores)
    {
        // A load may have deleted any of them, and a point at a kept address may be a new one.
        knownRestores = restores;
        selection.clear();
        dragStart.clear();
        hitPoint = nullptr;
        pressSegment = -1;
        return;
    }
    // Here only points missing from the list are dropped, so the rest of the selection survives an
    // edit.
    const auto gone = [this] (CurvePoint* p) { return !curve->points.contains (p); };
    selection.removeIf (gone);
    // Keys are gathered first because removing entries would disturb the running iterator.
    juce::Array<CurvePoint*> goneKeys;
    for (juce::HashMap<CurvePoint*, juce::Point<float>>::Iterator it (dragStart); it.next();)
        if (gone (it.getKey()))
            goneKeys.add (it.getKey());
    for (auto* p : goneKeys)
        dragStart.remove (p);
    if (hitPoint != nullptr && gone (hitPoint))
        hitPoint = nullptr;
}

void CurveEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (curve == nullptr)
        return;
    {
        const juce::ScopedLock sl (curve->getLock());
        forgetReplacedPoints();
    }
    repaint();
}

void CurveEditor::select (CurvePoint* p)
{
    selection.clear();
    if (p != nullptr)
        selection.add (p);
}

void CurveEditor::publish()
{
    curve->resamplePoints (rangeStart, rangeEnd);
    repaint();
}

// ---- Mouse -----------------------------------------------------------------------------------------

void CurveEditor::mouseMove (const juce::MouseEvent& e)
{
    if (curve == nullptr)
        return;
    // The cursor foretells the drag: near a segment, fewer than two selected points mean a bend,
    // two or more mean moving the group, the same limit mouseDown uses.
    if (pointAt (e.position) != nullptr)
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    else if (segmentAt (e.position) != -1)
        setMouseCursor (selection.size() < 2 ? juce::MouseCursor::UpDownResizeCursor
                                             : juce::MouseCursor::DraggingHandCursor);
    else
        setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void CurveEditor::mouseDown (const juce::MouseEvent& e)
{
    if (curve == nullptr)
        return;
    // A load on the preset thread may rewrite the curve meanwhile: the kept points are checked and
    // used under one hold of the lock.
    const juce::ScopedLock held (curve->getLock());
    forgetReplacedPoints();
    drawingBand = false;
    pressPosition = e.position;
    auto* hit = pointAt (e.position);
    pressSegment = segmentAt (e.position);
    // A press on a selected point keeps the whole selection so that the group can be dragged;
    // mouseUp narrows it to that point if no drag followed. Shift toggles the point instead.
    if (hit != nullptr)
    {
        if (e.mods.isShiftDown())
        {
            if (selection.contains (hit))
                selection.removeAllInstancesOf (hit);
            else
                selection.add (hit);
        }
        else if (!selection.contains (hit))
        {
            select (hit);
        }
    }
    else if (selection.size() < 2 || pressSegment == -1)
    {
        // Clearing here lets mouseDrag fall through to bending, or to the band when no segment was
        // near. With two or more points selected, a press near a segment keeps them, and the drag
        // moves them.
        selection.clear();
    }
    hitPoint = hit;
    dragStart.clear();
    // Drags are worked out from these positions rather than from the last event, so points held at
    // an edge return to their old spacing when the mouse comes back.
    for (auto* p : selection)
        dragStart.set (p, { p->x, p->y });
    repaint();
}

void CurveEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (curve == nullptr)
        return;
    // A load on the preset thread may rewrite the curve meanwhile: the kept points are checked and
    // used under one hold of the lock.
    const juce::ScopedLock held (curve->getLock());
    forgetReplacedPoints();
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const auto d = e.mouseDownPosition;
    const auto p = e.position;
    if (!selection.isEmpty() && w > 0.0f && h > 0.0f)
    {
        // The whole travel since the press, as a fraction of the editor: 50 px right in a width of
        // 200 is 0.25, which takes a start of 0.5 to 0.75 and one of 0.9 to the limit 1.
        const float dx = (p.x - d.x) / w;
        const float dy = (d.y - p.y) / h;
        for (auto* point : selection)
        {
            const auto start = dragStart.contains (point) ? dragStart[point] : juce::Point<float>();
            point->x = juce::jlimit (0.0f, 1.0f, start.x + dx);
            point->y = juce::jlimit (0.0f, 1.0f, start.y + dy);
        }
        // An x of -1 lies in no segment that starts at 0 or beyond, so drawCurve shows no bend
        // handle for the rest of the press.
        pressPosition = { -1.0f, -1.0f };
        publish();
        return;
    }
    if (hitPoint != nullptr || pressSegment != -1)
    {
        // The segment is found by the x of the press, not of the mouse now, so it stays the one
        // being bent when the mouse leaves it. The bend is stored in its left point as fractions
        // of the span: with ends at 100 and 300 px, a mouse at 150 gives a curve_x of 0.25.
        for (int i = 0; i + 1 < curve->points.size(); ++i)
        {
            auto* a = curve->points[i];
            const auto sa = toScreen (*a);
            const auto sb = toScreen (*curve->points[i + 1]);
            if (!(sa.x <= d.x && d.x <= sb.x))
                continue;
            // A vertical or flat segment has no span to bend across in that direction.
            if (sb.x != sa.x)
                a->curve_x = juce::jlimit (0.0f, 1.0f, (p.x - sa.x) / (sb.x - sa.x));
            if (sb.y != sa.y)
                a->curve_y = juce::jlimit (0.0f, 1.0f, (p.y - sa.y) / (sb.y - sa.y));
        }
        pressPosition = { -1.0f, -1.0f };
        publish();
        return;
    }
    band = juce::Rectangle<float> (d, p).toNearestInt();
    drawingBand = true;
    repaint();
}

void CurveEditor::mouseUp (const juce::MouseEvent& e)
{
    if (curve == nullptr)
        return;
    // A load on the preset thread may rewrite the curve meanwhile: the kept points are checked and
    // used under one hold of the lock.
    const juce::ScopedLock held (curve->getLock());
    forgetReplacedPoints();
    if (drawingBand)
    {
        drawingBand = false;
        selection.clear();
        for (auto* p : curve->points)
            if (band.toFloat().contains (toScreen (*p)))
                selection.add (p);
        repaint();
    }
    else if (!e.mouseWasDraggedSinceMouseDown() && hitPoint != nullptr && !e.mods.isShiftDown() && selection.size() > 1)
    {
        select (hitPoint);
        repaint();
    }
    dragStart.clear();
    hitPoint = nullptr;
}

void CurveEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (curve == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;
    // A load on the preset thread may rewrite the curve meanwhile: the kept points are checked and
    // used under one hold of the lock.
    const juce::ScopedLock held (curve->getLock());
    forgetReplacedPoints();
    if (auto* p = pointAt (e.position))
    {
        deletePoints ({ p });
        return;
    }
    // Screen y is turned over to give the value: a click at 25 px in a height of 100 makes y 0.75.
    // The curve's list owns the point from the add on and deletes it when it is removed.
    auto* added = new CurvePoint();
    added->active = false;
    added->x = juce::jlimit (0.0f, 1.0f, e.position.x / (float) getWidth());
    added->y = juce::jlimit (0.0f, 1.0f, 1.0f - e.position.y / (float) getHeight());
    added->curve_x = 0.5f;
    added->curve_y = 0.5f;
    added->curveType = 1;
    curve->points.add (added);
    select (added);
    pressPosition = { -1.0f, -1.0f };
    publish();
}

// ---- Keys ------------------------------------------------------------------------------------------

void CurveEditor::deletePoints (const juce::Array<CurvePoint*>& which)
{
    if (which.isEmpty())
        return;
    {
        const juce::ScopedLock sl (curve->getLock());
        for (auto* p : which)
        {
            // The kept pointers go first, as removeObject deletes the point and would leave them
            // dangling.
            selection.removeAllInstancesOf (p);
            dragStart.remove (p);
            if (hitPoint == p)
                hitPoint = nullptr;
            curve->points.removeObject (p);
        }
    }
    publish();
}

void CurveEditor::paste()
{
    if (clipboard.isEmpty())
        return;
    // After an edit the press position is cleared; the paste then starts at the left edge rather
    // than outside the curve's 0..1.
    const float e = getWidth() > 0 ? juce::jlimit (0.0f, 1.0f, pressPosition.x / (float) getWidth()) : 0.0f;
    // g and m become the lowest and highest x on the clipboard, so their difference is the width
    // of the stretch that the paste replaces.
    float g = clipboard.getReference (0).x, m = g;
    for (const auto& p : clipboard)
    {
        g = juce::jmin (g, p.x);
        m = juce::jmax (m, p.x);
    }
    selection.clear();
    {
        const juce::ScopedLock sl (curve->getLock());
        // Downwards, because each removal shifts the later points. Both ends count: a clipboard
        // from 0.25 to 0.5 pasted at 0.5 clears 0.5 to 0.75 and puts its points there.
        for (int i = curve->points.size(); --i >= 0;)
        {
            auto* p = curve->points[i];
            if (p->x >= e && p->x <= e + (m - g))
            {
                dragStart.remove (p);
                curve->points.remove (i);
            }
        }
        for (const auto& p : clipboard)
        {
            auto* copy = curve->points.add (new CurvePoint (p));
            // Copies pushed past the right edge gather at 1: with a shift of 0.5, a point at 0.75
            // ends at 1 rather than 1.25.
            copy->x = juce::jlimit (0.0f, 1.0f, p.x + (e - g));
            selection.add (copy);
        }
    }
    hitPoint = nullptr;
    publish();
}

bool CurveEditor::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (curve == nullptr)
        return true;
    // A load on the preset thread may rewrite the curve meanwhile: the kept points are checked and
    // used under one hold of the lock.
    const juce::ScopedLock held (curve->getLock());
    forgetReplacedPoints();
    if (key == juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0))
    {
        if (!selection.isEmpty())
        {
            clipboard.clear();
            for (auto* p : selection)
                clipboard.add (*p);
        }
    }
    else if (key == juce::KeyPress ('v', juce::ModifierKeys::commandModifier, 0))
    {
        paste();
    }
    else if (key.getKeyCode() == juce::KeyPress::deleteKey || key.getKeyCode() == juce::KeyPress::backspaceKey)
    {
        deletePoints (selection);
    }
    return true;
}

// ---- Painting --------------------------------------------------------------------------------------

void CurveEditor::paint (juce::Graphics& g)
{
    shiftColours();
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    g.fillAll (findColour (StyleSheet::insetColourId));
    drawUnderCurve (g);
    // drawCurve shrinks by 8 px in each direction, which at 8 px or less would give a scale of
    // zero or below.
    if (curve != nullptr && w > 8.0f && h > 8.0f)
        drawCurve (g);
    const auto accent = findColour (StyleSheet::accentColourId);
    if (drawingBand)
    {
        g.setColour (accent.withAlpha (0.15f));
        g.fillRect (band);
        g.setColour (accent.withAlpha (0.5f));
        g.drawRect (band, 1);
    }
    drawOverCurve (g);
    paintPositionalGlow (g, *this);
    const auto fill = findColour (StyleSheet::fillColourId);
    g.setGradientFill (
        juce::ColourGradient (fill, 0.0f, 0.0f, fill.withAlpha (0.0f).withRotatedHue (0.05f), 0.0f, h / 3.0f, false));
    g.drawRect (getLocalBounds().toFloat(), 2.5f);
}

void CurveEditor::drawCurve (juce::Graphics& g)
{
    // The editor's thread must not wait on a loader holding the lock: this frame goes without.
    const juce::ScopedTryLock sl (curve->getLock());
    if (!sl.isLocked())
        return;
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    juce::Graphics::ScopedSaveState state (g);
    // Leaves a 4 px margin so that points at the edges are drawn whole. Hit testing uses the
    // unshrunk positions, which differ by at most 4 px and so stay within pointAt's 10.
    g.addTransform (juce::AffineTransform::scale (1.0f - 8.0f / w, 1.0f - 8.0f / h, w / 2.0f, h / 2.0f));

    const auto accent = findColour (StyleSheet::accentColourId);
    const auto fill = findColour (StyleSheet::fillColourId);
    // The stored path runs over the shown range with y = 1 - value: mapping that range and 0..1
    // onto the editor puts it through the points whatever the curve's own extent.
    auto path = curve->path;
    const float span = rangeEnd - rangeStart;
    if (span > 0.0f)
        path.applyTransform (juce::AffineTransform::translation (-rangeStart, 0.0f).scaled (w / span, h));
    g.setColour (fill.withAlpha (0.75f));
    g.strokePath (path, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    for (auto* p : curve->points)
    {
        const auto c = selection.contains (p) ? accent : fill;
        const auto s = toScreen (*p);
        g.setColour (c.withMultipliedBrightness (0.75f));
        g.fillEllipse (s.x - 3.0f, s.y - 3.0f, 6.0f, 6.0f);
        g.setColour (c);
        g.drawEllipse (s.x - 3.0f, s.y - 3.0f, 6.0f, 6.0f, 2.0f);
    }

    const bool buttonDown = isMouseButtonDown();
    const bool over = isMouseOver();
    const float mouseX = getMouseXYRelative().toFloat().x;
    for (int i = 0; i + 1 < curve->points.size(); ++i)
    {
        const auto a = toScreen (*curve->points[i]);
        const auto b = toScreen (*curve->points[i + 1]);
        const bool shown =
            buttonDown ? (a.x <= pressPosition.x && pressPosition.x <= b.x) : (over && mouseX >= a.x && mouseX < b.x);
        if (!shown)
            continue;
        const juce::Point<float> handle (a.x + (b.x - a.x) * curve->points[i]->curve_x,
                                         a.y + (b.y - a.y) * curve->points[i]->curve_y);
        g.setColour (accent.withMultipliedBrightness (0.75f).withMultipliedSaturation (0.5f));
        g.drawEllipse (handle.x - 2.0f, handle.y - 2.0f, 4.0f, 4.0f, 1.5f);
        g.setColour (accent.withAlpha (0.25f));
        g.drawLine ({ handle, a }, 1.5f);
        g.drawLine ({ handle, b }, 1.5f);
    }

    const float last = curve->getLastX();
    if (last > 0.0f && span > 0.0f)
    {
        // Placed through the shown range like the path: over 0 to 1 in a width of 400, a position
        // of 0.25 comes to 100 before the shrink.
        const float x = (last - rangeStart) / span * w;
        g.setColour (accent);
        g.drawVerticalLine ((int) x, 0.0f, h);
    }
}
