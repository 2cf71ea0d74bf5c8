/*
 * Builds and lays out the mixing panel of one processor: input strips, decks, knobs, filter pads
 * and crossfader. Controls are bound to parameters by index, and a side's parameters form one
 * block in the processor's list. The constructor creates the children in index order and sets the
 * size last, because the layout finds them by position. The filter pads animate by building each
 * frame from the one before, and hasGraphChanged tells whether another frame is wanted.
 */
#include "editor/Parvane_Editor.h"

#include "context/MySharedData.h"
#include "engine/ParvaneProcessor.h"
#include "engine/SamplePlayer.h"

#include <cmath>

namespace
{
constexpr int foregroundColourId = 10006;
constexpr int accentColourId = 10020;
constexpr int highlightColourId = 10021;

juce::Font italicFont (float height)
{
    return juce::Font (height, juce::Font::italic);
}

// Index of a side's parameter (ParvaneProcessor::SideParameter) in the processor's list.
int sideParameter (int side, int offset)
{
    // The sides' blocks follow one another, so a parameter of side 1 lies sideParameterCount
    // places after its twin of side 0.
    return ParvaneProcessor::firstSideIndex + ParvaneProcessor::sideParameterCount * side + offset;
}
} // namespace

// ---- Channel_UI --------------------------------------------------------------------------------

Channel_UI::Channel_UI (AudioNode& strip, const juce::String& name)
    : meter (&strip, " ")
    , pan (strip.pan.get())
    , mute (strip.mute.get())
    , solo (strip.solo.get())
    , isSoloable (strip.soloable)
{
    setName (name);
    meter.setShowGainSlider (true);
    // In JUCE's edge flags 2 is the right edge and 1 the left, so mute and solo are drawn as one
    // joined pair.
    mute.setConnectedEdges (2);
    solo.setConnectedEdges (1);
    addAndMakeVisible (meter);
    addAndMakeVisible (pan);
    addAndMakeVisible (mute);
    // Added hidden; the layout shows it for a strip that can be soloed.
    addChildComponent (solo);
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
}

Channel_UI::~Channel_UI() = default;

void Channel_UI::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // The meter is 35 px wide, or less in a narrow strip, and is centred on a quarter of the
    // width. At 140 x 200 it spans x 18 to 53, which leaves d = 79 for the pan knob and e = 31.6
    // for a button.
    const int m = std::min (35, w / 2 - 8);
    meter.setBounds (w / 4 - m / 2, 19, m, h - 19 - 4);
    const float d = (float) (w - (meter.getRight() + 4) - 4);
    const float e = d * 0.4f;
    const float f = (float) h - 4.0f - e;
    const float c = (float) w * 0.72f;
    if (isSoloable)
    {
        // The pair meets at c, 72 percent of the width: at a width of 140 solo starts at x 100 and
        // mute ends there.
        mute.setBounds ((int) (c - e), (int) f, (int) e, (int) e);
        solo.setBounds ((int) c, (int) f, (int) e, (int) e);
        solo.setVisible (true);
    }
    else
    {
        // Without a solo button, mute is centred on c by itself.
        mute.setBounds ((int) (c - e / 2.0f), (int) f, (int) e, (int) e);
        solo.setVisible (false);
    }
    pan.setBounds ((int) (c - d / 2.0f), (int) (f - (d + 10.0f)), (int) d, (int) d);
}

void Channel_UI::paint (juce::Graphics& g)
{
    shiftColours();
    const auto text = findColour (foregroundColourId).withAlpha (0.66f);
    // The picture depends on the size, the text colour and the component's name. The number passed
    // along stands for the colour alone, so a new input to the drawing would not show in it.
    backdrop.paint (g, getLocalBounds(), (juce::int64) text.getARGB(),
                    [this, text] (juce::Graphics& bg)
                    {
                        const float w = (float) getWidth();
                        const float h = (float) getHeight();
                        bg.setGradientFill (juce::ColourGradient (juce::Colours::black, 0.0f, 0.0f,
                                                                  juce::Colours::transparentBlack, 0.0f, h, false));
                        bg.fillRoundedRectangle (0.0f, 0.0f, w, h, 10.0f);
                        bg.setColour (text);
                        bg.setFont (italicFont (15.0f));
                        bg.drawText (getName(), 0, 0, getWidth(), 20, juce::Justification::centred, true);
                    });
}

// ---- DJ_Filter ---------------------------------------------------------------------------------

DJ_Filter::DJ_Filter (ParvaneProcessor* p, int s)
    : XY_Graph (p, sideParameter (s, ParvaneProcessor::sideFilterFreq),
                sideParameter (s, ParvaneProcessor::sideFilterRes))
    , side (s)
    , owner (p)
    , sideLevelReading (p != nullptr ? p->sides[(size_t) s].strip.addLevelReader() : ReaderCount::Registration{})
{
    // The pad starts out idle; a press switches to the held rate and the release switches back.
    getCanvas().frameRate = idleFrameRate;
}

DJ_Filter::~DJ_Filter()
{
    // A pad destroyed while held must not leave its filter on.
    if (isHeld)
        if (auto* p = dynamic_cast<ParvaneProcessor*> (owner.get()))
            p->setDJFilterEngaged (side, false);
}

void DJ_Filter::mouseDown (const juce::MouseEvent& e)
{
    if (auto* p = dynamic_cast<ParvaneProcessor*> (owner.get()))
    {
        p->setDJFilterEngaged (side, true);
        // Set only when the filter was really engaged, as the destructor uses it to decide whether
        // a release is still due.
        isHeld = true;
        getCanvas().frameRate = heldFrameRate;
    }
    XY_Graph::mouseDown (e);
}

void DJ_Filter::mouseUp (const juce::MouseEvent& e)
{
    // The release arrives here wherever the pointer is: the pad that took the press gets it.
    if (auto* p = dynamic_cast<ParvaneProcessor*> (owner.get()))
        p->setDJFilterEngaged (side, false);
    // Cleared even when the processor is gone; otherwise hasGraphChanged would go on asking for
    // frames.
    isHeld = false;
    getCanvas().frameRate = idleFrameRate;
    // The held trail fades out after the release.
    framesUntilSettled = framesToSettle;
    XY_Graph::mouseUp (e);
}

// Asks for frames while the pad is held, and otherwise for framesToSettle frames from the last
// visible change, counting the current one. That gives the trail time to fade before the animation
// rests.
bool DJ_Filter::hasGraphChanged()
{
    if (isHeld)
        return true;
    auto* p = dynamic_cast<ParvaneProcessor*> (owner.get());
    if (p == nullptr)
        return false;
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    auto* xp = xParam.get();
    auto* yp = yParam.get();
    // A missing parameter counts as the middle of its axis, here and in paintGraph.
    const float xv = xp != nullptr ? xp->getValue() : 0.5f;
    const float yv = yp != nullptr ? yp->getValue() : 0.5f;
    const float xm = xp != nullptr ? xv + xp->getLastModulationOffset() : xv;
    const float ym = yp != nullptr ? yv + yp->getLastModulationOffset() : yv;
    // Everything is converted to pixels so that one threshold fits all five: the glow's reach, the
    // point that is set and the modulated point. The y values are flipped, as screen coordinates
    // grow downwards.
    const std::array<float, 5> look{ glowReach (p->sides[(size_t) side].strip.getLevel (-1)), xv * w, (1.0f - yv) * h,
                                     xm * w, (1.0f - ym) * h };
    // A whole pixel of movement counts, so a level that hovers at a rounding edge does not keep
    // the pad animating.
    bool moved = false;
    for (size_t i = 0; i < look.size(); ++i)
        moved = moved || std::abs (look[i] - lastLook[i]) >= 1.0f;
    if (moved)
    {
        // Replaced only on a counted move, so a slow drift adds up. On a pad 200 px wide, going
        // from 0.500 to 0.504 is 0.8 px and is ignored; reaching 0.506 makes it 1.2 px and counts.
        lastLook = look;
        framesUntilSettled = framesToSettle;
    }
    if (framesUntilSettled <= 0)
        return false;
    --framesUntilSettled;
    return true;
}

// Maps a level to 5 to 30 px over a range of 100 dB. A level of 1 is 0 dB and gives 30, 0.1 is -20
// dB and gives 25, and 0.001 is -60 dB and gives 15. Silence is handled apart, because the
// logarithm of 0 is minus infinity; levels above 1 stay at 30.
float DJ_Filter::glowReach (float level)
{
    const float db = level > 0.0f ? std::max (20.0f * std::log10 (level), -100.0f) : -100.0f;
    const float n = juce::jlimit (0.0f, 1.0f, (db + 100.0f) / 100.0f);
    return 5.0f + 25.0f * n;
}

void DJ_Filter::drawBackground (juce::Graphics& g)
{
    g.setColour (findColour (foregroundColourId).withAlpha (0.33f));
    g.setFont (italicFont (15.0f));
    g.drawText ("filter", 5, 0, 200, 20, juce::Justification::centredLeft, true);
}

void DJ_Filter::paintGraph()
{
    auto* p = dynamic_cast<ParvaneProcessor*> (owner.get());
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    if (p == nullptr || w <= 0.0f || h <= 0.0f)
        return;
    // The two images swap roles from frame to frame: source holds the last finished frame and
    // target receives the new one. Drawing a zoomed image onto itself would read pixels already
    // overwritten.
    auto& target = buffers[showingSecondBuffer ? 0 : 1];
    auto& source = buffers[showingSecondBuffer ? 1 : 0];
    if (!target.isValid() || !source.isValid())
        return;
    // Each frame is the previous one faded, zoomed and jittered, with the new glow and the vignette
    // on top. Fading the older frame underneath instead (and laying the previous one over it at
    // full opacity) would fade nothing: the vignette, added every frame, would build up to solid
    // black.
    target.clear (target.getBounds());
    {
        juce::Graphics g (target);
        juce::Random r;
        const float iw = (float) source.getWidth();
        const float ih = (float) source.getHeight();
        // Enlarges the old frame by up to a tenth around a point within 2 px of the centre on both
        // axes, so the trail spreads outwards and trembles.
        const float zoom = 1.0f + 0.1f * r.nextFloat();
        // The fade multiplies from frame to frame: a glow n frames old is left with trailFade to
        // the power of n, darkened further by the vignettes laid over it since.
        g.setOpacity (trailFade);
        // The trail is soft anyway: the cheap resampling is invisible in it.
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageTransformed (source,
                                juce::AffineTransform::scale (zoom, zoom, iw / 2.0f - 2.0f + 4.0f * r.nextFloat(),
                                                              ih / 2.0f - 2.0f + 4.0f * r.nextFloat()));

        // Ends the trail's fade. The glow sets its own fill inside a saved state, so this is the
        // opacity the vignette is drawn with at the end.
        g.setOpacity (1.0f);
        const float reach = glowReach (p->sides[(size_t) side].strip.getLevel (-1));
        // The hue is drawn anew for every frame, between 0.1 and 0.15 of a turn away from the
        // highlight colour, which makes the glow flicker.
        auto colour = findColour (highlightColourId).withRotatedHue (0.1f + 0.05f * r.nextFloat());
        if (!isHeld)
            colour = colour.withMultipliedSaturation (0.7f).withMultipliedBrightness (0.66f);
        const float xv = xParam != nullptr ? xParam->getValue() : 0.5f;
        const float yv = yParam != nullptr ? yParam->getValue() : 0.5f;
        // The buffer may be smaller than the pad; draw in the buffer's own pixels.
        const float sx = iw / w;
        const float sy = ih / h;
        // Lets the glow and the vignette be described in pad pixels. With a pad 200 px wide and a
        // buffer of 100, a glow at x 150 lands at 75.
        const auto toBuffer = juce::AffineTransform::scale (sx, sy);
        const juce::Point<float> centre (xv * w, (1.0f - yv) * h);
        // Past its end the glow is transparent: only the disc it reaches is filled.
        const float radius = reach * juce::MathConstants<float>::sqrt2 + 1.0f;
        {
            // Confines the scaling to the glow: the vignette image is already in buffer pixels and
            // would otherwise be scaled twice.
            juce::Graphics::ScopedSaveState save (g);
            g.addTransform (toBuffer);
            // The gradient ends at a point reach away on both axes, so its true radius is reach
            // times the square root of 2. For a reach of 30 that is 42.4 px, and the filled square
            // extends 43.4 px from the centre.
            g.setGradientFill (
                juce::ColourGradient (colour, centre, colour.withAlpha (0.0f), centre.translated (reach, reach), true));
            g.fillRect (juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre));
        }

        // The vignette never changes for a buffer size: drawn once, then blitted.
        if (vignette.getWidth() != target.getWidth() || vignette.getHeight() != target.getHeight() ||
            vignetteSize != juce::Point<float> (w, h))
        {
            // The pad's size is remembered besides the buffer's, because the gradient is laid out
            // in pad pixels: other proportions give another picture even in a buffer of the same
            // size.
            vignetteSize = { w, h };
            vignette = juce::Image (juce::Image::ARGB, target.getWidth(), target.getHeight(), true);
            juce::Graphics vg (vignette);
            vg.addTransform (toBuffer);
            vg.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, w / 2.0f, h / 2.0f,
                                                      juce::Colours::black.withAlpha (0.25f), w, h, true));
            vg.fillAll();
        }
        g.drawImageAt (vignette, 0, 0);
    }
    // Swapped only once the frame is complete; the early returns above leave the last finished
    // frame in its role.
    showingSecondBuffer = !showingSecondBuffer;
}

// ---- CrossfadeSlider ---------------------------------------------------------------------------

CrossfadeSlider::CrossfadeSlider (MidiParam* crossfade)
    : QM_Slider (crossfade)
{
    if (crossfade != nullptr)
    {
        // The default is the real value 0.5, which has to be given as a fraction of the range: 0.5
        // for a range of 0 to 1, but 0.75 for -1 to 1. An empty range is skipped, as it would
        // divide by zero.
        const auto range = crossfade->getFullRange();
        if (range.end > range.start)
        {
            // Only the default: opening the editor must not move a crossfader the set (or the
            // host's automation) has placed elsewhere.
            crossfade->setDefaultValue ((0.5f - range.start) / (range.end - range.start), true);
        }
    }
    hideNameLabel();
    setTooltip ("Crossfader\nConfigure the curve sharpness, and crossfade between turntables");
    setNameAndRelabel ("crossfade");
}

// ---- Parvane_Editor ----------------------------------------------------------------------------

Parvane_Editor::Parvane_Editor (ParvaneProcessor* p)
    : processor (p)
    , processorRef (p)
    , shared (MySharedData::getInstance())
{
    setName ("Container");
    // The processor must exist, as p is dereferenced from here on. The layout addresses channels 0
    // to 3 directly, so there must be at least four.
    for (int i = 0; i < ParvaneProcessor::numChannels; ++i)
        addAndMakeVisible (
            channels.add (new Channel_UI (p->channels[(size_t) i].strip, ParvaneProcessor::getChannelName (i))));

    djFilterL = std::make_unique<DJ_Filter> (p, 0);
    djFilterR = std::make_unique<DJ_Filter> (p, 1);
    addAndMakeVisible (*djFilterL);
    addAndMakeVisible (*djFilterR);

    // A viewer is added even for a missing player, a pad is not. The layout pairs pads and viewers
    // by index, which holds as long as missing players come last.
    for (int i = 0; i < ParvaneProcessor::numPlayers; ++i)
    {
        auto* player = i < p->players.size() ? p->players[i] : nullptr;
        if (player != nullptr)
            addAndMakeVisible (pads.add (new SamplerPad (player)));
        addAndMakeVisible (viewers.add (new WaveformViewer (player)));
    }

    // One slider per parameter, in the same order, so that a parameter's index is also its
    // slider's index in the layout.
    for (int i = 0; i < p->getNumParams(); ++i)
        addAndMakeVisible (sliders.add (new QM_Slider (p->getParam (i))));

    // Gives null past the end of the list, so a shorter list leaves the crossfader or its graph
    // without a parameter instead of reading out of range.
    auto paramOrNone = [p] (int i) { return i < p->getNumParams() ? p->getParam (i) : nullptr; };
    crossfadeSlider = std::make_unique<CrossfadeSlider> (paramOrNone (ParvaneProcessor::crossfadeIndex));
    addAndMakeVisible (*crossfadeSlider);
    curveGraph = std::make_unique<CrossfaderCurveGraph> (paramOrNone (ParvaneProcessor::crossfadeIndex),
                                                         paramOrNone (ParvaneProcessor::crossfadeCurveIndex),
                                                         paramOrNone (ParvaneProcessor::crossfadeOffsetIndex));
    addAndMakeVisible (*curveGraph);

    // Kept as a member so that the destructor unregisters from the same object this registers
    // with.
    referencer = p->referencer;
    if (referencer != nullptr)
        referencer->addChangeListener (this);

    // The meters and labels from here on are given a size but not added as children.
    // getHeaderComponents hands them out for placing elsewhere.
    inMeter = std::make_unique<AudioLevelIndicator> (&p->inNode, "Volume");
    outMeter = std::make_unique<AudioLevelIndicator> (&p->outNode, "Volume");
    inMeter->setSize (5, 20);
    outMeter->setSize (5, 20);
    for (auto [label, text, width] : { std::tuple (&inLabel, "in", 20), std::tuple (&outLabel, "out", 25) })
    {
        label->setText (text, juce::dontSendNotification);
        label->setColour (juce::Label::textColourId, juce::Colour (0xffd3d3d3));
        label->setSize (width, 20);
    }
    midiIndicator = std::make_unique<MidiLevelIndicator> (p);
    midiIndicator->setSize (5, 20);

    // The backdrop covers every pixel: what lies behind the panel is never painted for it.
    setOpaque (true);
    // Must stay last: it runs resized, which uses the filter pads, the graph and the crossfader
    // without null checks.
    setSize (defaultWidth, defaultHeight);
}

Parvane_Editor::~Parvane_Editor()
{
    if (referencer != nullptr)
        referencer->removeChangeListener (this);
}

// The editor keeps ownership, so these pointers are valid only as long as it lives.
std::array<juce::Component*, 5> Parvane_Editor::getHeaderComponents()
{
    return { &inLabel, inMeter.get(), &outLabel, outMeter.get(), midiIndicator.get() };
}

void Parvane_Editor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    resized();
    repaint();
}

void Parvane_Editor::paint (juce::Graphics& g)
{
    shiftColours();
    // Takes hue and saturation from the accent colour but fixes the brightness at 0.2, so the
    // panel stays dark with a bright accent too.
    const auto base = findColour (accentColourId).withBrightness (0.2f);
    backdrop.paint (g, getLocalBounds(), (juce::int64) base.getARGB(),
                    [this, base] (juce::Graphics& bg)
                    {
                        // Opaque underneath, so that the panel covers whatever lies behind it.
                        bg.fillAll (juce::Colours::black);
                        // The gradient is radial: it spreads from the top left corner, reaches its
                        // second colour at a distance of one panel width and keeps it beyond.
                        bg.setGradientFill (juce::ColourGradient (base.withRotatedHue (0.1f), 0.0f, 0.0f,
                                                                  base.withRotatedHue (-0.1f), (float) getWidth(), 0.0f,
                                                                  true));
                        bg.fillAll();
                    });
}

void Parvane_Editor::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const float fh = (float) h;
    const int sixth = w / 6;
    const int half = w / 2;

    // Equaliser knobs: two columns of four either side of the centre.
    const float y0 = fh * 0.4f + 8.0f;
    const float rows[] = { y0, y0 + 47.5f, y0 + 95.0f, y0 + 142.5f };
    const float leftX = (float) half - 47.5f - 4.0f;
    const float rightX = (float) half + 4.0f;
    // Adds the row to sideHi, so the four parameters starting there must stay consecutive and in
    // the order of the rows.
    for (int r = 0; r < 4; ++r)
    {
        const int left = sideParameter (0, ParvaneProcessor::sideHi) + r;
        const int right = sideParameter (1, ParvaneProcessor::sideHi) + r;
        if (left < sliders.size())
            sliders[left]->setBounds ((int) leftX, (int) rows[r], knobSize, knobSize);
        if (right < sliders.size())
            sliders[right]->setBounds ((int) rightX, (int) rows[r], knobSize, knobSize);
    }

    // DJ filter pads beside the knobs, as tall as the knob columns.
    const int knobTop = (int) rows[0];
    const int knobBottom = (int) rows[3] + knobSize;
    // Fills the gap between the input strips and the left knobs. At a width of 1000, sixth is 166
    // and the knobs start at 448, so the left pad runs from 170 for 278 px and ends where they
    // begin.
    const int a = ((int) leftX - sixth) - 4;
    const int b = knobBottom - knobTop;
    djFilterL->setBounds (sixth + 4, (int) y0, a, b);
    djFilterR->setBounds ((int) rightX + knobSize + 4, (int) y0, a, b);

    // The crossfader over the lower half of its curve graph, under the knobs: the graph's upper
    // half, where the curves rise, stays open to the drags that shape them.
    const int d = djFilterL->getBottom() + 4;
    const int graphHeight = h - d;
    curveGraph->setBounds (half - a / 2, d, a, graphHeight);
    // Halving in whole pixels may lose one, so the slider takes the rest, less a pixel at the
    // bottom: in a graph 101 px high it starts at 50 and is 50 high.
    crossfadeSlider->setBounds (half - a / 2, d + graphHeight / 2, a, graphHeight - graphHeight / 2 - 1);
    // Slider and graph overlap as siblings, so the slider has to lie on top to get the mouse in
    // the lower half.
    crossfadeSlider->toFront (false);

    // Input strips: two columns a sixth wide at each side.
    const int stripTop = (int) (fh * 0.4f);
    // The strips split the height 40 to 60. Both parts are rounded down, so a pixel may stay free
    // at the bottom: 501 gives 200 and 300.
    channels[0]->setBounds (0, 0, sixth, stripTop);
    channels[1]->setBounds (0, stripTop, sixth, (int) (fh * 0.6f));
    channels[2]->setBounds (w - sixth, 0, sixth, stripTop);
    channels[3]->setBounds (w - sixth, stripTop, sixth, (int) (fh * 0.6f));

    // Decks: a square pad with its waveform to the right, two per side.
    const int s = (int) (fh * 0.4f * 0.5f);
    const int o = channels[1]->getRight();
    // Ends the left waveforms 4 px before the centre. At 1000 x 500, s is 100 and o is 166: the
    // pad spans 166 to 266 and the waveform the 230 px up to 496.
    const int waveWidth = half - o - s - 4;
    // One origin per deck, read by the viewer's index, so there must be no more than four viewers.
    // The second deck of a side starts at s + 4, exactly where the first one ends.
    const juce::Point<int> origins[] = { { o, 4 }, { o, s + 4 }, { half, 4 }, { half, s + 4 } };
    for (int i = 0; i < viewers.size(); ++i)
    {
        const auto at = origins[i];
        if (i < pads.size())
            pads[i]->setBounds (at.x, at.y, s, s);
        viewers[i]->setBounds (at.x + s, at.y, waveWidth, s);
    }
}
