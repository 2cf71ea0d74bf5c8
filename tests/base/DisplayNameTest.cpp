/*
 * Runs makeDisplayName over a table of raw and expected names, one test per row, with both sides
 * read as UTF-8.
 */
#include "base/DisplayName.h"

#include <gtest/gtest.h>

namespace
{
struct DisplayNameCase
{
    const char* input;
    const char* expected;
};

class DisplayNameTest : public ::testing::TestWithParam<DisplayNameCase>
{
};

TEST_P (DisplayNameTest, JoinsWordsWithSingleBlanksAndCapitals)
{
    EXPECT_EQ (makeDisplayName (juce::String::fromUTF8 (GetParam().input)),
               juce::String::fromUTF8 (GetParam().expected));
}

// Words split at underscores, at blanks and where a capital follows a small letter, so myPreset
// splits but ABC stays whole. A run of separators gives one blank, as in lead__Synth, while a
// leading underscore still leaves its blank in front of the X.
INSTANTIATE_TEST_SUITE_P (Cases, DisplayNameTest,
                          ::testing::Values (DisplayNameCase{ "my_presetName", "My Preset Name" },
                                             DisplayNameCase{ "dark_pad one", "Dark Pad One" },
                                             DisplayNameCase{ "my_loop", "My Loop" },
                                             DisplayNameCase{ "lead__Synth", "Lead Synth" },
                                             DisplayNameCase{ "ab_Cd", "Ab Cd" }, DisplayNameCase{ "ABC", "ABC" },
                                             DisplayNameCase{ "", "" }, DisplayNameCase{ "myPreset", "My Preset" },
                                             DisplayNameCase{ "deep_bass  2", "Deep Bass 2" },
                                             DisplayNameCase{ "AB", "AB" }, DisplayNameCase{ "_x", " X" }));
} // namespace
