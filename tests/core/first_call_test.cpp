#include "tests/core/core_test.h"

#include <dlfcn.h>
#include <future>
#include <set>

namespace zeb::test {
namespace {

using namespace std::chrono_literals;

TEST(FirstCall, RacingThreadsAllReachTheirTargetsWithTheirOwnArguments) {
    Scenario().check([] {
        const std::array stubs{ZEB_CBWR_Get,     ZEB_CBWR_Set,
                               ZEB_Set_Env_Mode, ZEB_Enable_Instructions,
                               ZEB_Verbose,      ZEB_Set_Num_Threads_Local};
        take_calls(); // ThreadSanitizer cannot see the stubs' loads order the recorder's start
        race([&](int i) {
            for (const auto stub : stubs) {
                stub(i);
            }
        });
        std::set<std::pair<std::string, int>> arrived;
        for (const Call& call : take_calls()) {
            EXPECT_TRUE(arrived.emplace(call.name, call.frame.position(1)).second);
        }
        EXPECT_EQ(arrived.size(), stubs.size() * racers);
    });
}

TEST(FirstCall, WaitsForTheExportedLockWhileLaterCallsDoNot) {
    Scenario().check([] {
        ZEB_Finalize();
        zeb_sdl_lock();
        std::thread(ZEB_Finalize).join();
        const auto first_call = std::async(std::launch::async, ZEB_Free_Buffers);
        EXPECT_EQ(first_call.wait_for(100ms), std::future_status::timeout);
        zeb_sdl_unlock();
        first_call.wait();
        EXPECT_EQ(take_calls().size(), 3);
    });
}

TEST(FirstCall, ABackEndsInitialiserCanMakeOne) {
    Scenario().put("lib/libzeb_quorv_thread.dylib", CALLING_BACK_END).check([] {
        ZEB_Finalize();
        std::thread(ZEB_Free_Buffers).join();
        EXPECT_EQ(take_called_names(),
                  (Names{"ZEB_GET_MAX_THREADS", "ZEB_FINALIZE", "ZEB_FREE_BUFFERS"}));
    });
}

// A plugin that carries its own copy of the library, opened beside the program's. The copy reaches
// the core's exports by name, and so the program's loader, and its lock.
TEST(FirstCall, ASecondCopyOfTheLibraryUnderAnotherNameSharesTheLock) {
    Scenario scenario;
    scenario.copy("plugin/libzeb_copy.so", DISPATCH_LIBRARY).check([&scenario] {
        alarm(10);
        void* copy = dlopen(scenario.path("plugin/libzeb_copy.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(copy, nullptr) << dlerror();
        for (const char* stub : {"ZEB_Free_Buffers", "ZEB_Get_Max_Threads"}) {
            reinterpret_cast<void (*)()>(dlsym(copy, stub))();
        }
        std::thread(ZEB_Finalize).join();
        ZEB_Free_Buffers();
        EXPECT_EQ(take_called_names(), (Names{"ZEB_FREE_BUFFERS", "ZEB_GET_MAX_THREADS",
                                              "ZEB_FINALIZE", "ZEB_FREE_BUFFERS"}));
    });
}

// Such a program has no thread-local storage to give the library.
TEST(FirstCall, AStaticProgramThatOpensTheLibraryGetsItsResultOrTheMessage) {
    for (const bool has_core : {true, false}) {
        Scenario scenario;
        scenario.set("LD_PRELOAD", "");
        if (!has_core) {
            scenario.remove("lib/libzeb_core.dylib");
        }
        const std::string result = std::to_string(static_cast<int>(zeb_recorded_results.rax));
        EXPECT_EQ(scenario.run_program({STATIC_PROGRAM, scenario.path("lib/libzeb_rt.dylib")}),
                  has_core ? (Outcome{0, result + "\n", ""})
                           : (Outcome{2, cannot_load("libzeb_core.dylib"), ""}));
    }
}

} // namespace
} // namespace zeb::test
