/*
 * Draws three traces, input level, output level and gain, as a picture that scrolls to the left.
 * Values travel from the shared taps into three rings that share one write index, and from there
 * into a cached image, so a normal frame draws just its new columns. Painting drives that step:
 * paint() first updates the image, then lays it over a glow that follows the present output level,
 * and puts scales and read-out on top. Traces, grid lines and read-out dots go through the same
 * two dB-to-y conversions, which depend on the height and the separator; a change of separator
 * therefore requests a redraw of the whole width.
 */
#include "effect_ui/HistoryGraph.h"

#include "context/MySharedData.h"
#include "effect_ui/QueueTap.h"
#include "effects/VellicorAP.h"
#include "widgets/StyleSheet.h"
#include "widgets/XY_Graph.h"

#include <array>
#include <cmath>

namespace
{
// Serves both as the value of an empty level column and as the divisor that scales levels in
// levelToY().
constexpr float floorDb = -60.0f;
// Fractions of the graph's height, not pixels.
constexpr float defaultSeparator = 0.15f, minSeparator = 0.1f, maxSeparator = 0.7f;
constexpr int zoomIcon = 79;
const juce::Colour lightBlue (0xffadd8e6);

// One vertical gradient over the graph's height with stops at 0, 0.69, 0.72, 0.75 and 1: the
// colours of the level zone's glow fading out towards the bottom.
juce::ColourGradient zoneGradient (float h, const std::array<juce::Colour, 5>& colours)
{
    juce::ColourGradient gradient (colours[0], 0.0f, 0.0f, colours[4], 0.0f, h, false);
    gradient.addColour (0.69, colours[1]);
    gradient.addColour (0.72, colours[2]);
    gradient.addColour (0.75, colours[3]);
    return gradient;
}

// Turns the stored property into a usable fraction: a missing or non-finite value gives the
// default, others are clamped, so 0.9 becomes 0.7. The clamp runs in double, before the narrowing
// to float, so a huge stored number cannot overflow.
float separatorFrom (const juce::var& stored)
{
    const double value = stored.isVoid() ? (double) defaultSeparator : (double) stored;
    return std::isfinite (value) ? (float) juce::jlimit ((double) minSeparator, (double) maxSeparator, value)
                                 : defaultSeparator;
}

juce::String decibels (const juce::String& name, float db)
{
    return name + juce::String (db, 1) + " dB";
}
} // namespace

// ---- ZoomButton --------------------------------------------------------------------------------

HistoryGraph::ZoomButton::ZoomButton (VellicorAP* p)
    : processor (p)
{
}

// y grows downwards, so dy is subtracted to make an upward drag speed things up. From 100, a drag
// of 10 pixels right and 4 up (dy = -4) gives 100 + 50 * 14 = 800.
float HistoryGraph::ZoomButton::rateAfterDrag (float startRate, int dx, int dy) noexcept
{
    return juce::jlimit (20.0f, 2000.0f, startRate + 50.0f * (float) (dx - dy));
}

void HistoryGraph::ZoomButton::mouseDown (const juce::MouseEvent&)
{
    // The drag distances count from the press, so each drag event must start from the rate at the
    // press; adding them to the current rate would count earlier movement again.
    rateAtDragStart = processor->displayRate.load();
}

void HistoryGraph::ZoomButton::mouseDrag (const juce::MouseEvent& e)
{
    processor->displayRate.store (
        rateAfterDrag (rateAtDragStart, e.getDistanceFromDragStartX(), e.getDistanceFromDragStartY()));
    repaint();
}

void HistoryGraph::ZoomButton::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    // The icon's half-size shows the rate: a quarter of the width at 100, about 0.47 of it at
    // 2000. It stays below half the width, so the icon fits the button at both ends of the range.
    const float r = (processor->displayRate.load() - 100.0f) / 2000.0f * 0.23f * w + 0.25f * w;
    if (auto icon = StyleSheet::copyDefaultIcon (zoomIcon))
    {
        icon->setFill (findColour (StyleSheet::foregroundColourId));
        icon->drawWithin (g, { w / 2.0f - r, w / 2.0f - r, 2.0f * r, 2.0f * r }, juce::RectanglePlacement::stretchToFit,
                          1.0f);
    }
}

// ---- HistoryGraph ------------------------------------------------------------------------------

HistoryGraph::HistoryGraph (VellicorAP* p)
    : zoomButton (p)
    , processor (p)
    , outputLevelReading (p->outNode.addLevelReader())
    , inTap (QueueTap::forQueue (p->inLevelQueue))
    , outTap (QueueTap::forQueue (p->outLevelQueue))
    , gainTap (QueueTap::forQueue (p->gainDbQueue))
{
    // A graph opened while another shows the effect starts from now, not from the taps' history.
    inSeen = inTap->getTotal();
    outSeen = outTap->getTotal();
    gainSeen = gainTap->getTotal();
    setOpaque (true);
    // The rings are filled at once because drawing and read-out index them directly, without a
    // bounds test of their own. The floor value makes columns without history lie at the bottom of
    // the level zone.
    inRing.insertMultiple (0, floorDb, ringLength);
    outRing.insertMultiple (0, floorDb, ringLength);
    // No gain until the effect reports one.
    gainRing.insertMultiple (0, 0.0f, ringLength);

    const auto& settings = processor->settingsTree;
    separator = separatorFrom (settings["graph_separator_prop"]);
    infoButton.setClickingTogglesState (true);
    infoButton.setTooltip ("info");
    infoButton.setColour (juce::TextButton::buttonColourId, lightBlue);
    infoButton.setColour (juce::TextButton::buttonOnColourId, lightBlue);
    infoButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    infoButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    // The switch is on when the property has never been stored. Restoring it sends no
    // notification, as nothing has been clicked.
    infoButton.setToggleState ((bool) settings.getProperty ("infoEnabled", true), juce::dontSendNotification);
    infoButton.onClick = [this] { repaint(); };
    addAndMakeVisible (zoomButton);
    addAndMakeVisible (infoButton);
}

HistoryGraph::~HistoryGraph()
{
    // The null undo manager keeps these view settings out of any undo history.
    auto& settings = processor->settingsTree;
    settings.setProperty ("infoEnabled", infoButton.getToggleState(), nullptr);
    settings.setProperty ("graph_separator_prop", separator, nullptr);
}

float HistoryGraph::levelToY (float db) const noexcept
{
    const float h = (float) getHeight();
    const float top = h * separator + 10.0f;
    const float depth = std::isfinite (db) ? juce::jlimit (0.0f, 1.0f, db / floorDb) : 1.0f;
    return top + (h - top - 10.0f) * std::pow (depth, 2.0f / 3.0f);
}

// Linear from +60 dB at y = 4 down to -60 dB at 16 pixels above the separator. With height 400 and
// separator 0.15 the zone is 60 pixels: +60 dB lies at 4, 0 dB at 24, -60 dB at 44. A non-finite
// gain is shown as 0 dB, and the outer clamp holds the result inside a zone too low for these
// margins.
float HistoryGraph::gainToY (float db) const noexcept
{
    const float zone = (float) getHeight() * separator;
    const float g = std::isfinite (db) ? juce::jlimit (-60.0f, 60.0f, db) : 0.0f;
    return juce::jlimit (0.0f, zone, 4.0f + (1.0f - (g + 60.0f) / 120.0f) * (zone - 20.0f));
}

bool HistoryGraph::isTransportPlaying() const
{
    // The host may give no position at all; that counts as stopped, and so freezes the picture.
    const auto position = shared->playHead.getPosition();
    return position.hasValue() && position->getIsPlaying();
}

bool HistoryGraph::isFrozen() const
{
    return isMouseButtonDown() || !isTransportPlaying();
}

bool HistoryGraph::hasFrameChanged()
{
    // Uses the same threshold of ten waiting input values as updateImage(), so a repaint asked for
    // on that ground finds something to draw. The mouse condition keeps the read-out up to date.
    return refreshRequested || inTap->countWaiting (inSeen) > 9 || isMouseOverOrDragging();
}

void HistoryGraph::updateImage()
{
    const bool frozen = isFrozen();
    // A refresh gets through even while the picture stands, since a dragged separator must show at
    // once. In that case m stays 0 and the rings are redrawn without taking in new values.
    if (frozen && !refreshRequested)
        return;
    if (inTap->countWaiting (inSeen) <= 9 && !refreshRequested)
        return;

    int m = 0;
    if (!frozen)
    {
        // The three reads start at the same slot, each with its own copy of the index. The shared
        // index then moves on by the smallest count, so that the columns it has passed hold a
        // value in all three rings: counts of 12, 10 and 11 move it by 10.
        int inIndex = ringIndex, gainIndex = ringIndex, outIndex = ringIndex;
        const int a = inTap->readNew (inRing, inIndex, inSeen);
        const int b = gainTap->readNew (gainRing, gainIndex, gainSeen);
        const int c = outTap->readNew (outRing, outIndex, outSeen);
        m = juce::jmin (a, b, c);
        ringIndex = (ringIndex + m) % ringLength;
    }

    const int W = historyImage.getWidth(), H = historyImage.getHeight();
    // k is the number of columns to draw at the right edge; more new values than the image has
    // columns would not be visible.
    int k = juce::jmin (m, W);
    if (refreshRequested)
    {
        k = W;
        refreshRequested = false;
    }
    if (k <= 0)
        return;
    if (k < W)
    {
        // With a width of 400 and k = 10, columns 10 to 399 move to 0 to 389 and columns 390 to
        // 399 are cleared. The clearing matters because the fills are translucent and would
        // otherwise mix with the old pixels there.
        historyImage.moveImageSection (0, 0, k, 0, W - k, H);
        historyImage.clear ({ W - k, 0, k, H });
    }
    else
    {
        historyImage.clear (historyImage.getBounds());
    }

    // The new traces begin one column left of the strip, at the y where the last ones ended, so
    // the pieces join without a gap. On a full redraw this point is at x = -1, outside the image.
    const float startX = (float) (W - k - 1);
    juce::Path in, out, gain;
    in.startNewSubPath (startX, lastInY);
    out.startNewSubPath (startX, lastOutY);
    gain.startNewSubPath (startX, lastGainY);
    for (int j = 0; j < k; ++j)
    {
        // The newest of the k columns is the entry just before ringIndex.
        const int e = ((j + ringIndex - k) % ringLength + ringLength) % ringLength;
        const float x = (float) (W - k + j);
        // Kept in members because the next call starts its paths from these heights.
        lastInY = levelToY (inRing[e]);
        lastOutY = levelToY (outRing[e]);
        lastGainY = gainToY (gainRing[e]);
        in.lineTo (x, lastInY);
        out.lineTo (x, lastOutY);
        gain.lineTo (x, lastGainY);
    }
    // Closes a copy of the trace along the image's bottom edge to get a fillable area. The
    // original stays open, so stroking it draws no line down the sides. As x only grows along a
    // trace, the bounds' left and right are its two ends.
    auto area = [H] (const juce::Path& trace)
    {
        juce::Path closed (trace);
        const auto bounds = trace.getBounds();
        closed.lineTo (bounds.getRight(), (float) H);
        closed.lineTo (bounds.getX(), (float) H);
        closed.closeSubPath();
        return closed;
    };

    const float h = (float) getHeight();
    const auto inset = findColour (StyleSheet::insetColourId);
    const auto b = findColour (StyleSheet::raisedColourId).withRotatedHue (-0.07f).withMultipliedSaturation (0.8f);
    const auto c = findColour (StyleSheet::fillColourId).withRotatedHue (0.02f).withAlpha (0.5f);
    const auto d = findColour (StyleSheet::fillColourId).withRotatedHue (0.06f).withLightness (0.6f);
    const auto accent = findColour (StyleSheet::accentColourId);
    const juce::PathStrokeType trace (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);

    juce::Graphics g (historyImage);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setGradientFill (zoneGradient (h, { b.withMultipliedBrightness (0.4f), b.withMultipliedBrightness (0.3f),
                                          b.withMultipliedBrightness (0.1f), b.withMultipliedBrightness (0.0f),
                                          inset.withAlpha (0.0f) }));
    // The order sets the layers: input area and line first, then the translucent output area over
    // them, its line, and the gain trace last.
    g.fillPath (area (in));
    g.setGradientFill (zoneGradient (h, { b.withMultipliedBrightness (0.5f).withRotatedHue (0.1f).withLightness (0.8f),
                                          b.withMultipliedBrightness (0.9f).withRotatedHue (0.05f),
                                          b.withMultipliedBrightness (1.3f), b, b.withMultipliedBrightness (0.0f) }));
    g.strokePath (in, trace);
    g.setGradientFill (zoneGradient (
        h, { c.withRotatedHue (-0.02f), c.withRotatedHue (-0.02f).withMultipliedBrightness (1.2f), c,
             c.withRotatedHue (0.07f).withMultipliedBrightness (0.4f).withAlpha (0.25f), inset.withAlpha (0.25f) }));
    g.fillPath (area (out));
    g.setGradientFill (zoneGradient (h, { d.withBrightness (0.8f).withRotatedHue (0.07f),
                                          d.withBrightness (0.8f).withRotatedHue (0.03f), d.withBrightness (1.0f),
                                          d.withBrightness (0.6f).withRotatedHue (-0.1f), inset.withAlpha (0.0f) }));
    g.strokePath (out, trace);
    // This gradient ends at the separator, as gainToY() keeps the gain trace above it.
    g.setGradientFill (juce::ColourGradient (
        accent, 0.0f, 0.0f, accent.withRotatedHue (0.1f).withMultipliedLightness (1.5f), 0.0f, h * separator, false));
    g.strokePath (gain, juce::PathStrokeType (0.7f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

// Finds the ring slot behind a pixel column, the right edge being the newest. With width and ring
// length 400 and ringIndex 5, x = 399 gives slot 4, the last one written, and x = 0 gives slot 5,
// the oldest. The double remainder keeps the slot in range even when a drag leaves the graph and x
// is negative or beyond the width.
HistoryGraph::Reading HistoryGraph::readingAt (int x) const
{
    const int r = ((ringLength + ringIndex + x - getWidth()) % ringLength + ringLength) % ringLength;
    return { inRing[r], outRing[r], gainRing[r] };
}

void HistoryGraph::paint (juce::Graphics& g)
{
    updateImage();
    shiftColours();
    const auto inset = findColour (StyleSheet::insetColourId);
    // The component is declared opaque, so it has to cover all its pixels itself.
    g.fillAll (inset);

    const float h = (float) getHeight();
    const float level = processor->outNode.getLevel (-1);
    // A level of zero has no logarithm, so silence is set to -100 dB. The share a then runs from 0
    // at -60 dB to 1 at 0 dB; a level of 0.1 is -20 dB and gives about 0.67.
    const float db = level > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (level)) : -100.0f;
    const float a = juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
    juce::ColourGradient glow (inset.withAlpha (0.0f), 0.0f, h * separator, inset.withAlpha (0.0f), 0.0f, h, false);
    glow.addColour (0.5, findColour (StyleSheet::raisedColourId)
                             .withBrightness (0.6f)
                             .withSaturation (0.7f)
                             .withRotatedHue (0.1f * a)
                             .withMultipliedLightness (1.0f + 0.3f * a)
                             .withAlpha (0.66f));
    g.setGradientFill (glow);
    g.fillAll();

    // Images are drawn with the current fill's opacity, so it is set to full after the gradient.
    g.setOpacity (1.0f);
    g.drawImageAt (historyImage, 0, 0);
    drawOverlay (g);
    paintPositionalGlow (g, *this);
}

// Holding the button down shows the scales even with the switch off.
bool HistoryGraph::showsOverlay() const
{
    return infoButton.getToggleState() || isMouseButtonDown();
}

void HistoryGraph::drawReadout (juce::Graphics& g, int mouseX)
{
    const auto reading = readingAt (mouseX);
    g.setFont (12.0f);
    // Each value is placed with the conversion its trace was drawn with, so the dots sit on the
    // traces.
    const std::tuple<const char*, float, float, juce::Colour> rows[] = {
        { "IN ", reading.in, levelToY (reading.in), findColour (StyleSheet::foregroundColourId) },
        { "OUT ", reading.out, levelToY (reading.out), findColour (StyleSheet::foregroundColourId) },
        { "GR ", reading.gain, gainToY (reading.gain), findColour (StyleSheet::accentColourId) }
    };
    for (const auto& [name, value, y, colour] : rows)
    {
        const juce::Rectangle<float> box ((float) mouseX + 3.0f, (float) (int) y, 80.0f, 20.0f);
        g.setColour (findColour (StyleSheet::panelColourId).withAlpha (0.6f));
        g.fillRoundedRectangle (box, 6.0f);
        const auto ink = colour.withMultipliedBrightness (1.2f);
        g.setColour (ink);
        g.fillEllipse ((float) mouseX - 2.0f, (float) (int) y - 2.0f, 4.0f, 4.0f);
        g.drawText (decibels (name, value), box, juce::Justification::centred, false);
    }
}

void HistoryGraph::drawOverlay (juce::Graphics& g)
{
    if (!showsOverlay())
        return;
    const int w = getWidth();
    const float fw = (float) w, h = (float) getHeight();

    const auto mouse = getMouseXYRelative();
    // The read-out needs a standing picture: either the press itself holds it, or the transport is
    // stopped and the mouse is over the graph.
    if ((isMouseButtonDown() || (!isTransportPlaying() && isMouseOver())) && mouse.x > 0)
        drawReadout (g, mouse.x);

    g.setColour (findColour (StyleSheet::panelColourId).withAlpha (0.8f));
    // A backing strip for the scale labels, painted over the grip area and, near the left edge,
    // the read-out.
    g.fillRect (0, 0, juce::jmin (22, w), getHeight());
    g.setFont (10.0f);

    const float y = h * separator;
    g.setColour (findColour (StyleSheet::insetColourId));
    g.fillRect (0.0f, y - 3.0f, fw, 6.0f);
    g.setColour (lightBlue.withAlpha (0.7f));
    g.drawLine (2.0f, y - 2.0f, 10.0f, y - 3.0f, 1.0f);
    g.drawLine (2.0f, y + 2.0f, 10.0f, y + 3.0f, 1.0f);
    g.drawLine (2.0f, y, 18.0f, y, 1.0f);
    g.drawLine (10.0f, y - 3.0f, 18.0f, y - 2.0f, 1.0f);
    g.drawLine (10.0f, y + 3.0f, 18.0f, y + 2.0f, 1.0f);

    const auto fill = findColour (StyleSheet::fillColourId);
    for (int v : { 0, 1, 3, 6, 9, 12, 18, 24, 36, 48, 60 })
    {
        const bool major = v <= 3 || v == 6 || v == 12 || v == 24 || v == 48;
        g.setColour (fill.withAlpha (major ? 0.2f : 0.1f));
        g.drawHorizontalLine ((int) levelToY ((float) -v), 4.0f, fw - 4.0f);
    }
    g.setColour (findColour (StyleSheet::foregroundColourId));
    // A label is drawn only if it lies more than 10 pixels below the last one drawn, so a low zone
    // drops some. With height 200 and separator 0.15 the label for 0 starts at 30, that for 1 at
    // 39.8 and is skipped, and that for 3 at 50.4 and is drawn. The offset of -10 centres the
    // 20-pixel box on its line.
    float lastLabel = 0.0f;
    bool anyLabel = false;
    for (int v : { 0, 1, 3, 6, 12, 24, 48, 60 })
    {
        const float ly = levelToY ((float) -v) - 10.0f;
        if (!anyLabel || ly > lastLabel + 10.0f)
        {
            g.drawText (juce::String (v), juce::Rectangle<float> (0.0f, ly, 20.0f, 20.0f),
                        juce::Justification::centred);
            lastLabel = ly;
            anyLabel = true;
        }
    }

    for (int v : { 3, 6, 9, 12, 18, 24, 36, 48, 60 })
    {
        g.setColour (fill.withAlpha (v == 3 ? 0.2f : 0.1f));
        g.drawHorizontalLine ((int) gainToY ((float) -v), 4.0f, fw - 4.0f);
        g.drawHorizontalLine ((int) gainToY ((float) v), 4.0f, fw - 4.0f);
    }
    g.setColour (findColour (StyleSheet::accentColourId).withMultipliedBrightness (1.2f));
    // Labels go outwards from the 0 dB line, with a separate last position for each direction. In
    // a gain zone of 200 pixels 0 dB lies at 94, and the labels drawn below it are -24, -48 and
    // -60. Those above must also start inside the graph, which leaves out +60 there.
    float lastBelow = gainToY (0.0f), lastAbove = lastBelow;
    for (int v : { 1, 3, 6, 12, 24, 48, 60 })
    {
        const float below = gainToY ((float) -v) - 10.0f;
        if (below > lastBelow + 10.0f || lastBelow == 0.0f)
        {
            g.drawText ("-" + juce::String (v), juce::Rectangle<float> (0.0f, below, 20.0f, 20.0f),
                        juce::Justification::centred);
            lastBelow = below;
        }
        const float above = gainToY ((float) v) - 10.0f;
        if (above > 0.0f && above < lastAbove - 10.0f)
        {
            g.drawText (juce::String (v), juce::Rectangle<float> (0.0f, above, 20.0f, 20.0f),
                        juce::Justification::centred);
            lastAbove = above;
        }
    }
}

bool HistoryGraph::isOnSeparatorGrip (juce::Point<int> where) const
{
    // The grip reaches 10 pixels to either side of the separator in the leftmost 30 pixels, and
    // works only while the switch is on.
    return infoButton.getToggleState() && std::abs ((float) where.y - (float) getHeight() * separator) < 10.0f &&
           where.x < 30;
}

void HistoryGraph::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (isOnSeparatorGrip (e.getPosition()) ? juce::MouseCursor::UpDownResizeCursor
                                                        : juce::MouseCursor::NormalCursor);
    // The read-out follows the mouse while the picture stands.
    if (isFrozen())
        repaint();
}

void HistoryGraph::mouseDown (const juce::MouseEvent& e)
{
    // Decided once at the press, so the drag goes on when the pointer leaves the grip, and a drag
    // begun elsewhere never moves the separator.
    separatorDrag = isOnSeparatorGrip (e.getPosition());
}

void HistoryGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (separatorDrag && getHeight() > 0)
    {
        separator = juce::jlimit (minSeparator, maxSeparator, (float) e.y / (float) getHeight());
        // The image holds traces placed for the old separator, so the whole width has to be drawn
        // again.
        refreshRequested = true;
        // The panel re-places the curve editor on the new level zone.
        if (auto* parent = getParentComponent())
            parent->resized();
    }
    // Also needed without a separator drag: the read-out follows the pointer while the button is
    // down.
    repaint();
}

void HistoryGraph::mouseUp (const juce::MouseEvent&)
{
    separatorDrag = false;
    repaint();
}

void HistoryGraph::resized()
{
    const int w = getWidth(), h = getHeight();
    // Too small a size keeps the old image and rings; a zero width would also make the remainder
    // below a division by zero.
    if (w < 30 || h < 30)
        return;
    // The old picture is scaled to the new size, while the rings restart empty with one slot per
    // pixel column. The index is wrapped into the new length before anything uses it with the
    // shorter rings.
    historyImage = historyImage.rescaled (w, h, juce::Graphics::mediumResamplingQuality);
    ringLength = w;
    ringIndex %= ringLength;
    inRing.clearQuick();
    outRing.clearQuick();
    gainRing.clearQuick();
    inRing.insertMultiple (0, floorDb, w);
    outRing.insertMultiple (0, floorDb, w);
    gainRing.insertMultiple (0, 0.0f, w);
    zoomButton.setBounds (w - 25, 3, 22, 22);
    infoButton.setBounds (w - 50, 4, 22, 22);
    repaint();
}
