/*
 * Turns an analyser's spectra into a moving picture, driven by paint. When a frame is due or 25 ms
 * have passed, paint asks updateSpectrum for new values, which go through gap filling, smoothing
 * and peak hold into a curve. It then ages the trail image, draws the curve faintly into it, and
 * puts the sharp curve and the trail on screen. raw and held take their length from the view's
 * width in resized, and held carries over from one spectrum to the next.
 */
#include "effect_ui/FFTGraphView.h"

#include "effect_ui/SpectrumFeed.h"
#include "effects/FFTProcessor.h"
#include "widgets/ShownInWindow.h"

#include <cmath>

FFTGraphView::FFTGraphView (FFTProcessor* a)
    : feed (a != nullptr ? SpectrumFeed::forAnalyser (*a) : nullptr)
{
    trail = juce::Image (juce::Image::ARGB, 500, 300, true);
    setWantsKeyboardFocus (false);
    setInterceptsMouseClicks (false, false);
    setOpaque (false);
    edgeFade.fadeFraction = 0.035f;
    setComponentEffect (&edgeFade);
    refreshGradient();
    // Last, because it calls resized, which rescales the trail made above and sizes the value
    // arrays.
    setSize (300, 300);
}

FFTGraphView::~FFTGraphView()
{
    setComponentEffect (nullptr);
}

void FFTGraphView::refreshGradient()
{
    // A brightness of 0.1 gives b 0.7 and a curve brightness of 0.76; one of 0.5 wraps to 0.1 and
    // gives 0.28. The result stays at about 0.2 or more.
    const float b = std::fmod (findColour (10034).getBrightness() + 0.6f, 1.0f);
    const auto base = juce::Colour (0xff800080).withSaturation (0.7f).withBrightness (b * 0.8f + 0.2f);
    gradient = juce::ColourGradient (base.withAlpha (0.0f), 0.0f, 0.0f, base.withRotatedHue (0.95f).withAlpha (0.0f),
                                     (float) trail.getWidth(), 0.0f, false);
    for (float stop : { 0.2f, 0.4f, 0.6f, 0.8f })
        gradient.addColour (stop, base.withRotatedHue (stop));
}

int FFTGraphView::pointsForWidth (int width) noexcept
{
    return juce::jlimit (256, 2048, width);
}

void FFTGraphView::resized()
{
    if (getWidth() > 20 && getHeight() > 20)
        trail = trail.rescaled (juce::jmin (getWidth(), 1280), juce::jmin (getHeight(), 720),
                                juce::Graphics::mediumResamplingQuality);
    const size_t n = (size_t) pointsForWidth (getWidth());
    raw.resize (n, 0.0f);
    held.resize (n, 0.0f);
    // Only the end point follows the image: an owner's own colours stay.
    if (gradient.getNumColours() > 0)
        gradient.point2 = { (float) trail.getWidth(), 0.0f };
}

void FFTGraphView::lookAndFeelChanged()
{
    resized();
}

void FFTGraphView::fillGaps (std::vector<float>& v)
{
    const int n = (int) v.size();
    int i = 0;
    while (i < n)
    {
        if (v[(size_t) i] != -1.0f)
        {
            ++i;
            continue;
        }
        // A run of gaps from i to hi - 1 between the valid points lo and hi (either may not exist).
        const int lo = i - 1;
        // Whole runs are filled at once, so the point before i is valid if there is one. In 2, -1,
        // -1, 5 the gaps become 3 and 4.
        int hi = i;
        while (hi < n && v[(size_t) hi] == -1.0f)
            ++hi;
        for (int j = i; j < hi; ++j)
        {
            float value = 0.0f;
            if (lo >= 0 && hi < n)
                value = v[(size_t) lo] + (v[(size_t) hi] - v[(size_t) lo]) * (float) (j - lo) / (float) (hi - lo);
            else if (lo >= 0)
                value = v[(size_t) lo];
            else if (hi < n)
                value = v[(size_t) hi];
            v[(size_t) j] = value;
        }
        // Going on at hi keeps a filled value that happens to be exactly -1 from being taken for a
        // gap.
        i = hi;
    }
}

// in and out must be different vectors, since later means still read earlier inputs. In a long
// input the first mean covers three values, the second four and the third five.
void FFTGraphView::smooth (const std::vector<float>& in, std::vector<float>& out)
{
    const int n = (int) in.size();
    out.resize (in.size());
    for (int i = 0; i < n; ++i)
    {
        float sum = 0.0f;
        int count = 0;
        for (int j = juce::jmax (0, i - 2); j <= juce::jmin (n - 1, i + 2); ++j)
        {
            sum += in[(size_t) j];
            ++count;
        }
        out[(size_t) i] = sum / (float) count;
    }
}

void FFTGraphView::holdPeaks (const std::vector<float>& smoothed, std::vector<float>& h, bool difference)
{
    h.resize (smoothed.size(), 0.0f);
    for (size_t i = 0; i < smoothed.size(); ++i)
    {
        const float d = smoothed[i], c = h[i];
        // A held 2.0 met by 0.5 drops to 1.6, then 1.2. With difference, a held 1.0 met by -1.5
        // becomes -1.5, then steps to -1.1 on a smaller value.
        if (!difference)
            h[i] = d > c ? d : juce::jmax (c - 0.4f, 0.0f);
        else if (std::abs (d) > std::abs (c))
            h[i] = d;
        else
            h[i] = c > 0.0f ? juce::jmax (c - 0.4f, 0.0f) : juce::jmin (c + 0.4f, 0.0f);
    }
}

float FFTGraphView::valueToY (float v, float h, bool difference) noexcept
{
    // At h 300 a plain value of 1.9 lies at 150. A difference of 0 lies at mid-height, and +4 and
    // -4 reach the top and bottom edges.
    return difference ? (0.5f - v * 0.125f) * h : (0.975f - v * 0.25f) * h;
}

bool FFTGraphView::updateSpectrum()
{
    if (trail.getWidth() < 20 || trail.getHeight() < 20 || !isVisible() || raw.empty() || feed == nullptr)
        return false;
    // Without a new spectrum nothing below runs, so held peaks fall once per spectrum and not once
    // per paint.
    if (!feed->take ((int) raw.size(), differenceMode, raw, seenSpectrum))
        return false;

    fillGaps (raw);
    smooth (raw, scratch);
    holdPeaks (scratch, held, differenceMode);
    buildCurve();
    hasData = true;
    return true;
}

void FFTGraphView::buildCurve()
{
    const float w = (float) trail.getWidth(), h = (float) trail.getHeight();
    const float n = (float) held.size();
    curve.clear();
    // Two empty starts reach the top edge, so the curve's bounds always include it.
    curve.startNewSubPath (0.0f, 0.0f);
    curve.startNewSubPath (0.0f, 1.0f);
    // The outline starts and ends on the bottom edge, so filling it colours the area under the
    // curve.
    curve.startNewSubPath (0.0f, h);
    curve.lineTo (0.0f, held.empty() ? h : valueToY (held[0], h, differenceMode));
    for (size_t m = 0; m < held.size(); ++m)
    {
        const float v = held[m];
        if (std::isinf (v) && v > 0.0f)
            continue;
        curve.lineTo ((float) m / n * w, valueToY (v, h, differenceMode));
    }
    curve.lineTo (w, h);
}

void FFTGraphView::stepFade (bool isActive)
{
    active = isActive;
    if (active)
    {
        // Called once per paint, so the glow takes ten paints to climb from 0 to 100 and twenty to
        // go out.
        if (fade < fadeMax)
            fade += 10.0f;
    }
    else if (fade > 0.0f)
        fade -= 5.0f;
    fade = juce::jlimit (0.0f, fadeMax, fade);
}

bool FFTGraphView::isAnalyserActive() const
{
    auto* a = feed != nullptr ? feed->getAnalyser() : nullptr;
    if (a == nullptr)
        return false;
    const auto last = a->lastActivityTime.load (std::memory_order_relaxed);
    return last != 0 && juce::Time::getMillisecondCounter() - last <= 100;
}

void FFTGraphView::paint (juce::Graphics& g)
{
    if (getWidth() < 50 || getHeight() < 50 || !isShownInWindow (*this))
        return;

    const double now = juce::Time::getMillisecondCounterHiRes() * 0.001;
    if (frameDue || now - lastUpdateSeconds >= 1.0 / 40.0)
    {
        frameDue = false;
        lastUpdateSeconds = now;
        updateSpectrum();
    }
    if (!hasData)
        return;

    stepFade (isAnalyserActive());

    trail.multiplyAllAlphas (trailDecay + 0.1f * juce::Random::getSystemRandom().nextFloat());
    const int s = getWidth() / 200;
    // A view 600 wide moves the trail 3 pixels right and up; below 200 it stays put. This comes
    // before the new curve is drawn, so only older curves shift.
    if (s > 0)
        trail.moveImageSection (s, 0, 0, s, trail.getWidth() - s, trail.getHeight() - s);
    if (!active)
        trail.desaturate();

    const float h = fade / fadeMax;
    if (h > 0.0f)
    {
        juce::Graphics tg (trail);
        tg.setGradientFill (gradient);
        if (differenceMode)
        {
            tg.setOpacity (h * 0.125f);
            tg.strokePath (curve, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved));
        }
        else
        {
            tg.setOpacity (h * 0.075f);
            tg.fillPath (curve);
            tg.setOpacity (1.0f);
            const int rows = juce::jmin (6, getHeight());
            const auto shade = findColour (10034);
            tg.setGradientFill (juce::ColourGradient (shade.withAlpha (0.0f), 0.0f, (float) (getHeight() - 6), shade,
                                                      0.0f, (float) getHeight(), false));
            tg.fillRect (0, getHeight() - rows, getWidth(), rows);
        }
    }

    const auto bounds = curve.getBounds();
    if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
    {
        // The sharp curve ignores the fade, so it stays visible after the audio stops, while the
        // trail dims.
        g.setGradientFill (gradient);
        g.strokePath (curve, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved));
        g.drawImageAt (trail, 0, 0);
    }
}
