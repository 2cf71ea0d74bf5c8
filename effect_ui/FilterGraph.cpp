/*
 * Shows a filter's response curve and lets the user change its type and order. Control runs both
 * ways: a selector writes to the processor and then calls updateFromProcessor, and a change
 * message from the processor arrives at the same method. For the picture, paintGraph has the
 * processor compute its points, joins them into a path, fits that with responseTransform and hands
 * both to drawResponseCurve.
 */
#include "effect_ui/FilterGraph.h"

#include "base/SharedFolders.h"
#include "effect_ui/EffectPanelDrawing.h"
#include "effects/AutoFilterProcessor.h"
#include "widgets/StyleSheet.h"

#include <cmath>

FilterGraph::FilterGraph (AutoFilterProcessor* p)
    : XY_Graph (p, 2, 3)
    , spectrum (p != nullptr ? &p->analyser : nullptr)
    , processor (p)
{
    addAndMakeVisible (spectrum);
    autoHideSelectors = true;
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    addChildComponent (typeSelector);
    if (auto* sheet = StyleSheet::getDefault())
        for (int i = 0; i < 7; ++i)
            typeSelector.addIcon (sheet->icons[(size_t) (StyleSheet::lowPassIcon + i)], i + 1);
    typeSelector.setVisible (false);
    typeSelector.onChange = [this]
    {
        if (processor == nullptr)
            return;
        const int index = typeSelector.getSelectedIndex();
        processor->setFilterType (typeSelector.getItemIds()[index]);
        updateFromProcessor();
    };

    addChildComponent (orderSelector);
    // The item ids are the order values passed to setOrder, and each label is 12 times its id: id
    // 4 reads "48".
    orderSelector.addItem ("12", 1);
    orderSelector.addItem ("24", 2);
    orderSelector.addItem ("48", 4);
    orderSelector.addItem ("96", 8);
    orderSelector.setSelectedId (1, juce::sendNotificationAsync);
    orderSelector.onChange = [this]
    {
        if (processor == nullptr)
            return;
        processor->setOrder (orderSelector.getSelectedId());
        updateFromProcessor();
    };

    // Parameters 2 and 3 drive the handle; the counts are checked first, so a processor with fewer
    // passes null for the absent axis.
    if (p != nullptr)
        setHandleParameters (p->getNumParams() > 2 ? p->getParam (2) : nullptr,
                             p->getNumParams() > 3 ? p->getParam (3) : nullptr);
    setWantsKeyboardFocus (false);
    if (processor != nullptr)
        processor->addChangeListener (this);
    infoButton.setVisible (true);
}

FilterGraph::~FilterGraph()
{
    // Pairs with addChangeListener in the constructor: the processor outlives the graph and would
    // otherwise keep a pointer to a deleted listener.
    if (processor != nullptr)
        processor->removeChangeListener (this);
    animator.cancelAllAnimations (false);
}

// May be called repeatedly, as GlitchMachineUI does on each full layout. toFront (false) raises
// the selector without taking the keyboard focus.
void FilterGraph::adoptByOwner()
{
    typeSelector.setVisible (true);
    typeSelector.toFront (false);
    autoHideSelectors = true;
    updateFromProcessor();
}

void FilterGraph::updateFromProcessor()
{
    if (processor == nullptr)
        return;
    const int index = typeSelector.getItemIds().indexOf (processor->getFilterType());
    // The selection is touched only where it differs, since the selector's onChange handler itself
    // calls back into this method.
    if (index != typeSelector.getSelectedIndex())
        typeSelector.setSelectedIndex (index);
    orderSelector.setSelectedId (processor->getOrder(), juce::sendNotificationAsync);

    const bool on = processor->getNumParams() > 0 && processor->getParam (0)->getCurrentValue() != 0.0f;
    spectrum.setVisible (on);
    if (on)
        repaint();
}

float FilterGraph::frequencyToX (float hz)
{
    return (float) getWidth() * juce::jlimit (0.0f, 1.0f, convertSpectrumNormalized_Mel (20.0f, 20000.0f, hz));
}

// Maps +30 dB to the top edge, 0 dB to the middle and -30 dB to the bottom, without clamping. In a
// graph 200 pixels high, +6 dB lands at 24 / 60 * 200 = 80.
float FilterGraph::gainToY (float db)
{
    return (30.0f - db) / 60.0f * (float) getHeight();
}

void FilterGraph::mouseEnter (const juce::MouseEvent& e)
{
    XY_Graph::mouseEnter (e);
    typeSelector.toFront (false);
    if (autoHideSelectors)
        for (juce::Component* c : { (juce::Component*) &typeSelector, (juce::Component*) &orderSelector })
            animator.fadeIn (c, 250);
}

void FilterGraph::mouseExit (const juce::MouseEvent& e)
{
    XY_Graph::mouseExit (e);
    // Moving onto a child also counts as leaving the graph, so the test includes the children;
    // without it the selectors would fade as the mouse reached them.
    if (autoHideSelectors && !isMouseOverOrDragging (true))
        for (juce::Component* c : { (juce::Component*) &typeSelector, (juce::Component*) &orderSelector })
            animator.fadeOut (c, 1000);
}

void FilterGraph::resized()
{
    spectrum.setBounds (1, 1, getWidth() - 2, getHeight() - 2);
    typeSelector.setBounds (getWidth() - 52, 2, 50, 20);
    orderSelector.setBounds (getWidth() - 52, 24, 50, 20);
    XY_Graph::resized();
}

// Boosts have negative y here. A response from +12 to -60 dB spans y -12 to 60; the top stays at
// -12 and the bottom is cut to 24, a range of 36. In an image 200 high with its 4 pixel margins, 0
// dB then lies at 4 + 12 / 36 * 192 = 68.
juce::AffineTransform FilterGraph::responseTransform (juce::Rectangle<float> b, float w, float h)
{
    const float top = juce::jmin (b.getY(), -6.0f);
    const float bottom = juce::jlimit (6.0f, 24.0f, b.getBottom());
    const juce::Rectangle<float> source (b.getX(), top, b.getWidth(), bottom - top);
    const juce::Rectangle<float> destination (4.0f, 4.0f, juce::jmax (0.0f, w - 8.0f), juce::jmax (0.0f, h - 8.0f));
    // The limits above keep the source at least 12 high, so it is a response without width, such
    // as an empty path, that ends here with the identity transform.
    if (source.getWidth() <= 0.0f || source.getHeight() <= 0.0f)
        return {};
    return juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit).getTransformToFit (source, destination);
}

void FilterGraph::paintGraph()
{
    if (processor == nullptr)
        return;
    auto& image = buffers[0];
    if (!image.isValid())
        return;
    showingSecondBuffer = false;
    juce::Graphics g (image);

    // Must come before getResponsePoints is read, so that the path is built from points computed
    // for the present width.
    processor->computeResponseCurve (getWidth());
    responsePath.clear();
    const auto& points = processor->getResponsePoints();
    for (int i = 0; i < points.size(); ++i)
    {
        if (i == 0)
            responsePath.startNewSubPath (points.getReference (i));
        else
            responsePath.lineTo (points.getReference (i));
    }

    lastTransform = responseTransform (responsePath.getBounds(), (float) image.getWidth(), (float) image.getHeight());
    drawResponseCurve (g, *this, responsePath, lastTransform, 0.0f);
}

juce::AffineTransform drawResponseCurve (juce::Graphics& g, juce::Component& c, juce::Path curve,
                                         juce::AffineTransform t, float baselineValue)
{
    if (!c.isEnabled() || c.getWidth() < 20 || curve.getBounds().getWidth() <= 0.0f)
        return t;
    const float w = (float) c.getWidth(), h = (float) c.getHeight();
    const auto background = c.findColour (10034);
    g.setColour (background);
    g.fillRect (0.0f, 0.0f, w, h);

    // The curve was passed by value, so the caller's path keeps its untransformed coordinates.
    curve.applyTransform (t);
    float baseline = 0.0f, x0 = 0.0f;
    baseline = baselineValue;
    t.transformPoint (x0, baseline);
    // A baseline outside the area is held at the nearer edge, which also keeps the gradient stop
    // below within 0 to 1.
    baseline = juce::jlimit (0.0f, h, baseline);

    // Moves the brightness half the range away from the background's, wrapping at 1, so the curve
    // stands out on dark and light alike: 0.2 gives 0.7, and 0.8 gives 0.3.
    const auto k = background.withBrightness (std::fmod (background.getBrightness() + 0.5f, 1.0f));
    const auto strong = k.withAlpha (0.66f).withRotatedHue (0.1f);
    juce::ColourGradient fill (strong, 0.0f, 0.0f, strong, 0.0f, h, false);
    if (h > 0.0f)
        fill.addColour (juce::jlimit (0.0, 1.0, (double) (baseline / h)), k.withAlpha (0.0f));
    g.setGradientFill (fill);
    g.fillPath (EffectPanelDrawing::closePathToBaseline (curve, baseline));

    juce::ColourGradient glow (k, w * 0.5f, h * 0.5f, k.withRotatedHue (0.2f).withAlpha (0.2f), 0.0f, 0.0f, true);
    glow.addColour (0.7, k.withAlpha (0.8f));
    g.setGradientFill (glow);
    g.strokePath (curve, juce::PathStrokeType (1.3f));
    return t;
}
