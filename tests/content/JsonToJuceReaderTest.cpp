#include "content/JsonToJuceReader.h"

#include <gtest/gtest.h>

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

TEST (JsonToJuceReader, ObjectToTreeRefusesScalars)
{
    juce::ValueTree tree ("response");
    EXPECT_FALSE (JsonToJuceReader().objectToTree (juce::var ("x"), tree));
    EXPECT_EQ (describe (tree), "response()[]");
}
} // namespace
