/*
 * Turns the frames of a history into a picture and keeps a ready-made copy of the view, so that a
 * paint redraws little. paint walks from lastColumn to the history's write index, has drawColumn
 * write each frame into picture and collects the touched strips in pending. It then renews just
 * that area of composite through drawLayers, copies composite to the screen and puts the write
 * line on top. A resize or new look sets renewAll, and paint itself notices a changed pixel
 * density or screen position; either makes pending the whole view.
 */
#include "effect_ui/Spectrogram.h"

#include "base/SharedFolders.h"
#include "context/MySharedData.h"
#include "effect_ui/EffectPanelDrawing.h"
#include "effects/FFT_History.h"
#include "widgets/ShownInWindow.h"
#include "widgets/XY_Graph.h"

#include <cmath>
#include <iterator>

namespace
{
// The order must follow the Mode enum: the constructor gives entry i the item id i + 1, and
// valueAt switches on that id. Ids start at 1 because a juce ComboBox uses 0 for no selection.
const char* const modeNames[] = {
    "FFT Mag", "FFT Phase", "FFT Change", "Mel FFT", "Mel Change", "MFCC", "MFCC Change"
};

// Reads 0 outside the array. The picture's top row relies on this: there b is 1, so the index
// valueAt computes equals the array's size.
template <typename Container>
float at (const Container& values, int index)
{
    return index >= 0 && index < (int) values.size() ? values[(size_t) index] : 0.0f;
}
} // namespace

Spectrogram::Spectrogram (FFT_History* h)
    : history (h)
{
    picture = juce::Image (juce::Image::ARGB, 1000, 256, true);
    for (int i = 0; i < (int) std::size (modeNames); ++i)
        mode.addItem (modeNames[i], i + 1);
    mode.setSelectedId (fftMagnitude, juce::sendNotificationAsync);
    // The modes are only reachable when the combo can be seen.
    addAndMakeVisible (mode);
    setInterceptsMouseClicks (true, true);
    setOpaque (true);
}

Spectrogram::~Spectrogram() = default;

void Spectrogram::resized()
{
    if (getWidth() > 20 && getHeight() > 20)
    {
        // With ten frames or more the picture is one pixel column per frame, whatever the view's
        // width; drawLayers stretches it to fit.
        const int frames = history != nullptr ? history->getFrames().size() : 1000;
        const int w = juce::jmax (10, frames), h = juce::jmax (10, juce::jmin (getHeight(), 720));
        // Replaced only when the size really differs, because a new image starts transparent and
        // loses the columns drawn so far.
        if (picture.getWidth() != w || picture.getHeight() != h)
            picture = juce::Image (juce::Image::ARGB, w, h, true);
    }
    renewAll = true;
    // Wide enough to show the longest mode name whole.
    mode.setSize (100, 20);
    mode.setBounds (4, 4, EffectPanelDrawing::comboWidthToFit (mode, 100), 20);
}

// Rounds to the nearest bin: 440 Hz with 2048 bins at 44100 Hz gives 20.43, so bin 20. The result
// is not limited to the frame: 20000 Hz with 1024 bins at 16000 Hz gives 1280, so callers must
// check the range as valueAt does.
int Spectrogram::binForFrequency (float hz, int numBins, double sampleRate) noexcept
{
    // A frame holds one record per bin of the whole transform, spaced sampleRate / numBins apart.
    // Spreading the records evenly over 20..20000 Hz instead would draw a 440 Hz tone near 220 Hz.
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    return (int) std::floor ((double) hz * numBins / rate + 0.5);
}

float Spectrogram::valueAt (int m, const SpectralFrame& frame, const SpectralFrame* previous, float b,
                            double sampleRate)
{
    const int bins = (int) frame.bins.size();
    const float hz = convertSpectrumFullRange_Mel (20.0f, 20000.0f, b);
    const int j = binForFrequency (hz, bins, sampleRate);
    // The mel and cepstrum arrays are indexed straight by the row's share of the height, without
    // going through hz: 40 bands at b = 0.5 read index 20.
    const int melIndex = (int) std::floor ((float) frame.mel.size() * b);
    const int mfccIndex = (int) std::floor ((float) frame.mfcc.size() * b);

    switch (m)
    {
        case fftMagnitude:
            return j >= 0 && j < bins ? frame.bins[(size_t) j].magnitude : 0.0f;
        case fftPhase:
            // The phase of a nearly silent bin carries no useful information, so it shows as 0.
            // Adding 1 lifts deviations down to -1 to zero or above, as drawColumn takes no
            // brightness from a negative value; no deviation gives 1, which is brightness 0.4.
            return j >= 0 && j < bins && frame.bins[(size_t) j].magnitude > 0.01f
                       ? frame.bins[(size_t) j].phaseDeviation + 1.0f
                       : 0.0f;
        case fftChange:
            return j >= 0 && j < bins ? frame.bins[(size_t) j].magnitudeChange : 0.0f;
        case melMagnitude:
            return at (frame.mel, melIndex);
        case melChange:
            return at (frame.melChange, melIndex);
        case mfcc:
            // With drawColumn's division by 2.5, a coefficient of 10 reaches full brightness: 10 *
            // 0.25 / 2.5 = 1.
            return at (frame.mfcc, mfccIndex) * 0.25f;
        case mfccChange:
            // The cepstrum's change against the frame before, on the cepstrum's own scale.
            return (at (frame.mfcc, mfccIndex) - (previous != nullptr ? at (previous->mfcc, mfccIndex) : 0.0f)) * 0.25f;
        default:
            return 0.0f;
    }
}

// Writes frame k into its band of the picture. Needs a history and numFrames above 0, which paint
// checks before calling.
void Spectrogram::drawColumn (int k, int numFrames)
{
    const int w = picture.getWidth(), h = picture.getHeight();
    // Read anew for each column, so a newly chosen mode colours the frames drawn from then on and
    // leaves older columns as they are.
    const int selected = mode.getSelectedId();
    const double rate = MySharedData::getInstance()->getSampleRate();
    // Held to the end of the method, because the frame pointers taken below are read for every
    // row.
    const juce::ScopedLock lock (history->getFrameLock());
    const auto& frames = history->getFrames();
    const auto* frame = frames[k];
    if (frame == nullptr)
        return;
    // The history is a ring, so frame 0 follows the last one; adding numFrames keeps the remainder
    // from going negative.
    const auto* previous = frames[(k + numFrames - 1) % numFrames];

    const int x0 = (int) std::floor ((double) k * w / numFrames);
    // x1 is inclusive and reaches the next band's first column, so rounding leaves no gaps: 4
    // frames on 10 columns put frame 1 on columns 2 to 5. The limit keeps the last frame inside
    // the picture.
    const int x1 = juce::jmin (w - 1, (int) ((double) (k + 1) * w / numFrames));
    juce::Image::BitmapData data (picture, juce::Image::BitmapData::writeOnly);
    // Kept across rows: a negative value leaves the brightness of the row above, starting from
    // black at the top.
    float a = 0.0f;
    for (int i = 0; i < h; ++i)
    {
        const float b = 1.0f - (float) i / (float) h;
        const float v = valueAt (selected, *frame, previous, b, rate);
        if (v >= 0.0f)
            a = juce::jlimit (0.0f, 1.0f, v / 2.5f);
        // b turns the hue once around the colour circle over the full height, while the value sets
        // only the brightness. The colour stays opaque, so a drawn column hides the gradient
        // beneath it.
        const auto colour = juce::Colour (0xff800080).withRotatedHue (b).withBrightness (a);
        for (int x = x0; x <= x1; ++x)
            data.setPixelColour (x, i, colour);
    }
}

juce::Array<int> Spectrogram::gridFrequencies()
{
    juce::Array<int> out;
    for (int f = 30; f <= 20000;)
    {
        out.add (f);
        // The step follows from the value just added, so 100, 1000 and 10000 are each hit exactly:
        // 90 goes to 100, then 200. drawFrequencyGrid compares for equality with these three to
        // label them.
        f += f < 100 ? 10 : f < 1000 ? 100 : f < 10000 ? 1000 : 2000;
    }
    return out;
}

// The 20 to 20000 Hz range must stay the same as in valueAt, or the lines no longer match the rows
// of the picture.
int Spectrogram::gridY (int frequencyHz, int height)
{
    const float p = convertSpectrumNormalized_Mel (20.0f, 20000.0f, (float) frequencyHz);
    return (int) ((float) height * (1.0f - p));
}

void Spectrogram::drawFrequencyGrid (juce::Graphics& g)
{
    g.setFont (11.0f);
    for (int f : gridFrequencies())
    {
        // Uses the view's height, not the picture's, since the picture is stretched over the whole
        // view.
        const int y = gridY (f, getHeight());
        g.setColour (juce::Colours::white.withAlpha (0.07f));
        g.drawHorizontalLine (y, 30.0f, (float) (getWidth() - 4));
        if (f == 100 || f == 1000 || f == 10000)
        {
            g.setColour (juce::Colours::white.withAlpha (0.3f));
            g.drawText (juce::String (f), 4, y - 10, 26, 20, juce::Justification::centred, false);
        }
    }
}

void Spectrogram::drawEdges (juce::Graphics& g)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display == nullptr || !isShownInWindow (*this))
        return;
    const auto screen = getScreenBounds().toFloat();
    const auto centre = display->totalArea.toFloat().getCentre();
    const float dx = screen.getCentreX() - centre.x, dy = screen.getCentreY() - centre.y;
    // The angle is 0 for a view straight above the display's centre and grows clockwise. The
    // strength k rises with distance and stops at 0.5 from 200 pixels on.
    const float angle = std::atan2 (dx, -dy);
    const float k = juce::jlimit (0.0f, 1.0f, std::hypot (dx, dy) / 200.0f) * 0.5f;
    // Both shifts are divided by the width, and strip moves the edges by them towards the
    // display's centre: 250 pixels right of it with a width of 500 moves them half a pixel left.
    const float ox = screen.getWidth() > 0.0f ? dx / screen.getWidth() : 0.0f;
    const float oy = screen.getWidth() > 0.0f ? dy / screen.getWidth() : 0.0f;

    const float w = (float) getWidth(), h = (float) getHeight();
    const auto base = findColour (10001);
    auto strip = [&] (juce::Point<float> a, juce::Point<float> b, juce::Point<float> inward, float offset)
    {
        // A trapezoid two pixels to each side of the edge a-b: the outer side 2 px longer at both
        // ends, the inner side 2 px shorter.
        const auto along = (b - a) / juce::jmax (1.0f, a.getDistanceFrom (b));
        juce::Path p;
        p.startNewSubPath (a - inward * 2.0f - along * 2.0f);
        p.lineTo (b - inward * 2.0f + along * 2.0f);
        p.lineTo (b + inward * 2.0f - along * 2.0f);
        p.lineTo (a + inward * 2.0f + along * 2.0f);
        p.closeSubPath();
        // Each edge passes the angle at which it is brightest. For a view 200 pixels straight
        // above the centre, the top gets 1.5, the bottom 0.5 and the sides 1.
        const float factor = 1.0f + k * std::cos (angle - offset);
        g.setColour (base.withBrightness (juce::jmin (1.0f, base.getBrightness() * factor)));
        g.fillPath (p, juce::AffineTransform::translation (-ox, -oy));
    };
    const float pi = juce::MathConstants<float>::pi;
    strip ({ 0.0f, 0.0f }, { w, 0.0f }, { 0.0f, 1.0f }, 0.0f);
    strip ({ w, 0.0f }, { w, h }, { -1.0f, 0.0f }, pi * 0.5f);
    strip ({ w, h }, { 0.0f, h }, { 0.0f, -1.0f }, pi);
    strip ({ 0.0f, h }, { 0.0f, 0.0f }, { 1.0f, 0.0f }, -pi * 0.5f);
}

juce::Rectangle<int> Spectrogram::areaOfColumns (int first, int last) const
{
    // The stretched picture blends each column with its neighbours, so one more on either side.
    const double step = (double) getWidth() / (double) juce::jmax (1, picture.getWidth());
    // With a 500 pixel view of a 1000 column picture, columns 10 to 11 give x from floor (4.5) = 4
    // to ceil (6.5) = 7. The intersection trims what falls outside at the first and last columns.
    const int x0 = (int) std::floor ((first - 1) * step), x1 = (int) std::ceil ((last + 2) * step);
    return juce::Rectangle<int> (x0, 0, x1 - x0, getHeight()).getIntersection (getLocalBounds());
}

// Paints from back to front; the gradient shows only where the picture is still transparent. paint
// has already set the clip and scale, so this works in view coordinates.
void Spectrogram::drawLayers (juce::Graphics& g)
{
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0.0f, 0.0f, findColour (10001), 0.0f,
                                             (float) getHeight(), false));
    g.fillAll();
    g.drawImage (picture, getLocalBounds().toFloat());
    drawFrequencyGrid (g);
    paintPositionalGlow (g, *this);
    drawEdges (g);
}

void Spectrogram::paint (juce::Graphics& g)
{
    int current = 0, frames = 0;
    if (history != nullptr)
    {
        frames = history->getFrames().size();
        current = history->getCurrentFrame();
        if (frames > 0)
        {
            current = ((current % frames) + frames) % frames;
            // Wrapped as well, since the number of frames may have become smaller since the last
            // paint.
            lastColumn = ((lastColumn % frames) + frames) % frames;
            // Stops before the frame at the write index. With 64 frames, lastColumn 62 and current
            // 1, it draws 62, 63 and 0.
            while (lastColumn != current)
            {
                drawColumn (lastColumn, frames);
                // Drawing a frame also writes the first pixel column of the next one.
                pending = pending.getUnion (areaOfColumns (lastColumn, lastColumn + 1));
                lastColumn = (lastColumn + 1) % frames;
            }
        }
    }

    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int w = juce::jmax (1, juce::roundToInt ((float) getWidth() * scale));
    const int h = juce::jmax (1, juce::roundToInt ((float) getHeight() * scale));
    // The glow and edges depend on the place on the screen, so moving the window must renew the
    // composite even at an unchanged size.
    const auto screen = isShownInWindow (*this) ? getScreenBounds() : juce::Rectangle<int>();
    if (renewAll || composite.getWidth() != w || composite.getHeight() != h || compositeScale != scale ||
        screen != compositeScreenBounds)
    {
        composite = juce::Image (juce::Image::ARGB, w, h, true);
        compositeScale = scale;
        compositeScreenBounds = screen;
        pending = getLocalBounds();
        renewAll = false;
    }

    lastRenewed = pending;
    if (!pending.isEmpty())
    {
        // Rounded outwards to whole physical pixels: x from 3 to 8 at scale 1.5 is 4.5 to 12 and
        // renews pixels 4 to 12. A partly covered pixel would otherwise keep old content.
        const auto pixels = pending.toFloat()
                                .transformedBy (juce::AffineTransform::scale (scale))
                                .getSmallestIntegerContainer()
                                .getIntersection (composite.getBounds());
        // The gradient is partly transparent, so without clearing it would build up over the old
        // content.
        composite.clear (pixels);
        juce::Graphics cg (composite);
        // Must come before addTransform: the rectangle is already in physical pixels and would be
        // scaled twice after it.
        cg.reduceClipRegion (pixels);
        cg.addTransform (juce::AffineTransform::scale (scale));
        drawLayers (cg);
        pending = {};
    }

    // Pixel for pixel at the display's density, so the copy needs no resampling.
    g.drawImage (composite, getLocalBounds().toFloat());

    // Drawn on the target and not into the composite, so a moving line leaves nothing there to
    // erase. Frame 16 of 64 in a 400 pixel view lies at x = 100.
    if (frames > 0)
    {
        const float x = (float) current / (float) frames * (float) getWidth();
        g.setColour (juce::Colour (0xffffd700).withAlpha (0.5f));
        g.drawLine (x, 4.0f, x, (float) getHeight() - 4.0f, 2.5f);
    }
}
