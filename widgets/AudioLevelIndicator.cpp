/*
 * Turns a strip's linear levels into shares of a decibel range and draws them as bars, peak ticks
 * and a clip overlay. Binding a strip also binds its volume parameter, which supplies the range,
 * the fader and the sign that the strip still exists. For a frame, hasFrameChanged predicts the
 * next look and compares it with lastPainted; when they differ, paintMeter draws and stores the
 * new look. The peak hold advances once per frame, in one of these two methods and not in both.
 */
#include "widgets/AudioLevelIndicator.h"

#include "frame/AudioNode.h"
#include "parameters/MidiParam.h"
#include "widgets/QM_Slider.h"
#include "widgets/ShownInWindow.h"

#include <cmath>

namespace
{
constexpr int maxNameLength = 10;
constexpr int faderStyle = 1;
// A share of the meter's height, not a level: on a range of -80 to 0 dB, 0.85 lies at -12 dB.
constexpr float clipStart = 0.85f;
constexpr float clipAlphaAtTop = 0.33f;
// Between the fader's name and the top of the bars, as between the name and the fader's track.
constexpr int gapBelowName = 2;

// Zero and negative input go straight to the floor, because the logarithm is undefined there. An
// input of 0.1 gives -20 dB, and values below 0.00001 are held at -100 dB.
float toDb (float linear)
{
    return linear > 0.0f ? juce::jmax (20.0f * std::log10 (linear), -100.0f) : -100.0f;
}
} // namespace

AudioLevelIndicator::AudioLevelIndicator (AudioNode* stripToMeasure, const juce::String& name)
    : strip (stripToMeasure)
{
    // The name is set before the strip is bound, because setGainParameter takes the parameter's
    // name when this one is empty.
    setName (name);
    setWantsKeyboardFocus (false);
    if (strip != nullptr)
        setChannelStrip (strip);
}

AudioLevelIndicator::~AudioLevelIndicator() = default;

float AudioLevelIndicator::meterProportion (float linear, float low, float high)
{
    // Written as a negation so that a NaN bound is caught along with an empty or reversed range;
    // the division below then has a positive divisor.
    if (!(high > low))
        return 0.0f;
    // On a range of -80 to 0 dB a level of 0.1 is -20 dB, so (-20 + 80) / 80 gives 0.75.
    return juce::jlimit (0.0f, 1.0f, (toDb (linear) - low) / (high - low));
}

float AudioLevelIndicator::clipOverlayAlpha (float peakProportion)
{
    // A straight ramp: for 0.925 it is 0.075 * 0.33 / 0.15 = 0.165, half of the alpha at the top.
    return juce::jlimit (0.0f, 1.0f, (peakProportion - clipStart) * clipAlphaAtTop / (1.0f - clipStart));
}

float AudioLevelIndicator::nextPeakHold (float hold, float peakProportion)
{
    // With a hold of 0.8 and a peak of 0.4 the next hold is 0.76 + 0.02 = 0.78.
    return peakProportion > hold ? peakProportion : hold * 0.95f + peakProportion * 0.05f;
}

void AudioLevelIndicator::setChannelStrip (AudioNode* newStrip)
{
    strip = newStrip;
    // Kept as a weak reference beside the plain strip pointer, so that readProportions can tell
    // when the strip must no longer be touched.
    stripVolume = strip != nullptr ? strip->volume.get() : nullptr;
    // A strip that only displays read works out its levels only while one reads them.
    levelReading = strip != nullptr ? strip->addLevelReader() : ReaderCount::Registration{};
    if (strip != nullptr)
        setGainParameter (strip->volume.get(), true);
}

void AudioLevelIndicator::setGainParameter (MidiParam* p, bool adoptRange)
{
    if (p == nullptr)
        return;

    if (gainSlider != nullptr)
        removeChildComponent (gainSlider.get());
    gainSlider = std::make_unique<QM_Slider> (p);
    addAndMakeVisible (*gainSlider);

    // An existing name wins, so a meter that moves to another strip keeps the name it had.
    if (getName().isEmpty())
        setName (p->getName (maxNameLength).substring (0, maxNameLength));
    if (gainSlider->getName() != getName())
        gainSlider->setNameAndRelabel (getName());
    gainSlider->style = faderStyle;

    const auto range = p->getFullRange();
    // The default is given as a share of the range: for -60 to 12 dB, 0 dB lies at 60 / 72, about
    // 0.83. An empty range is skipped to avoid dividing by zero.
    if (range.end > range.start)
        p->setDefaultValue ((0.0f - range.start) / (range.end - range.start), true);

    if (adoptRange)
    {
        // The four steps end with maxDb at the range's end and minDb at the lower of its two ends,
        // so minDb does not exceed maxDb.
        minDb = range.start;
        maxDb = juce::jmax (maxDb, minDb);
        maxDb = range.end;
        minDb = juce::jmin (minDb, maxDb);
    }

    showGainSlider = true;
    resized();
}

void AudioLevelIndicator::setShowGainSlider (bool show)
{
    showGainSlider = show;
    resized();
}

void AudioLevelIndicator::resized()
{
    meterArea = getLocalBounds();
    if (gainSlider != nullptr)
    {
        // The bounds come first, because the position of the name label read below depends on the
        // fader's layout.
        gainSlider->setBounds (getLocalBounds());
        gainSlider->setVisible (showGainSlider && hasRoomForFader (getWidth(), getHeight()));
        if (gainSlider->isVisible())
            meterArea.removeFromTop (gainSlider->getNameLabel().getBottom() + gapBelowName);
    }

    const auto top = (float) meterArea.getY();
    const auto bottom = (float) meterArea.getBottom();
    // The gradient spans the whole meter and not the lit part of a bar, so a colour marks a fixed
    // height; position 0 is the bottom and 1 the top.
    meterFill = juce::ColourGradient (juce::Colour (0xff006400).withAlpha (0.0f).withSaturation (0.9f), 0.0f, bottom,
                                      juce::Colour (0xffff0000), 0.0f, top, false);
    meterFill.addColour (0.45, juce::Colour (0xff008000).withBrightness (0.9f).withSaturation (0.9f));
    meterFill.addColour (0.6, juce::Colour (0xffffff00).withBrightness (0.9f).withSaturation (0.9f));
    meterFill.addColour (0.8, juce::Colour (0xffffa500).withBrightness (0.9f).withSaturation (0.9f));
    // A new size is repainted whole anyway; the next due frame must not be skipped against the old.
    lastPainted = Look{};
}

void AudioLevelIndicator::paint (juce::Graphics& g)
{
    // The fader laid over the meter derives its colours from the meter's.
    shiftColours();
    if (isShownInWindow (*this))
        paintMeter (g);
}

void AudioLevelIndicator::readProportions (std::array<float, 2>& levels, std::array<float, 2>& peaks) const
{
    // A strip whose processor has gone reads as silence.
    auto* measured = stripVolume != nullptr ? strip : nullptr;
    for (int channel = 0; channel < 2; ++channel)
    {
        const float level = measured != nullptr ? measured->getLevel (channel) : 0.0f;
        const float peak = measured != nullptr ? measured->getPeakLevel (channel) : 0.0f;
        levels[(size_t) channel] = meterProportion (level, minDb, maxDb);
        peaks[(size_t) channel] = meterProportion (peak, minDb, maxDb);
    }
}

AudioLevelIndicator::Look AudioLevelIndicator::lookFor (const std::array<float, 2>& levels,
                                                        const std::array<float, 2>& peaks,
                                                        const std::array<float, 2>& holds) const
{
    // Device pixels: on a 2x display a half-pixel move shows.
    const float scale = juce::Component::getApproximateScaleFactorForComponent (this);
    const auto top = (float) meterArea.getY();
    const auto h = (float) meterArea.getHeight();
    Look look;
    for (size_t channel = 0; channel < 2; ++channel)
    {
        // Must follow the same geometry as paintMeter. With top 20, height 100, level 0.75 and
        // scale 2 the bar starts at (20 + 25) * 2 = 90.
        look.barTop[channel] = juce::roundToInt ((top + (1.0f - levels[channel]) * h) * scale);
        look.tickTop[channel] = juce::roundToInt ((top + (1.0f - holds[channel]) * h) * scale);
        // paintMeter brightens this colour by a fixed factor, so comparing the plain colour is
        // enough to notice a change.
        look.tickColour[channel] = meterFill.getColourAtPosition (peaks[channel]).getARGB();
        // -1 stands for no overlay, which keeps it apart from an overlay whose alpha rounds to 0.
        look.overlayAlpha[channel] =
            peaks[channel] > clipStart ? juce::roundToInt (clipOverlayAlpha (peaks[channel]) * 255.0f) : -1;
    }
    return look;
}

bool AudioLevelIndicator::hasFrameChanged()
{
    // A hidden meter paints nothing, so its hold waits as it would unpainted.
    if (!isShownInWindow (*this))
        return false;
    std::array<float, 2> levels{}, peaks{};
    readProportions (levels, peaks);
    // Computed on the side and not stored yet: when a repaint follows, paintMeter advances the
    // hold itself, and storing it here too would make it fall twice.
    const std::array<float, 2> next{ nextPeakHold (peakHold[0], peaks[0]), nextPeakHold (peakHold[1], peaks[1]) };
    if (!(lookFor (levels, peaks, next) == lastPainted))
        return true;
    // Nothing shows a difference, but the hold falls on as if painted: a tick a few pixels above a
    // quiet strip would otherwise stay there, its per-frame step being under a pixel.
    peakHold = next;
    return false;
}

void AudioLevelIndicator::paintMeter (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto top = (float) meterArea.getY();
    const auto h = (float) meterArea.getHeight();
    const auto bottom = top + h;
    std::array<float, 2> levels{}, peaks{};
    readProportions (levels, peaks);

    for (int channel = 0; channel < 2; ++channel)
    {
        // The bars are centred in the halves: at a width of 40 they lie at x 10 and 30, each 19
        // wide, and the ticks are 20 wide.
        const float x = w * (channel == 0 ? 0.25f : 0.75f);
        const float nL = levels[(size_t) channel];
        const float nP = peaks[(size_t) channel];

        g.setGradientFill (meterFill);
        g.drawLine (x, bottom, x, top + (1.0f - nL) * h, w / 2.0f - 1.0f);

        auto& hold = peakHold[(size_t) channel];
        // Painting moves the hold on, so each call to paintMeter counts as one frame of its fall.
        hold = nextPeakHold (hold, nP);
        g.setColour (meterFill.getColourAtPosition (nP).withMultipliedBrightness (1.25f));
        const float tickY = top + (1.0f - hold) * h;
        g.drawLine (x, tickY, x, tickY + 2.0f, w / 2.0f);

        if (nP > clipStart)
        {
            g.setColour (juce::Colours::red.withAlpha (clipOverlayAlpha (nP)));
            g.drawLine (x, bottom, x, top + (1.0f - nL) * h, w / 2.0f - 1.0f);
        }
    }
    // Taken after the loop, so it holds the advanced peak holds that were drawn.
    lastPainted = lookFor (levels, peaks, peakHold);
}
