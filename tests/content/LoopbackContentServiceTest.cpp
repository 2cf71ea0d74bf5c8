#include "content/LoopbackContentService.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace
{
class LoopbackContentServiceLog : public LoopbackContentService
{
};

// A request log that does not arrive in time is no empty log: the test reading it fails, rather
// than pass on requests it could not see.
TEST_F (LoopbackContentServiceLog, ALogThatDoesNotArriveInTimeFailsTheTestThatReadsIt)
{
    setHostileMode ("delay:__log", "8000");
    EXPECT_NONFATAL_FAILURE (requestLog(), "request log did not arrive");
}
} // namespace
