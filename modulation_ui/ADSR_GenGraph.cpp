/*
 * Draws an envelope as an outline of four segments, marks where the running envelope stands on it,
 * and lets the user drag a segment's shape. The stage times become shares of the width, from which
 * buildOutline makes the path and each segment's share of its length. paint turns the published
 * stage and stage time into a point along that path. mouseMove picks the segment, mouseDown notes
 * the starting values and mouseDrag changes the parameter of the picked segment.
 */
#include "modulation_ui/ADSR_GenGraph.h"

#include "modulation/ADSRMod.h"
#include "modulation_ui/WaveGeneratorGraph.h"
#include "widgets/StyleSheet.h"
#include "widgets/XY_Graph.h"

namespace
{
float lengthOf (const juce::Path& p)
{
    // paint measures the whole outline with the same tolerance of 0.6, so that the shares taken
    // here fit the length it walks along.
    return p.getLength (juce::AffineTransform(), 0.6f);
}
} // namespace

ADSR_GenGraph::ADSR_GenGraph (ADSRMod* envelope)
    : modulator (envelope)
{
    setName ("Envelope");
    setSize (150, 200);
    if (modulator != nullptr)
        modulator->addChangeListener (this);
}

ADSR_GenGraph::~ADSR_GenGraph()
{
    // The modulator is held by a plain pointer, so it must still exist here; without the removal
    // it would go on calling a deleted listener.
    if (modulator != nullptr)
        modulator->removeChangeListener (this);
}

ADSR_GenGraph::Shares ADSR_GenGraph::sharesFor (float attack, float decay, float release)
{
    const float t = attack + decay + release;
    // Written as a negation so that a NaN sum is caught along with zero and negative ones.
    if (!(t > 0.0f) || !std::isfinite (t))
        return {};
    // Sustain has no time of its own and gets a fixed fifth of the width; the others split the
    // rest by their times. Times of 100, 300 and 400 give 0.1, 0.3, 0.2 and 0.4.
    return { 0.8f * attack / t, 0.8f * decay / t, 0.2f, 0.8f * release / t };
}

ADSR_GenGraph::Shares ADSR_GenGraph::currentShares() const
{
    if (modulator == nullptr)
        return {};
    return sharesFor (modulator->attackParam->getCurrentValue(), modulator->decayParam->getCurrentValue(),
                      modulator->releaseParam->getCurrentValue());
}

juce::Path ADSR_GenGraph::buildOutline (float w, float h, std::array<float, 4>* lengthShares) const
{
    juce::Path outline;
    // Usable times always give a sustain share of 0.2, so a share of zero means there is nothing
    // to draw. The caller's lengthShares are then left as they were.
    const auto s = currentShares();
    if (modulator == nullptr || s.sustain == 0.0f)
        return outline;
    // y grows downwards: a sustain of 0.75 at a height of 200 puts the level at 50.
    const float sy = (1.0f - modulator->sustainParam->getNormalisedValue()) * h;
    const float as = modulator->attackSlopeParam->getNormalisedValue();
    const float ds = modulator->decaySlopeParam->getNormalisedValue();
    const float rs = modulator->releaseSlopeParam->getNormalisedValue();
    const float x1 = s.attack * w;
    const float x2 = (s.attack + s.decay) * w;
    const float x3 = (s.attack + s.decay + s.sustain) * w;

    // Each segment also on its own, for its share of the length.
    std::array<juce::Path, 4> parts;
    // A slope of 0.5 puts the control point midway between the segment's ends, which makes a
    // straight line; a higher value pulls the curve down. These points must stay equal to those of
    // the outline below, or the marker would drift off its segment.
    parts[0].startNewSubPath (0.0f, h);
    parts[0].quadraticTo (x1 / 2.0f, as * h, x1, 0.0f);
    parts[1].startNewSubPath (x1, 0.0f);
    parts[1].quadraticTo ((x1 + x2) / 2.0f, ds * sy, x2, sy);
    parts[2].startNewSubPath (x2, sy);
    parts[2].lineTo (x3, sy);
    parts[3].startNewSubPath (x3, sy);
    parts[3].quadraticTo ((x3 + w) / 2.0f, sy + rs * (h - sy), w, h);

    outline.startNewSubPath (0.0f, h);
    outline.quadraticTo (x1 / 2.0f, as * h, x1, 0.0f);
    outline.quadraticTo ((x1 + x2) / 2.0f, ds * sy, x2, sy);
    outline.lineTo (x3, sy);
    outline.quadraticTo ((x3 + w) / 2.0f, sy + rs * (h - sy), w, h);

    if (lengthShares != nullptr)
    {
        std::array<float, 4> lengths{};
        float total = 0.0f;
        for (size_t i = 0; i < 4; ++i)
            total += (lengths[i] = lengthOf (parts[i]));
        for (size_t i = 0; i < 4; ++i)
            (*lengthShares)[i] = total > 0.0f ? lengths[i] / total : 0.0f;
    }
    return outline;
}

int ADSR_GenGraph::segmentAt (float x, float w) const
{
    // A point on a border belongs to the segment on its left. To the right of the graph the last
    // picked segment is kept.
    const auto s = currentShares();
    if (x <= s.attack * w)
        return 1;
    if (x <= (s.attack + s.decay) * w)
        return 2;
    if (x <= (s.attack + s.decay + s.sustain) * w)
        return 3;
    if (x <= w)
        return 4;
    return segment;
}

void ADSR_GenGraph::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    // At 8 px or less the scale below would be zero or negative.
    if (w <= 8.0f || h <= 8.0f)
        return;
    // Shrinks all drawing about the centre, which leaves a margin of 4 px on each side: at a width
    // of 150, x = 0 lands on 75 - 71 = 4.
    g.addTransform (juce::AffineTransform::scale (1.0f - 8.0f / w, 1.0f - 8.0f / h, w / 2.0f, h / 2.0f));
    shiftColours();
    g.fillAll (findColour (StyleSheet::insetColourId));

    std::array<float, 4> lengthShares{};
    auto outline = buildOutline (w, h, &lengthShares);
    if (outline.isEmpty())
        return;
    const auto bounds = outline.getBounds();
    auto drawn = outline;
    const auto transform = drawFilledCurve (g, *this, drawn, { bounds.getY(), bounds.getBottom() }, h, 4.0f);
    // The outline itself gets the transform that the drawn copy was given, so that the marker lies
    // on the visible curve.
    outline.applyTransform (transform);

    // The stage clock runs in ms; the times the envelope runs on are in ms too, also while its
    // parameters are in beats.
    const int stage = modulator->latestStage.load (std::memory_order_relaxed);
    const float t = modulator->latestStageTimeMs.load (std::memory_order_relaxed);
    // A stage without length counts as finished, which also avoids dividing by zero; 50 ms into a
    // stage of 200 ms gives 0.25.
    const auto fraction = [t] (float stageMs)
    { return stageMs > 0.0f ? juce::jlimit (0.0f, 1.0f, t / stageMs) : 1.0f; };
    const auto accent = findColour (StyleSheet::accentColourId);
    // Stays negative when no marker is to be drawn. Otherwise it is a share of the path's length:
    // with length shares of 0.3 and 0.2 for attack and decay, halfway through the decay is 0.3 +
    // 0.5 * 0.2 = 0.4.
    float p = -1.0f;
    if (stage == ADSRMod::attackStage)
        p = fraction (modulator->attackTime.load()) * lengthShares[0];
    else if (stage == ADSRMod::decayStage)
        p = lengthShares[0] + fraction (modulator->decayTime.load()) * lengthShares[1];
    else if (stage == ADSRMod::releaseStage)
        p = lengthShares[0] + lengthShares[1] + lengthShares[2] +
            fraction (modulator->releaseTime.load()) * lengthShares[3];
    else if (stage == ADSRMod::sustainStage)
    {
        // Sustain has no end to measure progress against, so its whole segment is lit instead of a
        // point.
        const auto s = currentShares();
        const float sy = (1.0f - modulator->sustainParam->getNormalisedValue()) * h;
        auto a = juce::Point<float> ((s.attack + s.decay) * w, sy).transformedBy (transform);
        auto b = juce::Point<float> ((s.attack + s.decay + s.sustain) * w, sy).transformedBy (transform);
        g.setColour (accent);
        g.drawLine ({ a, b }, 1.0f);
    }
    if (p >= 0.0f)
    {
        const auto centre = outline.getPointAlongPath (p * outline.getLength (juce::AffineTransform(), 0.6f),
                                                       juce::AffineTransform(), 0.6f);
        const float level = juce::jlimit (0.0f, 1.0f, modulator->latestOutput.load (std::memory_order_relaxed));
        // The radius runs from 4 to 11 px with the envelope's output, and the glow fades to
        // nothing at that radius.
        const float r = 4.0f + 7.0f * level;
        g.setGradientFill (
            juce::ColourGradient (accent, centre, accent.withAlpha (0.0f), centre.translated (0.0f, r), true));
        g.fillEllipse (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r);
    }

    if (isMouseOverOrDragging() && segment > 0)
    {
        const auto s = currentShares();
        // The segment's borders are sums[segment - 1] and sums[segment], hence the check that
        // segment is above 0. At a width of 208 with shares of 0.1 and 0.3, the decay's bar starts
        // at 4 + 0.1 * 200 = 24 and is 60 wide.
        const float sums[5] = { 0.0f, s.attack, s.attack + s.decay, s.attack + s.decay + s.sustain, 1.0f };
        const float o = w - 8.0f;
        g.setColour (findColour (StyleSheet::foregroundColourId).withAlpha (0.13f));
        g.fillRect (4.0f + sums[segment - 1] * o, 4.0f, (sums[segment] - sums[segment - 1]) * o, h - 8.0f);
    }
    paintPositionalGlow (g, *this);
}

void ADSR_GenGraph::mouseMove (const juce::MouseEvent& e)
{
    // Only a move without a button held comes here, so a drag keeps its segment even when the
    // pointer crosses into another.
    segment = segmentAt (e.position.x, (float) getWidth());
    repaint();
}

void ADSR_GenGraph::mouseDown (const juce::MouseEvent&)
{
    if (modulator == nullptr)
        return;
    // In segment order, the same order as params in mouseDrag, since both are indexed by segment -
    // 1.
    dragStart = { modulator->attackSlopeParam->getNormalisedValue(), modulator->decaySlopeParam->getNormalisedValue(),
                  modulator->sustainParam->getNormalisedValue(), modulator->releaseSlopeParam->getNormalisedValue() };
}

void ADSR_GenGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (modulator == nullptr || segment < 1 || segment > 4)
        return;
    // 100 px cover the full range, counted from the press: from 0.4, dragging down 30 px takes a
    // slope to 0.7 and the sustain to 0.1. As the clamped result is not carried over, moving back
    // gives the same values again.
    const float c = (float) e.getDistanceFromDragStartY() / 100.0f;
    MidiParam* const params[4] = { modulator->attackSlopeParam, modulator->decaySlopeParam, modulator->sustainParam,
                                   modulator->releaseSlopeParam };
    const size_t i = (size_t) segment - 1;
    // Dragging down lowers the sustain level but pushes a segment's bulge down, which is a higher
    // slope value.
    const float v = segment == 3 ? dragStart[i] - c : dragStart[i] + c;
    params[i]->setNormalisedValue (juce::jlimit (0.0f, 1.0f, v), true, 0.0);
    repaint();
}
