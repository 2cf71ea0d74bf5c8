/*
 * Lays out and runs the panel of a VellicorAP, which holds the state that the controls show and
 * change. Parameters are looked up by index, and the controls write straight to them or to the
 * processor. updateFromProcessor() brings the panel back in line: it runs at construction, when
 * the processor broadcasts a change and after a click on a detector button. The band strip draws a
 * spectrum and drags the two crossovers inside a begin/end gesture pair. The morph box sets the
 * bank on the processor and then tells the panel by change message, so that the curve graph
 * follows.
 */
#include "effect_ui/VellicorUI.h"

#include "base/SharedFolders.h"
#include "effect_ui/EffectPanelDrawing.h"
#include "effect_ui/EffectPanelSliders.h"
#include "effect_ui/SpectrumFeed.h"
#include "effects/VellicorAP.h"
#include "widgets/StyleSheet.h"
#include "widgets/XY_Graph.h"

#include <cmath>

namespace
{
using P = VellicorAP;

const juce::Colour gold (0xffffd700), goldenrod (0xffdaa520), grey (0xff808080);
constexpr int bandPixelsPerPoint = 6;
constexpr float edgeGrabPixels = 10.0f;
// Smallest distance a drag leaves between the crossovers, in normalised units: 0.01 is 4 pixels on
// a strip 400 wide.
constexpr float crossoverGap = 0.01f;
// Dragging down by this many pixels widens the band by the whole strip on each side.
constexpr float widenPixels = 400.0f;

// Recolours a copy of a stock icon. An index without an icon gives an empty path rather than null,
// so callers can use the result without a test.
std::unique_ptr<juce::Drawable> icon (int index, juce::Colour fill, juce::Colour stroke)
{
    auto path = StyleSheet::copyDefaultIcon (index);
    if (path == nullptr)
        return std::make_unique<juce::DrawablePath>();
    path->setFill (fill);
    path->setStrokeFill (stroke);
    path->setStrokeThickness (1.5f);
    return path;
}

void setSquare (juce::Component& c)
{
    c.getProperties().set ("square", true);
}

// Only the upper end is checked, so the index must not be negative. Null means the processor has
// fewer parameters; code here that dereferences the result tests it first.
MidiParam* paramOrNull (VellicorAP* p, int index)
{
    return index < p->getNumParams() ? p->getParam (index) : nullptr;
}
} // namespace

// ---- Draggable boxes ----------------------------------------------------------------------------

VellicorUI::DraggableBox::DraggableBox (const juce::String& text)
    : caption (text)
{
    setAlwaysOnTop (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

void VellicorUI::DraggableBox::paint (juce::Graphics& g)
{
    shiftColours();
    const auto bounds = getLocalBounds().toFloat();
    EffectPanelDrawing::drawCaptionBox (g, *this, caption, bounds.withHeight (juce::jmin (bounds.getHeight(), 17.0f)));
    g.setColour (findColour (StyleSheet::panelColourId).withAlpha (0.75f));
    g.fillAll();
    paintPositionalGlow (g, *this);
}

void VellicorUI::DraggableBox::mouseDown (const juce::MouseEvent& e)
{
    toFront (true);
    // Records where in the box the press fell; dragComponent() moves the box relative to that
    // point, so this has to come before the first drag.
    dragger.startDraggingComponent (this, e);
}

void VellicorUI::DraggableBox::mouseDrag (const juce::MouseEvent& e)
{
    dragger.dragComponent (this, e, nullptr);
}

VellicorUI::ControlContainer::ControlContainer (VellicorAP* p)
    : DraggableBox ("Controls")
{
    for (int index : { P::driveIndex, P::attackIndex, P::releaseIndex, P::smoothIndex })
        addAndMakeVisible (sliders.add (new QM_Slider (paramOrNull (p, index))));
    // Comes after the sliders are added, because it triggers resized(), which places them. At 200
    // wide each gets a 50 pixel column and is 42 wide, at x = 4, 54, 104 and 154.
    setSize (200, 75);
}

void VellicorUI::ControlContainer::resized()
{
    const int q = getWidth() / 4;
    for (int i = 0; i < sliders.size(); ++i)
        sliders[i]->setBounds (i * q + 4, 20, q - 8, getHeight() - 20 - 4);
}

VellicorUI::MorphContainer::MorphContainer (VellicorAP* p)
    : DraggableBox ("Morph")
    , morphSlider (paramOrNull (p, P::morphIndex))
    , processor (p)
{
    // The opening state is read from the processor and set without notification, so building the
    // box does not write a bank back.
    const bool isB = (bool) processor->getStateValue ("bankB", false);
    for (auto* b : { &bankAButton, &bankBButton })
    {
        b->setColour (juce::TextButton::textColourOnId, juce::Colours::black);
        b->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        b->setColour (juce::TextButton::buttonOnColourId, juce::Colours::white);
        addAndMakeVisible (b);
    }
    bankAButton.setToggleState (!isB, juce::dontSendNotification);
    bankBButton.setToggleState (isB, juce::dontSendNotification);
    bankAButton.onClick = [this] { selectBank (false); };
    bankBButton.onClick = [this] { selectBank (true); };

    // The off image is the normal one and the on image shows while the button is toggled.
    // DrawableButton copies its images, so these locals may go when the constructor ends.
    const auto off = icon (StyleSheet::powerIcon, grey, juce::Colours::transparentBlack);
    const auto on = icon (StyleSheet::powerOnIcon, gold, juce::Colours::transparentBlack);
    enableButton.setImages (off.get(), nullptr, nullptr, nullptr, on.get());
    enableButton.setClickingTogglesState (true);
    enableButton.setToggleState (processor->isMorphEnabled(), juce::dontSendNotification);
    enableButton.onClick = [this] { setMorphEnabled (enableButton.getToggleState()); };
    addAndMakeVisible (enableButton);
    addAndMakeVisible (morphSlider);
    setSize (120, 75);
}

// Sets both buttons itself, which keeps exactly one of them on, and without notification, so
// onClick is not entered again. The processor is updated before the change message, which JUCE
// delivers later from the message loop, so listeners find the new bank in place.
void VellicorUI::MorphContainer::selectBank (bool isB)
{
    bankAButton.setToggleState (!isB, juce::dontSendNotification);
    bankBButton.setToggleState (isB, juce::dontSendNotification);
    processor->setBankBSelected (isB);
    sendChangeMessage();
}

void VellicorUI::MorphContainer::setMorphEnabled (bool on)
{
    processor->setMorphEnabled (on);
    for (auto* c : std::initializer_list<juce::Component*>{ &bankAButton, &bankBButton, &morphSlider })
        c->setEnabled (on);
}

void VellicorUI::MorphContainer::resized()
{
    const int w = getWidth(), h = getHeight();
    enableButton.setBounds (2, 2, 18, 18);
    // The bank buttons are placed from the slider's bounds, so it goes first. At 120 x 75 the
    // slider starts at x = 35 and is 47 high, with A at x = 6 and B at x = 89.
    morphSlider.setBounds (w / 2 - 25, 20, 50, h - 20 - 8);
    bankAButton.setBounds (morphSlider.getX() - 29, h / 2, 20, 20);
    bankBButton.setBounds (morphSlider.getRight() + 4, h / 2, 20, 20);
}

// ---- Band strip ---------------------------------------------------------------------------------

VellicorUI::FFTBand::FFTBand (VellicorAP* p)
    : processor (p)
    , feed (SpectrumFeed::forAnalyser (p->analyser))
{
}

// A strip destroyed in the middle of a drag gets no mouseUp(), so the gestures still open are
// ended here.
VellicorUI::FFTBand::~FFTBand()
{
    if (isInGesture)
        for (auto* p : { lo(), hi() })
            if (p != nullptr)
                p->endGesture();
}

MidiParam* VellicorUI::FFTBand::lo() const
{
    return paramOrNull (processor, P::loCrossoverIndex);
}

MidiParam* VellicorUI::FFTBand::hi() const
{
    return paramOrNull (processor, P::hiCrossoverIndex);
}

void VellicorUI::FFTBand::resized()
{
    processor->analyser.setFFTLengthMs (6.0f);
    // One point per six whole pixels: a width of 386 gives 64 points. The 2 pixels left over start
    // a column without a point, which paint() treats as silence.
    spectrum.resize (getWidth() / bandPixelsPerPoint);
}

// Tests the edges before the band, each within 10 pixels on either side, and the low edge wins
// where both are in reach. With edges at 100 and 108, x = 104 grabs the low one. Outside the edges
// and their margins nothing is grabbed.
VellicorUI::FFTBand::Grab VellicorUI::FFTBand::grabAt (float x) const
{
    if (lo() == nullptr || hi() == nullptr)
        return Grab::none;
    const float w = (float) getWidth();
    const float loX = w * lo()->getNormalisedValue(), hiX = w * hi()->getNormalisedValue();
    if (std::abs (x - loX) <= edgeGrabPixels)
        return Grab::lowEdge;
    if (std::abs (x - hiX) <= edgeGrabPixels)
        return Grab::highEdge;
    if (loX < x && x < hiX)
        return Grab::band;
    return Grab::none;
}

// Besides choosing the cursor, this stores the grab that mouseDrag() acts on. JUCE sends no moves
// while a button is held, so the grab stays fixed for the whole drag.
void VellicorUI::FFTBand::mouseMove (const juce::MouseEvent& e)
{
    grab = grabAt (e.position.x);
    switch (grab)
    {
        case Grab::lowEdge:
            setMouseCursor (juce::MouseCursor::LeftEdgeResizeCursor);
            break;
        case Grab::highEdge:
            setMouseCursor (juce::MouseCursor::RightEdgeResizeCursor);
            break;
        case Grab::band:
            setMouseCursor (juce::MouseCursor::DraggingHandCursor);
            break;
        case Grab::none:
            setMouseCursor (juce::MouseCursor::NormalCursor);
            break;
    }
}

void VellicorUI::FFTBand::mouseDown (const juce::MouseEvent& e)
{
    // A press without a move before it (a touch) grabs what lies under it.
    mouseMove (e);
    if (lo() == nullptr || hi() == nullptr)
        return;
    // Drags are measured from these values, not from the last event, so a drag pushed past a limit
    // and back returns to where the pointer says.
    dragStartLo = lo()->getNormalisedValue();
    dragStartHi = hi()->getNormalisedValue();
}

void VellicorUI::FFTBand::mouseDrag (const juce::MouseEvent& e)
{
    auto* low = lo();
    auto* high = hi();
    if (low == nullptr || high == nullptr || getWidth() <= 0)
        return;
    // Opened by the first drag rather than the press, so a plain click makes no gesture. Both
    // crossovers are included whatever the grab, because mouseUp() ends both.
    if (!isInGesture)
    {
        low->beginGesture();
        high->beginGesture();
        isInGesture = true;
    }
    // Sideways movement shifts the edges and vertical movement spreads them. On a strip 400 wide,
    // 40 pixels right and 40 down make dx and dy 0.1 each: a band from 0.2 to 0.6 keeps its low
    // edge at 0.2 (+0.1 - 0.1) and moves its high edge to 0.8 (+0.1 + 0.1).
    const float dx = (float) e.getDistanceFromDragStartX() / (float) getWidth();
    const float dy = (float) e.getDistanceFromDragStartY() / widenPixels;
    if (grab == Grab::lowEdge || grab == Grab::band)
    {
        const float value =
            juce::jlimit (0.0f, juce::jmax (0.0f, high->getNormalisedValue() - crossoverGap), dragStartLo + dx - dy);
        low->setNormalisedValue (value, true, 0.0);
    }
    // Runs after the low edge is set, so the gap is kept from its new value. The final limit to 1
    // matters when the low edge lies above 0.99, where adding the gap would pass the end of the
    // range.
    if (grab == Grab::highEdge || grab == Grab::band)
    {
        const float value =
            juce::jmax (low->getNormalisedValue() + crossoverGap, juce::jmin (dragStartHi + dx + dy, 1.0f));
        high->setNormalisedValue (juce::jmin (value, 1.0f), true, 0.0);
    }
    repaint();
}

void VellicorUI::FFTBand::mouseUp (const juce::MouseEvent&)
{
    if (!isInGesture)
        return;
    // Cleared with the gestures, so neither a later mouseUp() nor the destructor ends them a
    // second time.
    isInGesture = false;
    for (auto* p : { lo(), hi() })
        if (p != nullptr)
            p->endGesture();
}

void VellicorUI::FFTBand::drawFrequencyLine (juce::Graphics& g, float hz, bool withLabel)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // The position is clamped, so a frequency beyond the scale's ends is drawn at the strip's
    // edge.
    const float x = w * juce::jlimit (0.0f, 1.0f, convertSpectrumNormalized_Mel (0.0f, 0.0f, hz));
    const auto ink = findColour (StyleSheet::foregroundColourId);
    if (!withLabel)
    {
        g.setColour (ink.withAlpha (0.1f));
        g.drawVerticalLine ((int) x, 2.0f, h - 2.0f);
        return;
    }
    g.setColour (ink.withAlpha (0.3f));
    g.drawVerticalLine ((int) x, 2.0f, h - 12.0f);
    g.setFont (juce::Font (9.0f, juce::Font::italic));
    // Whole thousands from 1000 Hz up: 100 reads "100" and 10000 reads "10k". The label sits in
    // the 12 pixels that the labelled line leaves free at the bottom.
    const auto text = hz >= 1000.0f ? juce::String ((int) (hz / 1000.0f)) + "k" : juce::String ((int) hz);
    g.drawText (text, juce::Rectangle<float> (x - 20.0f, h - 12.0f, 40.0f, 12.0f), juce::Justification::centred);
}

void VellicorUI::FFTBand::paint (juce::Graphics& g)
{
    shiftColours();
    const int wi = getWidth(), hiInt = getHeight();
    const float w = (float) wi, h = (float) hiInt;
    if (wi <= 0 || hiInt <= 0)
        return;
    const auto inset = findColour (StyleSheet::insetColourId);
    g.setColour (inset.withAlpha (0.25f));
    g.fillAll();

    // Linear magnitudes: the strength below takes their level in dB itself (log values would all
    // read as silence), and -1 then only ever means a point without a bin. The feed hands out
    // log10 magnitudes, -1 where no bin falls; a spectrum stays until a newer one comes.
    if (!spectrum.isEmpty() && feed->take (spectrum.size(), false, logSpectrum, seenSpectrum))
        for (int i = 0; i < spectrum.size() && i < (int) logSpectrum.size(); ++i)
            spectrum.set (i, logSpectrum[(size_t) i] == -1.0f ? -1.0f : std::pow (10.0f, logSpectrum[(size_t) i]));

    juce::ColourGradient light (juce::Colours::transparentBlack, 0.0f, 0.0f, juce::Colours::transparentBlack, w, 0.0f,
                                false);
    for (int off = 0; off < wi; off += bandPixelsPerPoint)
    {
        const int index = off / bandPixelsPerPoint;
        const bool exists = index < spectrum.size();
        // A point without a bin adds no colour stop, so the gradient blends across it from its
        // neighbours instead of showing a dark gap.
        if (exists && spectrum[index] == -1.0f)
            continue;
        const float entry = exists ? spectrum[index] : 0.0f;
        // Zero has no logarithm and goes straight to the -100 dB floor. The alpha below maps -48
        // dB to clear and 0 dB to solid: an entry of 0.1 is -20 dB, which gives 28 / 48, about
        // 0.58.
        const float level = entry > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (entry)) : -100.0f;
        const float share = (float) off / w;
        light.addColour (share, juce::Colour (0xff800080)
                                    .withRotatedHue (share)
                                    .withAlpha (juce::jlimit (0.0f, 1.0f, (level + 48.0f) / 48.0f)));
    }
    g.setGradientFill (light);
    g.fillAll();
    // Fades the spectrum into the inset colour between a quarter and three quarters of the height,
    // so the colours show mainly along the top.
    g.setGradientFill (juce::ColourGradient (inset.withAlpha (0.0f), 0.0f, (float) (hiInt / 4), inset, 0.0f,
                                             (float) (3 * hiInt / 4), false));
    g.fillAll();

    for (float hz :
         { 20.0f,   40.0f,   100.0f,  200.0f,  300.0f,  400.0f,  500.0f,  600.0f,   700.0f,   800.0f,  1000.0f,
           2000.0f, 3000.0f, 4000.0f, 5000.0f, 6000.0f, 7000.0f, 8000.0f, 10000.0f, 15000.0f, 20000.0f })
        drawFrequencyLine (g, hz, hz == 100.0f || hz == 1000.0f || hz == 10000.0f);

    if (lo() != nullptr && hi() != nullptr)
    {
        const float l = lo()->getNormalisedValue(), u = hi()->getNormalisedValue();
        const auto edge = findColour (StyleSheet::accentColourId).withAlpha (0.5f);
        // An edge at the very end of the range leaves nothing outside the band, so its shading and
        // line are left out.
        if (l > 0.0f)
        {
            g.setColour (inset.withAlpha (0.75f));
            g.fillRect (0.0f, 0.0f, w * l, h);
            g.setColour (edge);
            g.drawVerticalLine ((int) (w * l), 0.0f, h);
        }
        if (u < 1.0f)
        {
            g.setColour (inset.withAlpha (0.75f));
            g.fillRect (w * u, 0.0f, w - w * u, h);
            g.setColour (edge);
            g.drawVerticalLine ((int) (w * u), 0.0f, h);
        }
        if (u > l)
        {
            g.setColour (edge);
            g.drawRect (juce::Rectangle<float> (w * l, 0.0f, (u - l) * w, h), 1.0f);
        }
    }
    paintPositionalGlow (g, *this);
}

// ---- Panel --------------------------------------------------------------------------------------

VellicorUI::VellicorUI (VellicorAP* p)
    : processor (p)
    , curveGraph (p)
    , historyGraph (p)
    , inIndicator (&p->inNode, "In")
    , outIndicator (&p->outNode, "Out")
    , autoReleaseButton (paramOrNull (p, P::autoReleaseIndex))
    , autoMakeupButton (paramOrNull (p, P::autoMakeupIndex))
    , limiterControl (&p->bandLimiter)
    , controlBox (p)
    , morphBox (p)
    , bandStrip (p)
{
    getProperties().set ("miniview", true);
    addAndMakeVisible (bandStrip);
    // Sliders are looked up by parameter index from here on, so their order must match the
    // parameters'. The size checks cover a processor with fewer of them.
    EffectPanelSliders::addOnePerParameter (*this, *processor, sliders);
    for (int index : { P::attackIndex, P::releaseIndex, P::mixIndex })
        if (index < sliders.size())
            sliders[index]->alwaysKnob = true;

    if (auto* preGain = paramOrNull (processor, P::preGainIndex))
        inIndicator.setGainParameter (preGain, false);
    if (auto* postGain = paramOrNull (processor, P::postGainIndex))
        outIndicator.setGainParameter (postGain, false);

    autoReleaseButton.setConnectedEdges (3);
    autoReleaseButton.setTooltip ("Auto Release Mode\nAutomatically scale release time (avoids pumping)");
    autoMakeupButton.setConnectedEdges (3);
    autoMakeupButton.setTooltip ("Auto Makeup \nAutomatically adjust output gain");

    const auto darkgrey = juce::Colour (0xff555555);
    const std::tuple<juce::TextButton*, const char*, juce::Colour, float> detectorButtons[] = {
        { &peakButton, "Peak Mode\nUse Peak as the trigger", juce::Colour (0xff8b0000), 1.0f },
        { &rmsButton, "RMS Mode\nUse RMS as the trigger", juce::Colour (0xff90ee90), 0.0f }
    };
    // The buttons do not toggle themselves: a click writes 1 for peak or 0 for RMS, and
    // updateFromProcessor() then sets both from the parameter. The value is copied into the lambda
    // because the loop's variables are gone by the time of a click.
    for (auto [button, tip, on, value] : detectorButtons)
    {
        button->setConnectedEdges (3);
        button->setTooltip (tip);
        button->setColour (juce::TextButton::buttonColourId, darkgrey);
        button->setColour (juce::TextButton::buttonOnColourId, on);
        setSquare (*button);
        button->onClick = [this, v = value]
        {
            if (auto* usePeak = paramOrNull (processor, P::usePeakIndex))
                usePeak->setValue (v);
            updateFromProcessor();
        };
    }

    const auto off = icon (59, grey, juce::Colours::transparentBlack), on = icon (59, gold, goldenrod);
    auditionButton.setImages (off.get(), nullptr, nullptr, nullptr, on.get());
    auditionButton.setClickingTogglesState (true);
    setSquare (auditionButton);
    auditionButton.setTooltip ("Mute unselected audio");
    auditionButton.setToggleState (processor->bandOnly.load(), juce::dontSendNotification);
    auditionButton.onClick = [this] { processor->bandOnly.store (auditionButton.getToggleState()); };

    for (auto* c : std::initializer_list<juce::Component*>{
             &inIndicator, &outIndicator, &limiterControl, &autoReleaseButton, &autoMakeupButton, &peakButton,
             &rmsButton, &auditionButton, &curveGraph, &historyGraph, &controlBox, &morphBox })
        addAndMakeVisible (c);

    processor->addChangeListener (this);
    // Has to come before updateFromProcessor(), which can select bank A and so make the box send a
    // change. A ChangeBroadcaster without listeners drops the message, and the curve graph would
    // not hear of the new bank.
    morphBox.addChangeListener (this);
    updateFromProcessor();
    // The boxes are placed only here and not in resized(), so where the user drags them survives
    // later refreshes. They start 8 pixels apart with their bottoms level at y = 446.
    morphBox.setTopLeftPosition (346 - morphBox.getWidth(), 446 - morphBox.getHeight());
    controlBox.setTopLeftPosition (354, 446 - controlBox.getHeight());
    setSize (naturalWidth, naturalHeight);
}

// Broadcasters keep plain pointers to their listeners, so the panel must leave the processor's
// list before it is destroyed.
VellicorUI::~VellicorUI()
{
    morphBox.removeChangeListener (this);
    processor->removeChangeListener (this);
}

void VellicorUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // A bank change concerns the curve graph alone (0 for A, 1 for B) and skips the full refresh.
    if (source == &morphBox)
    {
        const int editBank = morphBox.bankAButton.getToggleState() ? 0 : 1;
        if (editBank != curveGraph.getBank())
            curveGraph.setBank (editBank);
        return;
    }
    updateFromProcessor();
}

void VellicorUI::updateFromProcessor()
{
    // The limiter strip shows the band limiter's own settings, not its controls' defaults.
    limiterControl.updateFromLimiter();
    // A parameter that does not exist reads as 0, so the auto modes count as off and the detector
    // as RMS.
    const auto valueOf = [this] (int index)
    {
        auto* p = paramOrNull (processor, index);
        return p != nullptr ? p->getNormalisedValue() : 0.0f;
    };
    // Release and the output gain can be set by hand only while their automatic modes are off.
    if (P::releaseIndex < sliders.size())
        sliders[P::releaseIndex]->setEnabled (valueOf (P::autoReleaseIndex) == 0.0f);
    if (auto* gain = outIndicator.getGainSlider())
        gain->setEnabled (valueOf (P::autoMakeupIndex) == 0.0f);

    historyGraph.setVisible (true);
    curveGraph.setVisible (true);
    auditionButton.setToggleState (processor->bandOnly.load(), juce::dontSendNotification);

    const bool usePeak = valueOf (P::usePeakIndex) != 0.0f;
    rmsButton.setToggleState (!usePeak, juce::dontSendNotification);
    peakButton.setToggleState (usePeak, juce::dontSendNotification);
    rmsButton.setVisible (false);
    peakButton.setVisible (false);

    for (int index : { P::driveIndex, P::attackIndex, P::releaseIndex, P::smoothIndex })
        if (index < sliders.size())
            sliders[index]->setVisible (true);
    autoReleaseButton.setVisible (true);

    // A button sends its click only when its toggle state changes. With morphing off and B
    // selected, the call below runs selectBank (false), which updates the processor and notifies
    // the panel. With A already on it does nothing, so repeated refreshes do not set each other
    // off.
    const bool morphing = processor->isMorphEnabled();
    morphBox.enableButton.setToggleState (morphing, juce::dontSendNotification);
    morphBox.bankAButton.setEnabled (morphing);
    morphBox.bankBButton.setEnabled (morphing);
    // With morphing off the processor follows "bankB": selecting A here makes it use bank A only.
    if (!morphing)
        morphBox.bankAButton.setToggleState (true, juce::sendNotification);

    resized();
    repaint();
}

void VellicorUI::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w < 150 || h < 100)
        return;

    if (!isFullLayout())
    {
        // The compact layout pushes the graph's first 17 pixels past the left edge, while its
        // right edge stays at w. It sits at y = 0, so its 0 dB height serves directly as the
        // curve's top. The curve comes to the front last and covers it.
        historyGraph.setBounds (-17, 0, w + 17, h);
        historyGraph.toFront (false);
        const int top = (int) historyGraph.levelToY (0.0f);
        curveGraph.setBounds (0, top, w, h - top);
        curveGraph.setVisible (true);
        curveGraph.toFront (false);
        return;
    }

    const float c = (float) (w - 60);
    bandStrip.setBounds (0, 0, (int) (c - 4.0f), 30);
    bandStrip.toFront (false);
    auditionButton.setBounds ((int) (c + 20.0f), 5, 20, 20);
    historyGraph.setBounds (0, 38, (int) (c - 4.0f), h - 30 - 4);
    historyGraph.toBack();

    // The right column is stacked from the top, each piece placed from the bounds of the one
    // before, so the order matters. At a height of 450 the meters run from 42 to 247, makeup from
    // 251 to 266 and mix from 270 to 320, which leaves the limiter 126 pixels from 324.
    const int meterY = historyGraph.getY() + 4;
    inIndicator.setBounds ((int) c, meterY, 30, h / 2 - 20);
    outIndicator.setBounds ((int) (c + 30.0f), meterY, 30, h / 2 - 20);
    autoMakeupButton.setBounds ((int) (c + 30.0f), outIndicator.getBottom() + 4, 30, 15);
    if (P::mixIndex < sliders.size())
    {
        sliders[P::mixIndex]->setBounds ((int) c, autoMakeupButton.getBottom() + 4, 60, 50);
        const int y = sliders[P::mixIndex]->getBottom() + 4;
        limiterControl.setBounds ((int) c, y, w - (int) c, h - y);
    }

    // Lines the curve up with the history's 0 dB and -60 dB heights. levelToY() counts from the
    // graph's own top, so its y is added. A history 636 wide gives a curve 424 wide.
    const auto history = historyGraph.getBounds();
    const int curveY = history.getY() + (int) historyGraph.levelToY (0.0f);
    const int curveBottom = history.getY() + (int) historyGraph.levelToY (-60.0f);
    curveGraph.setBounds (history.getX() + 20, curveY, (int) (2.0f * (float) history.getWidth() / 3.0f),
                          curveBottom - curveY);
}

void VellicorUI::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w < 300 || h < 300)
        return;
    shiftColours();
    g.setColour (findColour (StyleSheet::raisedColourId));
    g.drawHorizontalLine (bandStrip.getBottom() + 4, 0.0f, (float) w);
    // The header goes in the 12 pixels above the curve's current bounds, so it follows wherever
    // resized() puts the graph.
    if (curveGraph.isVisible())
    {
        const auto area = curveGraph.getBounds().toFloat();
        EffectPanelDrawing::drawSectionHeader (g, *this, "Response",
                                               { area.getX(), area.getY() - 12.0f, area.getWidth(), 12.0f });
    }
    if (peakButton.isVisible())
    {
        const auto area = peakButton.getBounds().toFloat();
        EffectPanelDrawing::drawSectionHeader (g, *this, "Detector",
                                               { area.getX(), area.getY() - 12.0f, 2.0f * area.getWidth(), 12.0f });
    }
}
