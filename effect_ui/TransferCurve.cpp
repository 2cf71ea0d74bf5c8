/*
 * Draws the compressor's curve with a fading trail of measured level pairs over it, and lets the
 * mouse set threshold and ratio on the same surface. Painting is also what advances the animation:
 * it takes the new pairs from the two taps, ages the histograms, redraws the old trail a little
 * smaller and adds the new dots. Two images swap roles after each full paint. Levels reach the
 * screen through one power-law mapping and its inverse, which must be changed together.
 */
#include "effect_ui/TransferCurve.h"

#include "effect_ui/QueueTap.h"
#include "effects/CompressorProcessor.h"
#include "widgets/XY_Graph.h"

#include <cmath>

namespace
{
constexpr float silenceDb = -100.0f;

float toDb (float linear) noexcept
{
    // Zero, negative, infinite and NaN inputs become -100 dB, as do values below that level; 0.1
    // gives -20 dB.
    return linear > 0.0f && std::isfinite (linear) ? juce::jmax (silenceDb, 20.0f * std::log10 (linear)) : silenceDb;
}

// The share (0..1) of the way from the floor to 0 dB, through the axes' power.
float levelShare (float db) noexcept
{
    // The result is 0 at 0 dB and above, and 1 at the floor and below. It therefore grows
    // downwards like a y coordinate, and levelToX has to subtract it from 1.
    const float clamped = juce::jlimit (TransferCurve::levelFloor, 0.0f, std::isfinite (db) ? db : silenceDb);
    return std::pow (clamped / TransferCurve::levelFloor, 1.0f / TransferCurve::curvePower);
}

int toBin (float share) noexcept
{
    return juce::jlimit (0, TransferCurve::numBins - 1, (int) ((float) (TransferCurve::numBins - 1) * share));
}

// Builds the colour stops just once per size; the greys and greens are placeholders that recolour
// replaces. The gradient runs from the bottom up, so stop 0 is the lowest level.
juce::ColourGradient makeStrip (float h)
{
    juce::ColourGradient strip (juce::Colours::grey, 0.0f, h, juce::Colours::grey, 0.0f, 0.0f, false);
    for (int i = 1; i < TransferCurve::numBins; ++i)
        strip.addColour ((double) i / TransferCurve::numBins, juce::Colours::green);
    return strip;
}

void recolour (juce::ColourGradient& strip, const std::array<float, TransferCurve::numBins>& bins, juce::Colour base)
{
    // There is one stop more than there are bins, and that last one, at the top, gets 0 and is
    // transparent.
    for (int i = 0; i < strip.getNumColours(); ++i)
    {
        const float v = i < TransferCurve::numBins ? bins[(size_t) i] : 0.0f;
        strip.setColour (i, base.withAlpha (v).withRotatedHue (0.2f * v));
    }
}
} // namespace

TransferCurve::TransferCurve (CompressorProcessor* p)
    : processor (p)
{
    // Without a processor both taps stay null, and readLevels returns before it uses either.
    if (processor != nullptr)
    {
        inTap = QueueTap::forQueue (processor->detector.detectorTraceQueue);
        outTap = QueueTap::forQueue (processor->detector.gainTraceQueue);
    }
    // Filled to full size up front, because readLevels indexes the rings by slot modulo ringSize.
    inRing.insertMultiple (0, 0.0f, ringSize);
    outRing.insertMultiple (0, 0.0f, ringSize);
    for (auto& image : trail)
        image = juce::Image (juce::Image::ARGB, 400, 400, true);
    inStrip = outStrip = makeStrip (400.0f);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

TransferCurve::~TransferCurve() = default;

float TransferCurve::levelToY (float db, float h) noexcept
{
    return h * levelShare (db);
}

float TransferCurve::levelToX (float db, float w) noexcept
{
    return w * (1.0f - levelShare (db));
}

float TransferCurve::xToLevel (float x, float w) noexcept
{
    if (w <= 0.0f)
        return levelFloor;
    // Inverse of levelToX: the share is taken back from x and raised to the power whose root
    // levelShare takes. The left edge gives the floor, the right edge 0 dB, and positions outside
    // are clamped to these.
    return levelFloor * std::pow (juce::jlimit (0.0f, 1.0f, 1.0f - x / w), curvePower);
}

float TransferCurve::yToLevel (float y, float h) noexcept
{
    if (h <= 0.0f)
        return levelFloor;
    return levelFloor * std::pow (juce::jlimit (0.0f, 1.0f, y / h), curvePower);
}

juce::Path TransferCurve::makeCurve (float w, float h) const
{
    juce::Path path;
    // Single points at three corners keep the path's bounds on the whole view.
    path.startNewSubPath (0.0f, 0.0f);
    path.startNewSubPath (w, h);
    path.startNewSubPath (0.0f, h);
    if (processor == nullptr)
        return path;
    // One point per pixel column. The line continues from the bottom left corner, the last of the
    // sub-paths started above.
    for (int x = 0; (float) x < w; ++x)
    {
        const float level = xToLevel ((float) x, w);
        const float linear = level <= silenceDb ? 0.0f : std::pow (10.0f, level / 20.0f);
        const float out = level - processor->getOutputLevelDb (linear);
        path.lineTo ((float) x, levelToY (out, h));
    }
    return path;
}

int TransferCurve::readLevels (juce::Image& back, float w, float h)
{
    if (inTap == nullptr || outTap == nullptr)
        return 0;
    // Both reads start at the same slot, so equal slots hold the input and output of one pair; the
    // smaller count limits the batch to complete pairs.
    int inIndex = ringWriteIndex, outIndex = ringWriteIndex;
    const int n = juce::jmin (inTap->readNew (inRing, inIndex, inSeen), outTap->readNew (outRing, outIndex, outSeen));
    if (n <= 0)
        return 0;

    // The processor needs no check here, since taps exist only if the constructor was given one.
    const float thresholdY = levelToY (processor->getParam (CompressorProcessor::thresholdIndex)->getCurrentValue(), h);
    juce::Graphics g (back);
    const auto dot = findColour (10005);
    for (int i = 0; i < n; ++i)
    {
        // A single new pair is the newest one: full strength, as the last of a batch would be.
        const float t = n > 1 ? (float) i / (float) (n - 1) : 1.0f;
        // The histograms age per pair and not per paint, so their decay follows the signal: a bin
        // falls to about half after 23 pairs and to 5 % after 100.
        for (size_t b = 0; b < (size_t) numBins; ++b)
        {
            inHistogram[b] *= 0.97f;
            outHistogram[b] *= 0.97f;
        }
        const int slot = (ringWriteIndex + i) % ringSize;
        const float inDb = toDb (inRing[slot]), outDb = toDb (outRing[slot]);
        const float xShare = 1.0f - levelShare (inDb), yShare = levelShare (outDb);
        inHistogram[(size_t) toBin (xShare)] = 1.0f;
        // Flipped back so that bin 0 is the floor in both histograms, and loud levels sit at the
        // top of both strips.
        outHistogram[(size_t) toBin (1.0f - yShare)] = 1.0f;
        const float x = xShare * w, y = yShare * h;
        g.setColour (
            dot.withAlpha ((0.9f + 0.1f * t) * 0.33f).withRotatedHue (std::abs (y - thresholdY) / 40.0f * 0.03f));
        g.fillEllipse (x - 2.0f, y - 2.0f, 4.0f, 4.0f);
        // Stored as shares because the dots are placed in image pixels, whereas paint places the
        // live point in view pixels.
        livePoint = { xShare, yShare };
    }
    ringWriteIndex = (ringWriteIndex + n) % ringSize;
    return n;
}

void TransferCurve::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    if (w <= 0.0f || h <= 0.0f)
        return;
    shiftColours();
    // Rebuilt on each paint, so parameter changes show without the view having to listen for them.
    curve = makeCurve (w, h);

    g.setColour (findColour (10034).withAlpha (0.66f));
    g.fillAll();
    {
        juce::Path below;
        below.addTriangle (0.0f, h, w, 0.0f, w, h);
        const auto fill = findColour (10020);
        // The gradient's direction is at right angles to the diagonal, so the tint fades evenly
        // away from the line where output equals input.
        g.setGradientFill (juce::ColourGradient (fill.withAlpha (0.15f), w / 2.0f, h / 2.0f, fill.withAlpha (0.0f),
                                                 w / 2.0f + 0.05f * h, h / 2.0f + 0.05f * w, false));
        g.fillPath (below);
    }

    auto& front = trail[frontIndex ? 1 : 0];
    auto& back = trail[frontIndex ? 0 : 1];
    // Each paint starts from the image the last one finished, so the fade compounds: after 22
    // paints about a tenth of a mark's opacity is left.
    front.multiplyAllAlphas (0.9f);
    back.multiplyAllAlphas (0.9f);
    back.clear (back.getBounds());
    {
        juce::Graphics bg (back);
        const float iw = (float) back.getWidth(), ih = (float) back.getHeight();
        bg.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // Shrinks the old trail slightly towards a point low in the middle, so that marks drift as
        // they fade. The second image is needed because the picture is redrawn from itself.
        bg.drawImageTransformed (front, juce::AffineTransform::scale (0.995f, 0.995f, iw / 2.0f, 0.9f * ih));
    }

    const float iw = (float) back.getWidth(), ih = (float) back.getHeight();
    readLevels (back, iw, ih);
    {
        juce::Graphics bg (back);
        const auto base = findColour (10005);
        recolour (inStrip, inHistogram, base);
        recolour (outStrip, outHistogram, base);
        bg.setGradientFill (inStrip);
        bg.fillRect (0.0f, 0.0f, 4.0f, ih);
        bg.setGradientFill (outStrip);
        bg.fillRect (iw - 4.0f, 0.0f, 4.0f, ih);
    }

    g.setColour (findColour (10020));
    g.strokePath (curve, juce::PathStrokeType (1.75f));

    g.drawImage (back, getLocalBounds().toFloat());
    // The image just completed becomes the source of the next paint's trail.
    frontIndex = !frontIndex;

    // readLevels stores shares from 0 to 1, so a negative x means that no pair has arrived yet.
    if (livePoint.x >= 0.0f)
    {
        const float x = livePoint.x * w, y = livePoint.y * h;
        const auto base = findColour (10005);
        g.setColour (base.withAlpha (0.5f).withRotatedHue (0.1f * livePoint.x));
        g.fillEllipse (x - 3.5f, y - 3.5f, 7.0f, 7.0f);
        g.setColour (base.withRotatedHue (0.12f * livePoint.x));
        g.drawEllipse (x - 3.5f, y - 3.5f, 7.0f, 7.0f, 1.0f);
        // The height at which output would equal input for this x. The line from there to the live
        // point shows how far the two levels differ.
        const float unityY = levelToY (xToLevel (x, w), h);
        g.drawLine (x, unityY, x, y, 2.0f);
    }

    if (processor != nullptr)
    {
        const float thresholdY =
            levelToY (processor->getParam (CompressorProcessor::thresholdIndex)->getCurrentValue(), h);
        g.setColour (findColour (10020).withAlpha (0.66f));
        g.drawLine (4.0f, thresholdY, w - 4.0f, thresholdY, 1.75f);
    }
}

void TransferCurve::resized()
{
    const int w = getWidth(), h = getHeight();
    // Tiny sizes keep the previous images, which drawImage then scales to the view.
    if (w < 30 || h < 30)
        return;
    for (auto& image : trail)
        image = image.rescaled (w, h, juce::Graphics::mediumResamplingQuality);
    // The gradient's length has to match the new image height, so it is rebuilt with the images;
    // the next paint restores its colours.
    inStrip = outStrip = makeStrip ((float) h);
}

void TransferCurve::setFromMouse (const juce::MouseEvent& e)
{
    if (processor == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;
    // One mapping for press and drag: the display's own, so the threshold line stays under the
    // pointer from the first step on.
    processor->getParam (CompressorProcessor::thresholdIndex)
        ->setPlainValue (yToLevel ((float) e.y, (float) getHeight()));
    // The ratio follows the pointer linearly across the width, without the level mapping; a drag
    // beyond either side holds the end value.
    processor->getParam (CompressorProcessor::ratioIndex)
        ->setNormalisedValue (juce::jlimit (0.0f, 1.0f, (float) e.x / (float) getWidth()), true, 0.0);
}

void TransferCurve::mouseDown (const juce::MouseEvent& e)
{
    if (processor == nullptr)
        return;
    // Both gestures begin before the first value is written, and mouseUp ends both, so a press
    // with its drag forms one gesture for each parameter.
    processor->getParam (CompressorProcessor::thresholdIndex)->beginGesture();
    processor->getParam (CompressorProcessor::ratioIndex)->beginGesture();
    setFromMouse (e);
}

void TransferCurve::mouseDrag (const juce::MouseEvent& e)
{
    setFromMouse (e);
}

void TransferCurve::mouseUp (const juce::MouseEvent&)
{
    if (processor == nullptr)
        return;
    processor->getParam (CompressorProcessor::thresholdIndex)->endGesture();
    processor->getParam (CompressorProcessor::ratioIndex)->endGesture();
}
