#include "tests/core/core_test.h"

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
