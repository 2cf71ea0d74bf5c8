/*
 * Decides whether a test belongs to the concurrency tests and fails one that starts a thread
 * without belonging. The filter text comes from a build definition; isConcurrencyTest splits it
 * into patterns and matches each against the full test name. The listener compares the count of
 * started threads before and after each test, and asks isConcurrencyTest only when it changed.
 */
#include "support/ConcurrencyLabel.h"

#include "support/ThreadCensus.h"

#include <cstdint>
#include <vector>

namespace parvane::test
{
namespace
{
std::vector<std::string> split (const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;)
    {
        const auto end = text.find (separator, start);
        // For the last part end is npos, and npos - start is still at least the length left, so
        // substr takes the rest. Empty text gives one empty part.
        parts.push_back (text.substr (start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

bool matchesAny (const std::string& name, const std::string& patterns)
{
    for (const auto& pattern : split (patterns, ':'))
        if (!pattern.empty() && matchesPattern (name, pattern))
            return true;
    return false;
}

class ConcurrencyLabelCheck : public testing::EmptyTestEventListener
{
    void OnTestStart (const testing::TestInfo&) override { startsBefore = standardThreadsStarted(); }

    // Ends are told in reverse order, so a failure added here still reaches gtest's own report.
    void OnTestEnd (const testing::TestInfo& info) override
    {
        const auto name = std::string (info.test_suite_name()) + "." + info.name();
        if (standardThreadsStarted() != startsBefore && !isConcurrencyTest (name))
            ADD_FAILURE() << name << " starts a thread of its own but is not one of the concurrency tests: add a "
                          << "pattern naming it to PARVANE_CONCURRENCY_TESTS in tests/CMakeLists.txt.";
    }

    std::uint64_t startsBefore = 0;
};
} // namespace

const std::string& concurrencyFilter()
{
    static const std::string filter (PARVANE_CONCURRENCY_FILTER);
    return filter;
}

bool matchesPattern (const std::string& name, const std::string& pattern)
{
    // Greedy match with one point of return for the last '*' seen.
    std::string::size_type n = 0, p = 0, starAt = std::string::npos, resumeAt = 0;
    while (n < name.size())
    {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n]))
        {
            ++n;
            ++p;
        }
        else if (p < pattern.size() && pattern[p] == '*')
        {
            starAt = p++;
            resumeAt = n;
        }
        else if (starAt != std::string::npos)
        {
            // Mismatch after a '*': let the star swallow one more character and try again from
            // there. With "aab" against "*ab", the second 'a' fails against 'b', so matching
            // restarts at index 1 and succeeds.
            p = starAt + 1;
            n = ++resumeAt;
        }
        else
        {
            return false;
        }
    }
    // The name is used up; stars left over match nothing, but any other leftover fails, as with
    // "Suite.Nam" against "Suite.Name".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool isConcurrencyTest (const std::string& fullName)
{
    const auto& filter = concurrencyFilter();
    // The first '-' splits the filter: "A.*:B.*-A.Slow" takes A.Fast but not A.Slow. With nothing
    // before the dash, as in "-A.*", every test outside A is taken. Without a dash, substr returns
    // the whole filter.
    const auto dash = filter.find ('-');
    const auto positive = filter.substr (0, dash);
    return matchesAny (fullName, positive.empty() ? std::string ("*") : positive) &&
           (dash == std::string::npos || !matchesAny (fullName, filter.substr (dash + 1)));
}

testing::TestEventListener* makeConcurrencyLabelCheck()
{
    return new ConcurrencyLabelCheck();
}
} // namespace parvane::test
