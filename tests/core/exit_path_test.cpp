#include "tests/core/core_test.h"

#include <array>
#include <barrier>
#include <csetjmp>
#include <csignal>
#include <fcntl.h>
#include <latch>
#include <span>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

namespace zeb::test {
namespace {

const std::string no_core = cannot_load("libzeb_core.dylib");

TEST(ExitPath, EverySetterInstallsTheHandlerAndPassesItOn) {
    EXPECT_EQ(Scenario().run([] {
        for (const auto set : {ZEB_Set_Exit_Handler, zeb_set_exit_handler, ZEB_SET_EXIT_HANDLER,
                               zeb_set_exit_handler_}) {
            set(print_status);
            EXPECT_EQ(take_calls().at(0).frame.position(1), word(print_status));
            zeb_serv_iface_exit(5);
            set(nullptr);
            EXPECT_EQ(take_calls().at(0).frame.position(1), 0);
            EXPECT_EQ(take_requests(), Names{"ZEB_SET_EXIT_HANDLER"});
        }
        zeb_serv_iface_exit(6);
    }),
              (Outcome{6, "[5][5][5][5]", ""}));
}

TEST(ExitPath, AHandlerHearsOfTheFailureOfItsOwnSetter) {
    EXPECT_EQ(Scenario().remove("lib/libzeb_core.dylib").run([] {
        ZEB_Set_Exit_Handler([](int status) { _exit(40 + status); });
    }),
              (Outcome{42, no_core, ""}));
}

TEST(ExitPath, IfTheHandlerReturnsTheStubCallsItAgainAndEndsTheProcess) {
    EXPECT_EQ(Scenario().remove("lib/libzeb_core.dylib").run([] {
        install_despite_failure(print_status);
        ZEB_Finalize();
    }),
              (Outcome{2, no_core + no_core + "[2][2]", ""}));
}

// A handler whose own first call fails as the one that it hears of did.
void call_the_library(int status) {
    std::array<char, 64> version{};
    ZEB_Get_Version_String(version.data(), version.size());
    std::printf("[%d]", status);
}

TEST(ExitPath, AHandlerThatCallsTheLibraryEndsTheProcessAtItsOwnFailure) {
    EXPECT_EQ(Scenario().remove("lib/libzeb_core.dylib").run([] {
        ZEB_Set_Exit_Handler(call_the_library);
    }),
              (Outcome{2, no_core + no_core, ""}));
    // Its thread left the first handler call by a jump; a later failure calls the handler again.
    EXPECT_EQ(Scenario().remove("lib/libzeb_core.dylib").run([] {
        install_despite_failure(call_the_library);
        ZEB_Finalize();
    }),
              (Outcome{2, no_core + no_core + no_core, ""}));
}

// An exit handler that leaves by a jump, as an interpreter's does to turn a failure into an error.
std::jmp_buf back;
void print_and_jump(int status) {
    std::printf("[%d]", status);
    std::longjmp(back, 1);
}

// Fails, and goes on after the handler's jump.
[[gnu::noinline]] void fail_and_go_on() {
    if (setjmp(back) == 0) {
        ZEB_Free_Buffers();
    }
}

[[gnu::noinline]] void fail_from_deeper() {
    std::array<volatile char, 16384> locals;
    fail_and_go_on();
    locals[0] = 0; // which keeps the call from becoming a jump past the locals
}

void fail_on_a_coroutines_stack(std::span<char> stack) {
    static ucontext_t coroutine;
    static ucontext_t caller;
    getcontext(&coroutine);
    coroutine.uc_stack = {.ss_sp = stack.data(), .ss_flags = 0, .ss_size = stack.size()};
    coroutine.uc_link = &caller;
    makecontext(&coroutine, fail_and_go_on, 0);
    swapcontext(&caller, &coroutine);
}

// Each failure on a coroutine of its own, which stays, as a server's do; each stack lies below the
// last, as the system maps them.
void fail_on_one_of_four_coroutines() {
    static std::array<std::array<char, 1 << 16>, 4> stacks;
    static std::size_t next = stacks.size();
    fail_on_a_coroutines_stack(stacks.at(--next % stacks.size()));
}

void fail_on_a_coroutine_with_a_heap_stack() {
    static std::vector<std::vector<char>> stacks;
    fail_on_a_coroutines_stack(stacks.emplace_back(1 << 18));
}

// Calls the function from a frame that no unwind table describes.
extern "C" void zeb_test_call_without_unwind_tables(void (*function)());
asm(R"(
    .pushsection .text
    .globl zeb_test_call_without_unwind_tables
zeb_test_call_without_unwind_tables:
    pushq %rbp
    movq %rsp, %rbp
    call *%rdi
    popq %rbp
    ret
    .popsection
)");

// Calls the function through code without unwind tables, below `depth` frames of 1 KiB.
[[gnu::noinline]] void call_from_depth(int depth, void (*function)()) {
    std::array<volatile char, 1024> locals;
    if (depth > 0) {
        call_from_depth(depth - 1, function);
    } else {
        zeb_test_call_without_unwind_tables(function);
    }
    locals[0] = 0;
}

// Each time from the same frame, past code without unwind tables.
void fail_without_unwind_tables_from_one_frame() {
    zeb_test_call_without_unwind_tables(fail_and_go_on);
}

// Each time from deeper on the stack of a new thread, which takes over the pthread_t of the last.
void fail_on_a_short_lived_thread_without_unwind_tables() {
    static int depth = 0;
    std::thread([] { call_from_depth(depth++, fail_and_go_on); }).join();
}

void fail_in_a_signal_handler_on_another_stack() {
    static std::array<char, 1 << 18> stack;
    const stack_t signal_stack{.ss_sp = stack.data(), .ss_flags = 0, .ss_size = stack.size()};
    sigaltstack(&signal_stack, nullptr);
    struct sigaction action {};
    action.sa_handler = [](int) { fail_and_go_on(); };
    action.sa_flags = SA_ONSTACK;
    sigaction(SIGUSR1, &action, nullptr);
    std::raise(SIGUSR1);
}

TEST(ExitPath, EveryFailureAfterTheHandlerLeftByAJumpCallsItAgain) {
    // More often than calls of the handler may nest where the unwind tables cannot tell.
    const struct {
        std::string name;
        void (*fail_again)();
        int times;
    } ways[]{{"deeper on the stack", fail_from_deeper, 4},
             {"on coroutines' stacks", fail_on_one_of_four_coroutines, 4},
             {"on coroutines' stacks from the heap", fail_on_a_coroutine_with_a_heap_stack, 40},
             {"in a signal handler on another stack", fail_in_a_signal_handler_on_another_stack, 4},
             {"from one frame, past code without unwind tables",
              fail_without_unwind_tables_from_one_frame, 8},
             {"on short-lived threads, past code without unwind tables",
              fail_on_a_short_lived_thread_without_unwind_tables, 8},
             // More than there are notes of uncertain calls.
             {"on many short-lived threads, past code without unwind tables",
              fail_on_a_short_lived_thread_without_unwind_tables, 70}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        const Outcome outcome =
            Scenario().interrupt_on_purpose().remove("lib/libzeb_core.dylib").run([&way] {
                install_despite_failure(print_and_jump);
                fail_and_go_on();
                for (int time = 0; time < way.times; ++time) {
                    way.fail_again();
                }
            });
        // AddressSanitizer warns of the coroutine on the standard error.
        EXPECT_EQ(outcome.status, 0);
        std::string expected = no_core + no_core + "[2]";
        for (int time = 0; time < way.times; ++time) {
            expected += no_core + "[2]";
        }
        EXPECT_EQ(outcome.out, expected);
    }
}

std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int time = 0; time < times; ++time) {
        all += text;
    }
    return all;
}

// A handler of 16 threads at once that fails again where the call chain cannot be told, each
// thread one level deeper only once all have reached the level.
constexpr int threads_in_step = 16;
void fail_again_in_step(int /*status*/) {
    static std::barrier in_step(threads_in_step);
    static thread_local int depth = 0;
    if (++depth > 10) {
        _exit(99); // they would nest without a bound
    }
    in_step.arrive_and_wait();
    zeb_test_call_without_unwind_tables(ZEB_Free_Buffers);
}

TEST(ExitPath, AHandlerThatFailsWhereTheCallChainCannotBeToldNestsOnlyAFewTimesOnEachThread) {
    // Its own failure, three nested calls, and the fourth ends the process.
    EXPECT_EQ(Scenario().remove("lib/libzeb_core.dylib").run([] {
        ZEB_Set_Exit_Handler([](int) { zeb_test_call_without_unwind_tables(ZEB_Free_Buffers); });
    }),
              (Outcome{2, repeated(no_core, 5), ""}));
    // The setter's failure, then three levels of every thread, and one failure that ends it.
    EXPECT_EQ(Scenario().interrupt_on_purpose().remove("lib/libzeb_core.dylib").run([] {
        install_despite_failure(fail_again_in_step);
        std::vector<std::thread> threads;
        threads.reserve(threads_in_step);
        for (int thread = 0; thread < threads_in_step; ++thread) {
            threads.emplace_back(zeb_test_call_without_unwind_tables, ZEB_Free_Buffers);
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }),
              (Outcome{2, repeated(no_core, 2 + 3 * threads_in_step), ""}));
}

TEST(ExitPath, AnotherThreadThatFailsWhileTheHandlerRunsCallsItToo) {
    EXPECT_EQ(Scenario().remove("lib/libzeb_core.dylib").run([] {
        static const std::thread::id first = std::this_thread::get_id();
        ZEB_Set_Exit_Handler([](int status) {
            if (std::this_thread::get_id() != first) {
                throw status;
            }
            // The other thread's failure reaches the handler, not the process's end.
            std::thread([] { EXPECT_THROW(ZEB_Finalize(), int); }).join();
            call_the_library(status);
        });
    }),
              (Outcome{2, no_core + no_core + no_core, ""}));
}

TEST(ExitPath, AHandlerThatJumpsOrThrowsLeavesTheLockFree) {
    EXPECT_EQ(Scenario().move("lib/libzeb_core.dylib", "away").run([] {
        install_despite_failure([](int status) { throw status; });
        std::thread([] { EXPECT_THROW(ZEB_Finalize(), int); }).join();
        std::filesystem::rename("away", "lib/libzeb_core.dylib");
        ZEB_Finalize();
        EXPECT_EQ(take_calls().size(), 1);
    }),
              (Outcome{0, no_core + no_core, ""}));
}

// A handler that returns hears of the failure from the loader and then from the stub; while either
// call runs, the core may come back and the stub's slot be filled.
TEST(ExitPath, AStubForwardsIfItsSlotWasFilledWhileTheHandlerRan) {
    const struct {
        std::string name;
        zeb_exit_handler handler;
    } cases[]{
        {"by another thread, at the handler's first call",
         [](int) {
             std::filesystem::rename("away", "lib/libzeb_core.dylib");
             std::thread(ZEB_Finalize).join();
         }},
        {"by the handler itself, at its second call",
         [](int) {
             static int calls = 0;
             if (++calls == 2) {
                 std::filesystem::rename("away", "lib/libzeb_core.dylib");
                 ZEB_Finalize();
             }
         }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(Scenario().move("lib/libzeb_core.dylib", "away").run([&each] {
            install_despite_failure(each.handler);
            ZEB_Finalize();
            EXPECT_EQ(take_calls().size(), 2);
        }),
                  (Outcome{0, no_core + no_core, ""}));
    }
}

// The failure ends the process by exit, so that its exit-time code runs: without an exit handler,
// or after one that returns, which the stub calls a second time first.
TEST(ExitPath, AnExitTimeHandlerCanMakeAFirstCall) {
    const struct {
        std::string name;
        zeb_exit_handler handler;
        std::string failures; // what the failures print before the exit-time code
    } cases[]{
        {"without an exit handler", nullptr, no_core},
        {"after an exit handler that returns", print_status, no_core + no_core + "[2][2]"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(Scenario().move("lib/libzeb_core.dylib", "away").run([&each] {
            if (each.handler != nullptr) {
                install_despite_failure(each.handler);
            }
            std::atexit([] {
                std::filesystem::rename("away", "lib/libzeb_core.dylib");
                ZEB_Free_Buffers();
                std::printf("%s", take_calls().at(0).name.c_str());
            });
            ZEB_Finalize();
        }),
                  (Outcome{2, each.failures + "ZEB_FREE_BUFFERS", ""}));
    }
}

// Lets one open of a named pipe for reading through: a writer comes once the reader is there, and
// goes, so that the reader finds nothing in it.
void let_one_reader_through(const std::string& pipe) {
    const int writer = open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_GE(writer, 0) << pipe;
    close(writer);
}

// The worker of a pool makes a first call: at once, while the one that fails is loading, or as the
// exit-time code that stops the pool tells it to, and then that code joins it. Its call gets its
// answer; or it fails too, and then ends the process as quietly as the exit under way would have,
// also while that code holds the lock of standard output, having flushed it.
TEST(ExitPath, ExitTimeCodeCanJoinAThreadThatMakesAFirstCall) {
    const std::string missing = "ZEB_NO_SUCH_ROUTINE";
    const struct {
        std::string name;
        std::string removed; // or else a routine is missing
        // Where an empty named pipe stands, in place of the run-time, which may be missing, or of
        // the core: each load that opens it waits there for a writer, and then finds no library.
        // The worker lets the failing call's load through and calls at once, as that call goes on
        // to fail with the lock held; the exit-time code lets the worker's load through once it
        // has written, if the worker's call loads again, and so fails only then.
        std::string pipe; // or else the worker starts late
        bool holds_output = false;
        bool buffers_error = false; // and the exit-time code writes on standard error
    } cases[]{
        {"the core missing, the worker waiting", "libzeb_core.dylib", "libzeb_core.dylib"},
        {"the core missing, the worker starting late", "libzeb_core.dylib", ""},
        {"the core missing, the worker starting late, standard output locked", "libzeb_core.dylib",
         "", true},
        {"the core missing, the worker starting late, standard error buffered", "libzeb_core.dylib",
         "", false, true},
        {"the interface library missing, the worker waiting", "libzeb_quorv_lp64.dylib",
         "libvomp5.dylib"},
        {"a routine missing, the worker waiting", "", "libvomp5.dylib"},
        {"a routine missing, the worker starting late", "", ""},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
#ifdef __SANITIZE_THREAD__
        // ThreadSanitizer's _exit flushes standard output itself, and waits for its lock.
        if (each.holds_output) {
            continue;
        }
#endif
        Scenario scenario;
        scenario.interrupt_on_purpose();
        if (!each.removed.empty()) {
            scenario.remove("lib/" + each.removed);
        }
        static std::string pipe;
        static bool loads_again = false;
        static bool holds_output = false;
        static FILE* exit_time_stream = stdout;
        pipe = each.pipe.empty() ? "" : "lib/" + each.pipe;
        if (!pipe.empty()) {
            scenario.pipe(pipe);
        }
        loads_again = !each.pipe.empty() && !each.removed.empty();
        holds_output = each.holds_output;
        exit_time_stream = each.buffers_error ? stderr : stdout;
        const Outcome outcome = scenario.run([&missing, &each] {
            alarm(10);
            if (each.buffers_error) {
                static std::array<char, BUFSIZ> buffer;
                std::setvbuf(stderr, buffer.data(), _IOFBF, buffer.size());
            }
            static std::latch stopping(1);
            static Names served;
            static auto* const worker = new std::thread([] {
                if (pipe.empty()) {
                    stopping.wait();
                } else {
                    let_one_reader_through(pipe);
                }
                ZEB_Free_Buffers();
                served = take_called_names();
            });
            std::atexit([] {
                std::fprintf(exit_time_stream, "[stopping]");
                if (holds_output) {
                    std::fflush(stdout);
                    flockfile(stdout);
                }
                if (loads_again) {
                    let_one_reader_through(pipe);
                }
                stopping.count_down();
                worker->join();
                if (holds_output) {
                    funlockfile(stdout);
                }
                std::printf("[%s]", generator::join(served, " ").c_str());
            });
            zeb_sdl_lock();
            zeb_sdl_load_function(missing.c_str());
            zeb_sdl_unlock();
        });
        const std::string stopping = "[stopping]";
        EXPECT_EQ(outcome,
                  each.removed.empty()
                      ? (Outcome{2, no_function(missing) + stopping + "[ZEB_FREE_BUFFERS]", ""})
                  : each.buffers_error ? (Outcome{2, cannot_load(each.removed), stopping})
                                       : (Outcome{2, cannot_load(each.removed) + stopping, ""}));
    }
}

TEST(ExitPath, ManyThreadsThatFailTogetherPrintOneMessage) {
    EXPECT_EQ(
        Scenario().remove("lib/libzeb_core.dylib").run([] { race([](int) { ZEB_Finalize(); }); }),
        (Outcome{2, no_core, ""}));
}

} // namespace
} // namespace zeb::test
