#include "tests/support/scenario.h"

#include <sstream>

namespace zeb::test {
namespace {

// The program that times the first calls and a fork (bench/first_calls.cpp) picks its routines,
// runs each side in fresh processes, and prints each side's fastest time, every one of them
// measured.
TEST(Bench, FirstCallsPrintsAMeasuredTimeForEachSide) {
    Scenario scenario;
    const Outcome outcome =
        scenario.set("LD_PRELOAD", "").interrupt_on_purpose().run_program({FIRST_CALLS});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    std::istringstream lines(outcome.out);
    Names sides;
    for (std::string side; lines >> side;) {
        long long nanoseconds = 0;
        EXPECT_TRUE(lines >> nanoseconds) << side;
        EXPECT_GT(nanoseconds, 0) << side;
        sides.push_back(side);
    }
    EXPECT_EQ(sides, (Names{"first_call", "first_call_direct", "fork", "fork_direct",
                            "distinct_first_calls", "distinct_first_calls_direct"}));
}

} // namespace
} // namespace zeb::test
