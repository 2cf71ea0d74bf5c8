/*
 * Checks which addresses count as web links and that opening a refused one reports failure. A
 * table of addresses with their expected verdicts runs through isSafeWebLink, and a separate test
 * calls open with refused addresses only, so no browser starts.
 */
#include "content/WebLink.h"

#include <gtest/gtest.h>

namespace
{
struct LinkCase
{
    const char* address;
    bool isSafe;
};

class WebLinks : public ::testing::TestWithParam<LinkCase>
{
};

TEST_P (WebLinks, OnlyPlainHttpAndHttpsAddressesAreAccepted)
{
    EXPECT_EQ (WebLink::isSafeWebLink (GetParam().address), GetParam().isSafe) << GetParam().address;
}

INSTANTIATE_TEST_SUITE_P (
    Addresses, WebLinks,
    ::testing::Values (
        LinkCase{ "https://example.test/news/1", true }, LinkCase{ "HTTP://example.test:8080/a?b=c&d=%20e#top", true },
        LinkCase{ "https://example.test/products/ParvaneFX", true }, LinkCase{ "file:///etc/passwd", false },
        LinkCase{ "javascript:alert(1)", false }, LinkCase{ "/usr/bin/xterm", false },
        LinkCase{ "ftp://example.test/x", false }, LinkCase{ "https://", false }, LinkCase{ "https:///path", false },
        LinkCase{ "https://example.test/\"$(touch /tmp/x)\"", false }, LinkCase{ "https://example.test/`id`", false },
        LinkCase{ "https://example.test/a b", false }, LinkCase{ "https://example.test/a'b", false },
        LinkCase{ "https://example.test/a\\b", false }, LinkCase{ "https://example.test/\na", false },
        LinkCase{ "https://user@evil.test/", false }, LinkCase{ "", false }));

TEST (WebLinkTest, RefusedAddressesStartNothing)
{
    EXPECT_FALSE (WebLink::open ("https://example.test/\"; touch /tmp/x; \""));
    EXPECT_FALSE (WebLink::open ("file:///bin/sh"));
    EXPECT_FALSE (WebLink::open (juce::String::repeatedString ("a", WebLink::maxLength) + "https://x.test"));
}
} // namespace
