#include "tests/core/core_test.h"

#include <latch>
#include <sys/wait.h>
#include <unistd.h>

namespace zeb::test {
namespace {

using namespace std::chrono_literals;

// Makes two first calls, and tells whether both reached the back end.
bool make_two_calls() {
    ZEB_Free_Buffers();
    ZEB_Get_Max_Threads();
    return take_called_names() == Names{"ZEB_FREE_BUFFERS", "ZEB_GET_MAX_THREADS"};
}

// Forks a child that runs the function under an alarm and exits with its result. Returns the
// child's status.
int in_child(int (*function)()) {
    const pid_t child = fork();
    if (child == 0) {
        alarm(10);
        _exit(function());
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child ? outcome_status(status) : -1;
}

TEST(Fork, AChildForkedDuringAnotherThreadsFirstCallMakesItsOwn) {
    Scenario().put("lib/libzeb_quorv_thread.dylib", SLOW_BACK_END).check([] {
        // A first call without the call of its target, which would leave a moment when a fork
        // could copy the recording back end's own lock held. The thread outlives the fork, which
        // ThreadSanitizer would otherwise report in the child as a thread never joined.
        std::latch forked(1);
        std::thread first_call([&] {
            zeb_sdl_lock();
            zeb_sdl_load_function("ZEB_FINALIZE");
            zeb_sdl_unlock();
            forked.wait();
        });
        std::this_thread::sleep_for(50ms); // well into the 300 ms of opening the back end
        const int child = in_child([] { return make_two_calls() ? 0 : 1; });
        forked.count_down();
        first_call.join();
        EXPECT_EQ(child, 0);
        EXPECT_TRUE(make_two_calls());
    });
}

TEST(Fork, AThreadThatHoldsTheLockCanFork) {
    // After a failure to load, exit runs the exit-time handlers with the lock still held.
    EXPECT_EQ(Scenario().remove("lib/libzeb_core.dylib").run([] {
        alarm(10);
        std::atexit([] { std::printf("[%d]", in_child([] { return 0; })); });
        ZEB_Finalize();
    }),
              (Outcome{2, cannot_load("libzeb_core.dylib") + "[0]", ""}));
}

TEST(Fork, AProgramCanForkAfterClosingTheLibrary) {
    Scenario scenario;
    scenario.set("LD_PRELOAD", "");
    EXPECT_EQ(scenario.run_program({CLOSING_PROGRAM, scenario.path("lib/libzeb_rt.dylib")}),
              Outcome{});
}

} // namespace
} // namespace zeb::test
