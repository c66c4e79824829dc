#include "tests/core/core_test.h"

#include <dlfcn.h>
#include <future>
#include <map>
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

// Once the process knows its number, a first call asks the kernel only for its thread's, and a fork
// of a loaded process asks it twice in the parent, in the lock's prepare handler and in the first
// of the fork notes': the costs that the README gives.
TEST(FirstCall, LaterOnesAndForksAskTheKernelOnlyForTheThreadsNumber) {
    const struct {
        std::string name;
        void (*act)();
        int threads;
    } cases[]{
        {"three later first calls",
         [] {
             ZEB_Free_Buffers();
             ZEB_Get_Max_Threads();
             ZEB_Disable_Fast_MM();
         },
         3},
        {"a fork, in the parent", [] { in_child([] { return 0; }); }, 2},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        static void (*act)() = nullptr;
        static int threads = 0;
        act = each.act;
        threads = each.threads;
        Scenario scenario;
        scenario
            .set("LD_PRELOAD", COUNTING_SYSTEM ":" + scenario.path("lib/libzeb_rt.dylib").string())
            .interrupt_on_purpose()
            .check([] {
                ZEB_Finalize();
                auto* const counted = reinterpret_cast<void (*)(int*, int*)>(
                    dlsym(RTLD_DEFAULT, "counted_kernel_questions"));
                ASSERT_NE(counted, nullptr);
                std::array<int, 2> before{};
                counted(&before[0], &before[1]);
                act();
                std::array<int, 2> after{};
                counted(&after[0], &after[1]);
                EXPECT_EQ(after[0] - before[0], 0);
                EXPECT_EQ(after[1] - before[1], threads);
            });
    }
}

// Whether another thread can take the lock within the time given. If not, it takes and frees it
// once the lock is free, before the test's next step.
class LockProbe {
public:
    LockProbe()
        : taking_(std::async(std::launch::async, [] {
              zeb_sdl_lock();
              zeb_sdl_unlock();
          })) {}
    bool is_free(std::chrono::milliseconds patience) {
        return taking_.wait_for(patience) == std::future_status::ready;
    }

private:
    std::future<void> taking_;
};

// Steps of the lock: L takes it, U gives it back, O gives it back from another thread, F fails
// with an exit handler that returns, which frees the lock while it runs.
TEST(FirstCall, TheLockCountsTheTakesOfItsHolder) {
    const struct {
        std::string name;
        std::string steps;
        bool is_free;
    } cases[]{
        {"taken again, it stays held until given back as often", "LLU", false},
        {"given back as often, it is free", "LLUU", true},
        {"taken a third time, it stays held until given back a third time", "LLLUU", false},
        {"taken three times and given back as often, it is free", "LLLUUU", true},
        {"freed, it forgets the takes", "LLOLU", true},
        {"given back from another thread, it is free however often it was taken", "LLO", true},
        {"after a handler that returns, it is held as often as before", "LLFU", false},
        {"after a handler that returns, it is given back as often as before", "LLFUU", true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const Outcome outcome = Scenario().interrupt_on_purpose().run([&each] {
            alarm(10);
            ZEB_Set_Exit_Handler(print_status);
            for (const char step : each.steps) {
                switch (step) {
                case 'L':
                    zeb_sdl_lock();
                    break;
                case 'U':
                    zeb_sdl_unlock();
                    break;
                case 'O':
                    std::thread(zeb_sdl_unlock).join();
                    break;
                default:
                    zeb_sdl_load_function("ZEB_NO_SUCH_ROUTINE");
                }
            }
            // A free lock is taken at once, unless the machine is busy.
            LockProbe probe;
            EXPECT_EQ(probe.is_free(each.is_free ? 5s : 200ms), each.is_free);
            std::thread(zeb_sdl_unlock).join();
        });
        const bool fails = each.steps.find('F') != std::string::npos;
        EXPECT_EQ(outcome,
                  (Outcome{0, fails ? no_function("ZEB_NO_SUCH_ROUTINE") + "[2]" : "", ""}));
    }
}

// Loaded from the main thread or from another: the load under way is the process's own.
TEST(FirstCall, ABackEndsInitialiserCanMakeOne) {
    for (const bool loads_on_main_thread : {true, false}) {
        SCOPED_TRACE(loads_on_main_thread ? "on the main thread" : "on another thread");
        Scenario().put("lib/libzeb_quorv_thread.dylib", CALLING_BACK_END).check([=] {
            if (loads_on_main_thread) {
                ZEB_Finalize();
            } else {
                std::thread(ZEB_Finalize).join();
            }
            std::thread(ZEB_Free_Buffers).join();
            EXPECT_EQ(take_called_names(),
                      (Names{"ZEB_GET_MAX_THREADS", "ZEB_FINALIZE", "ZEB_FREE_BUFFERS"}));
        });
    }
}

// A plugin that carries its own copy of the library, opened beside the program's. The copy reaches
// the core's exports by name, and so the program's loader, and its lock.
TEST(FirstCall, ASecondCopyOfTheLibraryUnderAnotherNameSharesTheLock) {
    Scenario scenario;
    scenario.copy("lib/libzeb_copy.so", DISPATCH_LIBRARY).check([&scenario] {
        alarm(10);
        void* copy = dlopen(scenario.path("lib/libzeb_copy.so").c_str(), RTLD_NOW | RTLD_LOCAL);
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

// The copy's export of that name.
template <typename Function> Function* in_copy(void* copy, const char* name) {
    return reinterpret_cast<Function*>(dlsym(copy, name));
}

// Such a copy, opened as a plugin opens it, also acts on the program's layers and exit handler,
// through every spelling, and answers with what is in force there. The exit handlers print
// "[program STATUS]" or "[copy STATUS]" and return; where the back end lacks every routine, a first
// call through the copy then ends the process.
TEST(FirstCall, ACopyOfTheLibraryOpenedAfterTheProgramsSharesItsLayersAndExitHandler) {
    const int sequential = ZEB_THREADING_SEQUENTIAL;
    const int ptk = ZEB_THREADING_PTK;
    const int lp64 = ZEB_INTERFACE_LP64;
    const int ilp64 = ZEB_INTERFACE_ILP64;
    const auto threading_files = [](void* copy, const Scenario& scenario) {
        in_copy<void()>(copy, "ZEB_Finalize")();
        const Names files = opened(scenario);
        return Names{files.begin() + 1, files.end() - 1};
    };
    const auto interface_library = [](void* copy) {
        in_copy<void()>(copy, "ZEB_Finalize")();
        return take_calls().back().library;
    };
    struct Case {
        std::string name;
        std::function<void(void*, const Scenario&)> steps;
        Outcome outcome;
    };
    std::vector<Case> cases{
        {"the program's threading layer",
         [&](void* copy, const Scenario& scenario) {
             EXPECT_EQ(ZEB_Set_Threading_Layer(sequential), sequential);
             EXPECT_EQ(in_copy<int(int)>(copy, "ZEB_Set_Threading_Layer")(ptk), sequential);
             EXPECT_EQ(in_copy<int(const int*)>(copy, "zeb_set_threading_layer")(&ptk), sequential);
             EXPECT_EQ(threading_files(copy, scenario), Names{"lib/libzeb_sequential.dylib"});
         },
         {}},
        {"the copy's threading layer",
         [&](void* copy, const Scenario& scenario) {
             EXPECT_EQ(in_copy<int(const int*)>(copy, "zeb_set_threading_layer")(&ptk), ptk);
             EXPECT_EQ(ZEB_Set_Threading_Layer(sequential), ptk);
             EXPECT_EQ(threading_files(copy, scenario),
                       (Names{"lib/libptk.dylib", "lib/libzeb_ptk_thread.dylib"}));
         },
         {}},
        {"the copy's interface layer, set before any call",
         [&](void* copy, const Scenario&) {
             EXPECT_EQ(in_copy<int(int)>(copy, "ZEB_Set_Interface_Layer")(ilp64), ilp64);
             EXPECT_EQ(in_copy<int()>(copy, "zeb_determine_interface_layer")(), ilp64);
             EXPECT_EQ(ZEB_Set_Interface_Layer(lp64), ilp64);
             EXPECT_EQ(interface_library(copy), "zeb_quorv_ilp64");
         },
         {}},
        {"the copy's interface layer, set by reference",
         [&](void* copy, const Scenario&) {
             EXPECT_EQ(in_copy<int(const int*)>(copy, "zeb_set_interface_layer")(&ilp64), ilp64);
             EXPECT_EQ(zeb_determine_interface_layer(), ilp64);
         },
         {}},
        {"the program's interface layer, settled by its query",
         [&](void* copy, const Scenario&) {
             EXPECT_EQ(zeb_determine_interface_layer(), lp64);
             EXPECT_EQ(in_copy<int(int)>(copy, "ZEB_Set_Interface_Layer")(ilp64), lp64);
             EXPECT_EQ(in_copy<int(const int*)>(copy, "zeb_set_interface_layer")(&ilp64), lp64);
             EXPECT_EQ(in_copy<int()>(copy, "zeb_determine_interface_layer")(), lp64);
             EXPECT_EQ(interface_library(copy), "zeb_quorv_lp64");
         },
         {}},
        {"the program's interface layer, in the copy's converting stubs",
         [&](void* copy, const Scenario&) {
             EXPECT_EQ(ZEB_Set_Interface_Layer(ilp64), ilp64);
             // 2^32 + 2: a stub that took the copy's own layer, LP64, would hand on 2.
             const std::int64_t n = (std::int64_t{1} << 32) + 2;
             in_copy<void(const std::int64_t*, const double*, double*)>(copy, "vdsqrt_")(
                 &n, nullptr, nullptr);
             using NewTask =
                 int(void*, std::int64_t, void*, std::int64_t, std::int64_t, void*, std::int64_t);
             in_copy<NewTask>(copy, "dfdNewTask1D")(nullptr, -1, nullptr, 0, 0, nullptr, 0);
             const std::vector<Call> calls = take_calls();
             ASSERT_EQ(calls.size(), 2);
             for (const Call& call : calls) {
                 EXPECT_EQ(call.library, "zeb_quorv_ilp64") << call.name;
             }
             EXPECT_EQ(calls[0].name, "vdSqrt");
             EXPECT_EQ(calls[0].frame.position(1), n);
             EXPECT_EQ(calls[1].name, "dfdNewTask1D");
             EXPECT_EQ(calls[1].frame.position(2), ~Word{0});
         },
         {}},
        {"the program's constraint handlers, answered to the copy's setters",
         [](void* copy, const Scenario&) {
             using Setter = zeb_constraint_handler(zeb_constraint_handler);
             const std::pair<const char*, Setter*> setters[]{
                 {"zeb_serv_set_str_constraint_handler_s", zeb_serv_set_str_constraint_handler_s},
                 {"zeb_serv_set_mem_constraint_handler_s", zeb_serv_set_mem_constraint_handler_s}};
             // As a plugin does that sets a handler of its own for a while, and then puts back
             // the one that it replaced.
             for (const auto& [name, programs] : setters) {
                 SCOPED_TRACE(name);
                 programs(note_violation);
                 const zeb_constraint_handler replaced =
                     in_copy<Setter>(copy, name)(zeb_serv_ignore_handler_s);
                 EXPECT_EQ(replaced, note_violation);
                 EXPECT_EQ(in_copy<Setter>(copy, name)(replaced), zeb_serv_ignore_handler_s);
             }
             std::array<char, 4> buffer{};
             zeb_serv_memcpy_s(buffer.data(), buffer.size(), "", 0);
             zeb_serv_strcpy_s(buffer.data(), 0, "");
             EXPECT_EQ(take_violations(), "memcpy_s: smax is 0 401strcpy_s: dmax is 0 401");
         },
         {}},
        {"the program's constraint handlers and env mode",
         [](void* copy, const Scenario&) {
             using Setter = zeb_constraint_handler(zeb_constraint_handler);
             for (const char* setter : {"zeb_serv_set_str_constraint_handler_s",
                                        "zeb_serv_set_mem_constraint_handler_s"}) {
                 in_copy<Setter>(copy, setter)(note_violation);
             }
             std::array<char, 4> buffer{};
             zeb_serv_memcpy_s(buffer.data(), buffer.size(), "", 0);
             using StringCopy = int(char*, std::size_t, const char*);
             in_copy<StringCopy>(copy, "zeb_serv_strcpy_s")(buffer.data(), 0, "");
             using Invoker = void(const char*, void*, int);
             for (const char* invoker : {"zeb_serv_invoke_safe_str_constraint_handler",
                                         "zeb_serv_invoke_safe_mem_constraint_handler"}) {
                 in_copy<Invoker>(copy, invoker)("told", nullptr, 1);
             }
             EXPECT_EQ(take_violations(),
                       "memcpy_s: smax is 0 401strcpy_s: dmax is 0 401told 1told 1");
             in_copy<void(int)>(copy, "zeb_serv_set_envmode_variable")(1);
             EXPECT_EQ(zeb_serv_get_envmode_variable(), 1);
             EXPECT_EQ(in_copy<int()>(copy, "zeb_serv_get_envmode_variable")(), 1);
             using Reader = int(const char*, char*, int);
             EXPECT_EQ(in_copy<Reader>(copy, "zeb_serv_getenv")("HOME", buffer.data(), 4), 0);
         },
         {}},
    };
    // The copy's exit path answers to the handler set last, through either library, and so do the
    // failures of its first calls.
    for (const char* spelling : {"ZEB_Set_Exit_Handler", "zeb_set_exit_handler",
                                 "ZEB_SET_EXIT_HANDLER", "zeb_set_exit_handler_"}) {
        cases.push_back(
            {std::string("the exit handler set last, through the copy's ") + spelling,
             [spelling](void* copy, const Scenario&) {
                 const auto set_in_copy = in_copy<int(zeb_exit_handler)>(copy, spelling);
                 const zeb_exit_handler copys = [](int status) {
                     std::printf("[copy %d]", status);
                 };
                 set_in_copy(copys);
                 ZEB_Set_Exit_Handler([](int status) { std::printf("[program %d]", status); });
                 in_copy<void(int)>(copy, "zeb_serv_iface_exit")(2);
                 ZEB_Set_Exit_Handler(nullptr);
                 set_in_copy(copys);
                 in_copy<void()>(copy, "ZEB_Free_Buffers")();
             },
             Outcome{2, "[program 2]" + no_function("ZEB_FREE_BUFFERS") + "[copy 2][copy 2]", ""}});
    }
    for (const bool binds_at_once : {false, true}) {
        for (const Case& each : cases) {
            SCOPED_TRACE(each.name + (binds_at_once ? ", bound at once" : ", bound lazily"));
            Scenario scenario;
            scenario.copy("lib/libzeb_copy.so", DISPATCH_LIBRARY);
            if (binds_at_once) {
                scenario.set("LD_BIND_NOW", "1");
            }
            if (each.outcome.status != 0) {
                scenario.export_nothing({"zeb_core", "zeb_quorv_lp64"});
            }
            EXPECT_EQ(scenario.run([&] {
                void* copy =
                    dlopen(scenario.path("lib/libzeb_copy.so").c_str(), RTLD_LAZY | RTLD_LOCAL);
                ASSERT_NE(copy, nullptr) << dlerror();
                each.steps(copy, scenario);
            }),
                      each.outcome);
        }
    }
}

// Each copy's first calls go to one image's lock, loader and exit path, whether its calls to the
// core are bound at its first call of each or when it is opened: here its own, as the program
// opens the library only after the copy has made its first call, or after it has opened the copy
// ("later"). There the copy's returning handler hears of its failure twice, once from the loader
// and once from the first call, and the copy's lock is free for another thread's first call, also
// after a handler that leaves the failure by a jump ("later-jump"). A violation that the copy finds
// goes to its own constraint handlers, though the program's library is in the global scope by the
// time ("handlers").
TEST(FirstCall, ACopyOfTheLibraryUsedBeforeTheProgramOpensTheLibraryKeepsToItsOwnCore) {
    const std::string missing = no_function("ZEB_NO_SUCH_ROUTINE");
    const std::map<std::string, Outcome> outcomes{
        {"exit", {2, missing + "[served]", ""}},
        {"jump", {0, missing + "[2][served]", ""}},
        {"later", {2, "[served]" + no_function("ZEB_FREE_BUFFERS") + "[2][2]", ""}},
        {"later-jump", {0, no_function("ZEB_FREE_BUFFERS") + "[2][served]", ""}},
        {"handlers", {0, "[copy][copy]", ""}},
    };
    for (const bool binds_at_once : {false, true}) {
        for (const auto& [way, outcome] : outcomes) {
            SCOPED_TRACE(way + (binds_at_once ? ", bound at once" : ", bound lazily"));
            Scenario scenario;
            scenario.copy("lib/libzeb_copy.so", DISPATCH_LIBRARY).set("LD_PRELOAD", "");
            if (binds_at_once) {
                scenario.set("LD_BIND_NOW", "1");
            }
            if (way.starts_with("later")) {
                scenario.export_nothing({"zeb_core", "zeb_quorv_lp64"});
            }
            EXPECT_EQ(scenario.run_program({COPY_FIRST_PROGRAM, scenario.path("lib/libzeb_copy.so"),
                                            scenario.path("lib/libzeb_rt.dylib"), way}),
                      outcome);
        }
    }
}

// A plugin's copy, opened before the program's library, is what the dynamic loader gives the
// interface library for its need of libzeb_rt.dylib, so a lookup there meets the copy's exports.
// No library takes them for a routine of the back end, which here lacks ZEB_GET_MAX_THREADS and,
// unless its interface library has it, the exit handler's setter: a failure through the program's
// library goes to its own exit path. Nor is the interface library's own setter taken for a copy's.
// Steps as in copy_opened_first_program.
TEST(FirstCall, NoLibraryTakesTheExportsOfACopyOpenedBeforeTheProgramsThatTheBackEndNeeds) {
    const std::string missing = no_function("ZEB_GET_MAX_THREADS");
    const struct {
        std::string name;
        std::string steps;
        bool has_setter;
        Outcome outcome;
    } cases[]{
        {"a failure reaches the program's handler",
         "pP",
         true,
         {0, "[setter]" + missing + "[program 2]", ""}},
        {"and not the copy's", "cpP", true, {0, "[setter][setter]" + missing + "[program 2]", ""}},
        {"with only the copy's, it ends the process", "cP", true, {2, "[setter]" + missing, ""}},
        {"the program's setter leaves the copy's handler unset", "pC", false, {2, missing, ""}},
    };
    for (const bool binds_at_once : {false, true}) {
        for (const auto& each : cases) {
            SCOPED_TRACE(each.name + (binds_at_once ? ", bound at once" : ", bound lazily"));
            Scenario scenario;
            scenario.copy("lib/libzeb_copy.so", DISPATCH_LIBRARY)
                .export_nothing({"zeb_core"})
                .put("lib/libzeb_quorv_lp64.dylib",
                     each.has_setter ? NEEDING_INTERFACE_WITH_SETTER : NEEDING_INTERFACE)
                .set("LD_PRELOAD", "");
            if (binds_at_once) {
                scenario.set("LD_BIND_NOW", "1");
            }
            EXPECT_EQ(scenario.run_program({COPY_OPENED_FIRST_PROGRAM,
                                            scenario.path("lib/libzeb_copy.so"),
                                            scenario.path("lib/libzeb_rt.dylib"), each.steps}),
                      each.outcome);
        }
    }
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
