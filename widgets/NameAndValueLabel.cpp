/*
 * Turns a parameter value into text and shows that text in place of the name for a limited time. A
 * change message reaches changeListenerCallback, which calls showValueFor when the value has
 * moved; that sets the text through formatValue and starts the timer, and timerCallback puts
 * idleText back. The non-static formatValue also records lastValue, against which later change
 * messages are compared. paint picks a knob, wide or tall layout from the owner's proportions.
 */
#include "widgets/NameAndValueLabel.h"

#include "widgets/QM_Slider.h"

#include <cmath>

namespace
{
// n & (n - 1) clears the lowest set bit, so only a power of two leaves 0: 8 & 7 is 0, but 6 & 5 is
// 4.
bool isPowerOfTwo (int n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

// Whole note values that are a third of a power of two are triplets only when they really are a
// multiple of three; a tolerance of 0.05 on d / 3 keeps dotted values (d / 3 at least 0.11 from a
// whole number) out while absorbing the float error of a quantised triplet.
constexpr double tripletTolerance = 0.05;

// Fewer decimals as the magnitude grows: 12.7 gives "12", 3.46 gives "3.5" and 0.256 gives "0.26".
// A small fraction is dropped, so 3.05 gives "3". integerPart cuts towards zero and does not
// round.
juce::String numberText (double d)
{
    const double a = std::abs (d);
    const double f = std::fmod (a, 1.0);
    const auto integerPart = [d] { return juce::String ((juce::int64) d); };

    if (d == std::floor (d))
        return integerPart();
    if (a > 10.0)
        return integerPart();
    if (a > 1.0)
        return f < 0.1 ? integerPart() : juce::String (d, 1);
    return f < 0.01 ? integerPart() : juce::String (d, 2);
}
} // namespace

NameAndValueLabel::NameAndValueLabel (QM_Slider* ownerSlider, const juce::String& name)
    : juce::Label (name, name)
    , owner (ownerSlider)
    , idleText (name)
{
    setJustificationType (juce::Justification::centred);
    // Clicks pass through the label to the component beneath it.
    setInterceptsMouseClicks (false, false);
    setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    setFont (juce::Font (12.0f));
    setColour (juce::TextEditor::textColourId, findColour (juce::Label::textColourId));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    setWantsKeyboardFocus (false);
    setSize (50, 10);
    if (owner != nullptr)
        setParameter (owner->getParameter());
}

NameAndValueLabel::~NameAndValueLabel()
{
    stopTimer();
    // Takes this label off the parameter's listener list; otherwise the parameter would later call
    // a destroyed object.
    setParameter (nullptr);
}

void NameAndValueLabel::setParameter (MidiParam* p)
{
    // The weak reference is null if the old parameter has been destroyed, and then there is
    // nothing to unregister from.
    if (auto* old = parameter.get())
        old->removeChangeListener (this);
    parameter = p;
    if (p != nullptr)
        p->addChangeListener (this);
}

void NameAndValueLabel::setName (const juce::String& newName)
{
    idleText = newName;
    juce::Label::setName (newName);
}

juce::String NameAndValueLabel::formatValue()
{
    // Recorded so that changeListenerCallback can tell a moved value from a message sent for
    // another reason.
    if (auto* p = parameter.get())
        lastValue = p->getValue();
    return formatValue (parameter.get());
}

juce::String NameAndValueLabel::formatValue (const MidiParam* parameter)
{
    if (parameter == nullptr)
        return {};

    const auto* valueObject = parameter->getValueObject();
    double d = parameter->getCurrentValue();
    juce::String prefix = valueObject != nullptr ? parameter->prefix : juce::String();
    juce::String units = parameter->getUnits();
    const int quantiseType = valueObject != nullptr ? valueObject->getQuantiseType() : 0;

    if (quantiseType == 6)
        d = std::round (d);

    const auto& names = parameter->valueNames;
    if (!names.isEmpty() && !parameter->valueNamesAreNumbers)
    {
        // The position in the range, clamped to 0..1, picks the name, and the index is cut to a
        // whole number: with 4 names, 0.5 gives 1.5 and so name 1, and the last name needs a
        // position of 1.
        const auto range = parameter->getNormalisableRange();
        const double p = juce::jlimit (0.0, 1.0, (double) range.convertTo0to1 ((float) d));
        return names[(int) ((names.size() - 1) * p)];
    }

    if (units == "meas")
        prefix = quantiseType != 0 ? "1/" : "";

    if (prefix == ":1")
    {
        // The ratio is 1 / (1 - d): 0.75 gives "4.0:" followed by the 1 set below. At d = 1 the
        // division is not finite, and a fixed symbol replaces the number.
        const double r = 1.0 / (1.0 - d);
        prefix =
            (std::isfinite (r) ? juce::String (r, 1) : juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e"))) + ":";
        d = 1.0;
    }
    else if (prefix == "1/" || prefix == "1:")
    {
        if (d < 0.0)
        {
            prefix = "-" + prefix;
            d = -d;
        }
        // Values near 0 have no usable reciprocal, and those from about 1 upwards are no fraction;
        // both are shown as plain numbers.
        if (d < 0.0001 || d + 0.0001 > 1.0)
        {
            prefix = {};
        }
        else
        {
            d = 1.0 / d;
            units = {};
            // A triplet's reciprocal is three times a power of two: 1/12 gives d = 12 and g = 4,
            // shown as round(24 / 3) = 8, "1/8 trip".
            const double third = d / 3.0;
            const int g = (int) std::round (third);
            if (g > 1 && isPowerOfTwo (g) && std::abs (third - g) < tripletTolerance)
            {
                d = std::round (2.0 * d / 3.0);
                units = "trip";
            }
            // A dotted length is 1.5 times a plain one: 0.375 gives d = 2.667 and h = 8, shown as
            // round(8 / 2) = 4, "1/4 dot". A triplet converted just above does not match again, as
            // 3 * 8 = 24 is no power of two.
            const int h = (int) std::round (3.0 * d);
            if (h >= 2 && isPowerOfTwo (h))
            {
                d = std::round (3.0 * d / 2.0);
                units = "dot";
            }
        }
    }

    // 1500 "ms" becomes 1.5 "s"; with other units a "k" goes in front, so 2500 "Hz" becomes 2.5
    // "kHz".
    if (d >= 1000.0)
    {
        units = units == "ms" ? juce::String ("s") : "k" + units;
        d /= 1000.0;
    }

    // Lifts a value just under a whole number onto it. Without this, 19.9995 would be cut to "19"
    // by numberText.
    if (std::abs (1.0 - std::fmod (std::abs (d), 1.0)) < 0.001)
        d = std::round (d);

    if (units == "semis")
    {
        // Only a range that starts at 0 or above and ends beyond 24 is read as pitches, so 60
        // shows as "C4"; a range of -12 to 12 is an offset and keeps its number.
        const auto full = parameter->getFullRange();
        if (full.start >= 0.0f && full.end > 24.0f)
            return juce::MidiMessage::getMidiNoteName ((int) d, false, true, 4);
    }

    // The space is there even when units is empty; paintKnobText cuts the text at the first space
    // to get the bare number.
    return prefix + numberText (d) + " " + units;
}

void NameAndValueLabel::showValueFor (int timeoutMs)
{
    // Setting the text closes the entry the user is typing into, and the slider would take what is
    // half typed: a parameter change or the pointer coming back waits until the entry ends.
    if (isBeingEdited())
        return;
    setText (formatValue(), juce::dontSendNotification);
    startTimer (timeoutMs);
}

void NameAndValueLabel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto* p = parameter.get();
    if (p == nullptr || p->getValue() == lastValue)
        return;
    showValueFor (1000);
}

void NameAndValueLabel::timerCallback()
{
    // Typing into the label must not be cut short by the value display ending.
    if (isBeingEdited())
        return;
    // The early return above leaves the timer running, so a later tick restores the name once
    // typing has ended.
    setText (idleText, juce::sendNotification);
    stopTimer();
}

void NameAndValueLabel::paint (juce::Graphics& g)
{
    auto colour = findColour (juce::Label::textColourId);
    // While the editor is open the painted text is fully transparent, so it does not show behind
    // what is typed.
    if (owner != nullptr && !owner->isEnabled())
        colour = colour.withMultipliedSaturation (0.5f).withAlpha (0.4f);
    else if (isBeingEdited())
        colour = colour.withMultipliedAlpha (0.0f);
    g.setFont (getFont());

    // The owner's shape decides the layout, not the label's own. A height of 0 counts as ratio 1,
    // which avoids a division by zero and selects the knob layout.
    const float ownerWidth = owner != nullptr ? (float) owner->getWidth() : (float) getWidth();
    const float ownerHeight = owner != nullptr ? (float) owner->getHeight() : (float) getHeight();
    const float ratio = ownerHeight > 0.0f ? ownerWidth / ownerHeight : 1.0f;

    if ((owner != nullptr && owner->alwaysKnob) || (ratio > 0.5f && ratio < 2.0f))
    {
        g.setColour (colour);
        paintKnobText (g, colour);
        return;
    }

    g.setColour (colour);
    if (ratio >= 2.0f)
    {
        if (getWidth() < 20 || getHeight() < 10)
            return;
        auto text = getText();
        // The mask keeps the length of the text. Text that itself contains "password", such as the
        // name at rest, stays readable.
        if (getName().contains ("password") && !text.contains ("password"))
            text = juce::String::repeatedString ("*", text.length());
        // As many lines as fit between the 3 pixel margins: a height of 36 with a 12 pixel font
        // gives 30 / 12 = 2.
        g.drawFittedText (text, getLocalBounds().reduced (3), getJustificationType(),
                          juce::jmax (1, (getHeight() - 6) / (int) juce::jmax (1.0f, getFont().getHeight())),
                          getMinimumHorizontalScale());
        return;
    }

    if (owner != nullptr && owner->style == 7)
    {
        const float w = (float) getWidth();
        const float h = (float) getHeight();
        // A quarter turn anticlockwise around the centre of the label's bottom square. The strip
        // drawn below, h long and w high, lands exactly on the upright label and reads from bottom
        // to top.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, w / 2.0f, h - w / 2.0f));
        g.drawFittedText (getText(), juce::Rectangle<float> (0.0f, h - w, h, w).toNearestInt(),
                          juce::Justification::centred, 1, getMinimumHorizontalScale());
        return;
    }

    g.setFont (juce::jmin (12.0f, (float) getHeight()));
    g.drawText (getText(), getLocalBounds(), juce::Justification::centred, false);
}

void NameAndValueLabel::paintKnobText (juce::Graphics& g, juce::Colour colour)
{
    const auto text = getText();
    if (text.isEmpty())
        return;

    const bool ownerIsLarge = owner == nullptr || (owner->getWidth() > 25 && owner->getHeight() > 25);
    if (ownerIsLarge)
    {
        g.setFont (12.0f);
        g.drawText (text, getLocalBounds(), juce::Justification::centredTop, false);
        return;
    }

    // A small knob: the name as large as fits in the top half, the bare number below it.
    g.setColour (colour.withMultipliedAlpha (0.7f));
    const int width = getWidth();
    const int half = getHeight() / 2;
    // Starts at 10 at most and shrinks by 1 until the name fits or size reaches 7. When half is
    // under 9 the loop is skipped, so just the value is drawn. size is used again for the value's
    // font.
    float size = juce::jmin ((float) half - 2.0f, 10.0f);
    while (size >= 7.0f)
    {
        auto font = getFont().withHeight (size);
        if (font.getStringWidthFloat (getName()) <= (float) width || size <= 7.0f)
        {
            g.setFont (font);
            g.drawText (getName(), 0, 0, width, half, juce::Justification::centred, false);
            break;
        }
        size -= 1.0f;
    }

    g.setColour (colour);
    g.setFont (getFont().withHeight (size + 2.0f));
    g.drawText (formatValue().upToFirstOccurrenceOf (" ", false, false), 0, half, width, half,
                juce::Justification::centred, true);
}
