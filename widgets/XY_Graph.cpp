/*
 * Draws a graph with an optional handle whose position sets two parameters at once, x from left to
 * right and y from bottom to top. Painting runs in three layers: the graph's own paint, then the
 * canvas, which has paintGraph make the picture and scales the chosen buffer to the target's
 * pixels, then paintOverChildren with the background, glow and debug text. The two buffers carry
 * the picture between the graph and its canvas, and resized replaces both. A mouse press opens a
 * gesture on both parameters, dragging moves them, and the release must close it.
 */
#include "widgets/XY_Graph.h"

#include "context/MySharedData.h"
#include "frame/InternalPlugin.h"
#include "parameters/MidiParam.h"
#include "widgets/ShownInWindow.h"

#include <cmath>

namespace
{
constexpr int initialBufferSize = 600;
constexpr int accentColourId = 10005;
constexpr int foregroundColourId = 10006;
constexpr int fillColourId = 10020;
constexpr int insetColourId = 10034;
constexpr float handleDiameter = 10.0f;
// Measured from a handle's centre: the radius is 5, so a joining line starts 2 units outside the
// circle.
constexpr float handleGap = 7.0f;

juce::Image clearedBuffer (int w, int h)
{
    // The last argument clears the pixels; JUCE leaves a new image's content undefined without it.
    return juce::Image (juce::Image::ARGB, w, h, true);
}
} // namespace

// ---- Canvas ------------------------------------------------------------------------------------

XY_Graph::GraphCanvas::GraphCanvas (XY_Graph& graph)
    : owner (graph)
{
    // The canvas covers the whole graph, so it must let clicks through for the graph's own mouse
    // methods to receive them.
    setInterceptsMouseClicks (false, false);
    setOpaque (false);
    // The edge fade is applied in paint, on the frame at its final size (see the class comment).
}

XY_Graph::GraphCanvas::~GraphCanvas() = default;

void XY_Graph::GraphCanvas::paint (juce::Graphics& g)
{
    const bool enabled = owner.isEnabled();
    bool drawn = false;

    // With a processor, the graph draws only if it is enabled and the processor's enabledParam
    // exists and is not zero. Without one, the component's enabled state decides alone.
    if (auto* processor = owner.plugin.get())
        drawn = enabled && processor->enabledParam != nullptr && processor->enabledParam->getCurrentValue() != 0.0f;
    else
        drawn = enabled;

    if (drawn)
        owner.paintGraph();
    else
        owner.buffers[0].clear (owner.buffers[0].getBounds());

    drewFrameLastTime = drawn;

    // The frame in the target's pixels (twice the canvas's size on a 2x display).
    const float pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int w = juce::roundToInt ((float) getWidth() * pixelScale);
    const int h = juce::roundToInt ((float) getHeight() * pixelScale);
    // Chosen after paintGraph has run, so a change it makes to showingSecondBuffer already counts
    // in this paint.
    const auto& shown = owner.buffers[owner.showingSecondBuffer ? 1 : 0];
    auto frame = scaler.scale (shown, w, h);
    if (!frame.isValid())
        return;

    // Handles go onto the scaled frame rather than into the buffer, so they are not stretched with
    // the picture, and they come before the fade so that it covers them too.
    if (drawn && owner.showHandles)
    {
        juce::Graphics onFrame (frame);
        // Lets the handles be placed in component units. A canvas 200 wide at a scale of 1.5 has a
        // frame 300 wide, so a handle at 100 lands on pixel 150.
        onFrame.addTransform (
            juce::AffineTransform::scale ((float) w / (float) getWidth(), (float) h / (float) getHeight()));
        owner.drawParameterHandles (onFrame);
    }
    edgeFade.fadeInPlace (frame);

    // Already at the target's pixel size: the draw is a plain copy onto whole pixels.
    juce::Graphics::ScopedSaveState state (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImage (frame, 0, 0, getWidth(), getHeight(), 0, 0, w, h, false);
}

// ---- Graph -------------------------------------------------------------------------------------

XY_Graph::XY_Graph (InternalPlugin* processor, int xParamIndex, int yParamIndex)
    : shared (MySharedData::getInstance())
    , plugin (processor)
{
    // An index of -1 on either axis leaves both parameters null. An index past the end leaves just
    // its own axis null, and drawParameterHandles needs both.
    if (xParamIndex != -1 && yParamIndex != -1 && processor != nullptr)
    {
        const int count = processor->getNumParams();
        if (xParamIndex >= 0 && xParamIndex < count)
            xParam = processor->getParam (xParamIndex);
        if (yParamIndex >= 0 && yParamIndex < count)
            yParam = processor->getParam (yParamIndex);
    }

    // Gives the canvas valid images before the first resize; a graph too small for resized to
    // replace them keeps these.
    buffers[0] = clearedBuffer (initialBufferSize, initialBufferSize);
    buffers[1] = clearedBuffer (initialBufferSize, initialBufferSize);

    addAndMakeVisible (canvas);

    infoButton.setClickingTogglesState (true);
    // Set without a notification, so onClick does not run during construction.
    infoButton.setToggleState (true, juce::dontSendNotification);
    infoButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::lightgrey);
    infoButton.setColour (juce::TextButton::buttonColourId, juce::Colours::darkgrey);
    infoButton.onClick = [this]
    {
        backgroundEnabled = infoButton.getToggleState();
        repaint();
    };
    // Added without being made visible: the button stays hidden until something shows it.
    addChildComponent (infoButton);
}

XY_Graph::~XY_Graph() = default;

// Passing null for either parameter hides the handles. Change them between gestures, because
// mouseUp ends the gesture on whichever parameters are set at that moment.
void XY_Graph::setHandleParameters (MidiParam* x, MidiParam* y)
{
    xParam = x;
    yParam = y;
    repaint();
}

void XY_Graph::paint (juce::Graphics& g)
{
    // The graph draws only through its canvas; its colours still follow its parent's.
    shiftColours();
    // An opaque graph (the goniometer) must cover every pixel, or the screen's stale content shows
    // through wherever its frames are transparent.
    if (isOpaque())
        g.fillAll (findColour (insetColourId));
}

void XY_Graph::resized()
{
    if (getWidth() > 40 && getHeight() > 10)
    {
        // The buffers stop growing at the maximum size, and beyond it the canvas scales the
        // picture up to its bounds. Both start out transparent, so whatever was drawn before the
        // resize is gone.
        const int w = juce::jmin (getWidth(), maxBufferWidth);
        const int h = juce::jmin (getHeight(), maxBufferHeight);
        buffers[0] = clearedBuffer (w, h);
        buffers[1] = clearedBuffer (w, h);
    }
    canvas.setBounds (getLocalBounds());
    infoButton.setBounds (0, 0, 20, 20);
}

void XY_Graph::paintOverChildren (juce::Graphics& g)
{
    if (!isShownInWindow (*this) || getWidth() < 50 || getHeight() < 50)
        return;

    if (backgroundEnabled)
        drawBackground (g);
    paintPositionalGlow (g, *this);

    if (shared->showDebug.load())
    {
        // The rate comes from the time between two paints: 25 ms gives 40. While the button is
        // held the last figure stands still, and the first paint after release measures the whole
        // hold, so a hold of 2 seconds gives 0.5 and no label for that paint.
        if (!isMouseButtonDown())
        {
            const auto now = juce::Time::currentTimeMillis();
            const auto elapsedMs = now - lastFrameTime;
            framesPerSecond = elapsedMs > 0 ? 1000.0f / (float) elapsedMs : 0.0f;
            lastFrameTime = now;
        }
        if (framesPerSecond > 1.0f)
        {
            g.setColour (juce::Colours::white);
            g.setFont (30.0f);
            g.drawText ("FPS " + juce::String ((int) framesPerSecond), 10, 35, 100, 30,
                        juce::Justification::centredLeft, true);
        }
    }
}

void XY_Graph::mouseDown (const juce::MouseEvent& e)
{
    if (!hasHandle() || getWidth() <= 0 || getHeight() <= 0)
        return;
    xParam->beginGesture();
    xParam->setNormalisedValue ((float) e.x / (float) getWidth(), true, 0.0);
    yParam->beginGesture();
    // Screen y grows downwards while the parameter grows upwards: in a graph 200 high, a press at
    // y = 50 sets 0.75.
    yParam->setNormalisedValue (1.0f - (float) e.y / (float) getHeight(), true, 0.0);
}

void XY_Graph::mouseDrag (const juce::MouseEvent& e)
{
    setMouseCursor (juce::MouseCursor::NoCursor);
    if (!hasHandle() || getWidth() <= 0 || getHeight() <= 0)
        return;
    // A drag can carry on outside the component, so the position is limited here: 20 units past
    // the right edge still gives 1.
    xParam->setNormalisedValue (juce::jlimit (0.0f, 1.0f, (float) e.x / (float) getWidth()), true, 0.0);
    yParam->setNormalisedValue (juce::jlimit (0.0f, 1.0f, 1.0f - (float) e.y / (float) getHeight()), true, 0.0);
}

void XY_Graph::mouseUp (const juce::MouseEvent&)
{
    // The hand rather than JUCE's dragging hand: on Linux JUCE 7 decodes that one from an embedded
    // GIF with an out-of-bounds read, which stops every sanitised build.
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The size is not tested here, unlike in mouseDown, so a gesture already begun still ends if
    // the graph shrinks to nothing during the drag.
    if (!hasHandle())
        return;
    xParam->endGesture();
    yParam->endGesture();
}

void XY_Graph::drawHandle (juce::Graphics& g, juce::Component& area, float x, float y, juce::Colour colour)
{
    if (area.getWidth() < 10 || area.getHeight() < 10)
        return;
    // Takes x and y from 0 to 1 with y pointing up: in an area of 200 by 100, (0.25, 0.25) is
    // centred at (50, 75).
    const auto centre = juce::Point<float> ((float) area.getWidth() * x, (1.0f - y) * (float) area.getHeight());
    const auto circle = juce::Rectangle<float> (handleDiameter, handleDiameter).withCentre (centre);
    g.setColour (colour.withAlpha (0.6f));
    g.fillEllipse (circle);
    g.setColour (colour);
    g.drawEllipse (circle, 1.3f);
}

void XY_Graph::drawParameterHandles (juce::Graphics& g)
{
    auto* xp = xParam.get();
    auto* yp = yParam.get();
    if (xp == nullptr || yp == nullptr)
        return;

    const float x = xp->getValue();
    const float y = yp->getValue();
    auto colour = findColour (accentColourId);
    const bool modulated = xp->hasModulation() || yp->hasModulation();
    // The static handle turns grey while modulation moves the real value.
    if (modulated)
        colour = colour.withSaturation (0.0f);
    drawHandle (g, *this, x, y, colour);

    if (!modulated)
        return;

    // The moving handle takes the midpoint of the two parameters' colours. drawHandle sets its own
    // alpha for the fill, so the reduced alpha shows in the rim and the joining line.
    const auto mc = xp->getColour().interpolatedWith (yp->getColour(), 0.5f).withMultipliedAlpha (0.33f);
    // Limited so that the moving handle stays on the graph: a value of 0.9 with an offset of 0.3
    // is drawn at 1.
    const float xm = juce::jlimit (0.0f, 1.0f, x + xp->getLastModulationOffset());
    const float ym = juce::jlimit (0.0f, 1.0f, y + yp->getLastModulationOffset());
    drawHandle (g, *this, xm, ym, mc);

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const juce::Line<float> joining (w * x, (1.0f - y) * h, w * xm, (1.0f - ym) * h);
    const float length = joining.getLength();
    // Joins the two handles' rims, leaving a small gap at each.
    if (length > 2.0f * handleGap)
    {
        g.setColour (mc);
        g.drawLine (
            juce::Line<float> (joining.getPointAlongLine (handleGap), joining.getPointAlongLine (length - handleGap)),
            1.0f);
    }
}

void XY_Graph::drawFrequencyGrid (juce::Graphics& g)
{
    const auto lineColour = findColour (foregroundColourId);
    const int w = getWidth();
    const int h = getHeight();
    g.setFont (12.0f);

    for (const float f : { 50.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f, 15000.0f })
    {
        const float x = frequencyToX (f);
        // Lines on or outside the edges are skipped, and the negated form also skips a NaN, which
        // fails both comparisons.
        if (!(x > 0.0f && x < (float) w))
            continue;
        g.setColour (lineColour.withAlpha (0.15f));
        g.drawVerticalLine ((int) x, 0.0f, (float) h);
        g.setColour (lineColour.withAlpha (0.45f));
        // Frequencies from 1000 up are shortened: 15000 reads 15k, while 500 stays 500.
        const auto label = f >= 1000.0f ? juce::String ((int) (f / 1000.0f)) + "k" : juce::String ((int) f);
        g.drawText (label, (int) (x + 2.0f), h - 14, 40, 12, juce::Justification::centredLeft, true);
    }

    for (const int db : { -24, -18, -12, -6, 0, 6, 12, 18, 24 })
    {
        const float y = gainToY ((float) db);
        if (!(y > 0.0f && y < (float) h))
            continue;
        g.setColour (lineColour.withAlpha (0.15f));
        g.drawHorizontalLine ((int) y, 0.0f, (float) w);
        g.setColour (lineColour.withAlpha (0.45f));
        // The text box starts 14 above the line and is 12 high, so the label ends 2 above it.
        g.drawText (juce::String (db), 0, (int) (y - 14.0f), 18, 12, juce::Justification::centredRight, true);
    }
}

// Paints a faint radial glow that depends on where the component sits on the desktop, as if lit
// from the point at screen y = 0 above the middle of its display. Moving the window therefore
// shifts the glow at the next paint.
void paintPositionalGlow (juce::Graphics& g, juce::Component& c)
{
    const auto tint = c.findColour (fillColourId).interpolatedWith (juce::Colours::white, 0.33f);
    const auto screenBounds = c.getScreenBounds();
    const auto centre = screenBounds.toFloat().getCentre();

    // Stays 0 when no display is found, which puts the light at the desktop's origin.
    int mx = 0;
    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (screenBounds))
        mx = display->userArea.getX() + display->userArea.getWidth() / 2;

    // The added half turn makes the angle point towards the light. Directly below it, atan2 gives
    // pi and the sum is a full turn, so the spot goes straight up; a component 500 right of the
    // light and 500 below it gets its spot up and to the left.
    const float angle = std::atan2 (centre.x - (float) mx, -centre.y) + juce::MathConstants<float>::pi;
    // For a component of 200 by 100 this is 62.5, so a spot straight above the centre lies 12.5
    // outside the top edge.
    const float radius = 1.25f * (float) juce::jmin (c.getHeight() / 2, c.getWidth() / 2);
    const auto spot = c.getLocalBounds().getCentre().toFloat() +
                      juce::Point<float> (std::sin (angle) * radius, -std::cos (angle) * radius);
    const float outer = 0.9f * (float) juce::jmax (c.getHeight() / 2, c.getWidth() / 2);

    // The gradient's radius is the distance between its two points, so an outer of 90 reaches
    // about 127. The tint has faded out at 0.4 of that, nothing is added up to 0.6, and a slight
    // darkening grows from there outwards.
    juce::ColourGradient glow (tint.withAlpha (0.05f), spot, juce::Colours::black.withAlpha (0.05f),
                               spot + juce::Point<float> (outer, outer), true);
    glow.addColour (0.4, tint.withAlpha (0.0f).withRotatedHue (0.1f));
    glow.addColour (0.6, tint.withAlpha (0.0f).withRotatedHue (0.15f));
    g.setGradientFill (glow);
    g.fillAll();
}
