/*
 * Draws a generator's wave around its current display phase and lets the user pick the wave's
 * shape. A change message from the generator makes the graph build the curve afresh, fit it into
 * the component, draw it into an off-screen image and ask for a repaint. Shape changes pass both
 * ways between generator and selector, and comparing the two indices before setting either is what
 * ends the exchange.
 */
#include "modulation_ui/WaveGeneratorGraph.h"

#include "parameters/MidiParam.h"
#include "widgets/StyleSheet.h"

#include <cmath>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;

// The path closed down to the baseline, from its right end back to its left end.
juce::Path closedToBaseline (const juce::Path& path, float baselineY)
{
    // Works on a copy, so the caller can still stroke the open curve. The bounds give the curve's
    // two ends as long as x grows from point to point.
    juce::Path shape (path);
    const auto bounds = path.getBounds();
    shape.lineTo (bounds.getRight(), baselineY);
    shape.lineTo (bounds.getX(), baselineY);
    shape.closeSubPath();
    return shape;
}
} // namespace

juce::AffineTransform drawFilledCurve (juce::Graphics& g, juce::Component& component, juce::Path& path,
                                       juce::Range<float> yRange, float baseline, float margin)
{
    const float w = (float) component.getWidth();
    const float h = (float) component.getHeight();
    if (w < 20.0f || path.getBounds().getWidth() <= 0.0f)
        return {};

    g.setColour (component.findColour (StyleSheet::insetColourId));
    g.fillRect (0.0f, 0.0f, w, h);

    // The fill follows the curve alone; the empty range markers only widen the fitted extent.
    auto curve = path;
    // The markers fix the vertical scale as long as the curve stays inside yRange. With -1.2 to
    // 1.2, h = 100 and margin 4, the target is 84 high from y = 8, so one unit is 35 px: 0 lands
    // at 50 and -1 at 15.
    path.startNewSubPath (0.0f, yRange.getStart());
    path.startNewSubPath (0.0f, yRange.getEnd());
    const auto target = juce::Rectangle<float> (margin, 2.0f * margin, juce::jmax (1.0f, w - 2.0f * margin),
                                                juce::jmax (1.0f, h - 4.0f * margin));
    const auto transform = path.getTransformToScaleToFit (target, false, juce::Justification::centred);
    path.applyTransform (transform);
    curve.applyTransform (transform);

    float bx = 0.0f, by = baseline;
    transform.transformPoint (bx, by);
    by = juce::jlimit (0.0f, h, by);

    const auto inset = component.findColour (StyleSheet::insetColourId);
    // Half the brightness range away from the well, wrapping at 1, so the curve stands out on dark
    // and light wells alike: 0.2 gives 0.7 and 0.8 gives 0.3.
    const auto base = inset.withBrightness (std::fmod (inset.getBrightness() + 0.5f, 1.0f));

    juce::ColourGradient fill (base.withAlpha (0.66f).withRotatedHue (0.1f), 0.0f, 0.0f,
                               base.withAlpha (0.66f).withRotatedHue (0.1f), 0.0f, h, false);
    fill.addColour (juce::jlimit (0.0, 1.0, (double) (by / h)), base.withAlpha (0.0f));
    g.setGradientFill (fill);
    g.fillPath (closedToBaseline (curve, by));

    juce::ColourGradient stroke (base, w * 0.5f, h * 0.5f, base.withRotatedHue (0.2f).withAlpha (0.2f), 0.0f, 0.0f,
                                 true);
    stroke.addColour (0.7, base.withAlpha (0.8f));
    g.setGradientFill (stroke);
    g.strokePath (path, juce::PathStrokeType (1.5f));
    return transform;
}

WaveGeneratorGraph::WaveGeneratorGraph (std::shared_ptr<WaveGenerator> generatorToShow)
    : XY_Graph (nullptr, -1, -1)
    , generator (std::move (generatorToShow))
{
    addChildComponent (selector);
    selector.setAlpha (0.0f);
    selector.addChangeListener (this);
    if (generator != nullptr)
    {
        generator->addChangeListener (this);
        syncWaveType();
        selector.copyWaveSettings (*generator);
    }
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

WaveGeneratorGraph::~WaveGeneratorGraph()
{
    selector.removeChangeListener (this);
    if (generator != nullptr)
        generator->removeChangeListener (this);
}

void WaveGeneratorGraph::syncWaveType()
{
    if (generator == nullptr || generator->getWaveType() == selector.getSelectedIndex())
        return;
    const juce::ScopedValueSetter<bool> guard (updating, true);
    // setSelectedIndex calls the selector's callback and sends its change message itself.
    selector.setSelectedIndex (generator->getWaveType());
    selector.repaint();
}

juce::Path WaveGeneratorGraph::buildWavePath() const
{
    juce::Path path;
    const int n = pointCount;
    if (generator == nullptr || n < 1)
        return path;

    const float s = generator->phaseIncrement.load (std::memory_order_relaxed);
    const float c = generator->displayPhase.load (std::memory_order_relaxed);
    // The window is a radians wide and centred on the display phase. With s = 0.001 and n = 200, a
    // is 20, so the points run from c - 10 to c + 10, about 3.2 waves. A non-finite step gives a =
    // 0 and a flat line.
    const float a = std::isfinite (s) ? s * 100.0f * (float) n : 0.0f;
    const float b = (std::isfinite (c) ? c : 0.0f) - a * 0.5f;
    float scale = 1.0f;
    if (auto* y = yParam.get())
        scale = y->getNormalisedValue();

    for (int i = 0; i < n; ++i)
    {
        float phase = (n > 1 ? (float) i / (float) (n - 1) * a : 0.0f) + b;
        // fmod keeps the sign of its input: a phase of -1 stays -1 and is then lifted to about
        // 5.28, inside one turn.
        phase = std::fmod (phase, twoPi);
        if (phase < 0.0f)
            phase += twoPi;
        // Negated because y grows downwards on screen: a sample of 1 at scale 0.5 is stored as
        // -0.5.
        const float value = -generator->getSample (phase, 1.0f) * scale;
        if (i == 0)
            path.startNewSubPath ((float) i, value);
        else
            path.lineTo ((float) i, value);
    }
    return path;
}

void WaveGeneratorGraph::paintGraph()
{
    shiftColours();
    auto& image = buffers[0];
    if (generator == nullptr || !image.isValid())
        return;

    auto path = buildWavePath();
    image.clear (image.getBounds());
    juce::Graphics g (image);
    const auto transform = drawFilledCurve (g, *this, path, { -1.2f, 1.2f }, 0.0f, 4.0f);
    // Identity means nothing was drawn and the path is still in unfitted coordinates; the cleared
    // image then stays blank.
    if (transform.isIdentity())
        return;
    const float w = (float) getWidth();
    juce::ColourGradient stroke (juce::Colours::transparentBlack, 0.0f, 0.0f, juce::Colours::transparentBlack, w, 0.0f,
                                 false);
    // The display phase sits at the middle, where the accent colour breaks off into black; both
    // fade out towards the edges.
    stroke.addColour (0.5, findColour (StyleSheet::accentColourId));
    stroke.addColour (0.501, juce::Colours::black.withAlpha (0.75f));
    g.setGradientFill (stroke);
    g.strokePath (path, juce::PathStrokeType (1.75f));
}

void WaveGeneratorGraph::resized()
{
    if (getWidth() <= 10 || getHeight() <= 10)
        return;
    XY_Graph::resized();
    pointCount = getWidth();
    selector.setBounds (getWidth() - 32, 2, 30, 17);
}

void WaveGeneratorGraph::mouseEnter (const juce::MouseEvent& e)
{
    XY_Graph::mouseEnter (e);
    selector.setVisible (true);
    juce::Desktop::getInstance().getAnimator().animateComponent (&selector, selector.getBounds(), 1.0f, 250, false, 1.0,
                                                                 1.0);
}

void WaveGeneratorGraph::mouseExit (const juce::MouseEvent& e)
{
    XY_Graph::mouseExit (e);
    // Moving onto the selector also exits the graph itself; counting children keeps the selector
    // shown while it is being used.
    if (isMouseOverOrDragging (true))
        return;
    juce::Desktop::getInstance().getAnimator().animateComponent (&selector, selector.getBounds(), 0.0f, 1000, false,
                                                                 1.0, 1.0);
}

void WaveGeneratorGraph::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (generator == nullptr || updating)
        return;
    if (source == &selector)
    {
        // A message caused by this class's own setSelectedIndex can arrive after the guard has
        // ended; the indices then agree and nothing is sent back.
        if (selector.getSelectedIndex() != generator->getWaveType())
            generator->setWaveType (selector.getSelectedIndex());
        return;
    }
    if (source != generator.get())
        return;
    const juce::ScopedValueSetter<bool> guard (updating, true);
    if (generator->getWaveType() != selector.getSelectedIndex())
        selector.setSelectedIndex (generator->getWaveType());
    selector.copyWaveSettings (*generator);
    paintGraph();
    repaint();
}
