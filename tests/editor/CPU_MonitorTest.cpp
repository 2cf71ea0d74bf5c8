#include "editor/CPU_Monitor.h"

#include "editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

TEST (CPU_Monitor, ARiseShowsAtOnceAndAFallDecaysByFivePercentPerStep)
{
    parvane::test::EditorTestProcessor p;
    CPU_Monitor meter (&p);
    EXPECT_FLOAT_EQ (meter.update (0.2f), 0.2f);
    EXPECT_FLOAT_EQ (meter.update (0.8f), 0.8f);
    EXPECT_FLOAT_EQ (meter.update (0.2f), 0.8f - 0.05f * 0.6f);
    EXPECT_FLOAT_EQ (meter.update (std::numeric_limits<float>::quiet_NaN()), 0.8f - 0.05f * 0.6f);
    EXPECT_FLOAT_EQ (meter.update (3.0f), 1.0f);

    // The header gives it no size: painting it costs nothing and reads nothing.
    EXPECT_TRUE (meter.getLocalBounds().isEmpty());
}
