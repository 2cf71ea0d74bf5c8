/*
 * Draws a scrolling picture of the compressor's input level, output level and gain, and lets the
 * mouse move the threshold and the line between the two bands. While the transport plays, paint()
 * first pulls waiting values from three taps into rings that share one write index, scrolls the
 * history image left and draws the new columns at its right edge; the zones go below that image
 * and the overlay above it. The separator splits the height into a gain band and a level band, so
 * both value-to-y mappings and the mouse handling depend on it.
 */
#include "effect_ui/CompHistGraph.h"

#include "context/MySharedData.h"
#include "effect_ui/QueueTap.h"
#include "effects/CompressorProcessor.h"
#include "widgets/StyleSheet.h"
#include "widgets/XY_Graph.h"

#include <cmath>

namespace
{
const juce::Identifier infoEnabledID ("infoEnabled");
const juce::Identifier separatorID ("graph_separator_prop");
constexpr float minSeparator = 0.1f, maxSeparator = 0.7f;
const int gridValues[] = { 0, 1, 3, 6, 9, 12, 18, 24, 36, 48, 60 };

// Needs ascending values and a lastMajor reset to 0 before each pass: 0, 1 and 3 are major, then
// each doubling (6, 12, 24, 48), while 9, 18, 36 and 60 stay minor.
bool isMajor (int v, int& lastMajor)
{
    if (v <= 3 || v == 2 * lastMajor)
    {
        lastMajor = v;
        return true;
    }
    return false;
}

float finiteOr (float v, float fallback) noexcept
{
    return std::isfinite (v) ? v : fallback;
}

// s is the height share at which the colours turn, with stops 0.03 either side: 0.5 gives 0.47,
// 0.5 and 0.53. The clamps keep the inner stops between the two ends.
juce::ColourGradient verticalGradient (float h, float s, const juce::Colour (&stops)[5])
{
    juce::ColourGradient gradient (stops[0], 0.0f, 0.0f, stops[4], 0.0f, h, false);
    gradient.addColour (juce::jmax (0.001, (double) s - 0.03), stops[1]);
    gradient.addColour (s, stops[2]);
    gradient.addColour (juce::jmin (0.999, (double) s + 0.03), stops[3]);
    return gradient;
}
} // namespace

// ---- ZoomButton ---------------------------------------------------------------------------------

CompHistGraph::ZoomButton::ZoomButton (CompressorProcessor* p)
    : processor (p)
{
}

void CompHistGraph::ZoomButton::mouseDown (const juce::MouseEvent&)
{
    if (processor != nullptr)
        rateAtDragStart = processor->historyRate.load();
}

void CompHistGraph::ZoomButton::mouseDrag (const juce::MouseEvent& e)
{
    if (processor == nullptr)
        return;
    // Right and up both count as positive, since y grows downwards. The rate is worked out from
    // its value at the press, so steps do not add up and dragging back restores it.
    const float distance = (float) (e.getDistanceFromDragStartX() - e.getDistanceFromDragStartY());
    processor->historyRate.store (juce::jlimit (minRate, maxRate, rateAtDragStart + ratePerPixel * distance));
    repaint();
}

void CompHistGraph::ZoomButton::paint (juce::Graphics& g)
{
    if (processor == nullptr)
        return;
    const float w = (float) getWidth();
    const float r = (processor->historyRate.load() - 100.0f) / 2000.0f * 0.23f * w + 0.25f * w;
    if (auto icon = StyleSheet::copyDefaultIcon (StyleSheet::zoomInIcon))
        icon->drawWithin (g, { w / 2.0f - r, w / 2.0f - r, 2.0f * r, 2.0f * r }, juce::RectanglePlacement::stretchToFit,
                          1.0f);
}

// ---- CompHistGraph ------------------------------------------------------------------------------

CompHistGraph::CompHistGraph (CompressorProcessor* p)
    : zoomButton (p)
    , processor (p)
{
    if (processor != nullptr)
    {
        inTap = QueueTap::forQueue (processor->detector.detectorLevelQueue);
        outTap = QueueTap::forQueue (processor->detector.outputEnvelopeQueue);
        gainTap = QueueTap::forQueue (processor->detector.gainQueue);
    }
    history = juce::Image (juce::Image::ARGB, 400, 400, true);
    inRing.insertMultiple (0, levelFloor, ringLength);
    outRing.insertMultiple (0, levelFloor, ringLength);
    gainRing.insertMultiple (0, 1.0f, ringLength);

    infoButton.setTooltip ("info");
    infoButton.setClickingTogglesState (true);
    infoButton.setColour (juce::TextButton::buttonColourId, juce::Colours::lightblue);
    infoButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::lightblue);
    infoButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    infoButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    if (processor != nullptr)
    {
        const auto& settings = processor->settingsTree;
        infoButton.setToggleState ((bool) settings.getProperty (infoEnabledID, true), juce::dontSendNotification);
        const float stored = (float) (double) settings.getProperty (separatorID, 0.33);
        // A stored value may be out of range or not finite; finiteOr comes first because clamping
        // does not remove a NaN.
        separator = juce::jlimit (minSeparator, maxSeparator, finiteOr (stored, 0.33f));
    }
    addAndMakeVisible (infoButton);
    addAndMakeVisible (zoomButton);

    setOpaque (false);
    setComponentEffect (&edgeFade);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

CompHistGraph::~CompHistGraph()
{
    // The component holds a bare pointer to the effect, so it is detached before the members are
    // destroyed.
    setComponentEffect (nullptr);
    if (processor != nullptr)
    {
        processor->settingsTree.setProperty (infoEnabledID, infoButton.getToggleState(), nullptr);
        processor->settingsTree.setProperty (separatorID, separator, nullptr);
    }
}

float CompHistGraph::getThreshold() const
{
    return processor != nullptr ? processor->getParam (CompressorProcessor::thresholdIndex)->getCurrentValue() : -15.0f;
}

float CompHistGraph::levelToY (float db) const noexcept
{
    const float h = (float) getHeight();
    const float top = h * separator + 10.0f, range = h - top - 4.0f;
    // 0 dB and above land on top, levelFloor and non-finite values on the bottom. The power of 2/3
    // gives loud levels more room: an eighth of the floor already lies a quarter of the way down.
    const float share = juce::jlimit (0.0f, 1.0f, finiteOr (db, levelFloor) / levelFloor);
    return top + range * std::pow (share, 2.0f / 3.0f);
}

// Inverse of levelToY() on whole pixels. With h 200 and separator 0.33 the top is 76 and the range
// 120, so y 106 is a quarter of the way and gives 0.25 ^ 1.5, an eighth of levelFloor.
float CompHistGraph::yToLevel (float y) const noexcept
{
    const float h = (float) getHeight();
    const float top = h * separator + 10.0f, range = h - top - 4.0f;
    if (range <= 0.0f)
        return 0.0f;
    const float clamped = std::trunc (juce::jlimit (top, top + range, y));
    // Cutting to a whole pixel can give a value just less than a fractional top, and a negative
    // base would make pow() return NaN, hence the second clamp.
    return levelFloor * std::pow (juce::jlimit (0.0f, 1.0f, (clamped - top) / range), 1.5f);
}

float CompHistGraph::getGainBandScale() const noexcept
{
    // A threshold of -15 gives -22.5. The cap of -3 keeps the scale away from zero, as gainToY()
    // divides by it.
    return juce::jmin (1.5f * getThreshold(), -3.0f);
}

float CompHistGraph::gainToY (float db) const noexcept
{
    const float h = (float) getHeight(), band = h * separator;
    const float c = getGainBandScale();
    const float share = juce::jlimit (c, 0.0f, finiteOr (db, 0.0f)) / c;
    // No gain change sits at y 4 and the full scale 16 pixels above the separator; positive gains
    // are clamped to 0. In a band under 20 pixels the factor turns negative, and the outer clamp
    // keeps the result inside.
    return juce::jlimit (0.0f, juce::jmax (0.0f, band), 4.0f + (band - 20.0f) * std::pow (share, 2.0f / 3.0f));
}

std::vector<int> CompHistGraph::getGainGridValues() const
{
    // The largest value shown is 1.5 times the threshold's depth, kept within 6 to 60: -15 gives
    // 22.5, so the lines stop at 18.
    const float c = juce::jlimit (6.0f, 60.0f, -1.5f * getThreshold());
    std::vector<int> values;
    for (int v : gridValues)
        if ((float) v <= c)
            values.push_back (v);
    return values;
}

bool CompHistGraph::isFrozen() const
{
    // Holding the mouse stops the scrolling, so the columns under the cursor stay put during a
    // reading or a drag.
    if (mouseHeld)
        return true;
    if (processor == nullptr)
        return true;
    const auto position = processor->sharedData->playHead.getPosition();
    return !(position.hasValue() && position->getIsPlaying());
}

int CompHistGraph::updateHistory()
{
    const bool frozen = isFrozen();
    // A separator drag also holds the mouse, so a requested refresh has to get past the frozen
    // state.
    if (frozen && !refreshRequested)
        return 0;
    if (inTap == nullptr)
    {
        refreshRequested = false;
        return 0;
    }
    // Counts values still in the queue as well as those the tap has taken out but this graph has
    // not read.
    const auto waiting =
        (juce::uint64) processor->detector.detectorLevelQueue->getNumReady() + (inTap->getTotal() - inSeen);
    if (waiting < 4 && !refreshRequested)
        return 0;

    int m = 0;
    if (!frozen)
    {
        // Each read gets its own copy of the index, so all three start at the same slot. The
        // shared index then advances by the smallest count, staying within what each ring
        // received.
        int inIndex = ringWriteIndex, outIndex = ringWriteIndex, gainIndex = ringWriteIndex;
        const int a = inTap->readNew (inRing, inIndex, inSeen);
        const int b = gainTap->readNew (gainRing, gainIndex, gainSeen);
        const int c = outTap->readNew (outRing, outIndex, outSeen);
        m = juce::jmin (a, b, c);
        ringWriteIndex = (ringWriteIndex + m) % ringLength;
    }
    const int W = history.getWidth(), H = history.getHeight();
    // A refresh redraws the full width from the rings, even when frozen and m is 0.
    const int n = refreshRequested ? W : m;
    refreshRequested = false;
    if (n <= 0)
        return 0;
    // With W 300 and n 5, columns 5 to 299 move to 0 to 294, and 295 to 299 are cleared for the
    // new ones.
    if (n < W)
        history.moveImageSection (0, 0, n, 0, W - n, H);
    history.clear ({ juce::jmax (0, W - n), 0, juce::jmin (n, W), H });
    drawNewColumns (juce::jmin (n, W), m);
    return n;
}

void CompHistGraph::drawNewColumns (int n, int m)
{
    const int W = history.getWidth();
    const float H = (float) history.getHeight(), h = (float) getHeight(), s = separator;
    juce::Path in, out, gain;
    // Starting one column left of the new ones, at the last y drawn, joins the traces to the part
    // that is already in the image.
    const float x0 = (float) (W - n - 1);
    in.startNewSubPath (x0, lastInY);
    out.startNewSubPath (x0, lastOutY);
    gain.startNewSubPath (x0, lastGainY);
    // The newest value sits at the right edge. A full redraw (n beyond m) reaches back through the
    // ring from there, so the picture shows the history in order.
    juce::ignoreUnused (m);
    // ringWriteIndex is the next slot to fill, so the newest value is one before it. With W 300,
    // index 2 and n 5, first is -3 and slots 297, 298, 299, 0, 1 go to x 295 to 299.
    const int first = ringWriteIndex - n;
    for (int k = 0; k < n; ++k)
    {
        // The remainder of a negative number is negative or zero in C++, so the length is added
        // and the remainder taken again.
        const int slot = ((first + k) % ringLength + ringLength) % ringLength;
        const float x = (float) (W - n + k);
        lastInY = levelToY (inRing[slot]);
        lastOutY = levelToY (outRing[slot]);
        lastGainY = gainToY (finiteOr (gainRing[slot], 0.0f));
        in.lineTo (x, lastInY);
        out.lineTo (x, lastOutY);
        gain.lineTo (x, lastGainY);
    }

    // Takes its path by value: the closed copy is filled, while the open one is stroked without a
    // line along the bottom.
    auto closeDown = [H] (juce::Path p)
    {
        const auto b = p.getBounds();
        p.lineTo (b.getRight(), H);
        p.lineTo (b.getX(), H);
        p.closeSubPath();
        return p;
    };
    const auto inArea = closeDown (in), outArea = closeDown (out);

    // The threshold's height as a share, so the fills change colour at that line. The limits leave
    // room for the stops at 0.03 either side.
    const float S = h > 0.0f ? juce::jlimit (0.1f, 0.9f, levelToY (getThreshold()) / h) : 0.5f;
    const auto inset = findColour (10034), raised = findColour (10001);
    const auto B = raised.withRotatedHue (-0.07f).withMultipliedSaturation (0.8f);
    const auto C = findColour (10020).withRotatedHue (0.02f).withAlpha (1.0f);
    const bool upward = processor != nullptr && (processor->compressorMode.load() & 1) != 0;

    juce::Graphics g (history);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    const juce::PathStrokeType trace (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);

    const juce::Colour inFill[5] = { B.withMultipliedBrightness (0.4f), B.withMultipliedBrightness (0.3f),
                                     B.withMultipliedBrightness (0.1f), B.withMultipliedBrightness (0.0f),
                                     inset.withAlpha (0.0f) };
    g.setGradientFill (verticalGradient (H, S, inFill));
    g.fillPath (inArea);
    const juce::Colour inLine[5] = { B.withMultipliedBrightness (0.5f), B.withMultipliedBrightness (0.9f),
                                     B.withMultipliedBrightness (1.2f), B, B.withMultipliedBrightness (0.0f) };
    g.setGradientFill (verticalGradient (H, S, inLine));
    g.strokePath (in, trace);

    const juce::Colour downFill[5] = { C.withRotatedHue (-0.02f),
                                       C.withRotatedHue (-0.02f).withMultipliedBrightness (1.2f), C,
                                       C.withRotatedHue (0.07f).withMultipliedBrightness (0.33f).withAlpha (0.5f),
                                       inset.withAlpha (0.5f) };
    const juce::Colour upFill[5] = { C.interpolatedWith (juce::Colours::white, 0.75f).withAlpha (0.6f),
                                     C.withMultipliedBrightness (1.1f).withAlpha (0.5f),
                                     C.withMultipliedBrightness (0.9f).withAlpha (0.3f), raised.withAlpha (0.4f),
                                     inset.withAlpha (0.0f) };
    g.setGradientFill (verticalGradient (H, S, upward ? upFill : downFill));
    g.fillPath (outArea);
    const juce::Colour outLine[5] = { C.withBrightness (0.8f).withRotatedHue (0.07f),
                                      C.withBrightness (0.8f).withRotatedHue (0.03f), C.withBrightness (1.0f),
                                      C.withBrightness (0.5f).withRotatedHue (-0.1f), inset.withAlpha (0.0f) };
    g.setGradientFill (verticalGradient (H, S, outLine));
    g.strokePath (out, trace);

    const auto accent = findColour (10005);
    g.setGradientFill (juce::ColourGradient (accent, 0.0f, 0.0f,
                                             accent.withRotatedHue (0.1f).withMultipliedLightness (1.5f), 0.0f,
                                             juce::jmax (1.0f, h * s), false));
    g.strokePath (gain, juce::PathStrokeType (0.7f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

void CompHistGraph::paintZones (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight(), band = h * separator;
    if (processor == nullptr || h - band < 1.0f)
        return;
    const auto inset = findColour (10034), accent = findColour (10005);
    juce::ColourGradient zones (inset.withAlpha (0.0f), 0.0f, band, inset.withAlpha (0.0f), 0.0f, h, false);

    const float threshold = getThreshold();
    // Level in dB to linear amplitude: -20 gives 0.1, and -100 or less counts as silence.
    auto gainAt = [this] (float db)
    { return processor->getOutputLevelDb (db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f)); };
    const bool upward = (processor->compressorMode.load() & 1) != 0;
    // Reference gains at the threshold and at the far end of the working side, 0 dB or, in upward
    // mode, -60. Both are at least 1, as they are divisors below.
    const float g0 = juce::jlimit (1.0f, 6.0f, std::abs (gainAt (threshold)));
    const float gt = juce::jlimit (1.0f, 60.0f, std::abs (gainAt (upward ? -60.0f : 0.0f)));
    const float thresholdDepth = threshold == 0.0f ? 0.001f : threshold;
    for (float y = band; y < h; y += 5.0f)
    {
        const float L = yToLevel (y);
        const float G = gainAt (L);
        const float E = juce::jmin (1.0f, std::abs (G / thresholdDepth));
        const float Gs = juce::jmin (1.0f, std::abs (G) / gt);
        const float D = 1.0f - juce::jmin (1.0f, std::abs (G - g0) / g0);
        // Upward mode works below the threshold, so its quiet side is the one above; otherwise it
        // is the one below.
        const bool quiet = upward ? L > threshold : L < threshold;
        const auto colour =
            quiet ? accent.withRotatedHue (-0.2f * Gs).withMultipliedAlpha (D).withMultipliedBrightness (0.8f)
                  : accent.withRotatedHue (-0.5f * E).withMultipliedAlpha ((1.0f - Gs) *
                                                                           (1.0f - juce::jmin (1.0f, 2.0f * E)));
        // Staying within 0.01 to 0.99 leaves the transparent stops at both ends in place, so the
        // tint fades out at the separator and at the bottom.
        zones.addColour (juce::jlimit (0.01, 0.99, (double) ((y - band) / (h - band))), colour);
    }
    g.setGradientFill (zones);
    g.fillRect (0.0f, 0.0f, w, h);
}

void CompHistGraph::paintOverlay (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float mx = (float) mousePosition.x;
    if ((mouseHeld || isFrozen()) && mx > 0.1f && ringLength > 0)
    {
        // The same mapping as in drawNewColumns(): with width 300 and index 2, x 299 gives 301 %
        // 300, slot 1, the newest value.
        const int slot =
            ((ringWriteIndex - getWidth() + ringLength + mousePosition.x) % ringLength + ringLength) % ringLength;
        g.setFont (12.0f);
        const struct
        {
            const char* label;
            float value;
            float y;
            juce::Colour colour;
        } readOut[] = {
            { "IN ", inRing[slot], levelToY (inRing[slot]), findColour (10006).withMultipliedBrightness (1.2f) },
            { "OUT ", outRing[slot], levelToY (outRing[slot]), findColour (10006).withMultipliedBrightness (1.2f) },
            { "GR ", gainRing[slot], gainToY (gainRing[slot]), findColour (10005).withMultipliedBrightness (1.2f) },
        };
        for (const auto& r : readOut)
        {
            const juce::Rectangle<float> box (mx + 3.0f, r.y, 80.0f, 20.0f);
            g.setColour (findColour (10000).withAlpha (0.6f));
            g.fillRoundedRectangle (box, 6.0f);
            g.setColour (r.colour);
            g.fillEllipse (mx - 2.0f - 2.0f, r.y - 2.0f - 2.0f, 4.0f, 4.0f);
            g.drawText (juce::String (r.label) + juce::String (r.value, 1) + " dB", box, juce::Justification::centred);
        }
    }

    const float thresholdY = levelToY (getThreshold());
    g.setColour (findColour (10006).withAlpha (0.66f));
    g.drawHorizontalLine ((int) thresholdY, 4.0f, w - 4.0f);

    g.setColour (findColour (10000).withAlpha (0.8f));
    g.fillRect (0.0f, 0.0f, juce::jmin (22.0f, w), h);
    g.setFont (10.0f);

    const float sy = h * separator;
    g.setColour (findColour (10034));
    g.drawLine (0.0f, sy, w, sy, 6.0f);
    g.setColour (juce::Colours::lightblue.withAlpha (0.7f));
    g.drawLine (2.0f, sy - 2.0f, 10.0f, sy - 3.0f);
    g.drawLine (2.0f, sy + 2.0f, 10.0f, sy + 3.0f);
    g.drawLine (2.0f, sy, 18.0f, sy);
    g.drawLine (10.0f, sy - 3.0f, 18.0f, sy - 2.0f);
    g.drawLine (10.0f, sy + 3.0f, 18.0f, sy + 2.0f);

    const auto fill = findColour (10020);
    int lastMajor = 0;
    for (int v : gridValues)
    {
        g.setColour (fill.withAlpha (isMajor (v, lastMajor) ? 0.2f : 0.1f));
        g.drawHorizontalLine ((int) levelToY ((float) -v), 4.0f, w - 4.0f);
    }
    // Values must ascend, as the loop stops at the first one past the limit. A label not more than
    // 10 pixels below the last one drawn is skipped, which thins the crowded end of the scale.
    auto labels = [&g] (std::initializer_list<int> values, float limit, bool inclusive, auto&& toY)
    {
        float lastY = 0.0f;
        bool any = false;
        for (int v : values)
        {
            if (inclusive ? (float) v > limit : (float) v >= limit)
                break;
            const float y = toY ((float) -v) - 10.0f;
            if (!any || y > lastY + 10.0f)
            {
                g.drawText (juce::String (v), juce::Rectangle<float> (0.0f, y, 20.0f, 20.0f),
                            juce::Justification::centred);
                lastY = y;
                any = true;
            }
        }
    };
    g.setColour (findColour (10006));
    labels ({ 0, 1, 3, 6, 12, 24, 48, 60 }, 1000.0f, true, [this] (float v) { return levelToY (v); });

    lastMajor = 0;
    for (int v : getGainGridValues())
    {
        g.setColour (fill.withAlpha (isMajor (v, lastMajor) ? 0.2f : 0.1f));
        g.drawHorizontalLine ((int) gainToY ((float) -v), 4.0f, w - 4.0f);
    }
    const float c = juce::jlimit (6.0f, 60.0f, -1.5f * getThreshold());
    g.setColour (findColour (10005).withMultipliedBrightness (1.2f));
    labels ({ 1, 3, 6, 12, 24, 48, 60 }, c, false, [this] (float v) { return gainToY (v); });

    if (mouseHeld)
    {
        g.setColour (findColour (10006));
        g.drawText (juce::String (juce::roundToInt (getThreshold())),
                    juce::Rectangle<float> (0.0f, thresholdY, 20.0f, 20.0f), juce::Justification::centred);
    }
}

void CompHistGraph::paint (juce::Graphics& g)
{
    updateHistory();
    shiftColours();
    g.fillAll (findColour (10034));
    paintZones (g);
    g.drawImageAt (history, 0, 0);
    if (infoButton.getToggleState() || mouseHeld)
        paintOverlay (g);
    paintPositionalGlow (g, *this);
}

void CompHistGraph::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w < 30 || h < 30)
        return;
    if (history.getWidth() != w || history.getHeight() != h)
        history = history.rescaled (w, h, juce::Graphics::mediumResamplingQuality);
    // One slot per column, the same width as the image, which drawNewColumns() and paintOverlay()
    // rely on. Slots move with the length, so the rings restart at their resting values while the
    // rescaled picture keeps the older history.
    ringLength = w;
    ringWriteIndex = 0;
    inRing.clearQuick();
    outRing.clearQuick();
    gainRing.clearQuick();
    inRing.insertMultiple (0, levelFloor, ringLength);
    outRing.insertMultiple (0, levelFloor, ringLength);
    gainRing.insertMultiple (0, 0.0f, ringLength);
    zoomButton.setBounds (w - 25, 3, 22, 22);
    infoButton.setBounds (w - 50, 4, 22, 22);
    repaint();
}

bool CompHistGraph::nearThreshold (float y) const
{
    return std::abs (y - levelToY (getThreshold())) < 10.0f;
}

bool CompHistGraph::nearSeparator (juce::Point<float> p) const
{
    // The grip is drawn with the overlay at the left edge, so it can be caught only there and
    // while the info is on.
    return infoButton.getToggleState() && std::abs (p.y - (float) getHeight() * separator) < 10.0f && p.x < 30.0f;
}

void CompHistGraph::mouseMove (const juce::MouseEvent& e)
{
    mousePosition = e.getPosition();
    const bool resizable = nearThreshold (e.position.y) || nearSeparator (e.position);
    setMouseCursor (resizable ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
}

void CompHistGraph::mouseDown (const juce::MouseEvent& e)
{
    mouseHeld = true;
    mousePosition = e.getPosition();
    // The threshold wins where both are in reach. Its normalised value is not negative, so
    // thresholdDrag also serves as the flag that a drag is on; -1 means none.
    if (processor != nullptr && nearThreshold (e.position.y))
        thresholdDrag = processor->getParam (CompressorProcessor::thresholdIndex)->getNormalisedValue();
    else if (nearSeparator (e.position))
        separatorDrag = true;
}

void CompHistGraph::mouseDrag (const juce::MouseEvent& e)
{
    mousePosition = e.getPosition();
    if (separatorDrag && getHeight() > 0)
    {
        separator = juce::jlimit (minSeparator, maxSeparator, e.position.y / (float) getHeight());
        // Both mappings have changed, so the columns already drawn no longer fit and the whole
        // width is redrawn.
        refreshRequested = true;
        if (auto* parent = getParentComponent())
            parent->resized();
    }
    else if (thresholdDrag >= 0.0f && processor != nullptr)
    {
        processor->getParam (CompressorProcessor::thresholdIndex)->setPlainValue (yToLevel (e.position.y));
    }
    repaint();
}

void CompHistGraph::mouseUp (const juce::MouseEvent&)
{
    // Ends the freeze, so scrolling resumes if the transport plays.
    mouseHeld = false;
    thresholdDrag = -1.0f;
    separatorDrag = false;
}
