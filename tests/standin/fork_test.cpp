#include "tests/support/standin.h"

#include <sstream>

namespace zeb::test {
namespace {

// The message as fork_cases.cpp prints it, without its newline, and how the child ended after it.
std::string message_of(const std::string& file) {
    std::string message = cannot_load(file);
    message.pop_back();
    return message;
}

std::string message_and_status(const std::string& file) {
    return message_of(file) + "[status 2]";
}

// Each line of a sweep of fork_cases.cpp is a child's right answer, or the message for a file that
// the other thread's first call opens, after which the child ended with status 2; some are right.
void expect_right_or_the_message(const Outcome& outcome) {
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    std::set<std::string> reported;
    for (const char* file :
         {"libzeb_core.dylib", "libvomp5.dylib", "libzeb_quorv_thread.dylib", "libptk.dylib",
          "libzeb_ptk_thread.dylib", "libzeb_quorv_lp64.dylib"}) {
        reported.insert(message_and_status(file));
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

// The fork may come before the other thread's search has mapped a file, after its dlopen has
// returned, or anywhere between, where the child cannot trust what the dynamic loader holds.
TEST(Fork, AChildForkedAtAnyMomentOfAnotherThreadsLoadingGetsTheRightAnswerOrTheMessage) {
    Scenario scenario;
    expect_right_or_the_message(use_standin(scenario).interrupt_on_purpose().run_program(
        {FORK_CASES, "call-after-fork", "200", "20"}));
}

// Each program forks where the library's fork handlers run in an order, or a number, of the
// program's choosing; fork_cases.cpp tells how. A child gets its answers where the back end was
// whole before its fork began, and otherwise the message; it never hears of a file that cannot
// load once it was answered. A stub that the parent called goes straight to the back end, which
// answers where it has been set to one thread, as the README tells programs to do; so does a
// prepare handler of the program's that multiplies, registered after the first call or after a
// setter that goes to the back end, or registered before it but multiplying on one thread, as it
// tells, even where the parent handler sets more threads again.
TEST(Fork, AChildDecidesOnceWhatOfTheBackEndItTrustsWhateverTheOrderAndNumberOfItsForksHandlers) {
    const std::string core = message_and_status("libzeb_core.dylib");
    const struct {
        std::string name;
        std::string out;
    } cases[]{
        {"prepare-makes-first-call", core + "\n"},
        {"first-call-inside-fork", core + "\n"},
        {"untrusting-child-forks", core + "\n"},
        {"grandchild-of-untrusting-child",
         message_of("libzeb_core.dylib") + "[status 2] wrong[status 0]\n"},
        {"prepare-forks", "right\n"},
        {"prepare-forks-twice", "right\nright\nright\nright\nright\nright\n"},
        {"prepare-forks-deeper-than-counted",
         "right\n" + cannot_load("libzeb_core.dylib") + "[status 2]\nright\n"},
        {"prepare-forks-without-handlers", "right right answered [status 0]\nright\n"},
        {"child-without-handlers", "answered " + cannot_load("libzeb_core.dylib") + "[status 2]\n"},
        {"prepare-multiplies-on-one-thread", "right\n"},
        {"one-thread-child-without-handlers", "answered [status 0]\n"},
        {"one-thread-child-without-handlers-runs-programs",
         "answered spawned 0 " + cannot_load("libzeb_core.dylib") + "[status 2]\n"},
        {"prepare-registered-after-setter-multiplies", "right\n"},
        {"prepare-registered-after-max-threads-multiplies", "right\n"},
        {"prepare-registered-after-exit-handler-multiplies", "right\n"},
        {"prepare-registered-first-multiplies-on-one-thread", "right\n"},
        {"parent-handler-sets-threads-again", "right\nparent right\nright\nparent right\n"},
    };
    for (const auto& each : cases) {
        // Each threading layer stops and starts its pool in its own fork handlers.
        for (const std::string layer : {"", "PTK"}) {
            SCOPED_TRACE(each.name + " " + layer);
            Scenario scenario;
            EXPECT_EQ(use_standin(scenario)
                          .set("OPENBLAS_NUM_THREADS", "4")
                          .set("ZEB_THREADING_LAYER", layer)
                          .interrupt_on_purpose()
                          .run_program({FORK_CASES, each.name}),
                      (Outcome{0, each.out, ""}));
        }
    }
}

TEST(Fork, ManyThreadsForkingAtOnceOnceTheBackEndIsWholeGetTheirAnswers) {
    Scenario scenario;
    std::string all_right;
    for (int child = 0; child < 80; ++child) {
        all_right += "right\n";
    }
    EXPECT_EQ(use_standin(scenario)
                  .set("OPENBLAS_NUM_THREADS", "4")
                  .interrupt_on_purpose()
                  .run_program({FORK_CASES, "many-fork-at-once"}),
              (Outcome{0, all_right, ""}));
}

// A child handler of the program's makes the child's first call, before the library's handlers
// run, at many moments of another thread's loading.
TEST(Fork, AChildHandlersFirstCallDuringAnotherThreadsLoadingDecidesForTheWholeChild) {
    for (const std::string each : {"handler-first-call", "handler-multiplies"}) {
        SCOPED_TRACE(each);
        Scenario scenario;
        expect_right_or_the_message(use_standin(scenario)
                                        .set("OPENBLAS_NUM_THREADS", "4")
                                        .interrupt_on_purpose()
                                        .run_program({FORK_CASES, each, "60", "100"}));
    }
}

} // namespace
} // namespace zeb::test
