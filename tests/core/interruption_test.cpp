// First calls that another thread's fork or a signal interrupts.
#include "tests/core/core_test.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zeb::test {
namespace {

using namespace std::chrono_literals;

const std::string no_core = cannot_load("libzeb_core.dylib");

// A signal handler that makes a first call.
void call_on_signal() {
    std::signal(SIGUSR1, [](int) { ZEB_Get_Max_Threads(); });
}

// Has the dynamic loader bind every object's calls as the process starts. A signal that lands
// while its thread binds a call of the program's or of the library's lazily, as another thread's
// first call opens a back-end file, leaves the process waiting for ever: that dlopen waits for
// every thread to leave its symbol lookups, and the handler's first call waits for the dlopen.
Scenario& bind_at_once(Scenario& scenario) {
    return scenario.set("LD_BIND_NOW", "1");
}

Names sorted(Names names) {
    std::ranges::sort(names);
    return names;
}

TEST(Interruption, AFirstCallInASignalHandlerWaitsForTheLockAsItsThreadDid) {
    const std::string no_interface = cannot_load("libzeb_quorv_lp64.dylib");
    Scenario scenario;
    EXPECT_EQ(bind_at_once(scenario)
                  .interrupt_on_purpose()
                  .put("lib/libzeb_core.dylib", SLOW_BACK_END)
                  .remove("lib/libzeb_quorv_lp64.dylib")
                  .run([] {
                      alarm(10);
                      call_on_signal();
                      std::thread first(ZEB_Finalize); // holds the lock while the core opens
                      std::this_thread::sleep_for(100ms);
                      std::thread signal([waiting = pthread_self()] {
                          std::this_thread::sleep_for(100ms);
                          pthread_kill(waiting, SIGUSR1);
                      });
                      ZEB_Free_Buffers();
                  }),
              (Outcome{2, no_interface, ""}));
}

// It runs inside what its thread was doing, as that thread will go on to finish it. Its own failure
// prints the built-in text while the thread chooses the texts.
TEST(Interruption, AFirstCallInASignalHandlerDoesNotWaitForItsOwnThread) {
    const struct {
        std::string name;
        std::string raise_in; // the C library's function that the signal interrupts
        void (*act)();
        Outcome expected;
    } cases[]{
        {"holding the lock",
         "",
         [] {
             zeb_sdl_lock();
             std::raise(SIGUSR1);
             zeb_sdl_unlock();
             EXPECT_EQ(take_called_names(), Names{"ZEB_GET_MAX_THREADS"});
         },
         {}},
        {"registering for forks at the first lock",
         "__register_atfork",
         [] {
             ZEB_Free_Buffers();
             EXPECT_EQ(take_called_names(), (Names{"ZEB_GET_MAX_THREADS", "ZEB_FREE_BUFFERS"}));
         },
         {}},
        {"choosing the texts of its failure's message",
         "catopen",
         [] { ZEB_Free_Buffers(); },
         {2, cannot_load("libzeb_core.dylib"), ""}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        Scenario scenario;
        scenario.set("RAISE_IN", each.raise_in)
            .set("LD_PRELOAD",
                 SIGNALLING_SYSTEM ":" + scenario.path("lib/libzeb_rt.dylib").string());
        if (each.expected.status != 0) {
            scenario.remove("lib/libzeb_core.dylib");
        }
        EXPECT_EQ(scenario.interrupt_on_purpose().run([&each] {
            alarm(10);
            call_on_signal();
            each.act();
        }),
                  each.expected);
    }
}

// A thread that waits for the lock does nothing else, so it can hold none of the dynamic loader's
// locks when a signal comes: the preloaded fake raises it where the thread would have held one,
// had it looked itself up to register for forks while the lock's first holder did. The thread that
// registers holds the lock by then, so its own signal handler's first call takes it again.
TEST(Interruption, AFirstCallInASignalHandlerOnAThreadThatWaitsForTheFirstLockFinishes) {
    for (const bool is_first_on_main_thread : {true, false}) {
        SCOPED_TRACE(is_first_on_main_thread ? "first lock on the main thread"
                                             : "first lock on another thread");
        Scenario scenario;
        scenario.set("RAISE_IN", "dladdr")
            .set("LD_PRELOAD",
                 SIGNALLING_SYSTEM ":" + scenario.path("lib/libzeb_rt.dylib").string());
        scenario.interrupt_on_purpose().check([is_first_on_main_thread] {
            alarm(10);
            call_on_signal();
            const auto first = is_first_on_main_thread ? ZEB_Finalize : ZEB_Free_Buffers;
            const auto second = is_first_on_main_thread ? ZEB_Free_Buffers : ZEB_Finalize;
            std::thread other([is_first_on_main_thread, second] {
                if (is_first_on_main_thread) {
                    std::this_thread::sleep_for(50ms);
                }
                second();
            });
            if (!is_first_on_main_thread) {
                std::this_thread::sleep_for(50ms);
            }
            first();
            other.join();
            const Names called = take_called_names();
            for (const std::string name : {"ZEB_FINALIZE", "ZEB_FREE_BUFFERS"}) {
                EXPECT_EQ(std::ranges::count(called, name), 1) << name;
            }
        });
    }
}

// The steps of a first call at which it pauses for 300 ms while another thread acts.
struct Step {
    std::string name;
    std::function<void(Scenario&)> arrange;
    bool fails; // with the core's message, or else it gets its result
    // The file whose initialiser runs at the step, which a child of a fork there cannot trust.
    std::string initialising{};
    bool back_end_calls = false; // an initialiser makes the first call of ZEB_Get_Max_Threads
};

// An exit handler, or an exit-time handler, that waits in the parent until the test has printed
// what it saw, at most for a second. A child does not wait.
const pid_t parent = getpid();
std::atomic<bool> has_printed{false};
void wait_for_the_test() {
    for (int tick = 0; getpid() == parent && !has_printed && tick < 100; ++tick) {
        std::this_thread::sleep_for(10ms);
    }
}

std::vector<Step> steps() {
    const auto slow = [](const std::string& file) {
        return [file](Scenario& scenario) { scenario.put("lib/" + file, SLOW_BACK_END); };
    };
    const std::string threading = "libzeb_quorv_thread.dylib";
    return {
        {"in the core's initialiser", slow("libzeb_core.dylib"), false, "libzeb_core.dylib"},
        {"in the run-time's initialiser", slow("libvomp5.dylib"), false, "libvomp5.dylib"},
        {"in the threading library's initialiser", slow("libzeb_quorv_thread.dylib"), false,
         "libzeb_quorv_thread.dylib"},
        {"in the interface library's initialiser", slow("libzeb_quorv_lp64.dylib"), false,
         "libzeb_quorv_lp64.dylib"},
        {"between the core and the run-time",
         [](Scenario& scenario) { pause_before(scenario, "libvomp5.dylib"); }, false},
        // The search looks beside the library first, and then on the system's path.
        {"in a folder without the threading library",
         [threading](Scenario& scenario) {
             pause_before(scenario, threading)
                 .move("lib/" + threading, "path/" + threading)
                 .set("LD_LIBRARY_PATH", scenario.path("path"));
         },
         false},
        // The initialiser's first call searches for the interface library inside the search for
        // the threading library, whose initialiser never finishes in a child.
        {"in a first call from the threading library's initialiser",
         [threading](Scenario& scenario) {
             pause_before(scenario, "libzeb_quorv_lp64.dylib")
                 .put("lib/" + threading, CALLING_BACK_END);
         },
         false, threading, true},
        {"in the lookup",
         [](Scenario& scenario) {
             scenario.put("lib/libzeb_quorv_lp64.dylib", SLOW_LOOKUP_BACK_END);
         },
         false},
        {"in the exit path without a handler",
         [](Scenario& scenario) {
             scenario.remove("lib/libzeb_core.dylib").set("EXIT_PATH", "no handler");
         },
         true},
        {"in the exit path with a handler",
         [](Scenario& scenario) {
             scenario.remove("lib/libzeb_core.dylib").set("EXIT_PATH", "handler");
         },
         true},
    };
}

// Readies the exit path that the step asks for: it pauses in an exit-time handler or in an exit
// handler, both of which run with the lock free.
void prepare_exit_path() {
    const char* exit_path = std::getenv("EXIT_PATH");
    if (exit_path == nullptr) {
        return;
    }
    if (std::string_view(exit_path) == "handler") {
        install_despite_failure([](int status) {
            std::this_thread::sleep_for(300ms);
            wait_for_the_test();
            std::exit(status);
        });
    } else {
        std::atexit(wait_for_the_test);
    }
}

// A thread makes the first call of ZEB_Finalize, which pauses at the step, and 100 ms into the
// pause the main thread acts. Then each call that returned has reached the back end.
Outcome act_during_first_call(const Step& step, void (*act)(), const Names& also_called,
                              bool binds_at_once = false) {
    Scenario scenario;
    if (binds_at_once) {
        bind_at_once(scenario);
    }
    step.arrange(scenario.interrupt_on_purpose());
    return scenario.run([&] {
        alarm(10);
        prepare_exit_path();
        call_on_signal();
        std::thread first(ZEB_Finalize);
        std::this_thread::sleep_for(100ms);
        act();
        first.join();
        Names called = also_called;
        if (step.name != "in the lookup") { // there the fake back end serves ZEB_Finalize
            called.emplace_back("ZEB_FINALIZE");
        }
        if (step.back_end_calls) {
            called.emplace_back("ZEB_GET_MAX_THREADS");
        }
        EXPECT_EQ(sorted(take_called_names()), sorted(called));
    });
}

TEST(Interruption, AForkAtEachStepOfAFirstCallLeavesParentAndChildToFinish) {
    for (const Step& step : steps()) {
        SCOPED_TRACE(step.name);
        const auto fork = [] {
            std::printf("[child %d]", in_child([] { return make_two_calls() ? 0 : 1; }));
            std::fflush(stdout);
            has_printed = true;
        };
        const std::string before = step.name == "in the exit path with a handler" ? no_core : "";
        const Outcome expected =
            step.fails
                ? Outcome{2, generator::join({before, no_core, no_core, "[child 2]"}, ""), ""}
            : step.initialising.empty()
                ? Outcome{0, "[child 0]", ""}
                : Outcome{0, cannot_load(step.initialising) + "[child 2]", ""};
        EXPECT_EQ(act_during_first_call(step, fork, {}), expected);
    }
}

TEST(Interruption, ASignalAtEachStepOfAFirstCallOnAThreadThatWaitsLetsAllFinish) {
    for (const Step& step : steps()) {
        SCOPED_TRACE(step.name);
        const auto signal_a_waiting_thread = [] {
            std::thread waiting(ZEB_Free_Buffers);
            std::this_thread::sleep_for(100ms);
            pthread_kill(waiting.native_handle(), SIGUSR1);
            waiting.join();
        };
        // With a handler the lock is free while it runs: the second thread fails too, and the
        // signal finds it in the handler, where a failure ends the process.
        const std::string messages = step.name == "in the exit path with a handler"
                                         ? generator::join({no_core, no_core, no_core, no_core}, "")
                                         : no_core;
        EXPECT_EQ(act_during_first_call(step, signal_a_waiting_thread,
                                        {"ZEB_FREE_BUFFERS", "ZEB_GET_MAX_THREADS"}, true),
                  step.fails ? (Outcome{2, messages, ""}) : (Outcome{0, "", ""}));
    }
}

} // namespace
} // namespace zeb::test
