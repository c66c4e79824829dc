#include "tests/support/standin.h"

#include <sstream>

namespace zeb::test {
namespace {

// The fork may come before the other thread's search has mapped a file, after its dlopen has
// returned, or anywhere between, where the child cannot trust what the dynamic loader holds.
TEST(Fork, AChildForkedAtAnyMomentOfAnotherThreadsLoadingGetsTheRightAnswerOrTheMessage) {
    Scenario scenario;
    const Outcome outcome =
        use_standin(scenario).interrupt_on_purpose().run_program({LOADING_FORKS, "200", "20"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    std::set<std::string> reported;
    for (const char* file : {"libzeb_core.dylib", "libvomp5.dylib", "libzeb_quorv_thread.dylib",
                             "libzeb_quorv_lp64.dylib"}) {
        std::string message = cannot_load(file);
        message.pop_back();
        reported.insert(message + "[status 2]");
    }
    std::istringstream lines(outcome.out);
    int right = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line == "right") {
            ++right;
        } else {
            EXPECT_TRUE(reported.contains(line)) << line;
        }
    }
    EXPECT_GT(right, 0);
}

} // namespace
} // namespace zeb::test
