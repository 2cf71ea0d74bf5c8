/*
 * Draws two histories from rings of 300 values and lets the mouse set the threshold, if there is
 * one. A timer asks for repaints while the graph is showing; paint first pulls new values from the
 * queue taps, then builds paths in value units and scales them to the graph. getFloorDb sets the
 * vertical range for both the level trace and the threshold line.
 */
#include "effect_ui/EnvGraph.h"

#include "effect_ui/QueueTap.h"
#include "effects/EnvFollowerProcessor.h"
#include "widgets/XY_Graph.h"

#include <cmath>

EnvGraph::EnvGraph (EnvFollowerProcessor* p, MidiParam* t)
    : processor (p)
    , threshold (t)
    , levelTap (p != nullptr ? QueueTap::forQueue (p->levelQueue) : nullptr)
    , envelopeTap (p != nullptr ? QueueTap::forQueue (p->envelopeQueue) : nullptr)
{
    levelRing.insertMultiple (0, 0.0f, ringSize);
    envelopeRing.insertMultiple (0, 0.0f, ringSize);
}

EnvGraph::~EnvGraph()
{
    stopTimer();
}

void EnvGraph::visibilityChanged()
{
    if (isShowing())
        startTimer (40);
    else
        stopTimer();
}

void EnvGraph::readQueues()
{
    if (levelTap != nullptr)
        levelTap->readNew (levelRing, levelIndex, levelSeen);
    if (envelopeTap != nullptr)
        envelopeTap->readNew (envelopeRing, envelopeIndex, envelopeSeen);
}

float EnvGraph::getFloorDb() const
{
    if (threshold == nullptr)
        return -100.0f;
    // A threshold of -30 dB gives a floor of -45; one of -90 would give -105 and is held at -100.
    return juce::jlimit (-100.0f, 0.0f, (float) threshold->getCurrentValue() - 15.0f);
}

juce::Path EnvGraph::makeLevelTrace (float w, float h) const
{
    const float d = -getFloorDb();
    juce::Path level;
    // These empty starts put 0 and d into the bounds, so the fit below keeps the scale from 0 dB
    // to the floor instead of stretching a quiet signal to full height.
    level.startNewSubPath (0.0f, 0.0f);
    level.startNewSubPath (0.0f, d);
    for (int i = 0; i < ringSize; ++i)
    {
        // With levelIndex 10 this reads 11 to 299, then 0 to 10, so the value at levelIndex lands
        // at the right end.
        const float v = levelRing[(levelIndex + i + 1) % ringSize];
        // Path y grows downward, so the level is negated: -20 dB lies at 20, and a value below the
        // floor or not finite lies on the floor.
        const float y = std::isfinite (v) ? juce::jmin (-v, d) : d;
        if (i == 0)
            level.startNewSubPath (0.0f, y);
        else
            level.lineTo ((float) i, y);
    }
    level.lineTo ((float) (ringSize - 1), d);
    level.closeSubPath();
    if (level.getBounds().getHeight() < 0.01f)
        return {};
    level.applyTransform (
        level.getTransformToScaleToFit (4.0f, h / 3.0f, w - 8.0f, (float) (int) (2.0f * h / 3.0f) - 8.0f, false));
    return level;
}

void EnvGraph::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (10034));
    readQueues();

    juce::Path envelope;
    envelope.startNewSubPath (0.0f, 0.0f);
    envelope.startNewSubPath (0.0f, 1.0f);
    for (int i = 0; i < ringSize; ++i)
    {
        const float e = envelopeRing[(levelIndex + i + 1) % ringSize];
        const float y = std::isfinite (e) ? juce::jlimit (0.0f, 1.0f, e) : 0.0f;
        if (i == 0)
            envelope.startNewSubPath (0.0f, y);
        else
            envelope.lineTo ((float) i, y);
    }
    envelope.lineTo ((float) (ringSize - 1), 1.0f);

    const auto level = makeLevelTrace (w, h);
    if (!level.isEmpty() && envelope.getBounds().getHeight() >= 0.01f && w > 8.0f)
    {
        envelope.applyTransform (envelope.getTransformToScaleToFit (4.0f, 8.0f, w - 8.0f, h / 3.0f, false));
        g.setColour (findColour (10006).withBrightness (0.4f));
        g.strokePath (level, juce::PathStrokeType (0.7f, juce::PathStrokeType::curved));
        g.setColour (findColour (10005).withBrightness (0.4f));
        g.strokePath (envelope, juce::PathStrokeType (1.1f, juce::PathStrokeType::curved));
    }

    // With a threshold the line marks it on the level area; without one it rests on the bottom edge.
    int lineY = (int) (2.0f * h / 3.0f) + (int) (h / 3.0f);
    if (threshold != nullptr)
    {
        const float d = -getFloorDb();
        // The same top and height as in makeLevelTrace, so line and trace agree while no level
        // exceeds 0 dB: in a graph 120 high, -30 dB with a floor of -45 falls at about 40 + 2/3 *
        // 72 = 88.
        const float top = h / 3.0f, height = (float) (int) (2.0f * h / 3.0f) - 8.0f;
        lineY = (int) (top + juce::jlimit (0.0f, 1.0f, -(float) threshold->getCurrentValue() / d) * height);
    }
    g.setColour (juce::Colour (0xffd3d3d3).withAlpha (0.77f));
    g.drawHorizontalLine (juce::jmin (lineY, getHeight() - 1), 0.0f, w);
    paintPositionalGlow (g, *this);
}

void EnvGraph::setThresholdFrom (const juce::MouseEvent& e)
{
    if (threshold == nullptr || getHeight() <= 0)
        return;
    // The whole height spans the normalised range: y 30 of 120 gives 0.75, and a drag outside the
    // graph stops at 0 or 1.
    threshold->setNormalisedValue (juce::jlimit (0.0f, 1.0f, 1.0f - (float) e.y / (float) getHeight()), true, 0.0);
}

void EnvGraph::mouseDown (const juce::MouseEvent& e)
{
    setThresholdFrom (e);
}

void EnvGraph::mouseDrag (const juce::MouseEvent& e)
{
    setThresholdFrom (e);
}
