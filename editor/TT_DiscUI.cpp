/*
 * Draws a round disc with a needle that turns with a turntable's rotation and a ring of level
 * spokes about its centre, and turns mouse drags into scratch movement. A press starts the scratch
 * and selects the turntable, drags move the scratch target while the scratch is active, and a
 * release stops it. Without a turntable the mouse does nothing and only the disc and a still
 * needle are drawn.
 */
#include "editor/TT_DiscUI.h"

#include "engine/LinkedTurntable.h"
#include "widgets/StyleSheet.h"

#include <cmath>

TT_DiscUI::TT_DiscUI (LinkedTurntable* t)
    : scratcher (t)
    , turntable (t)
{
    // Nothing moves on a disc without a turntable: no display-rate repaints for it.
    setEnabled (turntable != nullptr);
}

TT_DiscUI::~TT_DiscUI() = default;

// Dragging right or up counts as forward: 30 pixels right and 10 up at a scale of 0.5 give 2 * (30
// + 10) * 0.5 = 40. The turntable is dereferenced unchecked, so callers test it first.
float TT_DiscUI::scratchPosition (const juce::MouseEvent& e) const
{
    const auto distance = e.getOffsetFromDragStart();
    const float s =
        turntable->ObjectWithParamArray::getParam (LinkedTurntable::scratchScaleIndex)->getNormalisedValue();
    return 2.0f * (float) (distance.x - distance.y) * s;
}

void TT_DiscUI::mouseDown (const juce::MouseEvent& e)
{
    if (turntable == nullptr || e.eventComponent != this)
        return;
    scratcher.startScratch (scratchPosition (e));
    turntable->makeSelected();
}

void TT_DiscUI::mouseDrag (const juce::MouseEvent& e)
{
    if (turntable != nullptr && scratcher.isActive())
        scratcher.setScratchTarget (scratchPosition (e));
}

void TT_DiscUI::mouseUp (const juce::MouseEvent&)
{
    if (turntable != nullptr)
        scratcher.stopScratch();
}

// Angle 0 points straight down and growing angles turn clockwise on screen; in a 100 x 80 area,
// angle 0 gives (50, 79).
juce::Point<float> TT_DiscUI::needleTip (int w, int h, float angle)
{
    const float d = (float) (juce::jmin (w, h) - 2);
    return { (float) w / 2.0f - std::sin (angle) * d / 2.0f, (float) h / 2.0f + std::cos (angle) * d / 2.0f };
}

void TT_DiscUI::paint (juce::Graphics& g)
{
    shiftColours();
    const int w = getWidth(), h = getHeight();
    const float d = (float) (juce::jmin (w, h) - 2);
    const float angle = turntable != nullptr ? turntable->rotation.load() * juce::MathConstants<float>::twoPi : 0.0f;
    const auto face = findColour (StyleSheet::raisedColourId);
    const juce::Rectangle<float> disc (((float) w - d) / 2.0f, ((float) h - d) / 2.0f, d, d);
    g.setColour (findColour (StyleSheet::insetColourId));
    g.fillEllipse (disc);
    g.setColour (face);
    g.drawEllipse (disc, 1.0f);

    if (turntable != nullptr)
        paintLevelRing (g, angle);

    g.setColour (face.withMultipliedBrightness (1.2f).withAlpha (0.8f));
    const juce::Point<float> centre ((float) w / 2.0f, (float) h / 2.0f);
    g.drawLine ({ centre, needleTip (w, h, angle) }, 2.0f);
    g.setColour (face);
    g.fillEllipse (((float) w - 4.0f) / 2.0f, ((float) h - 4.0f) / 2.0f, 4.0f, 4.0f);
}

void TT_DiscUI::paintLevelRing (juce::Graphics& g, float angle)
{
    const int w = getWidth(), h = getHeight();
    const int n = 4 * w;
    // Must come before the levels are read; the size test below then guards the unchecked indexing
    // in the loop.
    turntable->fillDiscLevels (n, 3.0f);
    const auto levels = turntable->levels;
    if (levels.size() < n || n <= 0)
        return;
    const int r = juce::jmin (9 * h / 10, 9 * w / 10);
    const float inner = (float) r / 4.0f, k = (float) r / 4.0f;
    const juce::Point<float> centre ((float) w / 2.0f, (float) h / 2.0f);
    juce::Path spokes, outline;
    juce::Point<float> lastOuter = centre;
    for (int u = 0; u < n; ++u)
    {
        // Spreads the middle quarter of the levels round the whole ring: for n = 400, indices 150
        // to 249, four spokes to each.
        const int index = juce::jlimit (0, n - 1, (int) (0.25f * (float) u + 0.375f * (float) n));
        const float v = levels.getUnchecked (index) * k;
        // The quarter turn back puts the middle spoke, u = n / 2, under the needle.
        const float a = std::fmod (juce::MathConstants<float>::twoPi * (float) u / (float) n + angle -
                                       juce::MathConstants<float>::halfPi,
                                   juce::MathConstants<float>::twoPi);
        const juce::Point<float> direction (std::cos (a), std::sin (a));
        const auto from = centre + direction * (inner - v);
        // The extra pixel keeps a spoke visible at level 0.
        lastOuter = centre + direction * (inner + 1.0f + v);
        spokes.startNewSubPath (from);
        spokes.lineTo (lastOuter);
        if (u == 0)
            outline.startNewSubPath (lastOuter);
        else
            outline.lineTo (lastOuter);
    }
    if (spokes.getBounds().isEmpty())
        return;
    auto c1 = findColour (StyleSheet::fillColourId).withRotatedHue (0.05f);
    // Radial about the last spoke's end, so the bright spot turns with the disc, opposite the
    // needle.
    juce::ColourGradient gradient (c1, lastOuter, c1.withAlpha (0.1f), centre, true);
    g.setGradientFill (gradient);
    g.strokePath (spokes, juce::PathStrokeType (1.0f));
    gradient.setColour (0, c1.withRotatedHue (0.1f).withMultipliedBrightness (1.2f));
    g.setGradientFill (gradient);
    g.strokePath (outline, juce::PathStrokeType (1.0f));
}
