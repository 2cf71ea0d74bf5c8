/*
 * Shows a step sequence as bars of probability with a line at the position within the bar, and
 * lets the mouse draw the probabilities. The sequence holds the values: the mouse handlers write
 * to it, and painting reads them back. A timer takes a snapshot through whatIsShown() and asks for
 * a repaint only when it differs from lastShown, which paint() also updates. The conversions
 * between pixels and values are functions of their arguments alone, apart from the bar's bounds.
 */
#include "effect_ui/ChanceSequenceUI.h"

#include "context/MySharedData.h"
#include "effects/ChanceSequence.h"
#include "widgets/StyleSheet.h"
#include "widgets/XY_Graph.h"

#include <cmath>

namespace
{
constexpr int numSteps = ChanceSequence::numSteps;
constexpr int refreshMs = 100;

// A light palette asks for darker bars and background to keep the bars readable.
bool isLightPalette()
{
    // Reads the default look and feel, not this component's own colours.
    return juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::seedColourId).getBrightness() >= 0.5f;
}
} // namespace

bool ChanceSequenceUI::Shown::operator== (const Shown& other) const noexcept
{
    // Decides whether the timer repaints, so a further value taken from the sequence or the play
    // head has to be compared here too, or its changes would not show by themselves.
    return probabilities == other.probabilities && step == other.step && lineX == other.lineX;
}

ChanceSequenceUI::ChanceSequenceUI (ChanceSequence* s)
    : sequence (s)
    , sharedData (MySharedData::getInstance())
{
    setOpaque (true);
    setRepaintsOnMouseActivity (true);
}

ChanceSequenceUI::~ChanceSequenceUI()
{
    stopTimer();
}

void ChanceSequenceUI::updateTimer()
{
    if (isShowing())
    {
        // A running timer is left alone, since starting it again would restart its interval.
        if (!isTimerRunning())
            startTimer (refreshMs);
    }
    else
    {
        stopTimer();
    }
}

ChanceSequenceUI::Shown ChanceSequenceUI::whatIsShown() const
{
    Shown shown;
    for (int i = 0; i < numSteps; ++i)
        shown.probabilities[(size_t) i] = sequence->getProbability (i);
    shown.step = getHighlightedStep();
    // Without a position from the host the quarter count falls back to 0, which puts the line at x
    // = 0.
    const auto position = sharedData->playHead.getPosition().orFallback (juce::AudioPlayHead::PositionInfo());
    shown.lineX = positionLineX (position, getWidth());
    return shown;
}

void ChanceSequenceUI::timerCallback()
{
    const auto shown = whatIsShown();
    if (shown == lastShown)
        return;
    lastShown = shown;
    repaint();
}

int ChanceSequenceUI::stepAt (float x, float w) noexcept
{
    // Written as a negated test so that a NaN x also fails it and gives -1.
    if (!(x >= 0.0f && x <= w) || w <= 0.0f)
        return -1;
    // The cap keeps the right edge inside the last step. With 16 steps and a width of 320, for
    // example, x = 100 gives step 5, and x = 320 gives 15.84, so step 15 rather than 16.
    return (int) ((float) numSteps * juce::jlimit (0.0f, 0.99f, x / w));
}

float ChanceSequenceUI::probabilityAt (float y, float h) noexcept
{
    if (h <= 0.0f)
        return 0.0f;
    // The top edge means 1 and the bottom 0: y = 50 at height 200 gives 0.75. A pointer above or
    // below the component gives the nearest limit.
    return juce::jlimit (0.0f, 1.0f, 1.0f - y / h);
}

int ChanceSequenceUI::positionLineX (const juce::AudioPlayHead::PositionInfo& position, int width) noexcept
{
    const double quarters = position.getPpqPosition().orFallback (0.0);
    const int beats = getBeatsPerBar (position);
    if (beats <= 0 || !std::isfinite (quarters))
        return 0;
    // Only the fraction of the current bar counts: 6 quarters at 4 beats are 1.5 bars, so a width
    // of 400 gives x = 200.
    return (int) (std::fmod (quarters / beats, 1.0) * width);
}

int ChanceSequenceUI::getHighlightedStep() const noexcept
{
    // Loaded once, so the value tested is the value returned even if the step moves on meanwhile.
    const int step = sequence->currentStep.load();
    return juce::isPositiveAndBelow (step, numSteps) ? step : -1;
}

juce::Rectangle<float> ChanceSequenceUI::getBarBounds (int step) const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float slot = (w - 8.0f) / (float) numSteps;
    const float p = sequence->getProbability (step);
    // At height 200 a probability of 0.5 gives top 100 and a bar from 101 to 199. At 0 the top is
    // held at 197, so a bar one pixel high remains visible.
    const float top = juce::jmin ((1.0f - p) * h, h - 3.0f);
    const float barHeight = juce::jmax (h - 2.0f - top, 1.0f);
    return { 5.0f + (float) step * slot, top + 1.0f, slot - 2.0f, barHeight };
}

void ChanceSequenceUI::setStepFromMouse (juce::Point<float> where)
{
    // A pointer beyond the left or right edge changes nothing, whereas vertical overshoot still
    // sets 0 or 1.
    const int step = stepAt (where.x, (float) getWidth());
    if (step < 0)
        return;
    sequence->setProbability (step, probabilityAt (where.y, (float) getHeight()));
}

void ChanceSequenceUI::mouseDown (const juce::MouseEvent& e)
{
    // The repaint on mouse activity shows the change.
    setStepFromMouse (e.position);
}

void ChanceSequenceUI::mouseDrag (const juce::MouseEvent& e)
{
    setStepFromMouse (e.position);
    // JUCE's repaint on mouse activity does not cover drag events, so it is requested here.
    repaint();
}

void ChanceSequenceUI::paint (juce::Graphics& g)
{
    shiftColours();
    const int w = getWidth(), h = getHeight();
    if (w < minimumWidth)
        return;
    // Recorded on each full paint, whatever caused it, so the timer does not repaint again for a
    // state already drawn.
    lastShown = whatIsShown();

    const bool light = isLightPalette();
    const auto fill = findColour (StyleSheet::fillColourId);
    const auto dark = fill.withBrightness (light ? 0.3f : 0.1f);
    const auto bright = fill.withBrightness (light ? 0.45f : 0.25f);

    // Four beat bands, each from light on its left to dark on its right.
    juce::ColourGradient background (bright, 0.0f, 0.0f, dark, (float) w, 0.0f, false);
    // Each dark and bright pair lies less than a pixel apart at a width of 400, which makes a hard
    // edge between bands.
    const std::pair<double, juce::Colour> stops[] = { { 0.25, dark },    { 0.2501, bright }, { 0.5, dark },
                                                      { 0.501, bright }, { 0.75, dark },     { 0.7501, bright } };
    for (const auto& [proportion, colour] : stops)
        background.addColour (proportion, colour);
    g.setGradientFill (background);
    g.fillAll();

    const auto barColour = fill.withBrightness (light ? 0.3f : 0.6f);
    const auto accent = findColour (StyleSheet::accentColourId);
    const int highlighted = lastShown.step;
    for (int c = 0; c < numSteps; ++c)
    {
        const auto base = c == highlighted ? accent : barColour;
        const auto bar = getBarBounds (c);
        // The gradient spans the component's height, not the bar's, so bars of different heights
        // have the same shade at the same y.
        g.setGradientFill (juce::ColourGradient (base.withMultipliedBrightness (0.85f), 0.0f, 0.0f,
                                                 base.withMultipliedBrightness (0.33f), 0.0f, (float) h, false));
        g.fillRect (bar);
        g.setGradientFill (juce::ColourGradient (base.withMultipliedBrightness (1.05f), 0.0f, 0.0f,
                                                 base.withMultipliedBrightness (0.75f), 0.0f, (float) h, false));
        g.drawRect (bar, 1.0f);
    }

    g.setColour (accent);
    g.drawVerticalLine (lastShown.lineX, 2.0f, (float) h - 2.0f);

    paintPositionalGlow (g, *this);

    g.setColour (findColour (StyleSheet::foregroundColourId).withAlpha (0.6f));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("Measure", juce::Rectangle<int> (14, 5, 50, 12), juce::Justification::centredLeft, true);
    // Read upwards along the left edge.
    const auto turn = juce::AffineTransform::rotation (-1.57f, 10.0f, (float) h);
    // The quarter turn about (10, h) would affect later drawing too, so it is undone afterwards.
    // It maps the text's rectangle to a strip about 12 pixels wide at the left edge, with its
    // right end near y = 17, so right-justified text ends near the top.
    g.saveState();
    g.addTransform (turn);
    g.drawText ("Chance", juce::Rectangle<int> (5, h - 10, h - 12, 12), juce::Justification::centredRight, true);
    g.restoreState();
}
