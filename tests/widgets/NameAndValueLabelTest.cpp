/*
 * Checks how a parameter value becomes label text, and when a label swaps between its name and
 * that text. The table-driven cases call the static formatValue on a parameter set up with a
 * range, units and prefix. The later tests use a real NameAndValueLabel and call its change and
 * timer callbacks by hand, so no time has to pass. They also cover the text entry being open and
 * the parameter being destroyed before the label.
 */
#include "widgets/NameAndValueLabel.h"

#include <gtest/gtest.h>

namespace
{
// One row of the table: start, end, units and prefix configure the parameter, and value is set on
// it as a plain value. The label only names the case.
struct FormatCase
{
    const char* label;
    float start, end;
    const char* units;
    const char* prefix;
    double value;
    const char* expected;
};

// GoogleTest uses this to print a failing case by its label instead of as raw bytes.
std::ostream& operator<< (std::ostream& os, const FormatCase& c)
{
    return os << c.label;
}

class FormatValue : public testing::TestWithParam<FormatCase>
{
protected:
    // Keeps JUCE's message manager alive for the whole test; as a fixture member it exists before
    // the test body's parameters and goes after them.
    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_P (FormatValue, TurnsTheValueIntoTheExpectedText)
{
    const auto& c = GetParam();
    MidiParam parameter ("p", juce::NormalisableRange<float> (c.start, c.end));
    parameter.setUnits (c.units);
    parameter.prefix = c.prefix;
    // The plain value exactly as given, without a round trip through the normalised value.
    parameter.getValueObject()->setValue ((float) c.value, false);

    // The expected text is read as UTF-8 because one case contains bytes outside ASCII.
    EXPECT_EQ (NameAndValueLabel::formatValue (&parameter), juce::String (juce::CharPointer_UTF8 (c.expected)));
}

// Note lengths are fractions of a whole note. A dot multiplies by 1.5, so 0.25 * 1.5 = 0.375; a
// triplet multiplies by 2/3, so 0.25 * 2/3 = 1/6 and 0.125 * 2/3 = 1/12. The ratio is 1 / (1 -
// value): 0.75 gives 4.0, and 1.0 would divide by zero, hence the separate infinite text. Straight
// and whole values end in a space because no suffix or unit follows.
INSTANTIATE_TEST_SUITE_P (
    Rule, FormatValue,
    testing::Values (FormatCase{ "dotted quarter", 0, 4, "", "1/", 0.375, "1/4 dot" },
                     FormatCase{ "quarter triplet", 0, 4, "", "1/", 1.0 / 6.0, "1/4 trip" },
                     FormatCase{ "eighth triplet", 0, 4, "", "1/", 1.0 / 12.0, "1/8 trip" },
                     FormatCase{ "dotted eighth is not a triplet", 0, 4, "", "1/", 0.1875, "1/8 dot" },
                     FormatCase{ "dotted sixteenth is not a triplet", 0, 4, "", "1/", 0.09375, "1/16 dot" },
                     FormatCase{ "straight quarter", 0, 4, "", "1/", 0.25, "1/4 " },
                     FormatCase{ "whole values drop the fraction", 0, 4, "", "1/", 2.0, "2 " },
                     FormatCase{ "ratio", 0, 1, "", ":1", 0.75, "4.0:1 " },
                     FormatCase{ "infinite ratio", 0, 1, "", ":1", 1.0, "\xe2\x88\x9e:1 " },
                     FormatCase{ "milliseconds become seconds", 0, 5000, "ms", "", 1500.0, "1.5 s" },
                     FormatCase{ "kilohertz", 20, 20000, "Hz", "", 12000.0, "12 kHz" },
                     FormatCase{ "just below a whole number", -60, 6, "dB", "", 2.9996, "3 dB" },
                     FormatCase{ "negative just below a whole number", -60, 6, "dB", "", -2.9996, "-3 dB" },
                     FormatCase{ "above ten shows the integer part", -60, 60, "dB", "", 10.7,
                                 "10 "
                                 "dB" },
                     FormatCase{ "below one keeps two decimals", -60, 6, "dB", "", -0.5, "-0.50 dB" },
                     FormatCase{ "one decimal between one and ten", -60, 6, "dB", "", -3.5, "-3.5 dB" },
                     FormatCase{ "note names over a MIDI range", 0, 127, "semis", "", 60.0, "C4" },
                     FormatCase{ "flats in note names", 0, 127, "semis", "", 61.0, "Db4" },
                     FormatCase{ "semitones over a transposition range", -24, 24, "semis", "", 7.0, "7 semis" }),
    [] (const auto& info)
    {
        // GoogleTest accepts only letters, digits and underscores in these names, and they must be
        // unique. Other characters are dropped first, then spaces become underscores: "dotted
        // quarter" turns into "dotted_quarter".
        auto name = juce::String (info.param.label)
                        .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ");
        return name.replaceCharacter (' ', '_').toStdString();
    });

class NameAndValueLabelTest : public testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_F (NameAndValueLabelTest, LabelValueNamesShowOnlyTheName)
{
    MidiParam parameter ("Shape", juce::NormalisableRange<float> (0, 3));
    parameter.setValueNames ({ "Sine", "Saw", "Square", "Noise" }, true);
    // Value 2 picks the third name, as the names count from zero.
    parameter.getValueObject()->setValue (2.0f, false);
    EXPECT_EQ (NameAndValueLabel::formatValue (&parameter), "Square");
}

TEST_F (NameAndValueLabelTest, NoParameterGivesEmptyText)
{
    EXPECT_EQ (NameAndValueLabel::formatValue (nullptr), "");
}

TEST_F (NameAndValueLabelTest, AChangeShowsTheValueUntilTheTimerReturnsToTheName)
{
    MidiParam parameter ("Gain", juce::NormalisableRange<float> (-60, 6));
    parameter.setUnits ("dB");
    NameAndValueLabel label (nullptr, "Gain");
    label.setParameter (&parameter);

    // The value is set before the callback because the label shows what the parameter holds at
    // that moment.
    parameter.setPlainValue (-3.5f);
    label.changeListenerCallback (&parameter);
    EXPECT_EQ (label.getText(), "-3.5 dB");
    EXPECT_TRUE (label.isTimerRunning());

    // The same normalised value again does not restart the display.
    label.stopTimer();
    // With the timer stopped by hand, a running timer after this call could only have been started
    // by the callback.
    label.changeListenerCallback (&parameter);
    EXPECT_FALSE (label.isTimerRunning());

    label.timerCallback();
    EXPECT_EQ (label.getText(), "Gain");
}

TEST_F (NameAndValueLabelTest, TheValueDisplayDoesNotEndWhileTheUserTypes)
{
    MidiParam parameter ("Gain", juce::NormalisableRange<float> (-60, 6));
    NameAndValueLabel label (nullptr, "Gain");
    label.setParameter (&parameter);
    label.showValueFor (1000);
    label.showEditor();
    ASSERT_TRUE (label.isBeingEdited());

    // The timer fires while the entry is open. It has to keep running, or nothing would bring the
    // name back once typing ends.
    label.timerCallback();
    EXPECT_TRUE (label.isTimerRunning());
    EXPECT_TRUE (label.isBeingEdited());

    // Passing true discards the typed text, so closing the entry leaves the parameter alone.
    label.hideEditor (true);
    label.timerCallback();
    EXPECT_EQ (label.getText(), "Gain");
}

// A value to show (the parameter moved, the pointer came back) waits while the user types: the
// entry stays open with what was typed.
TEST_F (NameAndValueLabelTest, AValueToShowDoesNotCloseTheEntry)
{
    MidiParam parameter ("Gain", juce::NormalisableRange<float> (-60, 6));
    NameAndValueLabel label (nullptr, "Gain");
    label.setParameter (&parameter);
    label.showEditor();
    ASSERT_TRUE (label.isBeingEdited());
    label.getCurrentTextEditor()->setText ("-2", false);

    // Both ways of asking for the value are tried, a parameter change and showValueFor. Setting
    // the label's text during either would close the editor and lose "-2".
    parameter.setPlainValue (-20.0f);
    label.changeListenerCallback (&parameter);
    label.showValueFor (500);
    ASSERT_TRUE (label.isBeingEdited());
    EXPECT_EQ (label.getCurrentTextEditor()->getText(), "-2");
}

TEST_F (NameAndValueLabelTest, ADestroyedParameterLeavesTheLabelHarmless)
{
    // Declared outside the inner block so that the label outlives its parameter.
    NameAndValueLabel label (nullptr, "Gain");
    {
        MidiParam parameter ("Gain", juce::NormalisableRange<float> (-60, 6));
        label.setParameter (&parameter);
    }
    // The label must have dropped its pointer by now; formatting then gives the same empty text as
    // a null parameter does, and a late null notification has nothing to act on.
    EXPECT_EQ (label.getParameter(), nullptr);
    EXPECT_EQ (label.formatValue(), "");
    label.changeListenerCallback (nullptr);
}
} // namespace
