/*
 * Shows an envelope follower's input and output as a scrolling graph, beside a two-ended range
 * slider with a level meter and five knobs. The graph and the meter read the follower's latest
 * values through atomics each time they paint, while range edits go back to it through storeRange.
 * The follower pointer comes from a cast in the editor's constructor; it is null for another kind
 * of modulator, and the graph then draws zeros and the slider stores nothing. The base class keeps
 * the follower alive until these children are gone.
 */
#include "modulation_ui/EnvFollModUI.h"

#include "modulation/EnvFollMod.h"
#include "widgets/AudioLevelIndicator.h"
#include "widgets/StyleSheet.h"
#include "widgets/XY_Graph.h"

// ---- History ---------------------------------------------------------------------------------------

EnvFollModUI::HistGraph::HistGraph (EnvFollMod* followerToShow)
    : follower (followerToShow)
{
}

void EnvFollModUI::HistGraph::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // Too small to be worth a history of its own: the old one is stretched.
    if (w < 100 || h < 50)
        return;
    // The sides are capped, so a component 2000 px wide keeps an image of 1280 that paint
    // stretches to fit. The rescaled content is wiped at once: only the new size matters.
    image = image.rescaled (juce::jmin (w, 1280), juce::jmin (h, 720), juce::Graphics::mediumResamplingQuality);
    image.clear (image.getBounds(), findColour (StyleSheet::insetColourId));
}

void EnvFollModUI::HistGraph::paint (juce::Graphics& g)
{
    shiftColours();
    const float a = follower != nullptr ? juce::jlimit (0.0f, 1.0f, follower->latestOutput.load()) : 0.0f;
    const float i = follower != nullptr ? juce::jlimit (0.0f, 1.0f, follower->latestMappedInput.load()) : 0.0f;
    const int iw = image.getWidth();
    const float ih = (float) image.getHeight();
    // Each paint is one step of the graph: the picture moves 2 px left and a new piece is drawn at
    // the right, so the repaint rate sets the scroll speed.
    image.moveImageSection (0, 0, 2, 0, iw - 2, image.getHeight());
    // Three columns for a step of two: the previous line ended in the last column, now the third
    // from the right, where the new line starts and joins it.
    const int cleared = juce::jmin (iw, 3);
    image.clear ({ iw - cleared, 0, cleared, image.getHeight() }, findColour (StyleSheet::insetColourId));
    {
        juce::Graphics ig (image);
        const float x0 = (float) iw - 3.0f;
        const float x1 = (float) iw - 1.0f;
        ig.setColour (findColour (StyleSheet::accentColourId));
        // A margin of 4 px at top and bottom keeps the extremes visible: in an image 108 high, 1
        // lies at 4, 0.5 at 54 and 0 at 104.
        ig.drawLine (x0, 4.0f + (1.0f - previousOutput) * (ih - 8.0f), x1, 4.0f + (1.0f - a) * (ih - 8.0f), 1.0f);
        ig.setColour (findColour (StyleSheet::fillColourId));
        ig.drawLine (x0, 4.0f + (1.0f - previousInput) * (ih - 8.0f), x1, 4.0f + (1.0f - i) * (ih - 8.0f), 1.0f);
    }
    previousInput = i;
    g.drawImage (image, getLocalBounds().toFloat());
    previousOutput = a;
    paintPositionalGlow (g, *this);
}

// ---- Range -----------------------------------------------------------------------------------------

EnvFollModUI::RangeTrigger::RangeTrigger (EnvFollMod* followerToEdit)
    : follower (followerToEdit)
{
    setSliderStyle (juce::Slider::TwoValueVertical);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setRange (-60.0, 0.0, 0.0);
    if (follower != nullptr)
    {
        const auto r = follower->getRange();
        setMinAndMaxValues (r.lowDb, r.highDb, juce::dontSendNotification);
    }
    startTimer (50);
}

EnvFollModUI::RangeTrigger::~RangeTrigger()
{
    stopTimer();
}

float EnvFollModUI::RangeTrigger::meterProportion (float v)
{
    // A level that is infinite or not a number, such as the decibels of silence, shows as an empty
    // meter.
    return std::isfinite (v) ? AudioLevelIndicator::meterProportion (v, -60.0f, 0.0f) : 0.0f;
}

void EnvFollModUI::RangeTrigger::storeRange (double lo, double hi)
{
    if (follower == nullptr || !std::isfinite (lo) || !std::isfinite (hi))
        return;
    lo = juce::jlimit (-60.0, 0.0, lo);
    hi = juce::jlimit (-60.0, 0.0, hi);
    // Equal ends would leave a range without width, so one of them moves by 1 dB: -20 and -20
    // become -20 and -19, while at the top the lower end gives way, making -1 and 0.
    if (lo == hi)
    {
        if (lo >= 0.0)
            lo = -1.0;
        else if (lo <= -60.0)
            hi = -59.0;
        else
            hi = lo + 1.0;
    }
    follower->setRange ((float) lo, (float) hi);
    repaint();
}

void EnvFollModUI::RangeTrigger::mouseDown (const juce::MouseEvent& e)
{
    // Set before the base class sees the press, because the slider may change a value and call
    // valueChanged within that call.
    isPressed = true;
    juce::Slider::mouseDown (e);
}

void EnvFollModUI::RangeTrigger::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (e);
    isPressed = false;
}

void EnvFollModUI::RangeTrigger::valueChanged()
{
    // Only the user's hand sets the range; values set from code leave the follower alone.
    if (isPressed)
        storeRange (getMinValue(), getMaxValue());
}

void EnvFollModUI::RangeTrigger::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    g.fillAll (findColour (StyleSheet::insetColourId));
    if (follower != nullptr)
    {
        const float e = meterProportion (follower->latestPeakInput.load (std::memory_order_relaxed));
        g.setColour (findColour (StyleSheet::fillColourId).withAlpha (0.66f));
        g.fillRect (0.0f, (1.0f - e) * h, w, e * h);
    }
    g.setColour (findColour (StyleSheet::foregroundColourId));
    for (double v : { getMinValue(), getMaxValue() })
    {
        const float y = 2.0f + (1.0f - (float) valueToProportionOfLength (v)) * (h - 4.0f);
        g.drawLine (2.0f, y, w - 2.0f, y, 2.5f);
    }
    paintPositionalGlow (g, *this);
}

// ---- Editor ----------------------------------------------------------------------------------------

EnvFollModUI::EnvFollModUI (AutoMod::Ptr followerToEdit)
    : AutoModUI (std::move (followerToEdit))
{
    auto* f = dynamic_cast<EnvFollMod*> (modulator.get());
    history = std::make_unique<HistGraph> (f);
    addAndMakeVisible (*history);

    // The order fixes the places in resized: 0 to 2 form the upper row, 3 sits under 0 and 4 under
    // 1.
    const std::array<MidiParam*, 5> params = {
        f != nullptr ? f->attackParam : nullptr,       f != nullptr ? f->releaseParam : nullptr,
        f != nullptr ? f->holdParam : nullptr,         f != nullptr ? f->attackSlopeParam : nullptr,
        f != nullptr ? f->releaseSlopeParam : nullptr,
    };
    const char* const tips[5] = { "Attack Time: How quickly the envelope follower responds to increasing volume.",
                                  "Release Time: How quickly the envelope follower responds to decreasing volume.",
                                  "Smooth: Additional smoothing for the envelope follower output.", "", "" };
    for (size_t i = 0; i < controls.size(); ++i)
    {
        controls[i] = std::make_unique<QM_Slider> (params[i]);
        controls[i]->alwaysKnob = true;
        if (*tips[i] != 0)
            controls[i]->setTooltip (tips[i]);
        addAndMakeVisible (*controls[i]);
    }

    // The small slope knobs sit right under their time knobs, which name them; a label of their own
    // would not fit in 24 px.
    controls[3]->hideNameLabel();
    controls[4]->hideNameLabel();

    range = std::make_unique<RangeTrigger> (f);
    addAndMakeVisible (*range);
}

void EnvFollModUI::paint (juce::Graphics& g)
{
    shiftColours();
    // The framework slider draws from its own colours: give it the shifted palette.
    for (int id : ColorShiftingComponent::paletteIds)
        if (isColourSpecified (id))
            range->setColour (id, findColour (id));
    g.setColour (findColour (StyleSheet::foregroundColourId));
    g.setFont (juce::Font (10.0f, juce::Font::italic));
    g.drawText ("Range", range->getX() - 5, 0, range->getWidth() + 10, 20, juce::Justification::centred, true);
}

void EnvFollModUI::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // The 22 px above the slider leave room for the word that paint draws there.
    range->setBounds (5, 22, 20, juce::jmax (0, h - 40));
    const int x = range->getRight() + 10;
    history->setBounds (x + 10, 0, juce::jmax (0, w - x - 10), h / 2);
    const int y = h / 2 + 4;
    // With x at 35 the knobs start at 35, 89 and 143, each 50 wide with a gap of 4.
    for (int i = 0; i < 3; ++i)
        controls[(size_t) i]->setBounds (x + i * 54, y, 50, 50);
    // An offset of 13 centres a 24 px knob under one of 50.
    controls[3]->setBounds (controls[0]->getX() + 13, controls[0]->getBottom() + 4, 24, 24);
    controls[4]->setBounds (controls[1]->getX() + 13, controls[1]->getBottom() + 4, 24, 24);
}
