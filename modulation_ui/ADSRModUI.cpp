/*
 * Builds and lays out the envelope editor and runs its trigger meter. The constructor casts the
 * modulator to an ADSRMod once and hands that pointer, or null, to the graph, the knobs and the
 * meter, so each child works on the envelope itself. On the meter a drag runs from mouseDown
 * through valueChanged into the envelope's triggerLevel; paint reads the input level and that
 * threshold back from the envelope, repainted by a timer.
 */
#include "modulation_ui/ADSRModUI.h"

#include "modulation/ADSRMod.h"
#include "widgets/AudioLevelIndicator.h"
#include "widgets/StyleSheet.h"
#include "widgets/XY_Graph.h"

// ---- Trigger meter ---------------------------------------------------------------------------------

ADSRModUI::TriggerLevel::TriggerLevel (ADSRMod* envelopeToShow)
    : envelope (envelopeToShow)
{
    setSliderStyle (juce::Slider::LinearVertical);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setTooltip ("Input Trigger Threshold: Adjust the level required to trigger the envelope.");
    // The threshold is a gain and the slider's value a place along its length, so it is converted
    // through the 0..1 meter proportion. isPressed is still false here, so nothing is written back
    // to the envelope.
    if (envelope != nullptr)
        setValue (proportionOfLengthToValue (meterProportion (envelope->triggerLevel.load())),
                  juce::dontSendNotification);
    startTimer (50);
}

ADSRModUI::TriggerLevel::~TriggerLevel()
{
    stopTimer();
}

float ADSRModUI::TriggerLevel::meterProportion (float v)
{
    // A level that is not finite counts as silence, which keeps a NaN out of the drawing
    // coordinates.
    return std::isfinite (v) ? AudioLevelIndicator::meterProportion (v, -60.0f, 0.0f) : 0.0f;
}

float ADSRModUI::TriggerLevel::triggerForProportion (double p)
{
    p = std::isfinite (p) ? juce::jlimit (0.0, 1.0, p) : 0.0;
    // Even steps in dB: p = 0.5 gives -30 dB, a gain of about 0.032, and p = 0 gives 0.001, so the
    // threshold never reaches zero.
    return (float) std::pow (10.0, (60.0 * p - 60.0) / 20.0);
}

void ADSRModUI::TriggerLevel::mouseDown (const juce::MouseEvent& e)
{
    // Set before the base class handles the press, since the press alone can move the value and
    // call valueChanged.
    isPressed = true;
    juce::Slider::mouseDown (e);
}

void ADSRModUI::TriggerLevel::mouseUp (const juce::MouseEvent& e)
{
    // The flag falls only after the base class is done, so a change made during the release still
    // counts as the user's.
    juce::Slider::mouseUp (e);
    isPressed = false;
}

void ADSRModUI::TriggerLevel::valueChanged()
{
    // Only the user's hand sets the threshold; a value set from code leaves the envelope alone.
    if (!isPressed || envelope == nullptr)
        return;
    envelope->triggerLevel = triggerForProportion (valueToProportionOfLength (getValue()));
    repaint();
}

void ADSRModUI::TriggerLevel::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    g.fillAll (findColour (StyleSheet::insetColourId));
    if (envelope == nullptr)
        return;
    const float e = meterProportion (envelope->lastInputLevel.load (std::memory_order_relaxed));
    g.setColour (findColour (StyleSheet::fillColourId).withAlpha (0.66f));
    g.fillRect (0.0f, (1.0f - e) * h, w, e * h);
    const float t = meterProportion (envelope->triggerLevel.load (std::memory_order_relaxed));
    g.setColour (findColour (StyleSheet::foregroundColourId));
    g.drawLine (2.0f, (1.0f - t) * h, w - 2.0f, (1.0f - t) * h, 4.5f);
    paintPositionalGlow (g, *this);
}

// ---- Editor ----------------------------------------------------------------------------------------

ADSRModUI::ADSRModUI (AutoMod::Ptr envelopeToEdit)
    : AutoModUI (std::move (envelopeToEdit))
{
    auto* env = dynamic_cast<ADSRMod*> (modulator.get());
    graph = std::make_unique<ADSR_GenGraph> (env);
    addAndMakeVisible (*graph);

    const std::array<MidiParam*, 4> params = { env != nullptr ? env->attackParam : nullptr,
                                               env != nullptr ? env->decayParam : nullptr,
                                               env != nullptr ? env->sustainParam : nullptr,
                                               env != nullptr ? env->releaseParam : nullptr };
    const char* const tips[4] = { "Attack Time", "Decay Time", "Sustain Level", "Release Time" };
    for (size_t i = 0; i < controls.size(); ++i)
    {
        controls[i] = std::make_unique<QM_Slider> (params[i]);
        controls[i]->alwaysKnob = true;
        controls[i]->setTooltip (tips[i]);
        addAndMakeVisible (*controls[i]);
    }
    syncControl = std::make_unique<QM_Slider> (env != nullptr ? env->syncParam : nullptr);
    syncControl->setTooltip ("Sync: Lock the envelope to the host tempo.");
    addAndMakeVisible (*syncControl);

    trigger = std::make_unique<TriggerLevel> (env);
    addAndMakeVisible (*trigger);
}

void ADSRModUI::paint (juce::Graphics& g)
{
    shiftColours();
    g.setColour (findColour (StyleSheet::foregroundColourId));
    g.setFont (juce::Font (11.0f, juce::Font::italic));
    g.drawText ("Hit", 0, 0, trigger->getWidth(), 20, juce::Justification::centred, true);
}

void ADSRModUI::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    trigger->setBounds (0, 22, (int) juce::jmin (0.1f * (float) w, 20.0f), juce::jmax (0, h - 22));
    // The graph and the knobs are placed from the right edge of the meter, so the meter's bounds
    // must be set first.
    const int c = trigger->getRight() + 4;
    graph->setBounds (c, 0, juce::jmax (0, w - c), (int) (0.6f * (float) h));
    const int d = graph->getBottom() + 4;
    // The knobs are squares limited by the height left or by a quarter of the width, and the row
    // is centred. At 300 x 150, c is 24 and d is 94, so s = min (56, 66) = 56, the row is 236 wide
    // and x0 = 24 + (276 - 236) / 2 = 44.
    const int s = juce::jmax (0, juce::jmin (h - d, (w - c - 12) / 4));
    const int x0 = c + (w - c - (4 * s + 12)) / 2;
    for (int i = 0; i < 4; ++i)
        controls[(size_t) i]->setBounds (x0 + i * (s + 4), d, s, s);
}
