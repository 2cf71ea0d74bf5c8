/*
 * Shows a player's clip as an outline with a moving head and cue markers, and lets the mouse scrub
 * it. visibleStart and visibleLength are fractions of the clip; outline, markers, head and mouse
 * positions all map through them, and updateFromPlayer refreshes them from the navigator for long
 * clips. The outline passes through two caches: rebuildWaveformPath makes a path and marks it
 * dirty, then paintOutlineImage renders that path into an image which paint copies. A press starts
 * a scrub, drags store a target, the timer hands it to the player, and endScrub lets go.
 */
#include "editor/WaveformViewer.h"

#include "content/API_Adaptor.h"
#include "content/ContentServiceAddress.h"
#include "content/DownloadLocations.h"
#include "content_ui/PresetBrowserLayout.h"
#include "context/MySharedData.h"
#include "editor/WaveNavigator.h"
#include "engine/SamplePlayer.h"
#include "widgets/ShownInWindow.h"
#include "widgets/StyleSheet.h"
#include "widgets/XY_Graph.h"

#include <cmath>

namespace
{
constexpr int panelColourId = 10000;
constexpr int raisedColourId = 10001;
constexpr int markerColourId = 10005;
constexpr int foregroundColourId = 10006;
constexpr int backgroundColourId = 10034;
constexpr int loadIcon = 64;
constexpr int clearIcon = 24;
constexpr int purchaseIcon = 68;
constexpr int purchaseOverIcon = 76;

// The grab cursor of markers and the view. JUCE 7 decodes its X11 dragging-hand cursor from a GIF
// whose decoder reads outside its table, so the pointing hand stands in for it.
const auto grabCursor = juce::MouseCursor::PointingHandCursor;

// A level as the outline's height share: -48 dB at the centre line, +3 dB at the edge.
float outlineProportion (float level)
{
    // The test for zero keeps log10 away from 0. Level 1 is 0 dB and gives 48 / 51 = 0.94; level
    // 0.5 is about -6 dB and gives 0.82.
    const float db = level > 0.0f ? std::max (20.0f * std::log10 (level), -100.0f) : -100.0f;
    return juce::jlimit (0.0f, 1.0f, (db + 48.0f) / 51.0f);
}

juce::Font italicFont (float height)
{
    return juce::Font (height, juce::Font::italic);
}
} // namespace

// ---- PositionIndicator -------------------------------------------------------------------------

PositionIndicator::PositionIndicator (SamplePlayer* p, int i)
    : index (i)
    , player (p)
{
    setMouseCursor (grabCursor);
    setWantsKeyboardFocus (true);
    // The marker listens to itself because its key handling sits in the KeyListener form of
    // keyPressed, the one that takes a component.
    addKeyListener (this);
}

PositionIndicator::~PositionIndicator()
{
    removeKeyListener (this);
}

// Places the marker for the visible range that starts at s and is l long, both as fractions of the
// clip. A cue of -1 means unset and hides the marker, as do recording, a missing parent and an
// empty range, which would otherwise be divided by.
void PositionIndicator::updatePosition (float s, float l)
{
    if (player == nullptr || index >= SamplePlayer::numCues)
        return;
    auto* parent = getParentComponent();
    const float e = player->getCuePoint (index);
    if (e == -1.0f || player->isRecording() || parent == nullptr || l <= 0.0f)
    {
        setVisible (false);
        return;
    }
    if (s <= e && e <= s + l)
    {
        // The range maps onto the parent's width less 4 pixels at each side. With a parent of 408,
        // s = 0.25, l = 0.5 and a cue at 0.5, x is 400 * 0.5 + 4 = 204, and the 20-pixel marker
        // starts at 194.
        const float x = (float) (parent->getWidth() - 8) * ((e - s) / l) + 4.0f;
        setBounds ((int) (x - 10.0f), 1, 20, parent->getHeight() - 2);
        setVisible (true);
        repaint();
    }
    else
    {
        setVisible (false);
    }
}

float PositionIndicator::cueForDrag (int screenX, int parentScreenX, int parentWidth, float s, float l)
{
    // Clamping the share keeps a dragged cue inside the visible range, so the marker cannot be
    // dragged out of sight. With the parent at screen x 100 and 400 wide, a mouse at 300 gives p =
    // 0.5; for s = 0.25 and l = 0.5 the cue is 0.5. A parent without width gives s.
    const float p =
        parentWidth > 0 ? juce::jlimit (0.0f, 1.0f, (float) (screenX - parentScreenX) / (float) parentWidth) : 0.0f;
    return l * p + s;
}

void PositionIndicator::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

void PositionIndicator::mouseDrag (const juce::MouseEvent& e)
{
    // The range belongs to the viewer, so a marker under another kind of parent ignores the drag.
    // Screen coordinates are used because the marker moves under the mouse, which would shift
    // positions measured relative to it.
    auto* viewer = dynamic_cast<WaveformViewer*> (getParentComponent());
    if (player == nullptr || viewer == nullptr)
        return;
    // Through the player's setter: the audio thread reads the cues while the marker moves.
    const float cue = cueForDrag (e.getScreenX(), viewer->getScreenX(), viewer->getWidth(), viewer->visibleStart,
                                  viewer->visibleLength);
    player->setCuePoint (index, cue);
    updatePosition (viewer->visibleStart, viewer->visibleLength);
}

void PositionIndicator::paint (juce::Graphics& g)
{
    auto base = findColour (markerColourId).withRotatedHue ((float) index * 0.03f).withBrightness (0.6f);
    if (selected)
        base = base.withBrightness (1.0f).withMultipliedLightness (1.3f);
    else if (isMouseOver())
        base = base.withMultipliedBrightness (1.2f);
    g.setColour (base);
    const float cx = (float) getWidth() * 0.5f;
    // Too low for a number above the line, so the line takes the whole height.
    if (getHeight() <= 30)
    {
        g.drawVerticalLine ((int) cx, 0.0f, (float) getHeight());
        return;
    }
    g.setFont (juce::Font (12.0f));
    g.drawFittedText (juce::String (index + 1), 0, 0, getWidth(), 15, juce::Justification::centred, 1);
    g.drawVerticalLine ((int) cx, 15.0f, (float) getHeight());
}

bool PositionIndicator::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Storing -1 unsets the cue, the value updatePosition hides the marker for. The false result
    // lets the key travel on to other handlers.
    if (player != nullptr && (key == juce::KeyPress::deleteKey || key == juce::KeyPress::backspaceKey))
        player->setCuePoint (index, -1.0f);
    return false;
}

// ---- WaveformViewer ----------------------------------------------------------------------------

WaveformViewer::WaveformViewer (SamplePlayer* p)
{
    setName ("WaveformViewer");
    // The viewer repaints from its own timer, and only where the head moved: the display-rate
    // repaint of the whole view is never due.
    frameRate = 1.0e-6f;

    setLoadButtonIcons();
    loadButton.setConnectedEdges (15);
    loadButton.setTooltip ("Load\nLoad a sample, or manage the library");
    loadButton.setWantsKeyboardFocus (false);
    loadButton.addListener (this);
    addAndMakeVisible (loadButton);

    if (auto icon = StyleSheet::copyDefaultIcon (purchaseIcon))
        if (auto over = StyleSheet::copyDefaultIcon (purchaseOverIcon))
            purchaseButton.setImages (icon.get(), over.get());
    purchaseButton.setTooltip ("Purchase Audio");
    purchaseButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    purchaseButton.addListener (this);
    addChildComponent (purchaseButton);
    refreshButton.addListener (this);
    addChildComponent (refreshButton);

    // The markers must exist before setPlayer, which passes the player on to them and lays them
    // out, and before the first one is selected below.
    for (int i = 0; i < numIndicators; ++i)
    {
        auto* marker = indicators.add (new PositionIndicator (p, i));
        // A click sets one marker's flag and clears the others'. All of them repaint, since the
        // marker that was selected before has to lose its highlight too.
        marker->onClick = [this, i]
        {
            selectedIndicator = i;
            for (auto* m : indicators)
                m->selected = m->index == selectedIndicator;
            for (auto* m : indicators)
                m->repaint();
        };
        addChildComponent (marker);
    }

    setPlayer (p);
    setMouseCursor (grabCursor);
    startTimer (timerIntervalMs);
    setOpaque (true);
    indicators[0]->onClick();
    updateFromPlayer();
}

WaveformViewer::~WaveformViewer()
{
    // endScrub still needs the player, so a held press is released before the listeners are taken
    // off.
    stopTimer();
    // A press still held lets the deck go with the view.
    if (isScrubbing)
        endScrub();
    if (navigator != nullptr)
        navigator->removeChangeListener (this);
    if (player != nullptr)
        player->removeChangeListener (this);
}

SamplePlayer* WaveformViewer::getPlayer() const
{
    return player.get();
}

void WaveformViewer::setLoadButtonIcons()
{
    auto off = StyleSheet::copyDefaultIcon (loadIcon);
    auto on = StyleSheet::copyDefaultIcon (clearIcon);
    if (off != nullptr && on != nullptr)
        loadButton.setImages (off.get(), nullptr, nullptr, nullptr, on.get());
    // The button must not flip by itself on a click: its state mirrors hasAudio, with the normal
    // icon for loading and the toggled one for clearing.
    loadButton.setClickingTogglesState (false);
    loadButton.setColour (juce::TextButton::buttonColourId, findColour (panelColourId));
    loadButton.setColour (juce::TextButton::buttonOnColourId, findColour (panelColourId));
    loadButton.setColour (foregroundColourId, juce::Colours::red);
}

void WaveformViewer::setPlayer (SamplePlayer* p)
{
    // Null is ignored like the present player, so this call cannot be used to detach the view from
    // its deck.
    if (p == nullptr || p == player.get())
        return;
    for (auto* m : indicators)
        m->setPlayer (p);
    if (navigator != nullptr)
    {
        navigator->removeChangeListener (this);
        removeChildComponent (navigator.get());
    }
    // A press held on the old deck's waveform lets that deck go: the press is not the new one's.
    if (isScrubbing)
        endScrub();
    if (player != nullptr)
        player->removeChangeListener (this);
    // Everything that concerns the old player has to happen above this assignment: endScrub and
    // the listener removal both act on whatever player refers to.
    player = p;
    levelReading = p->outNode.addLevelReader();
    p->addChangeListener (this);
    loadButton.setToggleState (p->hasAudio(), juce::dontSendNotification);
    navigator = std::make_unique<WaveNavigator> (p);
    addChildComponent (navigator.get());
    navigator->addChangeListener (this);
    // The rendered image still holds the old clip's outline, so it is marked stale along with the
    // path.
    waveformPath.clear();
    outlineDirty = true;
    updateFromPlayer();
}

void WaveformViewer::updateFromPlayer()
{
    if (player == nullptr)
        return;
    const bool isLong = player->isLongerThanAMinute();
    if (navigator != nullptr)
        navigator->setVisible (isLong);
    if (player->getPlayMode() != SamplePlayer::Track)
        for (auto* m : indicators)
            m->updatePosition (visibleStart, visibleLength);
    // For a long clip the navigator owns the range and the viewer holds a float copy of it. A
    // shorter clip is shown whole, whatever range the hidden navigator has.
    if (isLong && navigator != nullptr)
    {
        visibleStart = (float) navigator->visibleStart;
        visibleLength = (float) navigator->visibleLength;
    }
    else
    {
        visibleStart = 0.0f;
        visibleLength = 1.0f;
    }
    // Hidden first, then resized places the markers again with the range set above, and those with
    // a cue inside it reappear.
    for (auto* m : indicators)
        m->setVisible (false);
    loadButton.setToggleState (player->hasAudio(), juce::dontSendNotification);
    resized();
    repaint();
}

// A clip that is still loading counts as empty, so callers draw no outline or head for it. A
// result above 0 also proves that there is a player.
int WaveformViewer::getClipLength() const
{
    if (player == nullptr || player->clip.isLoading())
        return 0;
    return player->clip.getNumSamples();
}

// With 1,000,000 samples, a range from 0.25 of length 0.5 and a width of 400, x = 100 gives 0.25 *
// 0.5 + 0.25 = 0.375, sample 375,000. The result is not clamped: an x outside the view gives a
// position outside the visible range. A width of 0 is taken as 1 to avoid dividing by it.
double WaveformViewer::sampleAtX (float x) const
{
    const float w = (float) juce::jmax (1, getWidth());
    return (double) getClipLength() * (double) (x / w * visibleLength + visibleStart);
}

// Builds the outline as one closed path, the first channel above the centre line and the second
// below, together with the gradient that fills it. Size, visible range, sample count and file path
// form the key that decides whether the existing path still holds, so calling this often is cheap.
void WaveformViewer::rebuildWaveformPath()
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < 20 || h < 10)
        return;
    const int n = getClipLength();
    // While audio is being recorded or stacked the content can change under an unchanged key, so
    // the cache is bypassed. The cached flag forces one more rebuild after it ends, which also
    // removes the red tint.
    const bool isRecording = player != nullptr && (player->isRecording() || player->isStacking());
    const juce::String path = player != nullptr ? player->clip.getFile().getFullPathName() : juce::String();
    // An empty outline is cached too (an empty deck, a clip too short to draw): an idle empty
    // viewer must not rebuild and repaint itself every 100 ms.
    const bool isCached = !waveformPath.isEmpty() || cache.samples == n;
    if (isCached && (float) w == cache.width && (float) h == cache.height && visibleStart == cache.start &&
        visibleLength == cache.length && n == cache.samples && path == cache.path && !isRecording && !cache.recording)
        return;
    if (n > 0 && !player->clip.hasOverview())
    {
        // The clip's loader publishes the overview with the audio; until it is there the view shows
        // a placeholder, and the timer looks again.
        if (!waveformPath.isEmpty())
            outlineDirty = true;
        waveformPath.clear();
        // Dropping the key with the path keeps the next call from taking the placeholder for a
        // finished outline.
        cache = {};
        return;
    }

    // timerCallback compares this count before and after a call to learn whether there is anything
    // new to repaint.
    ++numRebuilds;
    waveformPath.clear();
    outlineDirty = true;
    // The key is stored before the early return below, so a clip with fewer than 100 visible
    // samples is remembered as having no outline instead of being tried again at every look.
    cache = { (float) w, (float) h, visibleStart, visibleLength, n, path, isRecording };
    if (!isVisible() || player == nullptr || (float) n * visibleLength < 100.0f)
    {
        // A hidden viewer builds its outline once it shows.
        if (!isVisible())
            cache = {};
        return;
    }

    const float fw = (float) w;
    // Samples covered by one pixel: 480,000 samples shown whole at a width of 800 give 600. At
    // least 1, so that a level is taken over some audio even when zoomed in past one sample per
    // pixel.
    const int spp = juce::jmax (1, (int) ((float) n * visibleLength / fw));
    waveColour = findColour (raisedColourId);
    // The gradient runs from right to left, the direction in which the upper contour is walked, so
    // its stops are added in rising order.
    waveformFill = juce::ColourGradient (waveColour, fw, (float) (h / 2), waveColour, 0.0f, (float) (h / 2), false);
    const float mid = (float) (h / 2);
    const float half = (float) h / 2.0f;
    auto sampleAt = [&] (int x) { return (int) ((float) n * ((float) x / fw * visibleLength + visibleStart)); };

    // The path starts at the right edge, follows the upper contour to the left and comes back
    // along the lower one, so closing it encloses the area between them.
    waveformPath.startNewSubPath (fw, mid);
    // The upper contour takes a point every 3 pixels, or more on views from 2000 pixels wide,
    // where 2000 / 500 gives 4. Every fourth point adds a colour stop, at a width of 800 one per
    // 12 pixels.
    const int step = juce::jmax (w / 500, 3);
    int point = 0;
    for (int x = w - 1; x > 1; x -= step, ++point)
    {
        const float level = player->getAudioInfoForClip (sampleAt (x), spp, 0);
        if (point % 4 == 0)
        {
            // Opaque in the middle and transparent towards the sides: at a width of 800, x = 400
            // gives 1 and x = 200 gives 1 - 400 / 800 = 0.5.
            const float fade = 1.0f - 2.0f * std::trunc (std::abs ((float) x - fw / 2.0f)) / fw;
            auto c = waveColour.withSaturation (level * 0.2f + 0.3f)
                         .withMultipliedBrightness (level * 0.8f + 0.05f)
                         .withRotatedHue ((1.0f - level) * 0.1f)
                         .withMultipliedAlpha (juce::jlimit (0.0f, 1.0f, fade));
            if (isRecording)
                c = c.interpolatedWith (juce::Colours::red, 0.5f);
            // Position 0 is the right edge, hence the reversal: x = 200 at a width of 800 is the
            // stop at 0.75.
            waveformFill.addColour (juce::jlimit (0.0, 1.0, 1.0 - (double) x / (double) w), c);
        }
        waveformPath.lineTo ((float) x, mid - outlineProportion (level) * half);
    }
    for (int x = 2; x < w - 1; ++x)
    {
        const float level = player->getAudioInfoForClip (sampleAt (x), spp, 1);
        waveformPath.lineTo ((float) x, mid + outlineProportion (level) * half);
    }
    waveformPath.closeSubPath();

    // The transform leaves 4 pixels at each side and moves the centre line up by half the strip's
    // height. With h = 200 and a strip of 50, the scale is 167 / 200 and the shift -8.5, so the
    // centre goes from 100 to 83.5 - 8.5 = 75, the middle of the space above the strip.
    const float hn = navigator != nullptr && navigator->isVisible() ? (float) navigator->getHeight() : 0.0f;
    if (navigator != nullptr && navigator->isVisible())
        waveformPath.applyTransform (
            juce::AffineTransform::scale ((fw - 8.0f) / fw, ((float) h - 8.0f - hn / 2.0f) / (float) h)
                .translated (4.0f, 4.0f - hn / 4.0f));
    else
        waveformPath.applyTransform (
            juce::AffineTransform::scale ((fw - 8.0f) / fw, ((float) h - 8.0f) / (float) h).translated (4.0f, 4.0f));
}

// The head's x, or -1 when there is none to draw: the deck is idle or the position lies outside
// the visible range. Both ends are excluded, so a head exactly on the first visible sample is not
// shown. In a 400-pixel view of samples 250,000 to 750,000, position 500,000 gives 200.
float WaveformViewer::getPlayheadX() const
{
    if (player == nullptr || !(player->isPlaying() || player->isRecording()))
        return -1.0f;
    const double n = (double) getClipLength();
    const double s = n * visibleStart;
    const double l = n * visibleLength;
    const double p = player->getPosition();
    if (s < p && p < s + l && l > 0.0)
        return (float) ((p - s) / l * getWidth());
    return -1.0f;
}

// The trail's length in pixels, 10 at normal speed. With the other factors at 1, a "Speed" of 12
// doubles it to 20. A negative factor makes it negative, and paint then puts the trail on the
// other side of the head.
float WaveformViewer::getTrailPixels() const
{
    if (player == nullptr || player->getNumParams() <= SamplePlayer::freqIndex)
        return 0.0f;
    // The varispeed the player moves at: "Freq" x 2^("Speed" / 12) x "Tempo".
    const float freq = player->param (SamplePlayer::freqIndex)->getCurrentValue();
    const float speed = player->param (SamplePlayer::speedIndex)->getCurrentValue();
    const float tempo = player->param (SamplePlayer::tempoIndex)->getCurrentValue();
    return freq * std::pow (2.0f, speed / 12.0f) * tempo * 10.0f;
}

juce::Rectangle<int> WaveformViewer::headArea (float x, float v) const
{
    if (x < 0.0f)
        return {};
    // Must cover everything paint draws around the head, or repaints leave remains behind. The
    // glow reaches furthest, 4 * v, and 3 more pixels take in the bar at the head and rounding.
    // With v = 10 and x = 200 the area spans 157 to 243.
    const float reach = 4.0f * std::abs (v) + 3.0f;
    return juce::Rectangle<float> (x - reach, 0.0f, 2.0f * reach, (float) getHeight())
        .getSmallestIntegerContainer()
        .getIntersection (getLocalBounds());
}

void WaveformViewer::paintOutlineImage (juce::Graphics& g)
{
    // The outline is drawn once per rebuild (and per display scale) into an image; the 100 Hz head
    // repaints only blit it.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The image is sized in physical pixels, so 400 logical pixels at scale 2 become 800, and the
    // transform below lets the drawing code keep using logical ones. Comparing the sizes also
    // catches a resize that caused no rebuild.
    const int w = getWidth();
    const int h = getHeight();
    if (outlineDirty || scale != outlineScale || outlineImage.getWidth() != juce::roundToInt ((float) w * scale) ||
        outlineImage.getHeight() != juce::roundToInt ((float) h * scale))
    {
        outlineScale = scale;
        outlineDirty = false;
        // Cleared to transparent, because paint draws the head's line first and it has to show
        // through around the outline. At least one pixel each way, as an image cannot be empty.
        outlineImage = juce::Image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) w * scale)),
                                    juce::jmax (1, juce::roundToInt ((float) h * scale)), true);
        juce::Graphics ig (outlineImage);
        ig.addTransform (juce::AffineTransform::scale (scale));
        // Until an outline was built in view (a hidden viewer, too few samples) the fill has no stops,
        // and a gradient without stops reads colours that don't exist.
        if (waveformFill.getNumColours() >= 2)
        {
            ig.setGradientFill (waveformFill);
            ig.fillPath (waveformPath);
            ig.drawLine (4.0f, (float) (h / 2), (float) w - 8.0f, (float) (h / 2));
        }
        const auto c = waveColour.withBrightness (0.7f).withSaturation (0.4f);
        ig.setGradientFill (juce::ColourGradient (c, (float) w / 2.0f, (float) h / 2.0f,
                                                  c.withRotatedHue (0.1f).withMultipliedBrightness (0.4f),
                                                  (float) w / 4.0f, (float) h, true));
        ig.strokePath (waveformPath, juce::PathStrokeType (1.2f));
    }
    g.drawImage (outlineImage, getLocalBounds().toFloat());
}

// Chooses between a plain fill for a view too small to use, a compact bar up to 30 pixels high,
// the full waveform, and the messages of a deck without audio. lastPaint records which parts were
// drawn.
void WaveformViewer::paint (juce::Graphics& g)
{
    lastPaint = {};
    const int w = getWidth();
    const int h = getHeight();
    if (w < 70 || h < 10 || player == nullptr)
    {
        // An opaque component must still cover its area.
        if (isOpaque())
            g.fillAll (findColour (backgroundColourId));
        return;
    }
    shiftColours();
    lastPaint.any = true;
    if (waveformPath.isEmpty())
        rebuildWaveformPath();

    const int n = getClipLength();
    if (h <= 30)
    {
        lastPaint.compact = true;
        for (auto* m : indicators)
            m->setVisible (false);
        // The bar and the dot leave the rest of the area unpainted, so the parent has to draw
        // behind them. The full form paints all of its area and turns opacity on again.
        setOpaque (false);
        g.setColour (juce::Colours::grey);
        g.fillRoundedRectangle (5.0f, (float) h / 2.0f - 2.0f, (float) w - 10.0f, 4.0f, 2.0f);
        const float q = compactProgress();
        // The dot travels over the width less its own diameter, so it stays inside at both ends:
        // 200 by 20 gives a diameter of 15, and at half way its left edge is at 92.5.
        const float d = 0.75f * (float) h;
        g.setColour (juce::Colours::white);
        g.fillEllipse (((float) w - d) * q, (float) h / 2.0f - d / 2.0f, d, d);
        return;
    }
    setOpaque (true);
    g.fillAll (findColour (backgroundColourId));

    if (n > 0)
    {
        const float x = getPlayheadX();
        if (x != -1.0f)
        {
            g.setColour (juce::Colours::white.withAlpha (0.66f));
            g.drawVerticalLine ((int) x, 0.0f, (float) h);
            lastPaint.head = true;
        }
        paintOutlineImage (g);
        // Too few samples, or an overview that is still being worked out: a faint centre line
        // stands in for the outline.
        if (waveformPath.isEmpty())
        {
            g.setColour (findColour (foregroundColourId).withAlpha (0.25f));
            g.drawHorizontalLine (h / 2, 4.0f, (float) w - 4.0f);
        }

        if (player->hasAudio())
        {
            auto title = player->getTitle();
            if (title.isEmpty())
                title = player->clip.getFile().getFileNameWithoutExtension();
            if (title.endsWith ("_p"))
                title = title.dropLastCharacters (2);
            g.setColour (findColour (foregroundColourId).withAlpha (0.5f));
            g.setFont (italicFont (12.0f));
            g.drawText (title, 5, h - 20, 2 * w / 3, 20, juce::Justification::centredLeft, true);
            lastPaint.title = true;
        }

        if (x != -1.0f)
        {
            const float v = getTrailPixels();
            const bool isRecording = player->isRecording() || player->isStacking();
            const float level = juce::jlimit (0.0f, 1.0f, player->outNode.getLevel (-1));
            auto t = juce::Colours::yellowgreen.withRotatedHue (v / 200.0f)
                         .withMultipliedBrightness (level * 0.6f + 0.4f)
                         .withAlpha (0.4f);
            if (isRecording)
                t = juce::Colours::red;
            float e = 1.0f;
            // The envelope dims the trail and turns its hue for short clips outside Track mode.
            // For the others e stays 1, which leaves the colour as it is.
            if (player->getPlayMode() != SamplePlayer::Track && !player->isLongerThanAMinute())
                e = player->envelope.getCurrentLevel();
            if (isRecording)
                e = 1.0f;
            t = t.withRotatedHue ((1.0f - e) * 0.3f).withMultipliedAlpha (juce::jlimit (0.0f, 1.0f, e));

            juce::ColourGradient trail (t.withAlpha (0.0f), x - v, 0.0f, t, x, 0.0f, false);
            // A second stop at the end makes the colour drop to nothing at the head. Without it
            // the full colour would carry on beyond x.
            trail.addColour (1.0, t.withAlpha (0.0f));
            // The rectangle lies behind the movement: with x = 200, v = 10 covers 180 to 200 and v
            // = -10 covers 200 to 220.
            const float left = v > 0.0f ? x - 2.0f * v : x;
            g.setGradientFill (trail);
            g.fillRect (juce::Rectangle<float> (left, 0.0f, 2.0f * std::abs (v), (float) h));
            // A trail this short can hardly be seen, so a 2-pixel bar marks the head. Backward
            // movement, with v below 0, gets the bar too.
            if (v < 2.0f)
            {
                g.setColour (t);
                g.fillRect (x, 0.0f, 2.0f, (float) h);
            }

            // The outline lights up just behind the head: only that strip is filled.
            juce::ColourGradient glow (juce::Colours::transparentBlack, x - 4.0f * v, 0.0f,
                                       juce::Colours::transparentBlack, x, 0.0f, false);
            // The stop just short of the end puts the brightest point right behind the head, while
            // both ends stay transparent and nothing ahead of it lights up.
            glow.addColour (0.99, isRecording ? juce::Colours::orangered.withAlpha (e)
                                              : juce::Colours::blanchedalmond.withAlpha (0.66f));
            juce::Graphics::ScopedSaveState save (g);
            g.reduceClipRegion (headArea (x, v));
            g.setGradientFill (glow);
            g.fillPath (waveformPath);
        }
        CachedPicture::paintGlow (g, *this, glowPicture);
        return;
    }

    const auto text = findColour (foregroundColourId).withAlpha (0.5f);
    if (player->isDownloading())
    {
        juce::Path pie;
        // The slice grows clockwise from the top: a progress of 0.25 fills the upper right
        // quarter.
        pie.addPieSegment ((float) w / 2.0f - 20.0f, (float) h / 2.0f - 20.0f, 40.0f, 40.0f, 0.0f,
                           player->getDownloadProgress() * juce::MathConstants<float>::twoPi, 0.0f);
        g.setColour (findColour (foregroundColourId));
        g.fillPath (pie);
    }
    else if (player->isBusy())
    {
        g.setColour (text);
        g.setFont (italicFont (11.0f));
        g.drawText ("... loading ...", 0, h / 2, w, h / 2, juce::Justification::centred, true);
    }
    else
    {
        g.setColour (text);
        g.setFont (italicFont (11.0f));
        g.drawText ("drop audio here", 0, h / 2 + 4, w, h / 2 - 8, juce::Justification::centredTop, true);
    }
    for (auto* m : indicators)
        m->setVisible (false);
    if (dragOver)
    {
        g.setColour (juce::Colours::greenyellow);
        g.drawRect (getLocalBounds(), 2);
    }
}

// updateFromPlayer calls this directly as well, since the button's place depends on whether there
// is audio: a small one in the corner with it, a larger one in the middle without.
void WaveformViewer::resized()
{
    if (player == nullptr)
        return;
    const int w = getWidth();
    const int h = getHeight();
    if (player->hasAudio())
    {
        loadButton.setBounds (w - 20, 2, 18, 18);
    }
    else
    {
        // A quarter of the height, but not under 15: a height of 200 gives 50, a height of 60
        // gives 15.
        const int s = h / 4 < 16 ? 15 : h / 4;
        loadButton.setBounds (w / 2 - s / 2, h / 2 - s, s, s);
    }
    // The strip takes the bottom quarter. It has to be placed before the outline is rebuilt, which
    // reads its height to make room for it.
    if (navigator != nullptr)
        navigator->setBounds (1, 3 * h / 4, w - 2, h / 4);
    for (auto* m : indicators)
        m->updatePosition (visibleStart, visibleLength);
    rebuildWaveformPath();
}

// ---- Mouse -------------------------------------------------------------------------------------

void WaveformViewer::mouseExit (const juce::MouseEvent&)
{
    dragOver = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void WaveformViewer::mouseDown (const juce::MouseEvent& e)
{
    if (player == nullptr)
        return;
    if (e.mods.isPopupMenu() && shared->hasDeveloperRights())
    {
        // A read-only look at the preset's meta tree.
        const auto meta = player->getPresetMeta();
        juce::PopupMenu menu;
        // Item ids start at 1 because a popup menu reserves 0 for being dismissed. The lambda
        // shares the counter by reference, so ids stay unique across the submenus.
        int id = 1;
        auto addProperties = [&id] (juce::PopupMenu& m, const juce::ValueTree& tree)
        {
            for (int i = 0; i < tree.getNumProperties(); ++i)
            {
                const auto name = tree.getPropertyName (i);
                m.addItem (id++, name.toString() + ": " + tree[name].toString());
            }
        };
        for (const auto& child : meta)
        {
            juce::PopupMenu sub;
            addProperties (sub, child);
            menu.addSubMenu (child.getType().toString(), sub);
        }
        if (meta.getNumChildren() > 0)
            menu.addSeparator();
        addProperties (menu, meta);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this));
    }
    if (!hasLoadedClip())
        return;
    // The hold is set before the deck is triggered, and endScrub takes it back; each way out of a
    // press has to go through there.
    player->waveformHeld = true;
    isScrubbing = true;
    player->triggerAt ((int) sampleAtX ((float) e.x), 1.0f, false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    player->makeSelected();
}

void WaveformViewer::mouseDrag (const juce::MouseEvent& e)
{
    // Events from another component carry that component's coordinates, which sampleAtX would
    // misread.
    if (e.eventComponent != this || player == nullptr)
        return;
    if (!hasLoadedClip())
    {
        // The clip went (or is being replaced) under the held press: its old point means nothing.
        pendingScrub = -1.0;
        return;
    }
    // Dragging well outside the view offers the clip's file to other applications. A clip that has
    // no file on disk, such as an unsaved recording, has nothing to offer.
    if (player->isPresetOwned() && !isMouseOver() && e.getDistanceFromDragStart() > externalDragPixels)
    {
        const auto file = player->clip.getFile();
        if (file.existsAsFile())
            juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file.getFullPathName() }, false);
    }
    // The drag just stores the target. The timer passes it to the player tick after tick, so the
    // deck keeps being pulled there while the mouse rests.
    pendingScrub = sampleAtX ((float) e.x);
    if (!player->isPlaying())
        player->triggerAt ((int) pendingScrub, 1.0f, false);
}

void WaveformViewer::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent != this || player == nullptr)
        return;
    // The scrub ends with the press whatever happened to the clip meanwhile: left on, the timer
    // would go on pulling the deck to the old point and sync would stay off.
    if (isScrubbing || hasLoadedClip())
        endScrub();
    if (!hasLoadedClip())
        return;
    // A deck that is not playing at the release is triggered at the release point, and
    // stopIfLooping follows so that a looping one does not run on.
    if (!player->isPlaying())
    {
        player->triggerAt ((int) sampleAtX ((float) e.x), 1.0f, false);
        player->stopIfLooping();
    }
}

// Ends a scrub from the release, a change of player or the destructor. The flags are cleared
// before the player is looked at, so the view's own state is reset even when the player is gone.
// "Freq" goes back to 1, its neutral factor in the varispeed.
void WaveformViewer::endScrub()
{
    isScrubbing = false;
    pendingScrub = -1.0;
    if (player == nullptr)
        return;
    if (player->getNumParams() > SamplePlayer::freqIndex)
        player->param (SamplePlayer::freqIndex)->setPlainValue (1.0f);
    player->waveformHeld = false;
}

// ---- Drag and drop -----------------------------------------------------------------------------

bool WaveformViewer::isStoreLink (const juce::String& address)
{
    const juce::URL url (address);
    // A link counts as the service's own when scheme, host and port all agree; the same host on
    // another port is refused. Host names are compared without regard to case.
    const juce::URL service (ContentServiceAddress::getBaseAddress());
    return ContentServiceAddress::isAcceptable (url) && url.getScheme() == service.getScheme() &&
           url.getDomain().equalsIgnoreCase (service.getDomain()) && url.getPort() == service.getPort();
}

bool WaveformViewer::isAudioFile (const juce::File& file)
{
    // Decided by existence and extension, not by content, so a folder or an unlisted type is
    // turned away before the player is asked to load it.
    return file.existsAsFile() && file.hasFileExtension (".wav;.aif;.aiff;.flac;.mp3");
}

bool WaveformViewer::isInterestedInDragSource (const SourceDetails& details)
{
    const auto text = details.description.toString();
    if (text == "File Tree" || text == "Sample" || text == "drum")
        return true;
    if (juce::File::isAbsolutePath (text) && juce::File (text).existsAsFile())
        return true;
    // Wider than what a drop accepts: a web address of any site lights up the view, and
    // itemDropped then sorts out the foreign ones.
    return juce::URL::isProbablyAWebsiteURL (text);
}

void WaveformViewer::itemDragEnter (const SourceDetails&)
{
    dragOver = true;
    repaint();
}

void WaveformViewer::itemDragExit (const SourceDetails&)
{
    dragOver = false;
    repaint();
}

void WaveformViewer::itemDropped (const SourceDetails& details)
{
    const auto text = details.description.toString();
    if (player != nullptr)
    {
        if (text == "File Tree")
        {
            // The description names only the kind of source, so the file comes from the tree
            // itself. A source component that has gone meanwhile fails the cast and nothing is
            // loaded.
            if (auto* tree = dynamic_cast<juce::FileTreeComponent*> (details.sourceComponent.get()))
                if (const auto file = tree->getSelectedFile (0); isAudioFile (file))
                    player->loadMediaFile (file);
        }
        else if (text == "Sample" || text == "drum")
        {
        }
        else if (juce::File::isAbsolutePath (text) && juce::File (text).existsAsFile())
        {
            if (isAudioFile (juce::File (text)))
                player->loadMediaFile (juce::File (text));
        }
        else if (juce::URL::isProbablyAWebsiteURL (text) && isStoreLink (text))
        {
            // Only the content service's own links are fetched, into their confined mirror. The
            // player loads the finished download from its reply (handleDownloadReply).
            const juce::URL link (text);
            // A link that was fetched before has a playable local file and loads without a
            // download. An empty path means that the link has no local place, and the drop is
            // ignored.
            const auto local = urlToLocalFile (link);
            if (local.isNotEmpty() && isAudioFile (juce::File (local)))
                player->loadMediaFile (juce::File (local));
            else if (local.isNotEmpty())
                player->fetchDroppedLink (link);
        }
    }
    dragOver = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void WaveformViewer::fileDragEnter (const juce::StringArray&, int, int)
{
    dragOver = true;
    repaint();
}

void WaveformViewer::fileDragExit (const juce::StringArray&)
{
    dragOver = false;
    repaint();
}

void WaveformViewer::filesDropped (const juce::StringArray& files, int, int)
{
    // The first file is taken and the others are ignored. The path is tested before a juce::File
    // is made from it, because that class expects absolute paths.
    if (player != nullptr && !files.isEmpty() && juce::File::isAbsolutePath (files[0]) &&
        isAudioFile (juce::File (files[0])))
        player->loadMediaFile (juce::File (files[0]));
    dragOver = false;
    repaint();
}

// ---- Listeners and timer -----------------------------------------------------------------------

void WaveformViewer::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Called for the player's changes and for moves of the navigator's range. updateFromPlayer
    // takes the range over and rebuilds again through resized if the key differs.
    rebuildWaveformPath();
    updateFromPlayer();
}

void WaveformViewer::showBrowser()
{
    if (onBrowse)
    {
        onBrowse();
        return;
    }
    if (player == nullptr)
        return;
    // The library's clips and the store's, searched together; what the user picks loads here.
    PresetBrowserLayout::openAudioBrowser (*player);
}

void WaveformViewer::buttonClicked (juce::Button* button)
{
    if (player == nullptr)
        return;
    if (button == &loadButton)
    {
        // One button serves both actions: with audio it clears the deck, without it opens the
        // browser.
        if (player->hasAudio())
        {
            player->clearSample();
            loadButton.setToggleState (false, juce::dontSendNotification);
        }
        else
        {
            showBrowser();
        }
    }
    else if (button == &purchaseButton)
    {
        player->purchaseClip();
    }
    else if (button == &refreshButton)
    {
        player->requestClipInfo (false);
    }
}

void WaveformViewer::timerCallback()
{
    // A view that is not on screen skips everything here, a pending scrub included.
    if (!isShownInWindow (*this) || player == nullptr)
        return;
    if (++tickCount >= 10)
    {
        tickCount = 0;
        const bool isRecording = player->isRecording() || player->isStacking();
        if (isRecording || waveformPath.isEmpty())
        {
            // A rebuild that found nothing to do leaves the count unchanged, so an idle empty deck
            // causes no repaint.
            const int before = numRebuilds;
            rebuildWaveformPath();
            if (numRebuilds != before)
                repaint();
        }
    }
    if (pendingScrub != -1.0)
        player->scrubTowards ((int) pendingScrub);

    // Only the strip the head left and the strip it reached are repainted, as soon as the head
    // reaches another pixel; a head that stays on its pixel changes only its trail's colour (level,
    // envelope), which is refreshed at trailRefreshTicks.
    ++ticksSinceHeadRepaint;
    // The compact form has no trail, so x becomes -1 there and the head area comes out empty.
    const float x = hasLoadedClip() && getHeight() > 30 ? getPlayheadX() : -1.0f;
    const auto area = headArea (x, getTrailPixels());
    if (area != lastHeadArea)
    {
        // The union erases the old trail while drawing the new one. With v = 10, a step from x =
        // 200 to 201 repaints 157 to 244. When the head disappears the new area is empty, and the
        // old strip is wiped once.
        repaint (lastHeadArea.getUnion (area));
        lastHeadArea = area;
        ticksSinceHeadRepaint = 0;
    }
    else if (!area.isEmpty() && ticksSinceHeadRepaint >= trailRefreshTicks)
    {
        repaint (area);
        ticksSinceHeadRepaint = 0;
    }
    else if (getHeight() <= 30 && getHeight() > 0 && player->isPlaying())
    {
        // The compact form's dot: repainted when it reaches another pixel.
        const int dot = juce::roundToInt (compactProgress() * ((float) getWidth() - 0.75f * (float) getHeight()));
        if (dot != lastCompactDot)
        {
            lastCompactDot = dot;
            repaint();
        }
    }
}

// The played share of the whole clip, regardless of the visible range: position 250,000 of
// 1,000,000 gives 0.25. A stopped deck or an empty clip gives 0, which puts the dot at the left
// end.
float WaveformViewer::compactProgress() const
{
    const int n = getClipLength();
    if (player == nullptr || !player->isPlaying() || n <= 0)
        return 0.0f;
    return juce::jlimit (0.0f, 1.0f, (float) (player->getPosition() / n));
}
