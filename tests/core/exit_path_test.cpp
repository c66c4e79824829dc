#include "tests/core/core_test.h"

#include <array>
#include <csetjmp>
#include <csignal>
#include <ucontext.h>
#include <unistd.h>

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

void fail_on_a_coroutines_stack() {
    static std::array<char, 1 << 18> stack;
    static ucontext_t coroutine;
    static ucontext_t caller;
    getcontext(&coroutine);
    coroutine.uc_stack = {.ss_sp = stack.data(), .ss_flags = 0, .ss_size = stack.size()};
    coroutine.uc_link = &caller;
    makecontext(&coroutine, fail_and_go_on, 0);
    swapcontext(&caller, &coroutine);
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
    const struct {
        std::string name;
        void (*fail_again)();
    } ways[]{{"deeper on the stack", fail_from_deeper},
             {"on a coroutine's stack", fail_on_a_coroutines_stack},
             {"in a signal handler on another stack", fail_in_a_signal_handler_on_another_stack}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        const Outcome outcome =
            Scenario().interrupt_on_purpose().remove("lib/libzeb_core.dylib").run([&way] {
                install_despite_failure(print_and_jump);
                fail_and_go_on();
                // More often than calls of the handler may nest where the unwind tables end early,
                // as they do on a coroutine's stack.
                for (int time = 0; time < 4; ++time) {
                    way.fail_again();
                }
            });
        // AddressSanitizer warns of the coroutine on the standard error.
        EXPECT_EQ(outcome.status, 0);
        const std::string failure = no_core + "[2]";
        EXPECT_EQ(outcome.out,
                  generator::join({no_core, failure, failure, failure, failure, failure}, ""));
    }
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

TEST(ExitPath, AHandlerThatFailsWhereTheCallChainCannotBeToldNestsOnlyAFewTimes) {
    EXPECT_EQ(Scenario().remove("lib/libzeb_core.dylib").run([] {
        ZEB_Set_Exit_Handler([](int) { zeb_test_call_without_unwind_tables(ZEB_Free_Buffers); });
    }),
              (Outcome{2, generator::join({no_core, no_core, no_core, no_core, no_core}, ""), ""}));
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

TEST(ExitPath, AStubForwardsIfItsSlotWasFilledWhileTheHandlerRan) {
    EXPECT_EQ(Scenario().move("lib/libzeb_core.dylib", "away").run([] {
        install_despite_failure([](int) {
            std::filesystem::rename("away", "lib/libzeb_core.dylib");
            std::thread(ZEB_Finalize).join();
        });
        ZEB_Finalize();
        EXPECT_EQ(take_calls().size(), 2);
    }),
              (Outcome{0, no_core + no_core, ""}));
}

TEST(ExitPath, AnExitTimeHandlerCanMakeAFirstCall) {
    EXPECT_EQ(Scenario().move("lib/libzeb_core.dylib", "away").run([] {
        std::atexit([] {
            std::filesystem::rename("away", "lib/libzeb_core.dylib");
            ZEB_Free_Buffers();
            std::printf("%s", take_calls().at(0).name.c_str());
        });
        ZEB_Finalize();
    }),
              (Outcome{2, no_core + "ZEB_FREE_BUFFERS", ""}));
}

TEST(ExitPath, ManyThreadsThatFailTogetherPrintOneMessage) {
    EXPECT_EQ(
        Scenario().remove("lib/libzeb_core.dylib").run([] { race([](int) { ZEB_Finalize(); }); }),
        (Outcome{2, no_core, ""}));
}

} // namespace
} // namespace zeb::test
