/*
 * Builds the compressor's panel, wires its controls to the processor and arranges them for the
 * chosen view. A click writes either a parameter or one of the processor's atomics. Most handlers
 * then call refresh, which reads the processor back into the buttons without notification, sets
 * what is visible and ends in resized. Which view is shown follows from the toggle states of the
 * input and response buttons alone: with both off it is the history view. The sliders must exist
 * before refresh or the layout runs, because both index them by parameter.
 */
#include "effect_ui/CompressorUI.h"

#include "effect_ui/EffectPanelDrawing.h"
#include "effect_ui/EffectPanelSliders.h"
#include "effects/CompressorProcessor.h"
#include "widgets/StyleSheet.h"

namespace
{
using P = CompressorProcessor;

const juce::Identifier viewHistID ("viewHistFull");
const juce::Identifier viewRespID ("viewRespOpts");
const juce::Identifier viewInID ("viewInOpts");

const juce::Colour gold (0xffffd700);

// Returns a Drawable even when the style sheet has no icon for the index: an empty path then takes
// its place, so callers can pass the result on without a null test.
std::unique_ptr<juce::Drawable> icon (int index, juce::Colour fill, juce::Colour outline)
{
    auto path = StyleSheet::copyDefaultIcon (index);
    if (path == nullptr)
        return std::make_unique<juce::DrawablePath>();
    path->setFill (fill);
    path->setStrokeFill (outline);
    // A transparent outline gets thickness 0, so no stroke is laid around the shape.
    path->setStrokeThickness (outline.isTransparent() ? 0.0f : 1.0f);
    return path;
}

// Gives the button a dimmed icon (60 % alpha) for off and a full one for on, over backgrounds
// derived from the same colour: a tenth of its brightness when off, two thirds when on.
void setUpViewButton (juce::DrawableButton& b, int index, juce::Colour colour, juce::Colour outline,
                      juce::Colour onOutline)
{
    const auto normal = icon (index, colour.withAlpha (0.6f), outline);
    const auto on = icon (index, colour, onOutline);
    // The button keeps its own copies of the drawables, so both local icons may be destroyed when
    // this function returns.
    b.setImages (normal.get(), nullptr, nullptr, nullptr, on.get());
    b.getProperties().set ("square", true);
    b.setColour (juce::DrawableButton::backgroundColourId, colour.withMultipliedBrightness (0.1f));
    b.setColour (juce::DrawableButton::backgroundOnColourId, colour.withMultipliedBrightness (0.66f));
}

void setSquare (juce::TextButton& b, juce::Colour on)
{
    b.setColour (juce::TextButton::buttonOnColourId, on);
    b.getProperties().set ("square", true);
}

// Inside a gesture and with notification, so that a host records the click as automation.
void setFromClick (MidiParam* p, float normalised)
{
    p->beginGesture();
    p->setNormalisedValue (normalised, true, 0.0);
    p->endGesture();
}
} // namespace

// ---- ShaperLED ----------------------------------------------------------------------------------

CompressorUI::ShaperLED::ShaperLED (const std::atomic<float>* l)
    : level (l)
{
}

CompressorUI::ShaperLED::~ShaperLED()
{
    stopTimer();
}

void CompressorUI::ShaperLED::paint (juce::Graphics& g)
{
    // The level is loaded once, so the whole lamp is drawn from one value even if another thread
    // changes it meanwhile. A null pointer counts as 0, and values outside 0..1 are clamped before
    // they serve as brightness: 0 gives a black disc, 1.7 looks the same as 1.
    const float v = level != nullptr ? juce::jlimit (0.0f, 1.0f, level->load()) : 0.0f;
    g.setColour (findColour (10005).interpolatedWith (juce::Colours::lightgreen, 0.33f).withBrightness (v));
    g.fillEllipse (getLocalBounds().toFloat());
    g.setColour (findColour (10006).withAlpha (0.5f));
    g.drawEllipse (1.0f, 1.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f, 1.2f);
}

// ---- CompressorUI -------------------------------------------------------------------------------

CompressorUI::CompressorUI (CompressorProcessor* p)
    : curve (p)
    , graph (p)
    , inMeter (&p->inNode, "In")
    , outMeter (&p->outNode, "Out")
    , autoReleaseButton (p->getParam (P::autoReleaseIndex))
    , eqButton (p->getParam (P::enableEqIndex))
    , autoMakeupButton (p->getParam (P::autoMakeupIndex))
    , lamp (&p->shaperLevel)
    , eqGraph (&p->eq)
    , bandControls (&p->eq)
    , processor (p)
{
    getProperties().set ("miniview", true);
    // Shown as "4.0:1"; the value, its host text and the parameter's name stay as they are.
    processor->getParam (P::ratioIndex)->prefix = ":1";
    // Fills the array that the rest of the panel indexes by the processor's parameter constants.
    // It has to come before the loop below and before refresh, which use the entries without a
    // null test.
    EffectPanelSliders::addOnePerParameter (*this, *processor, sliders);
    for (int i : { P::mixIndex, P::attackIndex, P::releaseIndex })
        sliders[i]->alwaysKnob = true;

    addAndMakeVisible (graph);
    addAndMakeVisible (curve);
    inMeter.setGainParameter (processor->getParam (P::preGainIndex), false);
    outMeter.setGainParameter (processor->getParam (P::postGainIndex), false);
    addAndMakeVisible (inMeter);
    addAndMakeVisible (outMeter);
    // The band controls follow the band picked in the graph: left alone, Freq, Gain and Q would stay
    // on the old band while the switches act on the new one.
    eqGraph.onBandSelected = [this] { bandControls.refreshFromBand(); };
    addAndMakeVisible (eqGraph);
    addAndMakeVisible (bandControls);
    setUpButtons();

    historyButton.setToggleState (true, juce::dontSendNotification);
    const auto& settings = processor->settingsTree;
    // The saved states are loaded without notification, so no click handler runs half way through
    // construction; the one refresh below applies them together. Should both response and input be
    // stored as on, input wins, because isResponseView is false whenever isInputView is true.
    historyButton.setToggleState ((bool) settings.getProperty (viewHistID, false), juce::dontSendNotification);
    responseButton.setToggleState ((bool) settings.getProperty (viewRespID, false), juce::dontSendNotification);
    inputButton.setToggleState ((bool) settings.getProperty (viewInID, false), juce::dontSendNotification);

    processor->addChangeListener (this);
    processor->getParam (P::thresholdIndex)->addChangeListener (this);
    // At this point the panel has no size yet, so the resized inside refresh returns at its
    // minimum test. The real first layout comes from setSize, which is exactly the natural size
    // and therefore not the small layout.
    refresh();
    setSize (naturalWidth, naturalHeight);
}

CompressorUI::~CompressorUI()
{
    // The broadcasters belong to the processor, which lives on, and they hold plain pointers to
    // their listeners. Without these two calls the next change message would reach a destroyed
    // panel.
    processor->getParam (P::thresholdIndex)->removeChangeListener (this);
    processor->removeChangeListener (this);
    lamp.stopTimer();
    auto& settings = processor->settingsTree;
    // Stores the view for the next panel that is opened on this compressor. The null undo manager
    // keeps the choice out of any undo history.
    settings.setProperty (viewHistID, historyButton.getToggleState(), nullptr);
    settings.setProperty (viewRespID, responseButton.getToggleState(), nullptr);
    settings.setProperty (viewInID, inputButton.getToggleState(), nullptr);
}

void CompressorUI::setUpButtons()
{
    setUpViewButton (historyButton, 93, gold, juce::Colours::transparentBlack, juce::Colours::transparentBlack);
    setUpViewButton (responseButton, 89, juce::Colours::lightblue, juce::Colours::black, juce::Colours::darkblue);
    setUpViewButton (inputButton, 22, juce::Colours::lightgreen, juce::Colours::transparentBlack,
                     juce::Colours::transparentBlack);
    // The response and input backgrounds replace the ones setUpViewButton has just derived from
    // the icon colour, so these calls must stay after it.
    responseButton.setColour (juce::DrawableButton::backgroundColourId,
                              juce::Colours::blue.withMultipliedBrightness (0.1f));
    responseButton.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::blue);
    inputButton.setColour (juce::DrawableButton::backgroundColourId,
                           juce::Colours::green.withMultipliedBrightness (0.1f));
    inputButton.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::green);
    historyButton.onClick = [this]
    {
        inputButton.setToggleState (false, juce::dontSendNotification);
        responseButton.setToggleState (false, juce::dontSendNotification);
        historyButton.setToggleState (true, juce::dontSendNotification);
        refresh();
    };
    // These two flip on each click, and each handler switches the other off when its own button
    // comes on, so clicks cannot leave both lit. Clicking the lit one turns it off and so leads
    // back to the history view.
    for (auto* b : { &responseButton, &inputButton })
        b->setClickingTogglesState (true);
    responseButton.onClick = [this]
    {
        if (responseButton.getToggleState())
            inputButton.setToggleState (false, juce::dontSendNotification);
        refresh();
    };
    inputButton.onClick = [this]
    {
        if (inputButton.getToggleState())
            responseButton.setToggleState (false, juce::dontSendNotification);
        refresh();
    };

    autoReleaseButton.setConnectedEdges (3);
    autoReleaseButton.setTooltip ("Auto Release Mode\nAutomatically scale release time (avoids pumping)");
    autoMakeupButton.setConnectedEdges (3);
    autoMakeupButton.setTooltip ("Auto Makeup \nAutomatically adjust output gain");
    eqButton.setTooltip ("Enable EQ in the detector");
    eqButton.setColour (10020, juce::Colours::yellowgreen);
    eqButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    // Each of these switches decides whether a slider can be used: auto release disables Release,
    // auto make-up disables the gain slider of the Out meter. refresh applies both.
    for (auto* b : { &autoReleaseButton, &autoMakeupButton })
        b->onPress = [this] { refresh(); };

    setSquare (compressButton, juce::Colours::green);
    setSquare (expandButton, juce::Colours::teal);
    setSquare (upButton, juce::Colours::orange);
    setSquare (downButton, juce::Colours::brown);
    // Each of the four changes one half of the mode and keeps the other half, which it reads from
    // the opposite pair. They do not toggle themselves; refresh lights them from the stored mode.
    // Example: in mode 3 (expand, up) a click on Down calls setMode (true, false), which gives
    // mode 2.
    compressButton.onClick = [this] { setMode (false, !downButton.getToggleState()); };
    expandButton.onClick = [this] { setMode (true, !downButton.getToggleState()); };
    upButton.onClick = [this] { setMode (!compressButton.getToggleState(), true); };
    downButton.onClick = [this] { setMode (!compressButton.getToggleState(), false); };

    const std::pair<juce::TextButton*, const char*> routing[] = {
        { &midMButton, "Use Mid to compress Mid" },
        { &midSButton, "Use Mid to compress Side" },
        { &sideMButton, "Use Side to compress Mid" },
        { &sideSButton, "Use Side to compress Side" },
    };
    for (const auto& [b, tip] : routing)
    {
        b->setClickingTogglesState (true);
        b->setTooltip (tip);
        // In JUCE's edge flags 8 is the bottom and 4 the top. The mid pair is laid out directly
        // above the side pair, so the two rows join without rounded corners between them.
        b->setConnectedEdges (b == &midMButton || b == &midSButton ? 8 : 4);
    }
    // Each row of two shares one atomic, and the column gives the value, 0 or 1. The button has
    // already toggled when its handler runs, so the state passed on is the new one. With midCompBy
    // at 0, a click on the second button stores 1 and refresh switches the first off; a further
    // click on the second stores 2 and leaves both off.
    midMButton.onClick = [this] { setRouting (processor->midCompBy, 0, midMButton.getToggleState()); };
    midSButton.onClick = [this] { setRouting (processor->midCompBy, 1, midSButton.getToggleState()); };
    sideMButton.onClick = [this] { setRouting (processor->sideCompBy, 0, sideMButton.getToggleState()); };
    sideSButton.onClick = [this] { setRouting (processor->sideCompBy, 1, sideSButton.getToggleState()); };

    stereoButton.setClickingTogglesState (true);
    setSquare (stereoButton, juce::Colours::darkblue);
    stereoButton.getProperties().set ("alwaysOn", true);
    stereoButton.onClick = [this]
    {
        // The mode is stored before the flag is raised, so a thread that sees the flag set also
        // sees the new mode. refresh then changes the button's text and swaps the routing buttons
        // with the stereo link slider.
        processor->useMidSideMode.store (stereoButton.getToggleState());
        processor->settingsChanged.store (true);
        refresh();
    };

    for (auto [b, on, tip, value] :
         { std::make_tuple (&peakButton, juce::Colours::darkred, "Peak Mode\nUse Peak as the trigger", 1.0f),
           std::make_tuple (&rmsButton, juce::Colours::lightgreen, "RMS Mode\nUse RMS as the trigger", 0.0f) })
    {
        b->setColour (juce::TextButton::buttonColourId, juce::Colours::darkgrey);
        setSquare (*b, on);
        b->setConnectedEdges (3);
        b->setTooltip (tip);
        // The value is copied into the handler, since the loop variables are gone by the time of a
        // click. The two buttons write 1 and 0 to the same parameter and do not toggle themselves:
        // clicking the lit one writes the same value again, and refresh lights the one that
        // matches.
        b->onClick = [this, value = value]
        {
            setFromClick (processor->getParam (P::usePeakIndex), value);
            refresh();
        };
    }

    auditionButton.setClickingTogglesState (true);
    auditionButton.onClick = [this] { processor->audition.store (auditionButton.getToggleState()); };

    const std::tuple<juce::TextButton*, int, const char*> shapers[] = {
        { &softButton, P::softClipIndex, "Soft Clip\nClip the output to avoid distortion" },
        { &tradButton, P::saturationIndex, "Saturate\nEnable Traditional saturation" },
        { &tapeButton, P::tanhSaturationIndex, "Saturate\nEnable tape saturation" },
    };
    for (const auto& [b, index, tip] : shapers)
    {
        b->setColour (juce::TextButton::buttonColourId, gold);
        b->setColour (10020, gold);
        b->setClickingTogglesState (true);
        b->setConnectedEdges (3);
        b->setTooltip (tip);
        b->setToggleState (processor->getParam (index)->isEnabled(), juce::dontSendNotification);
        // On and off are carried by the parameter's enabled flag, which is also where the button's
        // initial state is read from. The value is set to 1 in both cases.
        b->onClick = [this, b = b, index = index]
        {
            auto* param = processor->getParam (index);
            param->setEnabled (b->getToggleState());
            param->setNormalisedValue (1.0f, true, 0.0);
        };
    }

    // The numbers are item ids, which a ComboBox requires to be non-zero. The handler and refresh
    // work with the index instead, 0 for the first entry and 1 for the second.
    sourceBox.addItem ("Main (1 & 2)", 1);
    sourceBox.addItem ("Sidechain (3 & 4)", 2);
    sourceBox.onChange = [this]
    { setFromClick (processor->getParam (P::sidechainIndex), sourceBox.getSelectedItemIndex() == 0 ? 0.0f : 1.0f); };

    for (auto* c : std::initializer_list<juce::Component*>{
             &historyButton, &responseButton,   &inputButton, &autoReleaseButton, &peakButton, &rmsButton,
             &eqButton,      &autoMakeupButton, &softButton,  &tradButton,        &tapeButton, &compressButton,
             &expandButton,  &upButton,         &downButton,  &midMButton,        &midSButton, &sideMButton,
             &sideSButton,   &stereoButton,     &lamp,        &auditionButton,    &sourceBox })
        addAndMakeVisible (c);
    lamp.startTimer (50);
}

// Packs the two choices into one number: expand adds 2 and up adds 1, so 0 is compress down, 1
// compress up, 2 expand down and 3 expand up. refresh unpacks it with the same table, so the two
// must change together.
void CompressorUI::setMode (bool expand, bool up)
{
    processor->setCompressorMode ((expand ? 2 : 0) + (up ? 1 : 0));
    refresh();
}

// Stores ifOn for a lit button and 2 for one switched off. As 2 matches neither button of the row,
// refresh then shows both unlit. The value is stored before settingsChanged, so whoever sees the
// flag finds the new routing.
void CompressorUI::setRouting (std::atomic<int>& field, int ifOn, bool on)
{
    field.store (on ? ifOn : 2);
    processor->settingsChanged.store (true);
    refresh();
}

void CompressorUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The gain band's scale depends on Threshold, so columns already in the history image were
    // drawn to the old scale. Scrolling adds only new columns, hence the request to redraw the
    // whole image.
    if (source == processor->getParam (P::thresholdIndex))
        graph.refreshRequested = true;
    refresh();
}

// May be called at any time after construction of the sliders: toggles and the source box are set
// with dontSendNotification, so reading the processor back never triggers a handler that would
// write to it again.
void CompressorUI::refresh()
{
    sliders[P::releaseIndex]->setEnabled (processor->getParam (P::autoReleaseIndex)->getCurrentValue() == 0.0f);
    // The meter may have no gain slider, in which case there is nothing to disable.
    if (auto* gain = outMeter.getGainSlider())
        gain->setEnabled (processor->getParam (P::autoMakeupIndex)->getCurrentValue() == 0.0f);

    const bool input = isInputView(), response = isResponseView();
    for (auto* b : { &compressButton, &expandButton, &upButton, &downButton })
        b->setVisible (response);
    for (auto* c : std::initializer_list<juce::Component*>{ &sourceBox, &stereoButton, &auditionButton, &eqButton,
                                                            &eqGraph, &bandControls })
        c->setVisible (input);
    graph.setVisible (true);
    for (auto* c : std::initializer_list<juce::Component*>{ &curve, &peakButton, &rmsButton, sliders[P::kneeIndex],
                                                            sliders[P::lookaheadIndex] })
        c->setVisible (response);

    const int mode = processor->compressorMode.load();
    // The mode is tested against explicit values, so a number outside 0..3 would light none of the
    // four. Mode 1, for example, lights Compress and Up.
    compressButton.setToggleState (mode == 0 || mode == 1, juce::dontSendNotification);
    expandButton.setToggleState (mode == 2 || mode == 3, juce::dontSendNotification);
    upButton.setToggleState (mode == 1 || mode == 3, juce::dontSendNotification);
    downButton.setToggleState (mode == 0 || mode == 2, juce::dontSendNotification);
    const bool midSide = processor->useMidSideMode.load();
    stereoButton.setToggleState (midSide, juce::dontSendNotification);
    // The separator is not ASCII, and a juce::String built from a plain char pointer accepts only
    // ASCII; fromUTF8 decodes the bytes correctly.
    stereoButton.setButtonText (midSide ? juce::String ("Mid ") + juce::String::fromUTF8 ("\xe2\x80\xa2") + " Side"
                                        : juce::String ("Left ") + juce::String::fromUTF8 ("\xe2\x80\xa2") + " Right");

    for (auto* b : { &midMButton, &midSButton, &sideMButton, &sideSButton })
        b->setVisible (midSide && input);
    midMButton.setToggleState (processor->midCompBy.load() == 0, juce::dontSendNotification);
    midSButton.setToggleState (processor->midCompBy.load() == 1, juce::dontSendNotification);
    sideMButton.setToggleState (processor->sideCompBy.load() == 0, juce::dontSendNotification);
    sideSButton.setToggleState (processor->sideCompBy.load() == 1, juce::dontSendNotification);
    // The link slider and the first routing row occupy the same strip of the input view. The
    // opposite conditions on midSide ensure that they are never shown together.
    sliders[P::stereoLinkIndex]->setVisible (!midSide && input);

    const bool peak = processor->getParam (P::usePeakIndex)->getNormalisedValue() != 0.0f;
    peakButton.setToggleState (peak, juce::dontSendNotification);
    rmsButton.setToggleState (!peak, juce::dontSendNotification);
    sourceBox.setSelectedItemIndex (processor->getParam (P::sidechainIndex)->getCurrentValue() != 0.0f ? 1 : 0,
                                    juce::dontSendNotification);

    for (auto* c : std::initializer_list<juce::Component*>{ &softButton, &tradButton, &tapeButton, &lamp })
        c->setVisible (false);

    // A change of view does not change the panel's size, so JUCE would not call resized by itself.
    // It must follow the visibility settings above, because the layout overrides some of them,
    // such as showing the curve in the small layout.
    resized();
    repaint();
}

void CompressorUI::resized()
{
    const int w = getWidth(), h = getHeight();
    // Below this size the children keep their previous bounds.
    if (w < 150 || h < 100)
        return;
    if (isSmallLayout())
    {
        // The graph starts 17 pixels outside the panel, so its left edge is cut off and the rest
        // fills the full width.
        graph.setBounds (-17, 0, w + 17, h);
        graph.toFront (false);
        // levelToY depends on the graph's current size, so it may be asked only after setBounds.
        // The graph's top is at 0, which makes the result valid in panel coordinates too. The
        // curve then runs from the 0 dB line to the bottom, and is brought forward after the graph
        // so that it stays on top.
        const int y0 = (int) graph.levelToY (0.0f);
        curve.setBounds (0, y0, w, h - y0);
        curve.setVisible (true);
        curve.toFront (false);
        return;
    }
    layoutFull (w, h);
}

void CompressorUI::layoutFull (int w, int h)
{
    // The panel is divided into twelve columns: one at each side for the meters, ten for the
    // middle. Divisions are whole numbers: at width 715, c is 59, third is 39 and margin is 10, so
    // the In meter covers x 10 to 49 and the middle runs from 59 to 656.
    const int c = w / 12, third = 2 * c / 3, margin = (c - third) / 2;
    const bool input = isInputView(), response = isResponseView();
    curve.setVisible (response);

    inMeter.setBounds (margin, 4, third, h / 2);
    responseButton.setBounds (c / 3 + 10, h - 44, third - 15, 20);
    inputButton.setBounds (c / 3 + 10, h - 24, third - 15, 20);
    // The input view gives the space of these controls to the equaliser, so they are hidden here.
    // They are switched on again here too, since refresh does not touch their visibility.
    for (auto* s : std::initializer_list<juce::Component*>{ sliders[P::thresholdIndex], sliders[P::ratioIndex],
                                                            sliders[P::attackIndex], sliders[P::releaseIndex],
                                                            &autoReleaseButton })
        s->setVisible (!input);
    outMeter.setBounds (w - third - margin, 4, third, h / 2);
    autoMakeupButton.setBounds (outMeter.getX(), outMeter.getBottom() + 4, third, 15);
    sliders[P::mixIndex]->setBounds (outMeter.getX(), autoMakeupButton.getBottom() + 4, third, 50);

    // Puts the button centred under the Release slider at half its width, overlapping it by 3
    // pixels. It reads the slider's bounds, so it must be called after the slider is placed.
    auto placeAutoRelease = [this]
    {
        const auto r = sliders[P::releaseIndex]->getBounds();
        autoReleaseButton.setBounds (r.getX() + r.getWidth() / 4, r.getBottom() - 3, r.getWidth() / 2, 15);
    };

    int shaperRowY = 0;
    if (input)
    {
        graph.setBounds (c, 0, w - 2 * c, 2 * h / 3);
        graph.toBack();
        // The 18 pixels between the history and this area leave room for the 12 pixel section
        // title that paint draws above the equaliser. At 715 x 520 the history ends at 346 and the
        // area starts at 364.
        const juce::Rectangle<int> eqArea (3 * c + 4, 2 * h / 3 + 18, 8 * c - 8, h - (2 * h / 3 + 18) - 15);
        eqGraph.setBounds (eqArea);
        bandControls.setBounds (3 * c + 4, h - 19, 8 * c - 4, 15);
        eqButton.setBounds (eqArea.getX() + 5, eqArea.getY() + 5, 15, 15);
        // The switch lies inside the equaliser graph's corner and would be covered by it
        // otherwise.
        eqButton.toFront (false);
        const int x = c + 4, cw = 2 * c - 8;
        sourceBox.setBounds (x, eqArea.getY(), cw, 15);
        auditionButton.setBounds (x, sourceBox.getBottom(), cw, 15);
        stereoButton.setBounds (x, auditionButton.getBottom() + 23, cw, 15);
        const int rowY = stereoButton.getBottom();
        sliders[P::stereoLinkIndex]->setBounds (x, rowY, cw, 15);
        // The buttons take the second and third part of the strip. The first part stays free for
        // the row labels that paint draws.
        midMButton.setBounds (x + cw / 3, rowY, cw / 3, 15);
        midSButton.setBounds (x + 2 * cw / 3, rowY, cw / 3, 15);
        sideMButton.setBounds (x + cw / 3, rowY + 15, cw / 3, 15);
        sideSButton.setBounds (x + 2 * cw / 3, rowY + 15, cw / 3, 15);
        shaperRowY = rowY;
    }
    else if (response)
    {
        graph.setBounds (c, 0, w - 2 * c, h - 84);
        graph.toBack();
        // The curve has to line up with the level band, so its top and bottom are the graph's own
        // 0 dB and -60 dB lines. They are valid only once the graph has its bounds for this view.
        const int top = (int) graph.levelToY (0.0f), bottom = (int) graph.levelToY (-60.0f);
        curve.setBounds (graph.getX() + 20, graph.getY() + top, (int) (0.66f * (float) graph.getWidth()), bottom - top);
        // Knob size grows with the graph: at 715 x 520 it is (597 + 436) / 15 = 68. Steps of 0.75
        // to 0.9 of that let neighbouring bounds overlap slightly, which saves width.
        const int v = (graph.getWidth() + graph.getHeight()) / 15;
        const int R = curve.getBottom() + 16;
        sliders[P::lookaheadIndex]->setBounds (c + 16, R, v, v - 10);
        sliders[P::kneeIndex]->setBounds (c + 16 + (int) (0.8f * (float) v), R, v, v - 10);
        const int kneeRight = sliders[P::kneeIndex]->getRight();
        sliders[P::thresholdIndex]->setBounds (kneeRight + 8, curve.getBottom() + 8, v, v);
        sliders[P::ratioIndex]->setBounds (kneeRight + 8 + (int) (0.9f * (float) v), curve.getBottom() + 8, v, v);
        const int ratioRight = sliders[P::ratioIndex]->getRight();
        sliders[P::attackIndex]->setBounds (ratioRight + 8, R, v, v - 10);
        sliders[P::releaseIndex]->setBounds (ratioRight + 8 + (int) (0.75f * (float) v), R, v, v - 10);
        placeAutoRelease();

        // Two columns one c apart: at width 715 the left one starts at 536 and the right one at
        // 595, each 55 wide, which ends at 650, still inside the middle area. The titles in paint
        // span both.
        const int mx = 3 * w / 4, bw = c - 4, my = curve.getBottom() + 20;
        compressButton.setBounds (mx, my, bw, 15);
        expandButton.setBounds (mx + c, my, bw, 15);
        downButton.setBounds (mx, my + 15, bw, 15);
        upButton.setBounds (mx + c, my + 15, bw, 15);
        peakButton.setBounds (mx, downButton.getBottom() + 16, bw, 15);
        rmsButton.setBounds (mx + c, downButton.getBottom() + 16, bw, 15);
        shaperRowY = peakButton.getY();
    }
    else
    {
        graph.setBounds (c, 0, w - 2 * c, h);
        graph.toBack();
        // The knobs lie on top of the history here, which is why the graph goes to the back. At
        // 715 x 520, u is 93 and the row starts at y 423, with Threshold and Ratio left of the
        // centre and Attack and Release right of it.
        const int u = (graph.getWidth() + graph.getHeight()) / 12;
        const int Y = graph.getBottom() - u - 4, m = w / 2;
        sliders[P::thresholdIndex]->setBounds (m - 2 * u, Y, u, u);
        sliders[P::ratioIndex]->setBounds (m - u, Y, u, u);
        sliders[P::attackIndex]->setBounds (m, Y, u, u - 10);
        sliders[P::releaseIndex]->setBounds (m + (int) (0.8f * (float) u), Y, u, u - 10);
        placeAutoRelease();
        shaperRowY = autoReleaseButton.getY() - 12;
    }

    const int sw = (c + 8) / 3;
    softButton.setBounds (w - c - 8, shaperRowY, sw, 20);
    tradButton.setBounds (w - c - 8 + sw, shaperRowY, sw, 20);
    tapeButton.setBounds (w - c - 8 + 2 * sw, shaperRowY, sw, 20);
    lamp.setBounds (w - 12, softButton.getY() - 13, 9, 9);
}

void CompressorUI::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w < 300 || h < 300)
        return;
    shiftColours();
    const int c = w / 12;
    const auto views = responseButton.getBounds();
    g.setColour (findColour (10001));
    // The backing of the view buttons is wider than its column: at width 715 it runs from 19 to
    // 78, while the middle area starts at 59. The right-hand rounded corners thus vanish in the
    // middle fill and the backing looks like a tab attached to it.
    g.fillRoundedRectangle ((float) (c / 3), (float) (views.getY() - 24), (float) (2 * c / 3 + 20), 68.0f, 4.0f);
    g.fillRect (c, 0, w - 2 * c, h);
    EffectPanelDrawing::drawSectionHeader (
        g, *this, "Views", { (float) (c / 3), (float) (views.getY() - 20), (float) (2 * c / 3), 15.0f });

    const juce::String viewName = isInputView() ? "Input" : responseButton.getToggleState() ? "Response" : "";
    if (viewName.isNotEmpty())
    {
        juce::Graphics::ScopedSaveState state (g);
        // A quarter turn anticlockwise about the point 11.5 pixels from the left and bottom edges.
        // The text box is centred on that height, so it becomes an upright strip from x 4 to 19,
        // read upwards, just left of the view buttons' backing. The saved state undoes the turn
        // before the titles are drawn.
        g.addTransform (
            juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, 11.5f, (float) h - 11.5f));
        g.setColour (findColour (10006).withAlpha (0.5f));
        g.setFont (juce::Font (15.0f, juce::Font::italic));
        g.drawText (viewName, juce::Rectangle<float> (14.0f, (float) h - 19.0f, 68.0f, 15.0f),
                    juce::Justification::centredLeft);
    }

    // Draws a title in the 12 pixels above a control, and nothing if that control is hidden, so
    // the titles follow the view without testing it. A factor of 2 stretches the title over a pair
    // of columns.
    auto header = [&] (const juce::Component& over, const char* title, int widthFactor)
    {
        if (!over.isVisible())
            return;
        const auto b = over.getBounds().toFloat();
        EffectPanelDrawing::drawSectionHeader (
            g, *this, title, { b.getX(), b.getY() - 12.0f, b.getWidth() * (float) widthFactor, 12.0f });
    };
    header (compressButton, "Mode", 2);
    header (sourceBox, "Trigger", 1);
    header (eqGraph, "Input Filter", 1);
    header (stereoButton, "Stereo", 1);
    header (peakButton, "Detector", 2);

    if (midMButton.isVisible())
    {
        g.setColour (findColour (10006));
        g.setFont (12.0f);
        const auto m = midMButton.getBounds(), s = sideMButton.getBounds();
        // Each label uses the first button's rectangle moved left by its own width, which is the
        // free third of the routing strip.
        g.drawText ("M -> ", m.withX (m.getX() - m.getWidth()).withHeight (15), juce::Justification::centred);
        g.drawText ("S  -> ", s.withX (s.getX() - s.getWidth()).withHeight (15), juce::Justification::centred);
    }
}
