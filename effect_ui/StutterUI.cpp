/*
 * Shows and controls a stutter effect: sliders, two meters, two switches and a viewer of the
 * effect's capture ring. The viewer's timer compares the processor's write position with what it
 * last drew and adds the new stretch to waveImage through drawStripe. Its paint shows that image
 * mirrored about the middle and lays the grain, read position and grids over it. Mouse presses and
 * drags on the viewer set the grain's position and length parameters.
 */
#include "effect_ui/StutterUI.h"

#include "effects/StutterProcessor.h"
#include "widgets/StyleSheet.h"
#include "widgets/XY_Graph.h"

namespace
{
constexpr int refreshMs = 50;
constexpr int knobStyle = 7;
} // namespace

// ---- MeasureViewer -----------------------------------------------------------------------------

StutterUI::MeasureViewer::MeasureViewer (StutterProcessor* p)
    : processor (p)
    , positionParameter (p->getParam (StutterProcessor::grainPositionIndex))
    , lengthParameter (p->getParam (StutterProcessor::grainLengthIndex))
    , enabledParameter (p->getParam (StutterProcessor::enabledIndex))
    , waveImage (juce::Image::RGB, 300, 50, false)
{
    processor->addChangeListener (this);
    waveImage.clear (waveImage.getBounds(), findColour (StyleSheet::insetColourId));
}

StutterUI::MeasureViewer::~MeasureViewer()
{
    stopTimer();
    // Undoes the registration made in the constructor, so the processor keeps no pointer to a
    // deleted viewer.
    processor->removeChangeListener (this);
}

// Polls only while the viewer is on screen. A running timer is left alone, since starting it again
// would restart its interval.
void StutterUI::MeasureViewer::updateTimer()
{
    if (isShowing())
    {
        if (!isTimerRunning())
            startTimer (refreshMs);
    }
    else
    {
        stopTimer();
    }
}

// Holds the published length within the buffer's size, so timerCallback and paint never work with
// more samples than captureRing has. The result may be 0, which both must cope with.
int StutterUI::MeasureViewer::ringLengthInUse() const noexcept
{
    return juce::jlimit (0, processor->captureRing.getNumSamples(), processor->ringLength.load());
}

// The mean of both channels' RMS levels. start must lie below length; the last column is cut
// short, so 300 samples from 900 in a length of 1000 read only 100.
float StutterUI::MeasureViewer::columnLevel (int start, int count, int length) const noexcept
{
    count = juce::jmin (count, length - start);
    const auto& levels = processor->ringLevels;
    return 0.5f * levels.getRmsLevel (0, start, count) + 0.5f * levels.getRmsLevel (1, start, count);
}

void StutterUI::MeasureViewer::resized()
{
    const int w = getWidth(), h = getHeight();
    // Very small sizes keep the old image, so it never shrinks to nothing.
    if (w < 100 || h < 20)
        return;
    // Stretches the existing wave instead of clearing it. The image holds one half of the mirrored
    // view at 1.5 times its size: a 632 x 117 viewer gets 948 x 87. lastDrawnPosition counts
    // samples, so it stays valid at the new width.
    waveImage = waveImage.rescaled ((int) (w * 1.5), (int) (h * 1.5 * 0.5), juce::Graphics::mediumResamplingQuality);
}

// Replaces the image columns from c0 on with fresh levels. c1 must be greater than c0, because the
// gradient positions divide by their difference. Level 0 lies at y = 0, so the wave grows
// downwards in the image.
void StutterUI::MeasureViewer::drawStripe (int c0, int c1, int spp, int length)
{
    const float imageHeight = (float) waveImage.getHeight();
    juce::Graphics g (waveImage);
    g.setColour (juce::Colours::black);
    g.fillRect (c0, 0, c1 - c0, waveImage.getHeight());

    const auto foreground = findColour (StyleSheet::foregroundColourId);
    juce::ColourGradient fill (foreground, (float) c0, 0.0f, foreground, (float) c1, 0.0f, false);
    juce::Path path;
    // Starts where the last stripe ended, so the outline runs on without a break.
    path.startNewSubPath (lastPoint);
    for (int c = c0; c <= c1; ++c)
    {
        const int start = c * spp;
        // The column at c1 can begin at or past the ring's end, where columnLevel must not be
        // called.
        const float level = start < length ? columnLevel (start, spp, length) : 0.0f;
        const float y = level * imageHeight;
        path.lineTo ((float) c, y);
        lastPoint = { (float) c, y };
        const auto colour = foreground.withMultipliedBrightness (level);
        // The end colours replace the two the gradient was made with; in between, every second
        // column adds one, which halves the number of stops.
        if (c == c0)
            fill.setColour (0, colour);
        else if (c == c1)
            fill.setColour (fill.getNumColours() - 1, colour);
        else if (c % 2 == 0)
            fill.addColour ((double) (c - c0) / (double) (c1 - c0), colour);
    }

    // Only this copy is closed along the base line for filling; stroking it would draw that line
    // and the sides too.
    juce::Path closed (path);
    closed.lineTo ((float) c1, 0.0f);
    closed.lineTo ((float) c0, 0.0f);
    closed.closeSubPath();
    g.setGradientFill (fill);
    g.fillPath (closed);
    g.setColour (juce::Colours::white);
    g.strokePath (path, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void StutterUI::MeasureViewer::timerCallback()
{
    const int length = ringLengthInUse();
    const int written = juce::jlimit (0, length, processor->writePosition.load());
    if (written == lastDrawnPosition)
        return;

    // An image wider than the ring still gets one sample per column.
    const int spp = juce::jmax (1, length / juce::jmax (1, waveImage.getWidth()));
    // After a wrap the stripe up to the ring's end comes first.
    const int end = lastDrawnPosition <= written ? written : length;
    // With 88200 samples on 948 columns spp is 93, so going from sample 1000 to 2000 draws columns
    // 10 to 21. The next stripe starts at 21 again, which completes a column that was only partly
    // written.
    const int c0 = lastDrawnPosition / spp, c1 = end / spp;
    if (c1 > c0)
    {
        drawStripe (c0, c1, spp, length);
        lastDrawnPosition = end;
    }
    // A ring that shrank below what was drawn (a tempo change) starts over from its beginning too.
    if (lastDrawnPosition >= length || c1 <= c0)
    {
        // After a wrap this tick has drawn only up to the ring's end; the next one draws from
        // column 0 to the write position.
        lastDrawnPosition = 0;
        // Without this the next outline would begin with a line back across the whole image.
        lastPoint.x = 0.0f;
    }
    repaint();
}

// The left edges of the grid boxes: spacing 100 in a width of 250 gives 0, 100 and 200. Spacings
// of 4 pixels or less, and NaN, give none, which bounds the loop and keeps the boxes, 2 pixels
// narrower than the spacing, at a positive width.
juce::Array<float> StutterUI::MeasureViewer::gridPositions (double spacing, int w)
{
    juce::Array<float> positions;
    if (!(spacing > 4.0) || w <= 0)
        return positions;
    for (double x = 0.0; x < (double) w; x += spacing)
        positions.add ((float) x);
    return positions;
}

void StutterUI::MeasureViewer::paint (juce::Graphics& g)
{
    shiftColours();
    const int w = getWidth(), h = getHeight();
    const float fw = (float) w, half = (float) (h / 2);
    const auto mirrored = juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                              .getTransformToFit (waveImage.getBounds().toFloat(), { 0.0f, 0.0f, fw, half });
    // The upper half is the image turned upside down and the lower half is the image as stored, so
    // levels grow outwards from the middle.
    g.drawImageTransformed (waveImage,
                            juce::AffineTransform::verticalFlip ((float) waveImage.getHeight()).followedBy (mirrored));
    g.drawImage (waveImage, { 0.0f, half, fw, half }, juce::RectanglePlacement::stretchToFit);

    const int length = ringLengthInUse();
    // An empty ring has no scale from samples to pixels; dividing by its length would fail.
    if (length > 0)
    {
        const float scale = fw / (float) length;
        g.setColour (juce::Colour (0xffffd700));
        g.drawVerticalLine ((int) ((float) lastDrawnPosition * scale), 0.0f, (float) h);

        g.setColour (juce::Colour (0xffe0ffff).withAlpha (processor->isEnabled() ? 0.7f : 0.3f));
        const float start = (float) processor->grainStart.load();
        g.fillRect (juce::Rectangle<float> (
            start * scale, 0.0f, fw * (float) processor->getScaledGrainLength() / (float) length, (float) h));
        // The read position counts from the start of the grain, so the start is added before
        // scaling.
        g.drawVerticalLine ((int) (((float) (int) processor->grainReadPosition.load() + start) * scale), 0.0f,
                            (float) h);

        if (processor->showGrids.load())
        {
            const double window = fw * processor->getGrainWindowSamples() / length;
            g.setColour (juce::Colour (0xff808080));
            for (float x : gridPositions (window, w))
                g.fillRect (juce::Rectangle<float> (x + 1.0f, 2.0f, (float) window - 2.0f, 10.0f));
            const double grain = fw * processor->getGrainLengthSamples() / length;
            g.setColour (juce::Colour (0xff87ceeb));
            for (float x : gridPositions (grain, w))
                g.fillRect (juce::Rectangle<float> (x + 1.0f, 14.0f, (float) grain - 2.0f, 5.0f));
        }
    }
    paintPositionalGlow (g, *this);
}

// An effect without a live parameter counts as not live.
bool StutterUI::MeasureViewer::isLive() const
{
    return processor->liveParam != nullptr && processor->liveParam->getCurrentValue() == 1.0f;
}

void StutterUI::MeasureViewer::mouseDown (const juce::MouseEvent& e)
{
    enabledParameter->setNormalisedValue (1.0f, true, 0.0);
    if (isLive())
        processor->enabledParam->setNormalisedValue (1.0f, true, 0.0);
    const float w = (float) juce::jmax (1, getWidth()), h = (float) juce::jmax (1, getHeight());
    // Each beginGesture here is matched by an endGesture in mouseUp, so a press and its drags form
    // one gesture per parameter.
    positionParameter->beginGesture();
    positionParameter->setNormalisedValue (juce::jlimit (0.0f, 1.0f, e.position.x / w), true, 0.0);
    lengthParameter->beginGesture();
    // The top edge gives the greatest length. In a 632 x 117 viewer, a press at (316, 29) sets
    // position 0.5 and length about 0.75.
    lengthParameter->setNormalisedValue (juce::jlimit (0.0f, 1.0f, 1.0f - e.position.y / h), true, 0.0);
}

void StutterUI::MeasureViewer::mouseDrag (const juce::MouseEvent& e)
{
    const float w = (float) juce::jmax (1, getWidth()), h = (float) juce::jmax (1, getHeight());
    // A drag can leave the viewer, so the values are limited: x = -20 gives 0.
    positionParameter->setNormalisedValue (juce::jlimit (0.0f, 1.0f, e.position.x / w), true, 0.0);
    lengthParameter->setNormalisedValue (juce::jlimit (0.0f, 1.0f, 1.0f - e.position.y / h), true, 0.0);
}

void StutterUI::MeasureViewer::mouseUp (const juce::MouseEvent&)
{
    // In live mode the effect runs only while the mouse is held; otherwise the press leaves it
    // switched on.
    if (isLive())
        enabledParameter->setNormalisedValue (0.0f, true, 0.0);
    positionParameter->endGesture();
    lengthParameter->endGesture();
}

// ---- StutterUI ---------------------------------------------------------------------------------

StutterUI::StutterUI (StutterProcessor* p)
    : thruMeter (&p->thruNode, "Thru")
    , stutterMeter (&p->stutterNode, "Stutters")
    , measureViewer (p)
    , processor (p)
{
    // The sliders keep the order of the parameters, because resized finds them by parameter index.
    for (int i = 0; i < processor->getNumParams(); ++i)
    {
        auto* slider = sliders.add (new QM_Slider (processor->getParam (i)));
        slider->style = knobStyle;
        addAndMakeVisible (slider);
    }
    addAndMakeVisible (thruMeter);
    addAndMakeVisible (stutterMeter);
    addAndMakeVisible (measureViewer);

    // The switches start from what the effect holds, so a reopened panel shows the truth.
    gateButton.setClickingTogglesState (true);
    gateButton.setToggleState (processor->gateEnabled.load(), juce::dontSendNotification);
    gateButton.onClick = [this]
    {
        const bool on = gateButton.getToggleState();
        processor->gateEnabled.store (on);
        // Switching the gate on also sets its target to 1; switching it off leaves the target as
        // it is.
        if (on)
            processor->gateTarget.store (1.0f);
    };
    addAndMakeVisible (gateButton);
    dynamicsButton.setClickingTogglesState (true);
    dynamicsButton.setToggleState (processor->dynamicsEnabled.load(), juce::dontSendNotification);
    dynamicsButton.onClick = [this] { processor->dynamicsEnabled.store (dynamicsButton.getToggleState()); };
    addAndMakeVisible (dynamicsButton);
    // Comes last because it calls resized, which places the sliders only if they already exist.
    setSize (700, 250);
}

void StutterUI::resized()
{
    const int w = getWidth(), h = getHeight();
    // The viewer keeps the same 4 pixels from the meters as from the panel's edges: 632 wide at
    // the natural 700.
    measureViewer.setBounds (4, 4, w - 8 - 60, h / 2 - 8);
    // At 250 high the meters reach down 187 pixels, past the viewer's lower edge at 121.
    stutterMeter.setBounds (w - 60, 0, 30, h * 3 / 4);
    thruMeter.setBounds (w - 30, 0, 30, h * 3 / 4);
    const int y = h / 2 + 4;
    gateButton.setBounds (4, y, 100, 25);
    dynamicsButton.setBounds (4, y + 30, 100, 25);
    // Fixed places 80 pixels apart, one knob wide, which do not follow the panel's width. They
    // take six sliders from grainLengthIndex on; other sliders get no bounds here, and the check
    // allows for fewer parameters.
    const int columns[] = { 150, 230, 310, 390, 470, 550 };
    for (int k = 0; k < 6; ++k)
        if (StutterProcessor::grainLengthIndex + k < sliders.size())
            sliders[StutterProcessor::grainLengthIndex + k]->setBounds (columns[k], y, 80, 80);
}
