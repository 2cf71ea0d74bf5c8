/*
 * Polls the processor's ring and replay state on a timer and repaints when the visible result
 * would differ. A tick compares a small snapshot with the one kept from the last change or paint.
 * Painting takes a fresh snapshot, turns the level record into half an outline, mirrors it and
 * lays the markers, shading and read position on top. The markers are folded into one bar, while
 * the waveform spans the ring's length in use.
 */
#include "effect_ui/StutterViewer.h"

#include "effects/GlitchProcessor.h"
#include "widgets/StyleSheet.h"
#include "widgets/XY_Graph.h"

#include <cmath>

namespace
{
constexpr int refreshMs = 100;
} // namespace

StutterViewer::StutterViewer (GlitchProcessor* p)
    : processor (p)
{
    setOpaque (true);
    setWantsKeyboardFocus (false);
}

StutterViewer::~StutterViewer()
{
    stopTimer();
}

void StutterViewer::updateTimer()
{
    if (isShowing())
    {
        // Starting a running timer restarts its interval, so repeated visibility or hierarchy
        // changes could keep putting the tick off.
        if (!isTimerRunning())
            startTimer (refreshMs);
    }
    else
    {
        stopTimer();
    }
}

StutterViewer::Shown StutterViewer::whatIsShown() const noexcept
{
    Shown shown;
    shown.written = processor->writePosition.load();
    shown.start = processor->segmentStart.load();
    shown.end = processor->segmentEnd.load();
    // Held in whole pixels so that movement too small to see causes no repaint: at width 200,
    // positions 0.501 and 0.504 both give 100.
    shown.readX = (int) ((float) getWidth() * processor->getMeasurePosition());
    return shown;
}

void StutterViewer::timerCallback()
{
    const auto shown = whatIsShown();
    if (shown == lastShown)
        return;
    lastShown = shown;
    repaint();
}

float StutterViewer::levelOf (float rms) noexcept
{
    // The negated test also catches NaN. Past it, an RMS of 0.125 has a log2 of -3 and gives (-3 +
    // 9) / 15 = 0.4.
    if (!(rms > 0.0f))
        return 0.0f;
    return juce::jmax (0.0f, (std::log2 (rms) + 9.0f) / 15.0f);
}

juce::Array<juce::Rectangle<float>> StutterViewer::shadedOutside (float xs, float xe, float w, float h)
{
    using Area = juce::Rectangle<float>;
    juce::Array<Area> areas;
    if (xs <= xe)
    {
        areas.add (Area (0.0f, 0.0f, xs, h));
        areas.add (Area (xe, 0.0f, w - xe, h));
    }
    else
    {
        areas.add (Area (xe, 0.0f, xs - xe, h));
    }
    return areas;
}

float StutterViewer::columnRms (float x, float w) const noexcept
{
    // The length in use never exceeds the storage; the clamp keeps it inside even so.
    const int length = juce::jmin (processor->ringLength.load(), processor->captureRing.getNumSamples());
    // Samples per column, rounded down: 1000 samples over 300 pixels give 3, so a few samples
    // between columns are not measured. A ring shorter than the view gives 0 and draws as silence.
    const int n = (int) ((float) length / w);
    if (n < 1 || length <= 0)
        return 0.0f;
    const int start = juce::jlimit (0, length - 1, (int) (x / w * (float) length));
    const int count = juce::jmin (n, length - start);
    return processor->ringLevels.getRmsLevel (0, start, count);
}

StutterViewer::Waveform StutterViewer::buildWaveform() const
{
    const float w = (float) getWidth();
    const float mid = (float) (getHeight() / 2);
    Waveform wave;
    auto base =
        findColour (StyleSheet::insetColourId).withRotatedHue (0.1f).withBrightness (0.7f).withSaturation (0.7f);
    wave.fill = juce::ColourGradient (base, w, mid, base, 0.0f, mid, false);
    wave.path.startNewSubPath (w, mid);
    for (float x = w - 2.0f; x >= 1.0f; x -= 1.0f)
    {
        const float rms = columnRms (x, w);
        if (std::isnan (rms))
            break;
        const float level = levelOf (rms);
        const auto colour = base.withBrightness (level * 0.8f + 0.2f).withRotatedHue ((1.0f - level) * 0.3f);
        // Columns fade towards both ends.
        const float edge = 1.0f - (float) std::abs ((int) (x - w * 0.5f)) * 2.0f / w;
        // The gradient's first point is the right edge, hence 1 - x / w. With w = 200, x = 150
        // lands at 0.25 with an edge factor of 0.5.
        wave.fill.addColour (1.0 - x / w, colour.withMultipliedBrightness (edge));
        base = base.withMultipliedBrightness (edge);
        wave.path.lineTo (x, mid - mid * level);
    }
    wave.path.lineTo (0.0f, mid);
    wave.base = base;
    return wave;
}

std::pair<float, float> StutterViewer::markerPositions() const noexcept
{
    const float w = (float) getWidth();
    // At least 1, because it is a divisor below. With a bar of 96000, a piece from 72000 to 96000
    // gives markers at 0.75 w and 0; the end has folded to the left edge, and shadedOutside then
    // shades from 0 to 0.75 w, which is still the part outside the piece.
    const int bar = juce::jmax (1, processor->getBarSamples());
    return { (float) (processor->segmentStart.load() % bar) / (float) bar * w,
             (float) (processor->segmentEnd.load() % bar) / (float) bar * w };
}

void StutterViewer::paint (juce::Graphics& g)
{
    shiftColours();
    const auto inset = findColour (StyleSheet::insetColourId);
    g.fillAll (inset);
    const int w = getWidth(), h = getHeight();
    if (w < 50 || h < 10)
        return;
    lastShown = whatIsShown();

    const float fw = (float) w;
    auto wave = buildWaveform();
    auto& path = wave.path;
    // The outline is copied first because it is being appended to itself. For an odd height the
    // halves meet one pixel apart (height 101: 50 and 51), and the centre line drawn below fills
    // that row.
    path.addPath (juce::Path (path), juce::AffineTransform::verticalFlip ((float) h));

    g.setGradientFill (wave.fill);
    g.fillPath (path);
    g.drawHorizontalLine (h / 2, 0.0f, fw);

    const auto c1 = wave.base.withBrightness (1.0f).withSaturation (0.7f);
    const auto c2 = c1.withRotatedHue (0.15f).withMultipliedBrightness (0.4f);
    g.setGradientFill (
        juce::ColourGradient (c1, (float) (w / 2), (float) (h / 2), c2, (float) (w / 4), (float) h, true));
    g.strokePath (path, juce::PathStrokeType (1.5f));

    const auto [xs, xe] = markerPositions();
    g.setColour (findColour (StyleSheet::fillColourId));
    g.drawVerticalLine ((int) xs, 2.0f, (float) h - 2.0f);
    g.drawVerticalLine ((int) xe, 2.0f, (float) h - 2.0f);
    g.setColour (inset.withAlpha (0.75f));
    for (const auto& area : shadedOutside (xs, xe, fw, (float) h))
        g.fillRect (area);

    g.setColour (findColour (StyleSheet::accentColourId));
    // Drawn after the shading so that it keeps its full colour outside the piece.
    g.drawVerticalLine ((int) (fw * processor->getMeasurePosition()), 2.0f, (float) h - 2.0f);

    paintPositionalGlow (g, *this);

    g.setColour (findColour (StyleSheet::foregroundColourId).withAlpha (0.6f));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("Input", juce::Rectangle<int> (4, 2, 50, 12), juce::Justification::centredLeft, true);
}
