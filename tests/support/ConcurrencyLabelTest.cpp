/*
 * Tests the pattern matcher on a table of names, then checks the build's real filter against the
 * tests registered in this program, so that each of its patterns matches at least one.
 */
#include "support/ConcurrencyLabel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct PatternCase
{
    const char* name;
    const char* pattern;
    bool matches;
};

class ConcurrencyLabelPatterns : public ::testing::TestWithParam<PatternCase>
{
};

TEST_P (ConcurrencyLabelPatterns, MatchAsGoogleTestFiltersDo)
{
    EXPECT_EQ (parvane::test::matchesPattern (GetParam().name, GetParam().pattern), GetParam().matches)
        << GetParam().name << " against " << GetParam().pattern;
}

// The dot is an ordinary character, so "Suite.*" rejects "SuiteMore.Name". An instantiation prefix
// such as "Kinds/" is part of the name and needs a leading star. "*.*Na*e" holds several stars,
// and the empty name matches a lone one.
INSTANTIATE_TEST_SUITE_P (
    Table, ConcurrencyLabelPatterns,
    ::testing::Values (PatternCase{ "Suite.Name", "Suite.Name", true }, PatternCase{ "Suite.Name", "Suite.*", true },
                       PatternCase{ "SuiteMore.Name", "Suite.*", false },
                       PatternCase{ "Kinds/Suite.Name/3", "*Suite.*", true },
                       PatternCase{ "Kinds/Suite.Name/3", "Suite.*", false },
                       PatternCase{ "Suite.Name", "Suite.Nam?", true }, PatternCase{ "Suite.Name", "*.*Na*e", true },
                       PatternCase{ "Suite.Name", "*Stress*", false }, PatternCase{ "", "*", true }));

// Every pattern of the filter names at least one test of this program: a renamed suite or test
// cannot drop out of the ThreadSanitizer pass unnoticed.
TEST (ConcurrencyLabel, EveryPatternNamesATest)
{
    // The total counts take in tests that the current run leaves out, so running a selection of
    // tests does not make a pattern look unused.
    std::vector<std::string> names;
    const auto* unit = ::testing::UnitTest::GetInstance();
    for (int s = 0; s < unit->total_test_suite_count(); ++s)
    {
        const auto* suite = unit->GetTestSuite (s);
        for (int t = 0; t < suite->total_test_count(); ++t)
            names.push_back (std::string (suite->name()) + "." + suite->GetTestInfo (t)->name());
    }

    const auto& filter = parvane::test::concurrencyFilter();
    std::string::size_type start = 0;
    while (start <= filter.size())
    {
        // Splits at '-' as well as ':', so patterns that take tests out must name a test too:
        // "A.*:B.*-A.Slow" gives three patterns to check.
        auto end = filter.find_first_of (":-", start);
        if (end == std::string::npos)
            end = filter.size();
        const auto pattern = filter.substr (start, end - start);
        // A filter that starts with '-' gives an empty first piece, which names nothing and is
        // passed over.
        if (!pattern.empty())
        {
            bool named = false;
            for (const auto& name : names)
                named = named || parvane::test::matchesPattern (name, pattern);
            EXPECT_TRUE (named) << "the concurrency filter's pattern " << pattern << " names no test";
        }
        // After the last pattern end is filter.size(), so start goes one past it and the loop
        // ends.
        start = end + 1;
    }
}
} // namespace
