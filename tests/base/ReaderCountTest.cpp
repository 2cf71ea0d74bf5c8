#include "base/ReaderCount.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace
{
// Readers come and go independently; a moved registration still counts once, and an emptied one
// not at all.
TEST (ReaderCount, CountsEachRegistrationWhileItLives)
{
    ReaderCount count;
    EXPECT_FALSE (count.hasReaders());

    auto first = count.addReader();
    {
        auto second = count.addReader();
        EXPECT_TRUE (count.hasReaders());
        first = {};
        EXPECT_TRUE (count.hasReaders());

        ReaderCount::Registration moved (std::move (second));
        EXPECT_FALSE (second.isActive());
        EXPECT_TRUE (moved.isActive());
        first = std::move (moved);
    }
    EXPECT_TRUE (count.hasReaders());
    first = {};
    EXPECT_FALSE (count.hasReaders());
}

// A display may outlive what it reads (its processor deleted first): ending the registration then
// is harmless (the sanitizer build checks the memory).
TEST (ReaderCount, ARegistrationMayOutliveTheCount)
{
    auto count = std::make_unique<ReaderCount>();
    auto registration = count->addReader();
    count.reset();
    EXPECT_TRUE (registration.isActive());
    registration = {};
    EXPECT_FALSE (registration.isActive());
}
} // namespace
