#pragma once

#include <gtest/gtest.h>

#include <string>

namespace parvane::test
{
// The concurrency tests: the ones a ThreadSanitizer pass runs (the ctest label "concurrency"). They
// are named once, as a GoogleTest filter in tests/CMakeLists.txt, which gives the same filter to
// ctest and to this program. Two checks keep the filter from drifting silently: every pattern in it
// names at least one test (ConcurrencyLabel.EveryPatternNamesATest), and a test that starts a thread
// of its own (a std::thread) fails unless the filter names it (concurrencyLabelCheck).
const std::string& concurrencyFilter();

// Whether the filter names the test ("Suite.Name", with its instantiation's prefix and parameter
// suffix when it has them): gtest's syntax, patterns with '*' and '?' split by ':', and after a '-'
// the patterns that take tests out again.
bool isConcurrencyTest (const std::string& fullName);
bool matchesPattern (const std::string& name, const std::string& pattern);

// A listener to append to gtest's: it fails the test that started a std::thread without being named
// by the filter. The listeners own it.
testing::TestEventListener* makeConcurrencyLabelCheck();
} // namespace parvane::test
