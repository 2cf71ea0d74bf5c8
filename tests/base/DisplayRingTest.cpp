/*
 * Pushes rising values into a ring of eight places, reads the newest back and checks their number,
 * their order and what is left.
 */
#include "base/DisplayRing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
struct RingCase
{
    int pushed;
    int asked;
    int expectedCount; // the newest values, oldest first
};

class DisplayRingRead : public testing::TestWithParam<RingCase>
{
};

// A full ring keeps the newest values: the writer overwrites the oldest instead of refusing.
TEST_P (DisplayRingRead, ReadsTheNewestValuesOldestFirst)
{
    const auto c = GetParam();
    DisplayRing<8> ring;
    for (int i = 0; i < c.pushed; ++i)
        ring.push ((float) i);
    EXPECT_EQ (ring.getNumReady(), std::min (c.pushed, 8));
    std::vector<float> out (16, -1.0f);
    ASSERT_EQ (ring.readNewest (out.data(), c.asked), c.expectedCount);
    // Each value equals its push index, so with 20 pushed and 5 read the values must be 15 to 19.
    for (int k = 0; k < c.expectedCount; ++k)
        EXPECT_EQ (out[(size_t) k], (float) (c.pushed - c.expectedCount + k)) << k;
    // A read empties the ring even when it asks for less than is ready: with 3 pushed and 2 asked,
    // value 0 is dropped unread.
    EXPECT_EQ (ring.getNumReady(), 0);
}

INSTANTIATE_TEST_SUITE_P (Amounts, DisplayRingRead,
                          testing::Values (RingCase{ 0, 4, 0 }, RingCase{ 3, 4, 3 }, RingCase{ 3, 2, 2 },
                                           RingCase{ 8, 8, 8 }, RingCase{ 20, 5, 5 }, RingCase{ 20, 16, 8 },
                                           RingCase{ 5, 0, 0 }));

} // namespace
