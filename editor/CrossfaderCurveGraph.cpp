/*
 * Draws the gain curves of both crossfade sides from three parameters and turns mouse drags into
 * new curve and offset values. A drag writes only to the parameters, and paint reads everything
 * back from them, so a change made elsewhere shows up the same way, through a change callback that
 * queues a repaint. The parameters may vanish at any time, hence the null checks before each use.
 * The press opens a gesture on each parameter that the release must close.
 */
#include "editor/CrossfaderCurveGraph.h"

#include "engine/ParvaneProcessor.h"
#include "parameters/MidiParam.h"

#include <cmath>

namespace
{
constexpr int accentColourId = 10005;
// A vertical drag of 100 pixels gives an exponent of 100 / 50 = 2, and 300 pixels reach the
// maximum of 6.
constexpr float curvePixelsPerUnit = 50.0f;
constexpr float maxCurve = 6.0f;
constexpr float offsetPixelsPerUnit = 500.0f;
} // namespace

CrossfaderCurveGraph::CrossfaderCurveGraph (MidiParam* positionParam, MidiParam* curveParam, MidiParam* offsetParam)
    : position (positionParam)
    , curve (curveParam)
    , offset (offsetParam)
{
    for (auto* p : { positionParam, curveParam, offsetParam })
        if (p != nullptr)
            p->addChangeListener (this);
    // The hand rather than JUCE's dragging hand: on Linux JUCE 7 decodes that one from an embedded
    // GIF with an out-of-bounds read, which stops every sanitised build.
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    repaint();
}

CrossfaderCurveGraph::~CrossfaderCurveGraph()
{
    // A parameter that has already been destroyed reads as null here and needs no removal.
    for (auto* p : { position.get(), curve.get(), offset.get() })
        if (p != nullptr)
            p->removeChangeListener (this);
}

void CrossfaderCurveGraph::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The repaint runs later from the message queue. The graph may be deleted before that, and the
    // safe pointer then yields null.
    juce::Component::SafePointer<CrossfaderCurveGraph> self (this);
    juce::MessageManager::callAsync (
        [self]
        {
            if (auto* graph = self.getComponent())
                graph->repaint();
        });
}

// A base of 0.5 with exponent 2 gives 0.25, so between the end points a larger exponent lifts the
// line towards the top edge, which is full gain.
float CrossfaderCurveGraph::curveDepth (double t, double curveExponent, double offsetValue, int side)
{
    const double base = ParvaneProcessor::crossfadeBase (t, offsetValue, side);
    // The law's own edge cases: a side at rest plays at full gain for every curve (even 0), and the
    // 0/0 of an offset of 1 at the far end is silence.
    if (!std::isfinite (base))
        return 1.0f;
    // Must come before the power: pow (0, 0) is 1, which would draw a side at full gain as silent.
    if (base <= 0.0)
        return 0.0f;
    return (float) std::pow (base, curveExponent);
}

void CrossfaderCurveGraph::mouseDown (const juce::MouseEvent&)
{
    // Gestures around the drag, so that hosts record it as automation.
    if (curve != nullptr)
        curve->beginGesture();
    if (offset != nullptr)
        offset->beginGesture();
}

void CrossfaderCurveGraph::mouseDrag (const juce::MouseEvent& e)
{
    // Both values follow from the total distance since the press, not from the value before it, so
    // moving back towards the press point lowers them again.
    const int dx = std::abs (e.getDistanceFromDragStartX());
    const int dy = std::abs (e.getDistanceFromDragStartY());

    // The threshold makes 20 / 50 = 0.4 the smallest exponent a drag can set.
    if (dy >= minCurveDragPixels && curve != nullptr)
        curve->setPlainValue (juce::jlimit (0.0f, maxCurve, (float) dy / curvePixelsPerUnit));
    if (offset != nullptr)
        offset->setPlainValue (juce::jlimit (0.0f, 1.0f, (float) dx / offsetPixelsPerUnit));
    repaint();
}

void CrossfaderCurveGraph::mouseUp (const juce::MouseEvent&)
{
    if (curve != nullptr)
        curve->endGesture();
    if (offset != nullptr)
        offset->endGesture();
}

juce::Colour CrossfaderCurveGraph::getLeftColour() const
{
    const bool inverted = position != nullptr && position->isOrientationInverted();
    return findColour (accentColourId).withRotatedHue (inverted ? -0.3f : 0.3f).withMultipliedSaturation (1.7f);
}

juce::Colour CrossfaderCurveGraph::getRightColour() const
{
    const bool inverted = position != nullptr && position->isOrientationInverted();
    return findColour (accentColourId).withRotatedHue (inverted ? 0.3f : -0.3f).withMultipliedSaturation (1.7f);
}

void CrossfaderCurveGraph::paint (juce::Graphics& g)
{
    shiftColours();
    auto* positionParam = position.get();
    // The width check also protects the division by w in the loop.
    if (positionParam == nullptr || curve == nullptr || offset == nullptr || getWidth() <= 0)
        return;

    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const double p = curve->getCurrentValue();
    const double o = offset->getCurrentValue();
    const bool inverted = positionParam->isOrientationInverted();
    const auto a = getLeftColour();
    const auto b = getRightColour();

    juce::Path left, right;
    left.startNewSubPath (0.0f, 0.0f);
    right.startNewSubPath (0.0f, h);
    for (int x = 0; (float) x <= w; x += 2)
    {
        const double t = (double) x / (double) w;
        // The extra pixel keeps a full-gain line, at depth 0, from being half cut off by the top
        // edge.
        left.lineTo ((float) x, curveDepth (t, p, o, 0) * h + 1.0f);
        right.lineTo ((float) x, curveDepth (t, p, o, 1) * h + 1.0f);
    }

    // Stroked before the paths are closed, otherwise the closing edges would be outlined too.
    g.setColour (a);
    g.strokePath (left, juce::PathStrokeType (1.0f));
    g.setColour (b);
    g.strokePath (right, juce::PathStrokeType (1.0f));

    // Closed explicitly: JUCE leaves a sub-path that ends away from its start partly unfilled.
    left.lineTo (0.0f, h);
    left.closeSubPath();
    g.setColour (a.withMultipliedAlpha (0.2f));
    g.fillPath (left);
    right.lineTo (w, h);
    right.closeSubPath();
    g.setColour (b.withMultipliedAlpha (0.2f));
    g.fillPath (right);

    // The band is mirrored for an inverted crossfader: 0.2 is drawn at 0.8.
    const float t = positionParam->getNormalisedValue();
    const float centre = inverted ? 1.0f - t : t;
    const auto clear = juce::Colours::white.withAlpha (0.0f);
    juce::ColourGradient band (clear, 0.0f, 0.0f, clear, w, 0.0f, false);
    // The stops stay strictly between the gradient's own clear ends at 0 and 1, even with the
    // crossfader at either end.
    band.addColour (juce::jlimit (0.01f, 0.99f, centre - 0.1f), clear);
    band.addColour (juce::jlimit (0.01f, 0.99f, centre), juce::Colours::white.withAlpha (0.6f));
    band.addColour (juce::jlimit (0.01f, 0.99f, centre + 0.1f), clear);
    g.setGradientFill (band);
    g.fillAll();
}
