#include "base/BoundedJsonReader.h"
#include "base/BoundedTreeReader.h"

#include "support/ReaderAnswers.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using parvane::test::pictureOf;

class BoundedJsonReaderAsJuce : public ::testing::TestWithParam<const char*>
{
};

// Texts JUCE's parser reads give the very value it gave: types of numbers (int, int64, double, and
// JUCE's own rounding of long mantissas and its wrapping of integers past 64 bits), escapes, keys in
// their order with a repeated key in its first place, and whatever follows the value left unread.
TEST_P (BoundedJsonReaderAsJuce, GivesTheValueJucesParserGave)
{
    const auto text = juce::String::fromUTF8 (GetParam());
    juce::var expected;
    ASSERT_TRUE (juce::JSON::parse (text, expected).wasOk());

    juce::var actual;
    juce::String problem;
    ASSERT_TRUE (BoundedJsonReader::read (text, actual, &problem)) << problem;
    EXPECT_EQ (pictureOf (actual), pictureOf (expected));
}

INSTANTIATE_TEST_SUITE_P (
    Texts, BoundedJsonReaderAsJuce,
    ::testing::Values (
        "", " \t\r\n ", "{}", "[]", "[[]]", "[{}]", R"({"a":{}})",
        R"({"i":0,"j":-0,"k":2147483647,"l":2147483648,"m":-2147483647,"n":-2147483648,"o":-2147483649,"p":7})",
        R"([9223372036854775807,-9223372036854775807,-9223372036854775808,9223372036854775808,18446744073709551615,
           18446744073709551616,123456789012345678901234567890,-99999999999999999999])",
        R"([1.5,-0.0,0.0,0.1,1e5,1E-3,2.5e+10,-1.25e-7,3.141592653589793238462643383279,12345678901234567890.123,
           1.7976931348623157e308,4.9e-324,0.30000000000000004,100e-2,-0.000001])",
        R"({"t":true,"f":false,"n":null,"a":[true,false,null]})",
        R"({"s":"a\"b\\c\/d\be\ff\ng\rh\ti","u":"\u00e9\u20ac\u0041\u00FF","raw":"é€ Ünïcödé","empty":""})",
        R"({"a":1,"b":2,"a":3,"c":{"a":4,"a":{"x":5}}})",
        // Found by the fuzz target: an empty list given again with items.
        R"({"owned":[],"id":1,"owned":[301],"o":{},"o":{"k":1},"n":[[]],"n":[[2]]})",
        R"({"k\"ey":1,"ké":2,"with space":3,"0":4})", R"({"a":1} and whatever follows [ {)", "\n\n  [1, 2 ,3 ]  ",
        R"({"deep":[[[{"x":[1,{"y":"z"}]}]]]})"));

// What JUCE's parser took beyond JSON is refused, with a reason.
class BoundedJsonReaderBeyondJson : public ::testing::TestWithParam<const char*>
{
};

TEST_P (BoundedJsonReaderBeyondJson, IsRefused)
{
    juce::var value ("untouched");
    juce::String problem;
    EXPECT_FALSE (BoundedJsonReader::read (juce::String::fromUTF8 (GetParam()), value, &problem));
    EXPECT_TRUE (problem.isNotEmpty());
    EXPECT_EQ (value.toString(), "untouched");
}

INSTANTIATE_TEST_SUITE_P (Texts, BoundedJsonReaderBeyondJson,
                          ::testing::Values ("['x']", "{\"a\":'x'}", "[\"a\nb\"]", R"(["\a"])", R"(["\'"])", "[1,]",
                                             R"({"a":1,})", "[- 1]", R"(["\ud800"])", R"(["\udc00x"])", "[1e400]",
                                             // JUCE's parser refused these too.
                                             R"(["\u0000"])", R"({"a\u0000b":1})", "3", R"("text")", "<html>", "[",
                                             R"({"a" 1})", R"({"":1})"));

TEST (BoundedJsonReader, AnEscapedSurrogatePairIsTheCharacterItStandsFor)
{
    juce::var value;
    ASSERT_TRUE (BoundedJsonReader::read (R"(["\ud83c\udf9b x"])", value));
    EXPECT_EQ (value[0].toString(), juce::String::fromUTF8 ("\xf0\x9f\x8e\x9b x"));
}

// An escape names at most U+10FFFF (a pair of surrogates), a lone surrogate is refused: every string
// read is one UTF-8 carries, so a tree made of a reply is one a state holds and reads back.
TEST (BoundedJsonReader, NoEscapeNamesACharacterPastTheLargest)
{
    juce::var value;
    ASSERT_TRUE (BoundedJsonReader::read (R"(["\udbff\udfff","\uffff"])", value));
    const juce::juce_wchar largest[] = { 0x10ffff, 0 };
    EXPECT_EQ (value[0].toString(), juce::String (juce::CharPointer_UTF32 (largest)));
    juce::ValueTree tree ("reply");
    tree.setProperty ("s", value[0], nullptr);
    tree.setProperty ("t", value[1], nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    juce::String problem;
    EXPECT_TRUE (BoundedTreeReader::read (out.getData(), out.getDataSize(), &problem).isValid()) << problem;
    EXPECT_FALSE (BoundedJsonReader::read (R"(["\udbff"])", value));
}

// A reply is read in time linear in its length: its strings are built in a buffer that grows
// geometrically and made juce::Strings once. A string of escapes ten times as long takes less than
// thirty times as long (the best of a few tries).
TEST (BoundedJsonReader, ReadsAStringOfEscapesInTimeLinearInItsLength)
{
    const auto secondsToRead = [] (int units, int tries)
    {
        const auto text =
            "[\"" + juce::String::repeatedString (juce::String::fromUTF8 ("\\u00e9\xc3\xa9"), units) + "\"]";
        double best = 1.0e9;
        for (int attempt = 0; attempt < tries; ++attempt)
        {
            const auto start = juce::Time::getHighResolutionTicks();
            juce::var value;
            EXPECT_TRUE (BoundedJsonReader::read (text, value));
            best = juce::jmin (best,
                               juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start));
        }
        return best;
    };
    const auto smaller = secondsToRead (100000, 3);
    const auto larger = secondsToRead (1000000, 2);
    EXPECT_LT (larger, 30.0 * smaller) << "100,000 in " << smaller << " s, 1,000,000 in " << larger << " s";
}

// An exponent of ten digits or more overflowed JUCE's conversion (an int, undefined behaviour); found
// by the fuzz target.
TEST (BoundedJsonReader, AnExponentOfManyDigitsIsTheValueItStandsFor)
{
    juce::var value;
    ASSERT_TRUE (BoundedJsonReader::read ("[1.5e-99999999999, -8.25E-0000000000013038620415981664, 2e-10]", value));
    EXPECT_EQ (pictureOf (value[0]), pictureOf (juce::var (0.0)));
    EXPECT_EQ (pictureOf (value[1]), pictureOf (juce::var (-0.0)));
    EXPECT_EQ (pictureOf (value[2]), pictureOf (juce::var (2e-10)));
    juce::String problem;
    EXPECT_FALSE (BoundedJsonReader::read ("[1e99999999999]", value, &problem));
    EXPECT_TRUE (problem.isNotEmpty());
}

// A reply's text is what came over the network: JUCE's string functions take it for valid UTF-8 and
// step past its end on a damaged sequence (a lone "\xc9" decodes to a tab, which JUCE's parser skips
// over with the byte after it, the text's terminator). Found by the fuzz target.
TEST (BoundedJsonReader, ReadsNoFurtherThanTheTextOnDamagedBytes)
{
    for (const auto& bytes :
         { std::string ("\xc9"), std::string (" \xc9"), std::string ("\xc0\xa0{}"), std::string ("[\"\xc0\x80\"]"),
           std::string ("{\"a\":\"\xed\xa0\x80\"}"), std::string ("[1,\xc9") })
    {
        const auto text = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
        juce::var value ("untouched");
        juce::String problem;
        EXPECT_FALSE (BoundedJsonReader::read (text, value, &problem));
        EXPECT_TRUE (problem.isNotEmpty());
        EXPECT_EQ (value.toString(), "untouched");
    }
}

TEST (BoundedJsonReader, AnEmptyKeyTakesTheNameGivenForIt)
{
    BoundedJsonReader::Options options;
    options.emptyKeyName = "_";
    juce::var value;
    ASSERT_TRUE (BoundedJsonReader::read (R"({"":1,"k":{"":[2]}})", value, nullptr, options));
    EXPECT_EQ (pictureOf (value), "{_=i1,k={_=[i2]}}");
}

TEST (BoundedJsonReader, RefusesKeysPastTheLimits)
{
    BoundedJsonReader::Options options;
    options.maxKeysPerObject = 3;
    options.maxKeySearches = 7;
    options.maxDistinctKeys = 4;
    juce::var value;
    juce::String problem;
    // Three searches, three more, one: seven; keys a, b, c, d.
    EXPECT_TRUE (BoundedJsonReader::read (R"([{"a":1,"b":2,"c":3},{"a":1,"b":2,"d":3},{"a":1,"a":2}])", value, &problem,
                                          options))
        << problem;
    EXPECT_FALSE (BoundedJsonReader::read (R"({"a":1,"b":2,"c":3,"d":4})", value, &problem, options));
    EXPECT_TRUE (problem.contains ("more than 3 keys")) << problem;
    EXPECT_FALSE (BoundedJsonReader::read (R"([{"a":1,"b":2,"c":3},{"a":1,"b":2,"c":3},{"a":1,"b":2,"c":3}])", value,
                                           &problem, options));
    EXPECT_TRUE (problem.contains ("too many keys")) << problem;
    EXPECT_FALSE (BoundedJsonReader::read (R"([{"a":1},{"b":1},{"c":1},{"d":1},{"e":1}])", value, &problem, options));
    EXPECT_TRUE (problem.contains ("more than 4 different keys")) << problem;
}

TEST (BoundedJsonReader, RefusesANestingWhereItPassesTheLimit)
{
    BoundedJsonReader::Options options;
    options.maxDepth = 3;
    juce::var value;
    EXPECT_TRUE (BoundedJsonReader::read (R"([{"a":[]}])", value, nullptr, options));
    juce::String problem;
    EXPECT_FALSE (BoundedJsonReader::read (R"([{"a":[[]]}])", value, &problem, options));
    EXPECT_TRUE (problem.contains ("nested")) << problem;
}
} // namespace
