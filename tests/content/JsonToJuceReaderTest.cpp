#include "content/JsonToJuceReader.h"

#include "base/BoundedTreeReader.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
juce::String typeTag (const juce::var& v)
{
    if (v.isInt())
        return "i";
    if (v.isInt64())
        return "l";
    if (v.isDouble())
        return "d";
    if (v.isBool())
        return "b";
    if (v.isString())
        return "s";
    if (v.isVoid())
        return "v";
    return "?";
}

// A compact picture of a tree: type(name=value:type,...)[children], properties in their order.
juce::String describe (const juce::ValueTree& tree)
{
    juce::String text = tree.getType().toString() + "(";

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        text << (i > 0 ? "," : "") << name.toString() << "=" << tree[name].toString() << ":" << typeTag (tree[name]);
    }

    text << ")[";

    for (int i = 0; i < tree.getNumChildren(); ++i)
        text << (i > 0 ? "," : "") << describe (tree.getChild (i));

    return text + "]";
}

struct ConversionCase
{
    const char* json;
    bool isParsed;
    const char* expected;
};

class JsonToJuceReaderConversion : public ::testing::TestWithParam<ConversionCase>
{
};

TEST_P (JsonToJuceReaderConversion, BuildsTheExpectedTree)
{
    const auto& c = GetParam();
    juce::ValueTree tree ("response");
    tree.setProperty ("kept", 1, nullptr);

    EXPECT_EQ (JsonToJuceReader().parse (c.json, tree), c.isParsed);
    EXPECT_EQ (describe (tree), juce::String (c.expected));
}

INSTANTIATE_TEST_SUITE_P (
    Cases, JsonToJuceReaderConversion,
    ::testing::Values (
        // Keys are visited last to first: the child b comes before the property a.
        ConversionCase{ R"({"a":1,"b":{"c":"x"}})", true, "response(kept=1:i,a=1:i)[b(c=x:s)[]]" },
        ConversionCase{ R"({"a":1,"b":2,"c":3})", true, "response(kept=1:i,c=3:i,b=2:i,a=1:i)[]" },
        // A top-level array fills the target directly, in array order.
        ConversionCase{ R"([{"id":1},{"id":2}])", true, "response(kept=1:i)[object(id=1:i)[],object(id=2:i)[]]" },
        // Scalars inside arrays become text named by their index.
        ConversionCase{ R"({"list":[1,"x"]})", true, "response(kept=1:i)[list(0=1:s,1=x:s)[]]" },
        ConversionCase{ R"({"x":[true,2.5,null]})", true, "response(kept=1:i)[x(0=1:s,1=2.5:s,2=:s)[]]" },
        ConversionCase{ R"([[1,2]])", true, "response(kept=1:i)[array(0=1:s,1=2:s)[]]" },
        // Scalars in objects keep their types.
        ConversionCase{ R"({"t":true,"n":null,"d":0.5,"s":"v"})", true,
                        "response(kept=1:i,s=v:s,d=0.5:d,n=:v,t=1:b)[]" },
        // An empty key is renamed before it could become an empty identifier; an empty value stays.
        ConversionCase{ R"({"k":{"":[2]}})", true, "response(kept=1:i)[k()[_(0=2:s)[]]]" },
        ConversionCase{ R"({"" : 1, "v":"", "w":["",":"]})", true, "response(kept=1:i,v=:s,_=1:i)[w(0=:s,1=::s)[]]" },
        ConversionCase{ "", true, "response(kept=1:i)[]" }, ConversionCase{ "  \n ", true, "response(kept=1:i)[]" },
        ConversionCase{ "<html><body>Not Found</body></html>", false, "response(kept=1:i)[]" },
        ConversionCase{ "3", false, "response(kept=1:i)[]" },
        ConversionCase{ R"({"a":)", false, "response(kept=1:i)[]" },
        ConversionCase{ "file not found", false, "response(kept=1:i)[]" }));

TEST (JsonToJuceReader, RefusesHostileNestingWithoutTouchingTheTree)
{
    const auto depth = 200000;
    const auto text = juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth);
    juce::ValueTree tree ("response");

    EXPECT_FALSE (JsonToJuceReader().parse (text, tree));
    EXPECT_EQ (tree.getNumChildren(), 0);
}

TEST (JsonToJuceReader, ConvertsNestingUpToTheLimit)
{
    const auto depth = JsonToJuceReader::maxDepth;
    const auto text =
        juce::String::repeatedString (R"({"k":)", depth - 1) + "{}" + juce::String::repeatedString ("}", depth - 1);
    juce::ValueTree tree ("response");

    ASSERT_TRUE (JsonToJuceReader().parse (text, tree));

    int levels = 0;

    for (auto node = tree.getChildWithName ("k"); node.isValid(); node = node.getChildWithName ("k"))
        ++levels;

    EXPECT_EQ (levels, depth - 1);
}

// Replies that would get a count of brackets wrong, or pass a limit. Each is refused, leaves the
// target as it was and ends no process. A reply nested past the limit behind a string in single
// quotes (JUCE's parser takes those, a count that knows only double quotes does not) got past the
// count into JUCE's recursive parser: at 200 levels it was converted past the limit, at 100,000 it
// ended the process with a stack overflow. Its neighbours (quotes escaped or inside the other kind
// of string) were refused by the count and stay refused.
struct HostileReply
{
    const char* name;
    const char* prefix; // before the nesting
    const char* open;   // repeated levels times
    const char* close;  // repeated levels times
    const char* suffix;
    int levels;
};

class JsonToJuceReaderHostile : public ::testing::TestWithParam<HostileReply>
{
};

TEST_P (JsonToJuceReaderHostile, IsRefusedWithoutTouchingTheTree)
{
    const auto& c = GetParam();
    juce::MemoryOutputStream text;
    text << c.prefix;
    for (int i = 0; i < c.levels; ++i)
        text << c.open;
    for (int i = 0; i < c.levels; ++i)
        text << c.close;
    text << c.suffix;

    juce::ValueTree tree ("response");
    tree.setProperty ("kept", 1, nullptr);
    EXPECT_FALSE (JsonToJuceReader().parse (text.toString(), tree));
    EXPECT_EQ (describe (tree), "response(kept=1:i)[]");
}

INSTANTIATE_TEST_SUITE_P (
    Cases, JsonToJuceReaderHostile,
    ::testing::Values (
        HostileReply{ "SingleQuotedQuoteBeforeADeepNesting", R"(['"', )", "[", "]", "]", 100000 },
        HostileReply{ "SingleQuotedQuoteBeforeANestingPastTheLimit", R"(['"', )", "[", "]", "]", 200 },
        HostileReply{ "SingleQuotedQuoteInAnObject", R"({"a":'"', "b":)", R"({"k":)", "}", "0}", 200 },
        HostileReply{ "SingleQuotedEscapedQuote", R"(['\'"', )", "[", "]", "]", 200 },
        HostileReply{ "SingleQuotedBackslash", R"(['\\', '"', )", "[", "]", "]", 200 },
        HostileReply{ "EscapedDoubleQuote", R"(["\"", )", "[", "]", "]", 200 },
        HostileReply{ "SingleQuoteInsideDoubleQuotes", R"(["'", )", "[", "]", "]", 200 },
        HostileReply{ "BracketsInsideStrings", R"(["[[[[", )", "[", "]", "]", 200 },
        HostileReply{ "ObjectsPastTheLimit", "", R"({"k":)", "}", "", 200 },
        HostileReply{ "ArraysJustPastTheLimit", "", "[", "]", "", JsonToJuceReader::maxDepth + 1 },
        HostileReply{ "ObjectsJustPastTheLimit", R"({"k":)", R"({"k":)", "}", "{}}", JsonToJuceReader::maxDepth - 1 },
        HostileReply{ "MixedJustPastTheLimit", "", R"([{"k":)", "}]", "", (JsonToJuceReader::maxDepth + 2) / 2 }),
    [] (const auto& info) { return std::string (info.param.name); });

// An object's keys and an array's scalars become properties of one tree, each set after a search of
// those set before: a reply of a million of them took hours. A tree holds as many as a state's tree
// may (BoundedTreeReader), one more is refused.
TEST (JsonToJuceReader, RefusesObjectsAndArraysOfMorePropertiesThanATreeHolds)
{
    const auto object = [] (int numKeys)
    {
        juce::MemoryOutputStream text;
        text << R"({"list":{)";
        for (int i = 0; i < numKeys; ++i)
            text << (i > 0 ? "," : "") << "\"k" << i << "\":" << i;
        text << "}}";
        return text.toString();
    };
    const auto array = [] (int numScalars)
    {
        juce::MemoryOutputStream text;
        text << R"({"list":[{"a":1},)";
        for (int i = 0; i < numScalars; ++i)
            text << (i > 0 ? "," : "") << i;
        text << "]}";
        return text.toString();
    };

    for (const auto& [text, numProperties] : { std::pair{ object (BoundedTreeReader::maxPropertiesPerTree), -1 },
                                               std::pair{ object (BoundedTreeReader::maxPropertiesPerTree + 1), 0 },
                                               std::pair{ array (BoundedTreeReader::maxPropertiesPerTree), -1 },
                                               std::pair{ array (BoundedTreeReader::maxPropertiesPerTree + 1), 0 } })
    {
        juce::ValueTree tree ("response");
        const bool isAccepted = numProperties < 0;
        EXPECT_EQ (JsonToJuceReader().parse (text, tree), isAccepted);
        EXPECT_EQ (tree.getChildWithName ("list").getNumProperties(),
                   isAccepted ? BoundedTreeReader::maxPropertiesPerTree : 0);
    }
}

// A reply's bytes are what came over the network; a damaged sequence at the end ("\xc9", which JUCE
// decodes to a tab and steps over with the byte after it) sent the count in front of JUCE's parser,
// and JUCE's parser, past the end of the text.
TEST (JsonToJuceReader, ADamagedByteAtTheEndIsNotReadPast)
{
    for (const auto& bytes : { std::string ("\xc9"), std::string ("[\"a\", \xc9") })
    {
        juce::ValueTree tree ("response");
        EXPECT_FALSE (JsonToJuceReader().parse (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()), tree));
        EXPECT_EQ (tree.getNumChildren() + tree.getNumProperties(), 0);
    }
}

TEST (JsonToJuceReader, ConvertsArraysNestedUpToTheLimit)
{
    const auto depth = JsonToJuceReader::maxDepth;
    const auto text = juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth);
    juce::ValueTree tree ("response");

    ASSERT_TRUE (JsonToJuceReader().parse (text, tree));
    int levels = 0;
    for (auto node = tree.getChildWithName ("array"); node.isValid(); node = node.getChildWithName ("array"))
        ++levels;
    EXPECT_EQ (levels, depth - 1);
}

// A reply of exactly the longest length is read; one byte more is refused.
TEST (JsonToJuceReader, ReadsRepliesUpToTheLongestLength)
{
    const juce::String head (R"({"s":")"), tail (R"("})");
    const auto fill = (int) JsonToJuceReader::maxTextBytes - head.length() - tail.length();
    for (const int extra : { 0, 1 })
    {
        juce::MemoryOutputStream text;
        text << head;
        text.writeRepeatedByte ('x', (size_t) (fill + extra));
        text << tail;
        juce::ValueTree tree ("response");
        EXPECT_EQ (JsonToJuceReader().parse (text.toString(), tree), extra == 0);
        EXPECT_EQ (tree["s"].toString().length(), extra == 0 ? fill : 0);
    }
}

// What JUCE's parser and this reader's conversion made of the text: the reference every reply that
// parses today keeps.
juce::MemoryBlock treeMadeByJucesParser (const juce::String& text, bool& isParsed)
{
    juce::var value;
    juce::ValueTree tree ("response");
    isParsed = juce::JSON::parse (text, value).wasOk();
    if (isParsed && !value.isVoid())
        JsonToJuceReader().objectToTree (value, tree);
    juce::MemoryOutputStream bytes;
    tree.writeToStream (bytes);
    return bytes.getMemoryBlock();
}

juce::MemoryBlock treeMadeByTheReader (const juce::String& text, bool& isParsed)
{
    juce::ValueTree tree ("response");
    isParsed = JsonToJuceReader().parse (text, tree);
    juce::MemoryOutputStream bytes;
    tree.writeToStream (bytes);
    return bytes.getMemoryBlock();
}

// Every reply the stand-in service gives (recorded from tools/content_service) and its fixtures give
// the same tree, byte for byte in the tree's binary form (types of values included), as JUCE's
// parser gave.
TEST (JsonToJuceReader, RecordedRepliesKeepTheirExactTrees)
{
    const auto root = parvane::test::sourceRoot();
    juce::Array<juce::File> replies;
    for (const auto* folder : { "tests/data/service-replies", "tools/content_service/fixtures" })
        replies.addArray (root.getChildFile (folder).findChildFiles (juce::File::findFiles, false, "*.json"));
    ASSERT_GE (replies.size(), 20);

    for (const auto& reply : replies)
    {
        const auto text = reply.loadFileAsString();
        bool isParsedByJuce = false, isParsed = false;
        const auto expected = treeMadeByJucesParser (text, isParsedByJuce);
        const auto actual = treeMadeByTheReader (text, isParsed);
        ASSERT_TRUE (isParsedByJuce) << reply.getFileName();
        EXPECT_TRUE (isParsed) << reply.getFileName();
        EXPECT_TRUE (actual == expected) << reply.getFileName();
    }
}

TEST (JsonToJuceReader, ObjectToTreeRefusesScalars)
{
    juce::ValueTree tree ("response");
    EXPECT_FALSE (JsonToJuceReader().objectToTree (juce::var ("x"), tree));
    EXPECT_EQ (describe (tree), "response()[]");
}
} // namespace
