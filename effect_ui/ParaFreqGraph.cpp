/*
 * Draws an equaliser's bands as draggable handles over their response curves, lays live spectra on
 * top and turns mouse gestures into parameter changes. The options box holds the display, colour
 * and length choices; the first two reach the spectra through applyDisplayOptions(), the third
 * goes straight to the analysers. activeBand ties the rest together: mouseDown() picks it with
 * findBandAt(), mouseDrag() edits its parameters and paintGraph() emphasises it. The choices are
 * read from the processor's settings tree at construction and written back at destruction, so they
 * outlast the panel.
 */
#include "effect_ui/ParaFreqGraph.h"

#include "effects/TarnwellEQAP.h"
#include "modulation_ui/ModulatorEditors.h"
#include "widgets/FrequencyScale.h"
#include "widgets/ParameterPopupMenu.h"

#include <cmath>

namespace
{
const juce::Identifier displayID ("fft_display");
const juce::Identifier colourID ("fft_color");
const juce::Identifier lengthID ("fft_length");

// The range is tested on the double before the cast, so a huge or non-finite number never reaches
// the int conversion. A fraction is cut off: 1.7 gives 1, while 2.5 gives the fallback.
int storedChoice (const juce::ValueTree& settings, const juce::Identifier& key, int fallback)
{
    const auto v = settings.getProperty (key, fallback);
    const double d = (double) v;
    // Values outside the three choices mean nothing: the default stands in for them.
    return std::isfinite (d) && d >= 0.0 && d <= 2.0 ? (int) d : fallback;
}

juce::Path spectrumIcon()
{
    juce::Path p;
    // A line with two peaks, at x 3 and x 7, in a box 13 wide and 10 high; y grows downwards, so 0
    // is the top.
    const float xs[] = { 0, 1, 3, 5, 6, 7, 8, 12, 13 }, ys[] = { 10, 8, 0, 8, 8, 3, 8, 8, 10 };
    p.startNewSubPath (xs[0], ys[0]);
    for (int i = 1; i < 9; ++i)
        p.lineTo (xs[i], ys[i]);
    return p;
}

float normalisedHostValue (MidiParam* p)
{
    return p != nullptr ? p->getValue() : 0.0f;
}
} // namespace

// ---- FFT_Graph_Options --------------------------------------------------------------------------

ParaFreqGraph::FFT_Graph_Options::FFT_Graph_Options (TarnwellEQAP* p)
    : processor (p)
{
    const char* displayNames[] = { "Out", "In/Out", "Diff" };
    const char* colourNames[] = { "Spectrum", "Mono", "Highlight" };
    const char* lengthNames[] = { "S", "M", "L" };
    for (int i = 0; i < 3; ++i)
    {
        auto* display = displayButtons.add (new juce::TextButton (displayNames[i]));
        // i is captured by value because the callback outlives the loop. onOptionsChanged is
        // tested at each click, as the owner assigns it only after this constructor has run.
        display->onClick = [this, i]
        {
            displayKind = i;
            if (onOptionsChanged)
                onOptionsChanged (displayKind, colourKind);
            updateButtons();
        };

        auto* colour = colourButtons.add (new juce::DrawableButton (colourNames[i], juce::DrawableButton::ImageFitted));
        juce::DrawablePath icon;
        icon.setPath (spectrumIcon());
        icon.setStrokeThickness (1.2f);
        if (i == 0)
        {
            const juce::Colour red (0xffff0000);
            // Red at both ends with the hue turned by each stop's own position runs once round the
            // colour wheel.
            juce::ColourGradient g (red, 0.0f, 0.0f, red, 10.0f, 0.0f, false);
            for (float stop : { 0.2f, 0.4f, 0.6f, 0.8f })
                g.addColour (stop, red.withRotatedHue (stop));
            icon.setStrokeFill (juce::FillType (g));
        }
        else if (i == 1)
        {
            icon.setStrokeFill (findColour (10006));
        }
        else
        {
            juce::ColourGradient g (findColour (10006), 0.0f, 0.0f, findColour (10006), 13.0f, 0.0f, false);
            g.addColour (0.5, juce::Colour (0xffffa500));
            icon.setStrokeFill (juce::FillType (g));
        }
        icon.setFill (juce::FillType());
        // The button copies the drawable, so the local icon may go out of scope afterwards.
        colour->setImages (&icon);
        colour->onClick = [this, i]
        {
            colourKind = i;
            if (onOptionsChanged)
                onOptionsChanged (displayKind, colourKind);
            updateButtons();
        };

        auto* length = lengthButtons.add (new juce::TextButton (lengthNames[i]));
        length->onClick = [this, i]
        {
            setLength (i);
            updateButtons();
        };
        for (auto* b : std::initializer_list<juce::Component*>{ display, colour, length })
            addAndMakeVisible (b);
    }
    updateButtons();
}

// Clamps instead of failing: -1 gives 50 ms and 7 gives 250 ms.
float ParaFreqGraph::FFT_Graph_Options::lengthMs (int index) noexcept
{
    const float lengths[] = { 50.0f, 100.0f, 250.0f };
    return lengths[juce::jlimit (0, 2, index)];
}

// The index is stored even without a processor, so the buttons still show the choice. All three
// analysers get the same length, which keeps their spectra comparable when the display type
// changes.
void ParaFreqGraph::FFT_Graph_Options::setLength (int index)
{
    lengthIndex = juce::jlimit (0, 2, index);
    if (processor == nullptr)
        return;
    for (auto* analyser : { &processor->inputAnalyser, &processor->outputAnalyser, &processor->differenceAnalyser })
        analyser->setFFTLengthMs (lengthMs (lengthIndex));
}

// Makes each row behave as a radio group: exactly the button whose index equals the stored choice
// is lit. It sends no notification, so refreshing the buttons cannot trigger their callbacks
// again.
void ParaFreqGraph::FFT_Graph_Options::updateButtons()
{
    for (int k = 0; k < 3; ++k)
    {
        displayButtons[k]->setToggleState (displayKind == k, juce::dontSendNotification);
        colourButtons[k]->setToggleState (colourKind == k, juce::dontSendNotification);
        lengthButtons[k]->setToggleState (lengthIndex == k, juce::dontSendNotification);
    }
}

void ParaFreqGraph::FFT_Graph_Options::resized()
{
    // At 166 x 200, r is 27.3 and b is 52.7, so the rows start at y 47, 105 and 163 and the
    // columns at x 4, 56 and 109. The space of one row height between rows leaves room for the
    // titles that paint() draws.
    const float r = (float) (getHeight() - 36) / 6.0f, b = (float) (getWidth() - 8) / 3.0f;
    int y = (int) (r + 20.0f);
    auto placeRow = [&] (auto& buttons)
    {
        for (int k = 0; k < 3; ++k)
            buttons[k]->setBounds (k == 0 ? 4 : (int) ((float) k * b + 4.0f), y, (int) b, (int) r);
        y = (int) ((float) (y + (int) r) + r + 4.0f);
    };
    placeRow (displayButtons);
    placeRow (colourButtons);
    placeRow (lengthButtons);
}

void ParaFreqGraph::FFT_Graph_Options::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    auto fill = findColour (10001), outline = findColour (10002);
    // Passing true counts the child buttons too, so the box stays bright while the pointer is over
    // one of them. A pressed button multiplies both factors: 1.3 x 1.5 = 1.95.
    if (isMouseOver (true))
    {
        fill = fill.withMultipliedBrightness (1.3f);
        outline = outline.withMultipliedBrightness (1.3f);
        if (isMouseButtonDown (true))
        {
            fill = fill.withMultipliedBrightness (1.5f);
            outline = outline.withMultipliedBrightness (1.5f);
        }
    }
    g.setColour (fill);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 4.0f, 1.0f);

    g.setColour (findColour (10006));
    g.setFont (juce::Font (15.0f, juce::Font::italic));
    g.drawText ("Spectrum", juce::Rectangle<float> (0.0f, 0.0f, w, 20.0f), juce::Justification::centred);
    g.setColour (findColour (10006).withAlpha (0.7f));
    g.setFont (juce::Font (13.0f, juce::Font::italic));
    // The first button of each row supplies the y position, so the titles follow whatever layout
    // resized() produced.
    const std::pair<juce::Component*, const char*> titles[] = { { displayButtons[0], "type" },
                                                                { colourButtons[0], "color" },
                                                                { lengthButtons[0], "length" } };
    for (const auto& [button, title] : titles)
        g.drawText (title, juce::Rectangle<float> (0.0f, (float) button->getY() - 15.0f, w, 15.0f),
                    juce::Justification::centred);
}

// ---- ParaFreqGraph ------------------------------------------------------------------------------

ParaFreqGraph::ParaFreqGraph (TarnwellEQAP* p)
    : XY_Graph (p, 1, 2)
    , options (p)
    , inputView (p != nullptr ? &p->inputAnalyser : nullptr)
    , outputView (p != nullptr ? &p->outputAnalyser : nullptr)
    , differenceView (p != nullptr ? &p->differenceAnalyser : nullptr)
    , processor (p)
{
    showHandles = false;
    // Real band states are 0 to 15, so -1 matches none of them and the first call of
    // curvesNeedRefresh() reports a change.
    lastBandState.fill (-1);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (inputView);
    addAndMakeVisible (outputView);
    addAndMakeVisible (differenceView);
    differenceView.differenceMode = true;
    // The spectra lie over the graph's picture but leave the mouse to the graph.
    for (auto* view : { &inputView, &outputView, &differenceView })
        view->setInterceptsMouseClicks (false, false);
    canvas.setInterceptsMouseClicks (false, false);

    fftButton.setTooltip ("info");
    fftButton.setClickingTogglesState (true);
    fftButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffd3d3d3));
    fftButton.setToggleState (false, juce::dontSendNotification);
    addAndMakeVisible (fftButton);
    fftButton.onClick = [this]
    {
        // Placed at every click, since the button has no final bounds yet during construction.
        options.setBounds (fftButton.getRight() + 4, fftButton.getY(), 166, 200);
        options.setVisible (fftButton.getToggleState());
        options.toFront (false);
    };
    addChildComponent (options);
    options.onOptionsChanged = [this] (int display, int colour) { applyDisplayOptions (display, colour); };

    if (processor != nullptr)
    {
        const auto& settings = processor->settingsTree;
        // Display and colour are only stored here and take effect through applyDisplayOptions()
        // below, whereas setLength() must also inform the analysers. With nothing stored, the
        // choices are "In/Out", "Highlight" and "M".
        options.displayKind = storedChoice (settings, displayID, 1);
        options.colourKind = storedChoice (settings, colourID, 2);
        options.setLength (storedChoice (settings, lengthID, 1));
        options.updateButtons();
    }
    applyDisplayOptions (options.displayKind, options.colourKind);
    // Starts with the first band on the two axes. Q takes over the vertical axis when the band's
    // gain is disabled, the same rule that setActiveBand() applies later.
    if (processor != nullptr)
        setHandleParameters (processor->bands[0].freqParam, processor->bands[0].gainParam->isEnabled()
                                                                ? processor->bands[0].gainParam
                                                                : processor->bands[0].qParam);
}

ParaFreqGraph::~ParaFreqGraph()
{
    if (processor == nullptr)
        return;
    auto& settings = processor->settingsTree;
    // The null undo manager keeps these writes out of any undo history.
    settings.setProperty (displayID, options.displayKind, nullptr);
    settings.setProperty (colourID, options.colourKind, nullptr);
    settings.setProperty (lengthID, options.lengthIndex, nullptr);
}

// A non-finite frequency is drawn at the left edge, and one outside the scale at the nearer edge,
// so the result stays within 0 and the width.
float ParaFreqGraph::frequencyToX (float hz)
{
    const auto& range = spectrumFrequencyRange();
    const float clamped = juce::jlimit (range.start, range.end, std::isfinite (hz) ? hz : range.start);
    return (float) getWidth() * juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (clamped));
}

// Linear with the top at +displayRangeDb: in a graph 200 high, +18 dB lies at (36 - 18) / 72 x 200
// = 50 and 0 dB at 100. There is no clamp, so a larger gain falls outside the graph. paintGraph()
// scales its curves to the same range.
float ParaFreqGraph::gainToY (float db)
{
    return (displayRangeDb - db) / (2.0f * displayRangeDb) * (float) getHeight();
}

// Callers must have checked processor, and band must be a valid index. Without an enabled gain the
// height shows Q with its modulation offset taken off: a normalised 0.8 with an offset of 0.1 is
// drawn as 0.7, at 30 % of the height from the top.
float ParaFreqGraph::getHandleY (int band)
{
    const auto& b = processor->bands[(size_t) band];
    if (b.gainParam->isEnabled())
        return gainToY (b.gainParam->getCurrentValue());
    const float q = juce::jlimit (0.0f, 1.0f, b.qParam->getNormalisedValue() - b.qParam->getModulationOffset());
    return (float) getHeight() * (1.0f - q);
}

// Gives one of a band's two marker positions. With fromHostValues the 0..1 values from getValue()
// are converted to Hz and dB through each parameter's full range; otherwise the current values are
// used. paintGraph() draws both markers and findBandAt() accepts a hit on either.
juce::Point<float> ParaFreqGraph::getHandlePosition (int band, bool fromHostValues)
{
    const auto& b = processor->bands[(size_t) band];
    if (!fromHostValues)
        return { frequencyToX (b.freqParam->getCurrentValue()), getHandleY (band) };
    const float hz = b.freqParam->getFullRange().convertFrom0to1 (normalisedHostValue (b.freqParam));
    const float y = b.gainParam->isEnabled()
                        ? gainToY (b.gainParam->getFullRange().convertFrom0to1 (normalisedHostValue (b.gainParam)))
                        : (float) getHeight() * (1.0f - normalisedHostValue (b.qParam));
    return { frequencyToX (hz), y };
}

// Does nothing when the band is already active, so a caller that needs the full selection to run
// again sets activeBand to -1 first. An index outside the bands is still passed on to the
// processor and the listeners, but the handle keeps its previous parameters.
void ParaFreqGraph::setActiveBand (int band)
{
    if (band == activeBand || processor == nullptr)
        return;
    activeBand = band;
    processor->selectBand (band);
    if (onBandSelected)
        onBandSelected();
    if (band >= 0 && band < TarnwellEQAP::numBands)
    {
        const auto& b = processor->bands[(size_t) band];
        setHandleParameters (b.freqParam, b.gainParam->isEnabled() ? b.gainParam : b.qParam);
    }
    sendChangeMessage();
}

// Transparent at both edges with a level plateau from 5 % to 95 %. The end points 0 and 1 are only
// placeholders, because giveGradient() stretches them to the view. The factor scales a brightness
// of 0.6, so 0.5 gives 0.3.
juce::ColourGradient ParaFreqGraph::makeMonoGradient (float brightnessFactor) const
{
    const auto k = findColour (10020).withMultipliedSaturation (0.66f).withBrightness (0.6f);
    juce::ColourGradient g (k.withAlpha (0.0f), 0.0f, 0.0f, k.withAlpha (0.0f), 1.0f, 0.0f, false);
    g.addColour (0.05, k.withMultipliedBrightness (brightnessFactor));
    g.addColour (0.95, k.withMultipliedBrightness (brightnessFactor));
    return g;
}

// Works on a copy, so one gradient can serve several views. The width is at least 1 to keep the
// two end points apart while a view has no size yet. The points are in pixels, so a resized view
// needs its gradient again.
void ParaFreqGraph::giveGradient (FFTGraphView& view, const juce::ColourGradient& gradient)
{
    auto stretched = gradient;
    stretched.point1 = { 0.0f, 0.0f };
    stretched.point2 = { (float) juce::jmax (1, view.getWidth()), 0.0f };
    view.gradient = stretched;
}

// The two choices are handled independently, and a value outside 0..2 leaves its half unchanged.
// resized() relies on this when it passes -1 as the display kind to renew the gradients alone.
void ParaFreqGraph::applyDisplayOptions (int displayKind, int colourKind)
{
    switch (displayKind)
    {
        case 0:
            inputView.setVisible (false);
            outputView.setVisible (true);
            differenceView.setVisible (false);
            outputView.setTrailDecay (0.9f);
            break;
        case 1:
            inputView.setVisible (true);
            outputView.setVisible (true);
            differenceView.setVisible (false);
            inputView.setTrailDecay (0.0f);
            outputView.setTrailDecay (0.5f);
            break;
        case 2:
            inputView.setVisible (false);
            outputView.setVisible (false);
            differenceView.setVisible (true);
            differenceView.setTrailDecay (0.85f);
            break;
        default:
            break;
    }

    if (colourKind == 0)
    {
        const auto r = juce::Colour (0xff800080).withSaturation (0.7f).withBrightness (0.45f);
        juce::ColourGradient g (r.withAlpha (0.0f), 0.0f, 0.0f, r.withRotatedHue (0.95f), 1.0f, 0.0f, false);
        for (float stop : { 0.2f, 0.4f, 0.6f, 0.8f })
            g.addColour (stop, r.withRotatedHue (stop));
        giveGradient (outputView, g);
        giveGradient (differenceView, g);
        highlightMode = false;
    }
    else if (colourKind == 1 || colourKind == 2)
    {
        const auto a = makeMonoGradient (0.5f);
        if (colourKind == 1)
        {
            giveGradient (inputView, a);
            giveGradient (differenceView, a);
            giveGradient (outputView, makeMonoGradient (1.0f));
        }
        else
        {
            // Highlight begins with the same dim gradient on all views; paintGraph() then replaces
            // it on a visible output or difference view while an active band is in use.
            for (auto* view : { &inputView, &outputView, &differenceView })
                giveGradient (*view, a);
        }
        highlightMode = colourKind == 2;
    }
}

// Compares and also records the width and band states, so asking twice gives a different answer:
// the second call reports only curves that are still marked dirty. The caller therefore has to act
// on a true result at once.
bool ParaFreqGraph::curvesNeedRefresh (int width)
{
    bool changed = width != lastCurveWidth;
    lastCurveWidth = width;
    for (size_t i = 0; i < (size_t) TarnwellEQAP::numBands; ++i)
    {
        const auto& b = processor->bands[i];
        // Four flags packed into one number: a band in use, enabled and working on the left
        // channel only gives 1 + 2 + 4 = 7.
        const int state = (b.filter.isInUse() ? 1 : 0) | (b.filter.isEnabled() ? 2 : 0) |
                          (b.filter.isUsingLeft() ? 4 : 0) | (b.filter.isUsingRight() ? 8 : 0);
        // Once changed is true the comparison is skipped, but the loop carries on because every
        // band's state must still be stored on the next line.
        changed = changed || state != lastBandState[i] || (b.isActive() && b.responseDirty.load());
        lastBandState[i] = state;
    }
    return changed;
}

void ParaFreqGraph::paintGraph()
{
    if (processor == nullptr)
        return;
    auto& image = buffers[0];
    if (!image.isValid())
        return;
    showingSecondBuffer = false;
    juce::Graphics g (image);
    const float iw = (float) image.getWidth(), ih = (float) image.getHeight();
    g.fillAll (findColour (10034));
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    // Everything below is drawn in component coordinates; the transform fits it to the image,
    // whose size may differ. An image of 500 pixels for a component of 1000 gives a scale of 0.5.
    g.addTransform (juce::AffineTransform::scale (iw / (float) getWidth(), ih / (float) getHeight()));
    const float w = (float) getWidth(), h = (float) getHeight();

    // The refresh has to come before any getResponseCurve() call below, or this frame would use
    // curves for the old width or band state.
    if (curvesNeedRefresh (getWidth()))
        processor->refreshResponseCurves (getWidth());
    displayCurve = processor->getResponseCurve (-1);

    const auto bounds = displayCurve.getBounds();
    juce::AffineTransform T;
    if (bounds.getWidth() > 0.0f)
    {
        // The box takes its width from the curve but its height from the fixed dB range, so the
        // vertical scale does not jump with the curve's own peaks. The flip turns positive gain
        // upwards; as the box is symmetric about 0, it still fits after flipping.
        juce::Path box;
        box.startNewSubPath (bounds.getX(), -displayRangeDb);
        box.lineTo (bounds.getRight(), displayRangeDb);
        T = juce::AffineTransform::verticalFlip (0.0f).followedBy (
            box.getTransformToScaleToFit (0.0f, 0.0f, w, h, false, juce::Justification::centred));
    }

    for (int i = 0; i < TarnwellEQAP::numBands; ++i)
    {
        auto& band = processor->bands[(size_t) i];
        if (!band.filter.isInUse())
            continue;
        // A comes from the host values and becomes the small marker, B from the current values and
        // becomes the large one.
        const auto A = getHandlePosition (i, true), B = getHandlePosition (i, false);
        auto c = band.colour;
        if (i != activeBand)
            c = c.withMultipliedAlpha (0.3f).withMultipliedSaturation (0.5f);

        if (i == activeBand && highlightMode)
        {
            const auto k = findColour (10020).withMultipliedSaturation (0.66f).withBrightness (0.6f);
            juce::ColourGradient grad (k.withAlpha (0.0f), 0.0f, 0.0f, k.withAlpha (0.0f), 1.0f, 0.0f, false);
            grad.addColour (0.05, k);
            grad.addColour (0.95, k);
            const float gainShare = normalisedHostValue (band.gainParam), qShare = normalisedHostValue (band.qParam);
            // The colour deepens with the distance of the gain from the middle of its range:
            // saturation is 0.5 at a share of 0.5 and 0.95 at either end. For a band without gain
            // it rises with Q over the same span.
            const auto c2 = band.gainParam->isEnabled() ? c.withSaturation (std::abs (gainShare - 0.5f) * 0.9f + 0.5f)
                                                        : c.withSaturation (qShare * 0.45f + 0.5f);
            // A higher Q narrows the coloured zone, from 0.3 of the width on each side at 0 to
            // 0.03 at 1. Stops outside 0.06..0.94 are dropped so that they stay inside the
            // plateau: with p at 0.2 and half at 0.3, the stop at -0.1 goes and those at 0.2 and
            // 0.5 remain.
            const float half = 0.3f - qShare * 0.27f, p = B.x / w;
            for (auto [pos, colour] :
                 { std::make_pair (p - half, k), std::make_pair (p, c2), std::make_pair (p + half, k) })
                if (pos > 0.06f && pos < 0.94f)
                    grad.addColour (pos, colour);
            if (outputView.isVisible())
                giveGradient (outputView, grad);
            if (differenceView.isVisible())
                giveGradient (differenceView, grad);
        }

        const juce::Rectangle<float> large (B.x - 6.0f, B.y - 6.0f, 12.0f, 12.0f);
        g.setColour (c);
        g.drawEllipse (large, 1.6f);
        g.setColour (c.withMultipliedAlpha (0.5f));
        g.fillEllipse (large);

        c = c.withRotatedHue (0.07f).withMultipliedAlpha (0.5f);
        const juce::Rectangle<float> small (A.x - 4.0f, A.y - 4.0f, 8.0f, 8.0f);
        g.setColour (c);
        g.drawEllipse (small, 1.2f);
        g.setColour (c.withMultipliedAlpha (0.66f));
        g.fillEllipse (small);

        const float d = B.getDistanceFrom (A);
        // Starts the line at the rim of the large marker, whose radius is 6. Nearly coincident
        // markers use B for both ends, which avoids dividing by a distance of zero.
        const auto from = d > 1.0e-3f ? B + (A - B) * (6.0f / d) : B;
        const auto to = d > 1.0e-3f ? B + (A - B) * ((d - 14.0f) / d) : B;
        g.drawLine ({ from, to });

        // A band that is in use but disabled keeps its markers and shows no curve.
        if (band.filter.isEnabled())
        {
            if (i != activeBand)
                c = c.withMultipliedAlpha (0.33f).withMultipliedBrightness (0.66f);
            // A copy is transformed, so the processor's own curve stays in Hz-and-dB form for the
            // next frame.
            auto curve = processor->getResponseCurve (i);
            curve.applyTransform (T);
            if (i == activeBand)
            {
                g.setColour (c.withAlpha (0.5f));
                g.strokePath (curve, juce::PathStrokeType (1.0f));
            }
            g.setColour (c.withAlpha (0.1f));
            g.fillPath (curve);
        }
    }

    // Stroked after the loop so that the overall response lies above the fills of the single
    // bands. displayCurve itself stays untransformed.
    auto total = displayCurve;
    total.applyTransform (T);
    g.setColour (findColour (10006).withAlpha (0.66f));
    g.strokePath (total, juce::PathStrokeType (1.3f));
}

// Skips bands that are not in use and returns -1 on a miss. Where markers overlap, the lowest band
// index wins.
int ParaFreqGraph::findBandAt (juce::Point<float> p)
{
    if (processor == nullptr)
        return -1;
    for (int i = 0; i < TarnwellEQAP::numBands; ++i)
    {
        if (!processor->bands[(size_t) i].filter.isInUse())
            continue;
        if (p.getDistanceFrom (getHandlePosition (i, true)) <= handleHitRadius ||
            p.getDistanceFrom (getHandlePosition (i, false)) <= handleHitRadius)
            return i;
    }
    return -1;
}

namespace
{
// The menu with every item id, in its submenus too, moved up by offset: a parameter's menu then
// keeps all its choices apart from the other parameter's.
juce::PopupMenu shiftedMenu (const juce::PopupMenu& source, int offset)
{
    juce::PopupMenu shifted;
    // The iterator does not descend into submenus, so the recursion below handles them and the
    // nesting is kept.
    for (juce::PopupMenu::MenuItemIterator it (source, false); it.next();)
    {
        auto item = it.getItem();
        // Id 0 is left alone because JUCE reports it when a menu is dismissed without a choice.
        if (item.subMenu != nullptr)
            item.subMenu = std::make_unique<juce::PopupMenu> (shiftedMenu (*item.subMenu, offset));
        else if (item.itemID != 0)
            item.itemID += offset;
        shifted.addItem (item);
    }
    return shifted;
}
} // namespace

juce::PopupMenu ParaFreqGraph::buildHandleMenu()
{
    juce::PopupMenu menu;
    const std::pair<MidiParam*, int> parts[] = { { xParam.get(), xMenuOffset }, { yParam.get(), yMenuOffset } };
    // An axis without a parameter gets no submenu. The offsets tell handleMenuResult() which
    // parameter a choice belongs to.
    for (const auto& [param, offset] : parts)
        if (param != nullptr)
            menu.addSubMenu (param->getName().substring (0, 10),
                             shiftedMenu (buildParameterPopupMenu (param, false), offset));
    return menu;
}

// Undoes the shift of buildHandleMenu(): yMenuOffset + 5 becomes choice 5 of the vertical
// parameter. Dismissing the menu gives 0 and ends at the first test. This works only while the
// horizontal parameter's own ids stay below yMenuOffset - xMenuOffset.
void ParaFreqGraph::handleMenuResult (int result)
{
    if (result < xMenuOffset)
        return;
    auto* param = result < yMenuOffset ? xParam.get() : yParam.get();
    const int v = result - (result < yMenuOffset ? xMenuOffset : yMenuOffset);
    if (param == nullptr || v <= 0)
        return;
    if (applyParameterMenuResult (*param, v, nullptr) == ParameterMenu::Action::openModMixer)
    {
        // Under the point where the menu was opened.
        ModulatorEditors::openModMixer (*param, juce::Rectangle<int> (menuPosition.x, menuPosition.y, 0, 0));
    }
}

void ParaFreqGraph::mouseDown (const juce::MouseEvent& e)
{
    options.setVisible (false);
    fftButton.setToggleState (false, juce::dontSendNotification);
    // Cleared first so that setActiveBand() runs in full even when the same band is clicked again.
    // A click on empty space leaves no band active, and a following drag then does nothing.
    activeBand = -1;
    const int band = findBandAt (e.position);
    if (band < 0)
        return;
    // Must precede the gestures, because it points xParam and yParam at the parameters of the
    // clicked band.
    setActiveBand (band);
    if (xParam != nullptr)
        xParam->beginGesture();
    if (yParam != nullptr)
        yParam->beginGesture();
    if (e.mods.isPopupMenu())
    {
        menuPosition = e.getScreenPosition();
        // The menu is asynchronous and the graph may be deleted while it is open; the safe pointer
        // is then null and the result is dropped.
        juce::Component::SafePointer<ParaFreqGraph> safeThis (this);
        buildHandleMenu().showMenuAsync (juce::PopupMenu::Options(),
                                         [safeThis] (int result)
                                         {
                                             if (safeThis != nullptr)
                                                 safeThis->handleMenuResult (result);
                                         });
    }
    sendChangeMessage();
}

void ParaFreqGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (activeBand < 0 || processor == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;
    setMouseCursor (juce::MouseCursor::NoCursor);
    const auto& band = processor->bands[(size_t) activeBand];
    const float w = (float) getWidth(), h = (float) getHeight();
    // Dragging past an edge holds the value at its limit. At a width of 500, x = 125 sets 0.25.
    band.freqParam->setNormalisedValue (juce::jlimit (0.0f, 1.0f, (float) e.x / w), true, 0.0);
    // The vertical position maps through the graph's own scale, so the handle stays under the
    // pointer: gain on ±36 dB, Q from the bottom (0) to the top (1).
    if (band.gainParam->isEnabled())
        band.gainParam->setPlainValue (displayRangeDb -
                                       juce::jlimit (0.0f, 1.0f, (float) e.y / h) * 2.0f * displayRangeDb);
    else
        band.qParam->setNormalisedValue (juce::jlimit (0.0f, 1.0f, 1.0f - (float) e.y / h), true, 0.0);
    sendChangeMessage();
}

// Selects the band under the pointer or, if there is none, puts the first unused band there. When
// all bands are in use, nothing is added and no band stays active.
void ParaFreqGraph::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (processor == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;
    activeBand = -1;
    const float x = juce::jlimit (0.0f, 1.0f, (float) e.x / (float) getWidth());
    const float gain = displayRangeDb - (float) e.y / (float) getHeight() * 2.0f * displayRangeDb;
    for (int i = 0; i < TarnwellEQAP::numBands; ++i)
    {
        const auto& band = processor->bands[(size_t) i];
        // Close enough means within 5 % of the frequency parameter's normalised range and 10
        // pixels vertically, so a double click on a handle does not stack a second band on it.
        if (band.filter.isInUse() && std::abs (band.freqParam->getNormalisedValue() - x) < 0.05f &&
            std::abs ((float) e.y - getHandleY (i)) < 10.0f)
        {
            activeBand = i;
            sendChangeMessage();
            return;
        }
    }
    for (int i = 0; i < TarnwellEQAP::numBands; ++i)
    {
        auto& band = processor->bands[(size_t) i];
        if (band.filter.isInUse())
            continue;
        band.filter.setInUse (true);
        band.filter.setEnabled (true);
        // The release store follows both filter changes, so a thread that reads the flag with
        // acquire also sees them.
        band.redesignRequested.store (true, std::memory_order_release);
        band.freqParam->setNormalisedValue (x, true, 0.0);
        band.gainParam->setPlainValue (gain);
        activeBand = -1;
        // Runs after the band has been switched on and given its values, so listeners notified by
        // the selection find it complete.
        setActiveBand (i);
        sendChangeMessage();
        return;
    }
}

void ParaFreqGraph::resized()
{
    XY_Graph::resized();
    for (auto* view : { &inputView, &outputView, &differenceView })
        view->setBounds (getLocalBounds());
    fftButton.setBounds (0, 20, 20, 20);
    fftButton.setVisible (getHeight() > 100);
    // The gradients are measured in view pixels and have to be stretched again after the views get
    // their new bounds.
    applyDisplayOptions (-1, options.colourKind);
}
