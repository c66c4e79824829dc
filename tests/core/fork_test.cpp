#include "tests/core/core_test.h"

#include <atomic>
#include <csignal>
#include <dlfcn.h>
#include <future>
#include <latch>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zeb_fft.h>

namespace zeb::test {
namespace {

using namespace std::chrono_literals;

Scenario& pause_before_threading(Scenario& scenario) {
    return pause_before(scenario, "libzeb_quorv_thread.dylib");
}

// Runs the function on a new thread of a child, on a stack of its own: one from the C library's
// cache would give it the pthread_t of a thread of the parent, which ThreadSanitizer still counts.
void on_a_new_thread(void (*function)()) {
    alignas(64) static std::array<char, 1 << 20> stack;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack.data(), stack.size());
    pthread_t thread{};
    pthread_create(
        &thread, &attributes,
        [](void* called) -> void* {
            reinterpret_cast<void (*)()>(called)();
            return nullptr;
        },
        reinterpret_cast<void*>(function));
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// Whether the child makes its second first call on a new thread, or on the thread that forked.
bool calls_again_on_a_new_thread = false;

// The fork comes before the other thread's search has mapped its file. The child's own search
// replaces that one, and its next first call, on any thread, finds the back end whole.
TEST(Fork, AChildForkedDuringAnotherThreadsFirstCallMakesItsOwn) {
    for (const bool on_a_new_thread_then : {false, true}) {
        SCOPED_TRACE(on_a_new_thread_then ? "then on a new thread" : "then on the same thread");
        calls_again_on_a_new_thread = on_a_new_thread_then;
        Scenario scenario;
        pause_before_threading(scenario.interrupt_on_purpose()).check([] {
            // A first call without the call of its target, which would leave a moment when a fork
            // could copy the recording back end's own lock held. The thread outlives the fork,
            // which ThreadSanitizer would otherwise report in the child as a thread never joined.
            std::latch forked(1);
            std::thread first_call([&] {
                zeb_sdl_lock();
                zeb_sdl_load_function("ZEB_FINALIZE");
                zeb_sdl_unlock();
                forked.wait();
            });
            std::this_thread::sleep_for(50ms); // well into the pause
            const int child = in_child([] {
                ZEB_Free_Buffers();
                if (calls_again_on_a_new_thread) {
                    on_a_new_thread([] { ZEB_Get_Max_Threads(); });
                } else {
                    ZEB_Get_Max_Threads();
                }
                return take_called_names() == Names{"ZEB_FREE_BUFFERS", "ZEB_GET_MAX_THREADS"} ? 0
                                                                                               : 1;
            });
            forked.count_down();
            first_call.join();
            EXPECT_EQ(child, 0);
            EXPECT_TRUE(make_two_calls());
        });
    }
}

// A thread makes a first call whose threading library takes 300 ms to initialise, and 100 ms into
// that the main thread forks a child that runs the function and ends. Prints "[child STATUS]".
std::atomic<pthread_t> loading_thread{};
Outcome fork_while_a_back_end_initialises(int (*in_the_child)()) {
    return Scenario()
        .interrupt_on_purpose()
        .put("lib/libzeb_quorv_thread.dylib", SLOW_BACK_END)
        .run([in_the_child] {
            alarm(10);
            std::latch forked(1);
            std::thread first_call([&] {
                loading_thread = pthread_self();
                zeb_sdl_lock();
                zeb_sdl_load_function("ZEB_FINALIZE");
                zeb_sdl_unlock();
                forked.wait();
            });
            std::this_thread::sleep_for(100ms);
            std::printf("[child %d]", in_child(in_the_child));
            std::fflush(stdout);
            forked.count_down();
            first_call.join();
        });
}

const std::string threading_left_half_loaded =
    cannot_load("libzeb_quorv_thread.dylib") + "[child 2]";

// Nor does it trust it as it forks before any call of its own: it ends in the library's prepare
// handler, and the grandchild is never made.
TEST(Fork, AChildForkedWhileAnotherThreadsBackEndInitialisesTrustsItWithNoLoaderNorInAFork) {
    const struct {
        std::string loader;
        int (*in_the_child)();
    } cases[]{
        {"ordinary",
         [] {
             ZEB_Free_Buffers();
             return 0;
         }},
        {"cluster",
         [] {
             DftiCommitDescriptorDM(nullptr);
             return 0;
         }},
        {"cluster core",
         [] {
             zeb_cdft_DftiCommitDescriptorDM(nullptr);
             return 0;
         }},
        {"a fork",
         [] {
             std::printf("[grandchild %d]", in_child([] {
                             ZEB_Free_Buffers();
                             return 0;
                         }));
             return 0;
         }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.loader);
        EXPECT_EQ(fork_while_a_back_end_initialises(each.in_the_child),
                  (Outcome{0, threading_left_half_loaded, ""}));
    }
}

// The C library gives a new thread the stack of a thread that ended, and so its pthread_t; in the
// child, that of the thread that was loading. The child exits with 3 if it got another.
TEST(Fork, ANewThreadOfAChildWithTheLoadingThreadsIdentityDoesNotGoOnWithItsLoad) {
    EXPECT_EQ(fork_while_a_back_end_initialises([] {
                  std::thread([] {
                      if (!pthread_equal(pthread_self(), loading_thread)) {
                          _exit(3);
                      }
                      ZEB_Free_Buffers();
                  }).join();
                  return 0;
              }),
              (Outcome{0, threading_left_half_loaded, ""}));
}

// The child reads the dynamic loader's list through the program's headers, which a program at a
// fixed address has where it was linked to have them.
TEST(Fork, AChildForkedDuringAnotherThreadsFirstCallMakesItsOwnInAProgramAtAFixedAddressToo) {
    for (const std::string program : {FORKING_PROGRAM, FIXED_FORKING_PROGRAM}) {
        SCOPED_TRACE(program);
        Scenario scenario;
        EXPECT_EQ(pause_before_threading(scenario).run_program({program}),
                  (Outcome{0, "[child 0]", ""}));
    }
}

// The child's only thread holds it there too, and another thread of the child waits for it.
TEST(Fork, AChildKeepsTheLockThatItsForkingThreadHeld) {
    Scenario().interrupt_on_purpose().check([] {
        alarm(10);
        zeb_sdl_lock();
        EXPECT_EQ(in_child([] {
                      std::atomic<bool> is_served{false};
                      std::thread waiting([&is_served] {
                          ZEB_Free_Buffers();
                          is_served = true;
                      });
                      std::this_thread::sleep_for(200ms);
                      const bool has_waited = !is_served;
                      zeb_sdl_unlock();
                      waiting.join();
                      return has_waited && is_served ? 0 : 1;
                  }),
                  0);
        zeb_sdl_unlock();
    });
}

// Another thread takes the lock `takes` times and runs `while_held`, and holds the lock while this
// thread forks a child that runs the function. Returns the child's status.
int fork_while_another_thread_holds_the_lock(int takes, void (*while_held)(),
                                             int (*in_the_child)()) {
    std::latch held(1);
    std::latch forked(1);
    std::thread holder([&] {
        for (int take = 0; take < takes; ++take) {
            zeb_sdl_lock();
        }
        while_held();
        held.count_down();
        forked.wait();
        for (int take = 0; take < takes; ++take) {
            zeb_sdl_unlock();
        }
    });
    held.wait();
    const int child = in_child(in_the_child);
    forked.count_down();
    holder.join();
    return child;
}

// In a child whose first call was ZEB_Free_Buffers: the next, on a new thread, is answered too.
int second_call_on_a_new_thread() {
    on_a_new_thread([] { ZEB_Get_Max_Threads(); });
    return take_called_names() == Names{"ZEB_FREE_BUFFERS", "ZEB_GET_MAX_THREADS"} ? 0 : 1;
}

// The holder forked a child of its own before, and still holds the lock when another thread forks:
// that child lacks the holder, and its threads take the lock in turn.
TEST(Fork, AChildOfAnotherThreadThanTheHolderFreesTheLockThatTheHolderHadForkedWith) {
    Scenario().interrupt_on_purpose().check([] {
        alarm(10);
        ZEB_Finalize();
        take_calls();
        EXPECT_EQ(fork_while_another_thread_holds_the_lock(
                      1, [] { in_child([] { return 0; }); },
                      [] {
                          ZEB_Free_Buffers();
                          return second_call_on_a_new_thread();
                      }),
                  0);
    });
}

// Once the forks are over, in the parent and in the child, a stub keeps its target, whether the
// parent had called it before them or not: only a fork under way, or one that began before a file
// had opened, leaves a first call's slot empty.
TEST(Fork, StubsKeepTheirTargetsOnceAForkIsOver) {
    Scenario().interrupt_on_purpose().check([] {
        alarm(10);
        ZEB_Finalize();
        EXPECT_EQ(in_child([] { return 0; }), 0);
        take_requests();
        static bool (*const asks_once)() = [] {
            ZEB_Finalize();
            ZEB_Free_Buffers();
            ZEB_Free_Buffers();
            return take_requests() == Names{"ZEB_FREE_BUFFERS"};
        };
        EXPECT_EQ(in_child([] { return asks_once() ? 0 : 1; }), 0);
        EXPECT_TRUE(asks_once());
    });
}

// Each fork of a thread has a view of its own: the cluster library, opened between two forks, is
// whole for the second.
TEST(Fork, AThreadsNextForkTrustsTheFilesThatOpenedSinceItsLast) {
    Scenario().interrupt_on_purpose().check([] {
        alarm(10);
        ZEB_Finalize();
        EXPECT_EQ(in_child([] { return 0; }), 0);
        zeb_cdft_DftiCommitDescriptorDM(nullptr);
        take_calls();
        EXPECT_EQ(in_child([] { return make_two_calls() ? 0 : 1; }), 0);
    });
}

// Fork waits for nothing of the library's, so none of this waits for ever.

enum Handler { prepare, parent, child };
Handler calling = prepare;

// A child that hangs in a handler would never reach in_child's alarm.
void call_in(Handler handler) {
    if (handler == calling) {
        alarm(10);
        ZEB_Free_Buffers();
    }
}

TEST(Fork, TheProgramsOwnForkHandlersCanMakeFirstCalls) {
    for (const Handler handler : {prepare, parent, child}) {
        calling = handler;
        Scenario().check([] {
            alarm(10);
            // Registered before the library's, which come with its first lock.
            pthread_atfork([] { call_in(prepare); }, [] { call_in(parent); },
                           [] { call_in(child); });
            ZEB_Get_Max_Threads();
            EXPECT_EQ(in_child([] {
                          return calling != child ||
                                         take_called_names().back() == "ZEB_FREE_BUFFERS"
                                     ? 0
                                     : 1;
                      }),
                      0);
            EXPECT_EQ(take_called_names().back(),
                      calling == child ? "ZEB_GET_MAX_THREADS" : "ZEB_FREE_BUFFERS");
        });
    }
}

TEST(Fork, TheProgramsChildHandlerCanMakeAFirstCallWhileAnotherThreadHoldsTheLock) {
    Scenario scenario;
    pause_before_threading(scenario).check([] {
        alarm(10);
        // It runs in the child before the library's own, which frees the lock there.
        pthread_atfork(nullptr, nullptr, [] {
            alarm(10);
            ZEB_Free_Buffers();
        });
        std::latch forked(1);
        std::thread first_call([&] {
            ZEB_Finalize();
            forked.wait();
        });
        std::this_thread::sleep_for(50ms); // well into the pause
        EXPECT_EQ(in_child([] { return take_called_names() == Names{"ZEB_FREE_BUFFERS"} ? 0 : 1; }),
                  0);
        forked.count_down();
        first_call.join();
        EXPECT_EQ(take_called_names(), Names{"ZEB_FINALIZE"});
    });
}

TEST(Fork, AnExitTimeHandlerCanJoinAThreadThatForks) {
    EXPECT_EQ(Scenario().remove("lib/libzeb_core.dylib").run([] {
        alarm(10);
        // A thread of a pool, which ends its work with a fork when the pool stops.
        static std::latch stopping(1);
        static auto* const worker = new std::thread([] {
            stopping.wait();
            std::printf("[%d]", in_child([] { return 0; }));
        });
        std::atexit([] {
            stopping.count_down();
            worker->join();
        });
        ZEB_Finalize();
    }),
              (Outcome{2, cannot_load("libzeb_core.dylib") + "[0]", ""}));
}

// The child cannot trust the library whose initialiser never finishes in it.
TEST(Fork, ABackEndsInitialiserCanWaitForAThreadThatForks) {
    EXPECT_EQ(Scenario().put("lib/libzeb_quorv_thread.dylib", FORKING_BACK_END).run([] {
        alarm(10);
        ZEB_Finalize();
        EXPECT_EQ(take_called_names(), Names{"ZEB_FINALIZE"});
    }),
              (Outcome{0, cannot_load("libzeb_quorv_thread.dylib") + "[probe 2]", ""}));
}

// The child goes on with its parent's first call from inside it, and its own is answered.
TEST(Fork, ABackEndsInitialiserCanForkAChildThatMakesAFirstCall) {
    EXPECT_EQ(Scenario()
                  .put("lib/libzeb_quorv_thread.dylib", FORKING_BACK_END)
                  .set("FORK_ON_LOADING_THREAD", "1")
                  .run([] {
                      alarm(10);
                      ZEB_Finalize();
                      EXPECT_EQ(take_called_names(), Names{"ZEB_FINALIZE"});
                  }),
              (Outcome{0, "[probe 0]", ""}));
}

// A back end's initialiser takes the lock again when it makes a first call of its own. The
// program's child handler, which runs before the library's, takes the lock over from it.
TEST(Fork, AChildThatTakesOverTheLockFromAHolderThatTookItTwiceFreesItOnce) {
    Scenario().interrupt_on_purpose().check([] {
        alarm(10);
        pthread_atfork(nullptr, nullptr, [] {
            alarm(10);
            ZEB_Free_Buffers();
        });
        ZEB_Finalize(); // the library registers its own handler, after the program's
        take_calls();
        EXPECT_EQ(fork_while_another_thread_holds_the_lock(
                      2, [] {}, second_call_on_a_new_thread),
                  0);
    });
}

// The library's prepare handler runs before the program's, which was registered first, and the
// back end opens while the program's runs: the back end's own prepare handler ran before it was
// whole, as a threading library's that stops a pool which its initialiser has yet to start. The
// threading library opens slowly, or else the search for the run-time library, made missing here,
// is slow: the child names the first file that opened after its fork began.
TEST(Fork, AChildWhoseForkBeganBeforeABackEndFileHadOpenedGetsTheMessage) {
    const std::string threading_message = cannot_load("libzeb_quorv_thread.dylib") + "[child 2]";
    const struct {
        std::string name;
        std::chrono::milliseconds fork_at;
        bool is_run_time_slow; // four tries of 300 ms, and the program's handler waits 1.5 s
        bool is_same_stub;     // whose slot the other thread fills before the process is copied
        std::string out;
    } cases[]{
        {"begun while the file opens", 100ms, false, false, threading_message},
        {"begun while the file opens, and a call of the same stub", 100ms, false, true,
         threading_message},
        {"begun while a missing file is looked for", 100ms, true, false, threading_message},
        {"begun once every file had opened", 500ms, false, false, "[child 0]"},
        {"begun once every file had opened, and a call of the same stub", 500ms, false, true,
         "[child 0]"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        Scenario scenario;
        if (each.is_run_time_slow) {
            pause_before(scenario, "libvomp5.dylib").remove("lib/libvomp5.dylib");
        } else {
            scenario.put("lib/libzeb_quorv_thread.dylib", SLOW_BACK_END);
        }
        static bool is_preparation_long = false;
        is_preparation_long = each.is_run_time_slow;
        EXPECT_EQ(scenario.interrupt_on_purpose().run([&each] {
            alarm(10);
            pthread_atfork(
                [] { std::this_thread::sleep_for(is_preparation_long ? 1500ms : 500ms); }, nullptr,
                nullptr);
            std::thread first_call(ZEB_Finalize);
            std::this_thread::sleep_for(each.fork_at);
            // Each forgets the parent's calls first.
            int (*const same_stub)() = [] {
                take_calls();
                ZEB_Finalize();
                return take_called_names() == Names{"ZEB_FINALIZE"} ? 0 : 1;
            };
            int (*const other_stubs)() = [] {
                take_calls();
                return make_two_calls() ? 0 : 1;
            };
            std::printf("[child %d]", in_child(each.is_same_stub ? same_stub : other_stubs));
            first_call.join();
        }),
                  (Outcome{0, each.out, ""}));
    }
}

// The program's child handler, which runs before the library's, calls the stub that the other
// thread's first call served while the fork was under way: it reports the file that opened after
// the fork began, as the call would after fork returns, instead of entering that file.
TEST(Fork, AChildHandlersCallOfAStubServedDuringTheForkGetsTheMessage) {
    EXPECT_EQ(Scenario()
                  .put("lib/libzeb_quorv_thread.dylib", SLOW_BACK_END)
                  .interrupt_on_purpose()
                  .run([] {
                      alarm(10);
                      // Registered before the library's: the prepare handler runs after them, the
                      // child handler before them.
                      pthread_atfork([] { std::this_thread::sleep_for(500ms); }, nullptr,
                                     [] {
                                         alarm(10);
                                         take_calls();
                                         ZEB_Finalize();
                                         _exit(take_called_names().empty() ? 0 : 1);
                                     });
                      std::thread first_call(ZEB_Finalize);
                      std::this_thread::sleep_for(100ms);
                      std::printf("[child %d]", in_child([] { return 3; }));
                      first_call.join();
                  }),
              (Outcome{0, cannot_load("libzeb_quorv_thread.dylib") + "[child 2]", ""}));
}

// A child of a fork that ran none of the library's handlers trusts nothing of its parent's; once
// it has decided so, it forgets the stubs that the parent served meanwhile, so that they too
// report. Its exit handler leaves by a jump.
std::jmp_buf after_failure;
TEST(Fork, AChildWithoutTheLibrarysHandlersForgetsTheStubsServedDuringItsFork) {
    const std::string message = cannot_load("libzeb_core.dylib");
    EXPECT_EQ(
        Scenario().interrupt_on_purpose().run([] {
            alarm(10);
            pthread_atfork(
                [] {
                    ZEB_Free_Buffers();
                    ZEB_Finalize();
                },
                nullptr, nullptr);
            std::printf("[child %d]", in_child([] {
                            install_despite_failure([](int status) {
                                std::printf("[%d]", status);
                                std::fflush(stdout);
                                std::longjmp(after_failure, 1);
                            });
                            take_calls();
                            if (setjmp(after_failure) == 0) {
                                ZEB_Get_Max_Threads();
                            }
                            if (setjmp(after_failure) == 0) {
                                ZEB_Free_Buffers();
                            }
                            if (setjmp(after_failure) == 0) {
                                ZEB_Finalize();
                            }
                            return take_called_names().empty() ? 0 : 1;
                        }));
        }),
        (Outcome{0, message + message + "[2]" + message + "[2]" + message + "[2][child 0]", ""}));
}

// Such a child ends as it forks once it has decided so, also while another of its threads holds
// the lock, whose first call would report too: the back end's own prepare handlers would run
// first. Its exit handler returns there.
TEST(Fork, AChildThatHasDecidedNotToTrustTheBackEndEndsWhenItForksWhileAnotherThreadHoldsTheLock) {
    const std::string message = cannot_load("libzeb_core.dylib");
    EXPECT_EQ(Scenario().interrupt_on_purpose().run([] {
        alarm(10);
        pthread_atfork([] { ZEB_Free_Buffers(); }, nullptr, nullptr);
        std::printf("[child %d]", in_child([] {
                        static bool is_deciding = true;
                        install_despite_failure([](int status) {
                            print_status(status);
                            if (is_deciding) {
                                std::longjmp(after_failure, 1);
                            }
                        });
                        if (setjmp(after_failure) == 0) {
                            ZEB_Get_Max_Threads();
                        }
                        is_deciding = false;
                        std::latch held(1);
                        std::atomic<bool> is_forked{false};
                        std::thread holder([&] {
                            zeb_sdl_lock();
                            held.count_down();
                            while (!is_forked) {
                                std::this_thread::sleep_for(1ms);
                            }
                            zeb_sdl_unlock();
                        });
                        held.wait();
                        const int grandchild = in_child([] { return 0; });
                        is_forked = true;
                        holder.join();
                        std::printf("[grandchild %d]", grandchild);
                        return 0;
                    }));
    }),
              (Outcome{0, message + message + "[2]" + message + "[2][child 2]", ""}));
}

// A fork inside a prepare handler of the program's asks again. A child made without fork handlers
// forks while another of its threads holds the lock, before it has decided, and that fork goes on;
// the program's handler, which runs after the library's, lets the holder make a first call, which
// decides not to trust the back end and leaves the exit handler by a jump, and then forks again:
// the child ends there. The exit handler returns on the forking thread.
std::atomic<pthread_t> holder_thread{};
TEST(Fork, AChildThatDecidesNotToTrustTheBackEndDuringItsForkEndsAtAForkInsideAPrepareHandler) {
    const std::string message = cannot_load("libzeb_core.dylib");
    static std::atomic<bool> is_asked{false};
    static std::atomic<bool> is_released{false};
    EXPECT_EQ(Scenario().interrupt_on_purpose().run([] {
        alarm(10);
        static const pid_t parent = getpid();
        static bool is_inner = false;
        // Registered before the library's, which then run before it.
        pthread_atfork(
            [] {
                if (getpid() == parent || is_inner) {
                    return;
                }
                is_inner = true;
                is_asked = true;
                while (!is_released) {
                    std::this_thread::sleep_for(1ms);
                }
                std::printf("[grandchild %d]", in_child([] { return 0; }));
                is_inner = false;
            },
            nullptr, nullptr);
        ZEB_Set_Exit_Handler([](int status) {
            print_status(status);
            std::fflush(stdout);
            if (pthread_equal(pthread_self(), holder_thread)) {
                std::longjmp(after_failure, 1);
            }
        });
        int status = -1;
        if (const pid_t child = _Fork(); child == 0) {
            alarm(10);
            std::latch held(1);
            std::thread holder([&held] {
                holder_thread = pthread_self();
                zeb_sdl_lock();
                held.count_down();
                while (!is_asked) {
                    std::this_thread::sleep_for(1ms);
                }
                if (setjmp(after_failure) == 0) {
                    ZEB_Get_Max_Threads();
                }
                zeb_sdl_unlock();
                is_released = true;
            });
            held.wait();
            std::printf("[outer child %d]", in_child([] { return 0; }));
            holder.join();
            std::fflush(stdout);
            _exit(0);
        } else if (int wait_status = 0; child > 0 && waitpid(child, &wait_status, 0) == child) {
            status = outcome_status(wait_status);
        }
        std::printf("[child %d]", status);
    }),
              (Outcome{0, message + "[2]" + message + "[2][child 2]", ""}));
}

// The program registers its prepare handler after the library's, which then run after it, and the
// cluster library opens while it runs: the child still tells that the file opened after its fork
// had begun, by the prepare handler that each file registers as it opens.
TEST(Fork,
     AChildWhoseForkBeganBeforeTheClusterLibraryOpenedGetsTheMessageWhicheverHandlerRanFirst) {
    Scenario scenario;
    EXPECT_EQ(pause_before(scenario, "libzeb_cdft_core.dylib").interrupt_on_purpose().run([] {
        alarm(10);
        ZEB_Get_Max_Threads();
        pthread_atfork([] { std::this_thread::sleep_for(500ms); }, nullptr, nullptr);
        std::thread cluster_call([] {
            zeb_sdl_lock();
            zeb_sdl_load_cdft_core_function("ZEB_FINALIZE");
            zeb_sdl_unlock();
        });
        std::this_thread::sleep_for(100ms); // well into the pause
        std::printf("[child %d]", in_child([] { return make_two_calls() ? 0 : 1; }));
        cluster_call.join();
    }),
              (Outcome{0, cannot_load("libzeb_cdft_core.dylib") + "[child 2]", ""}));
}

// A prepare handler of the program's, registered after the first call and before the cluster
// library opened, forks a process of its own: the library's handlers that the outer fork runs after
// it, registered as the other files opened, go on with the outer fork's view. The outer child
// trusts every file, and its first calls are answered.
TEST(Fork, AForkInsideAPrepareHandlerBetweenTheLibrarysLeavesTheOuterForksViewAsItWas) {
    Scenario().interrupt_on_purpose().check([] {
        alarm(10);
        ZEB_Finalize();
        static bool is_inner = false;
        pthread_atfork(
            [] {
                if (!is_inner) {
                    is_inner = true;
                    in_child([] { return 0; });
                    is_inner = false;
                }
            },
            nullptr, nullptr);
        zeb_cdft_DftiCommitDescriptorDM(nullptr);
        take_calls();
        EXPECT_EQ(in_child([] { return make_two_calls() ? 0 : 1; }), 0);
    });
}

// The fork comes after the process first took the lock, before the library registered its fork
// handlers. The child's first new thread takes over the stack of the lost holder, and with it its
// pthread_t; it must take the lock all the same, and a second thread must wait for it.
TEST(Fork, AChildWithoutTheLibrarysForkHandlersKeepsOneHolderOfTheLock) {
    Scenario scenario;
    scenario.set("PAUSE_REGISTERING", "libzeb_rt.dylib")
        .set("LD_PRELOAD", PAUSING_SYSTEM ":" + scenario.path("lib/libzeb_rt.dylib").string())
        .interrupt_on_purpose()
        .check([] {
            alarm(10);
            std::thread first_take([] {
                zeb_sdl_lock();
                zeb_sdl_unlock();
            });
            std::this_thread::sleep_for(100ms); // well into the registration
            EXPECT_EQ(in_child([] {
                          std::atomic<bool> is_held{false};
                          std::atomic<bool> was_alone{true};
                          const auto take = [&] {
                              zeb_sdl_lock();
                              was_alone = was_alone && !is_held.exchange(true);
                              std::this_thread::sleep_for(100ms);
                              is_held = false;
                              zeb_sdl_unlock();
                          };
                          std::thread(take).join(); // on the holder's stack
                          std::thread first(take);
                          std::thread second(take);
                          first.join();
                          second.join();
                          return was_alone ? 0 : 1;
                      }),
                      0);
            first_take.join();
        });
}

// Has the exit-time code of a child of this process print "[exit-time code]".
void print_exit_time_code_of_children() {
    static const pid_t parent = getpid();
    std::atexit([] {
        if (getpid() != parent) {
            std::printf("[exit-time code]");
        }
    });
}

// A thread of the program in dlopen leaves in the child the dynamic loader's lock on its list held
// by a thread that the child lacks, and the child's own dlopen would wait for it for ever; so may
// its exit-time code, which the child does not run. Nor may the child ask the loader where the
// library lies, as it must when it was found by a relative name, whose folder only the loader
// knows: the loader would fail its own check of the list. The lock may have been taken before.
TEST(Fork, AChildForkedWhileAnotherThreadOpensALibraryGetsTheMessage) {
    for (const bool is_found_relatively : {false, true}) {
        SCOPED_TRACE(is_found_relatively ? "found through a relative LD_LIBRARY_PATH, lock taken"
                                         : "preloaded by its absolute name");
        static bool takes_lock = false;
        takes_lock = is_found_relatively;
        Scenario scenario;
        if (is_found_relatively) {
            scenario.set("LD_PRELOAD", "").set("LD_LIBRARY_PATH", "lib");
        }
        EXPECT_EQ(scenario.set("LD_AUDIT", PAUSING_AUDIT)
                      .set("PAUSE_OPENING", "libz.so.1")
                      .interrupt_on_purpose()
                      .run([] {
                          alarm(10);
                          print_exit_time_code_of_children();
                          if (takes_lock) {
                              zeb_sdl_lock();
                              zeb_sdl_unlock();
                          }
                          std::thread opening([] { dlopen("libz.so.1", RTLD_LAZY); });
                          std::this_thread::sleep_for(100ms); // well into the pause
                          std::printf("[child %d]",
                                      in_child([] { return make_two_calls() ? 0 : 1; }));
                          // Here the other thread goes on, and the first call waits for it.
                          EXPECT_TRUE(make_two_calls());
                          opening.join();
                      }),
                  (Outcome{0, cannot_load("libzeb_core.dylib") + "[child 2]", ""}));
    }
}

TEST(Fork, ASignalHandlerCanForkWhileItsThreadTakesAndReleasesTheLock) {
    Scenario().interrupt_on_purpose().check([] {
        alarm(20);
        std::signal(SIGUSR1, [](int) {
            const pid_t child = fork();
            if (child == 0) {
                _exit(0);
            }
            waitpid(child, nullptr, 0);
        });
        std::atomic<bool> stop{false};
        std::thread signals([&stop, looping = pthread_self()] {
            for (int signal = 0; signal < 500; ++signal) {
                pthread_kill(looping, SIGUSR1);
                std::this_thread::sleep_for(200us);
            }
            stop = true;
        });
        while (!stop) {
            zeb_sdl_lock();
            zeb_sdl_unlock();
        }
        signals.join();
    });
}

// A thread that waits for the lock forks in a signal handler, and in the child goes on waiting
// under the name it had in the parent. There the holder is lost: the library's fork handler frees
// the lock, or, before it was registered, the thread takes it over once it knows its new name. It
// then holds it as its own, and its second take is counted. A holder that the child's handler
// starts before it returns is one of the child's, and the thread waits for it.
struct WaiterInChild {
    static inline pid_t parent = 0;
    static inline bool starts_holder = false;
    static inline std::atomic<bool> is_held_in_child{false};
    static inline int status = -1;

    // In the child, a thread that holds the lock for 200 ms, started before the handler returns.
    static void start_holder() {
        new std::thread([] {
            zeb_sdl_lock();
            is_held_in_child = true;
            std::this_thread::sleep_for(200ms);
            is_held_in_child = false;
            zeb_sdl_unlock();
        });
        while (!is_held_in_child) {
            std::this_thread::sleep_for(1ms);
        }
    }

    static void on_signal(int /*signal*/) {
        if (const pid_t child = fork(); child == 0) {
            alarm(5);
            if (starts_holder) {
                start_holder();
            }
        } else if (int wait_status = 0; waitpid(child, &wait_status, 0) == child) {
            status = outcome_status(wait_status);
        }
    }

    // Exits in the child: 0 once it has held the lock alone, with its second take counted.
    static void wait_for_lock() {
        zeb_sdl_lock();
        if (getpid() == parent) {
            zeb_sdl_unlock();
            return;
        }
        if (is_held_in_child) {
            _exit(3);
        }
        zeb_sdl_lock();
        zeb_sdl_unlock();
        auto probe = std::async(std::launch::async, [] {
            zeb_sdl_lock();
            zeb_sdl_unlock();
        });
        const bool is_held = probe.wait_for(200ms) == std::future_status::timeout;
        zeb_sdl_unlock();
        probe.wait();
        _exit(is_held ? 0 : 1);
    }
};

TEST(Fork, AThreadThatForksInASignalHandlerWhileItWaitsForTheLockHoldsItInTheChild) {
    const struct {
        std::string name;
        bool is_registered;
        bool starts_holder;
    } cases[]{
        {"with the library's fork handler", true, false},
        {"before its registration", false, false},
        {"with a holder of the child's", true, true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        Scenario scenario;
        if (!each.is_registered) {
            scenario.set("PAUSE_REGISTERING", "libzeb_rt.dylib")
                .set("LD_PRELOAD",
                     PAUSING_SYSTEM ":" + scenario.path("lib/libzeb_rt.dylib").string());
        }
        scenario.interrupt_on_purpose().check([&each] {
            alarm(10);
            if (each.is_registered) {
                zeb_sdl_lock();
                zeb_sdl_unlock();
            }
            WaiterInChild::parent = getpid();
            WaiterInChild::starts_holder = each.starts_holder;
            std::signal(SIGUSR1, WaiterInChild::on_signal);
            std::thread holder([] {
                zeb_sdl_lock();
                std::this_thread::sleep_for(300ms);
                zeb_sdl_unlock();
            });
            std::this_thread::sleep_for(50ms);
            std::thread waiting(WaiterInChild::wait_for_lock);
            std::this_thread::sleep_for(50ms);
            pthread_kill(waiting.native_handle(), SIGUSR1);
            waiting.join();
            holder.join();
            EXPECT_EQ(WaiterInChild::status, 0);
        });
    }
}

// Whatever registers the library's fork handlers first, a first call or a take of the lock, keeps
// the library loaded, so that no fork calls them once it is closed.
TEST(Fork, AProgramCanForkAfterClosingTheLibrary) {
    for (const std::string way : {"call", "lock"}) {
        SCOPED_TRACE(way);
        Scenario scenario;
        scenario.set("LD_PRELOAD", "");
        EXPECT_EQ(
            scenario.run_program({CLOSING_PROGRAM, scenario.path("lib/libzeb_rt.dylib"), way}),
            Outcome{});
    }
}

// As in dlopen, so in dlclose: another thread's removal of a library from the dynamic loader's
// list leaves the loader's lock on it held in the child.
TEST(Fork, AChildForkedWhileAnotherThreadClosesALibraryGetsTheMessage) {
    EXPECT_EQ(Scenario()
                  .set("LD_AUDIT", PAUSING_AUDIT)
                  .set("PAUSE_CLOSING", "libz.so.1")
                  .interrupt_on_purpose()
                  .run([] {
                      alarm(10);
                      print_exit_time_code_of_children();
                      void* library = dlopen("libz.so.1", RTLD_LAZY);
                      ASSERT_NE(library, nullptr);
                      std::thread closing([library] { dlclose(library); });
                      std::this_thread::sleep_for(100ms); // well into the pause
                      std::printf("[child %d]", in_child([] { return make_two_calls() ? 0 : 1; }));
                      // Here the other thread goes on, and the first call waits for it.
                      EXPECT_TRUE(make_two_calls());
                      closing.join();
                  }),
              (Outcome{0, cannot_load("libzeb_core.dylib") + "[child 2]", ""}));
}

// The library's child handler reads the dynamic loader's record while the child has one thread: a
// first call on a thread that the child starts later, which must open the cluster library, gets
// the message too.
TEST(Fork, AChildForkedWhileAnotherThreadOpensALibraryGetsTheMessageOnAThreadOfItsOwn) {
    EXPECT_EQ(Scenario()
                  .set("LD_AUDIT", PAUSING_AUDIT)
                  .set("PAUSE_OPENING", "libz.so.1")
                  .interrupt_on_purpose()
                  .run([] {
                      alarm(10);
                      ZEB_Finalize();
                      std::thread opening([] { dlopen("libz.so.1", RTLD_LAZY); });
                      std::this_thread::sleep_for(100ms); // well into the pause
                      std::printf("[child %d]", in_child([] {
                                      on_a_new_thread([] { DftiCommitDescriptorDM(nullptr); });
                                      return 0;
                                  }));
                      opening.join();
                  }),
              (Outcome{0, cannot_load("libzeb_cdft_core.dylib") + "[child 2]", ""}));
}

// Only a child counts a change of the dynamic loader's list as one that it may never see end: in
// the parent, the thread that changes it goes on.
TEST(Fork, AFirstCallWhileAnotherThreadOpensALibraryIsAnswered) {
    Scenario()
        .set("LD_AUDIT", PAUSING_AUDIT)
        .set("PAUSE_OPENING", "libz.so.1")
        .interrupt_on_purpose()
        .check([] {
            alarm(10);
            std::thread opening([] { dlopen("libz.so.1", RTLD_LAZY); });
            std::this_thread::sleep_for(100ms); // well into the pause
            EXPECT_TRUE(make_two_calls());
            opening.join();
        });
}

// A prepare handler of the program's waits while another thread opens the cluster library, and then
// forks a process of its own: that inner fork began once the library was whole, and its child
// trusts it, though the outer fork's child may not.
TEST(Fork, AForkInsideAPrepareHandlerHasAViewOfItsOwn) {
    Scenario().interrupt_on_purpose().check([] {
        alarm(10);
        static std::atomic<bool> is_preparing{false};
        static bool is_inner = false;
        static int inner_status = -1;
        pthread_atfork(
            [] {
                if (!is_inner) {
                    is_inner = true;
                    is_preparing = true;
                    std::this_thread::sleep_for(200ms);
                    inner_status = in_child([] { return make_two_calls() ? 0 : 1; });
                    is_inner = false;
                }
            },
            nullptr, nullptr);
        ZEB_Finalize();
        take_calls();
        std::thread cluster_call([] {
            while (!is_preparing) {
                std::this_thread::sleep_for(1ms);
            }
            zeb_sdl_lock();
            zeb_sdl_load_cdft_core_function("ZEB_FINALIZE");
            zeb_sdl_unlock();
        });
        in_child([] { return 0; });
        cluster_call.join();
        EXPECT_EQ(inner_status, 0);
    });
}

// A child of a fork that ran none of the library's handlers, made while another thread of the
// parent held the lock, forks before any call: it takes the lock over from the lost holder to
// decide, and ends with the message instead of running the back end's own prepare handlers.
TEST(Fork, AChildThatMayNotTrustTheBackEndAndFindsTheLockLostEndsWhenItForks) {
    EXPECT_EQ(Scenario()
                  .put("lib/libzeb_quorv_thread.dylib", SLOW_BACK_END)
                  .interrupt_on_purpose()
                  .run([] {
                      alarm(10);
                      // Registered before the library's, which the fork's first call registers
                      // while this one runs: none of the library's runs in the fork.
                      pthread_atfork([] { std::this_thread::sleep_for(200ms); }, nullptr, nullptr);
                      std::thread first_call([] {
                          std::this_thread::sleep_for(50ms);
                          ZEB_Finalize();
                      });
                      std::printf("[child %d]", in_child([] {
                                      std::printf("[grandchild %d]", in_child([] { return 0; }));
                                      std::fflush(stdout);
                                      return 0;
                                  }));
                      first_call.join();
                  }),
              (Outcome{0, cannot_load("libzeb_core.dylib") + "[child 2]", ""}));
}

// Where the kernel gives children no empty pages, each note of the process names it: a child whose
// fork began before a file had opened still gets the message, and one that begins once the back
// end is whole keeps its stubs' targets, even after a fork of its own, while its own child made
// without fork handlers trusts nothing.
TEST(Fork, AChildTellsItsOwnNotesWhereTheKernelCannotEmptyItsPages) {
    const auto with_fault = [](Scenario& scenario) -> Scenario& {
        return scenario.set("FAULT", "no pages emptied in children")
            .set("LD_PRELOAD", FAILING_SYSTEM ":" + scenario.path("lib/libzeb_rt.dylib").string())
            .interrupt_on_purpose();
    };
    Scenario loading;
    EXPECT_EQ(with_fault(loading.put("lib/libzeb_quorv_thread.dylib", SLOW_BACK_END)).run([] {
        alarm(10);
        pthread_atfork([] { std::this_thread::sleep_for(500ms); }, nullptr, nullptr);
        std::thread first_call(ZEB_Finalize);
        std::this_thread::sleep_for(100ms);
        std::printf("[child %d]", in_child([] { return make_two_calls() ? 0 : 1; }));
        first_call.join();
    }),
              (Outcome{0, cannot_load("libzeb_quorv_thread.dylib") + "[child 2]", ""}));
    Scenario whole;
    EXPECT_EQ(with_fault(whole).run([] {
        alarm(10);
        ZEB_Finalize();
        take_requests();
        EXPECT_EQ(in_child([] {
                      ZEB_Free_Buffers();
                      ZEB_Free_Buffers();
                      if (take_requests() != Names{"ZEB_FREE_BUFFERS"}) {
                          return 1;
                      }
                      // A grandchild made without fork handlers is a process of its own too, and
                      // trusts nothing that its parent opened.
                      if (const pid_t grandchild = _Fork(); grandchild == 0) {
                          ZEB_Get_Max_Threads();
                          _exit(0);
                      } else if (int status = 0; waitpid(grandchild, &status, 0) != grandchild ||
                                                 outcome_status(status) != 2) {
                          return 1;
                      }
                      // Its fork counts from none, not from the count that it copied: once fork
                      // returns, no fork is under way.
                      in_child([] { return 0; });
                      ZEB_Get_Max_Threads();
                      ZEB_Get_Max_Threads();
                      return take_requests() == Names{"ZEB_GET_MAX_THREADS"} ? 0 : 1;
                  }),
                  0);
    }),
              (Outcome{0, cannot_load("libzeb_core.dylib"), ""}));
}

// _Fork runs no fork handlers, so the child finds the lock held by a thread of the parent that took
// it twice. The child's thread takes it over without that thread's count of takes, and its release
// frees the lock for another thread of the child.
TEST(Fork, AChildMadeWithoutForkHandlersFreesTheLockThatItTookOverFromAHolderThatTookItTwice) {
    Scenario().interrupt_on_purpose().check([] {
        alarm(10);
        ZEB_Finalize(); // the library registers its fork handlers, and opens the back end
        take_calls();
        std::latch held(1);
        std::latch forked(1);
        std::thread holder([&] {
            zeb_sdl_lock();
            zeb_sdl_lock();
            held.count_down();
            forked.wait();
            zeb_sdl_unlock();
            zeb_sdl_unlock();
        });
        held.wait();
        int status = -1;
        // Such a child trusts no back end of its parent's, so it takes the lock itself.
        if (const pid_t child = _Fork(); child == 0) {
            alarm(10);
            zeb_sdl_lock();
            zeb_sdl_unlock();
            on_a_new_thread([] {
                zeb_sdl_lock();
                zeb_sdl_unlock();
            });
            _exit(0);
        } else if (int wait_status = 0; child > 0 && waitpid(child, &wait_status, 0) == child) {
            status = outcome_status(wait_status);
        }
        forked.count_down();
        holder.join();
        EXPECT_EQ(status, 0);
    });
}

} // namespace
} // namespace zeb::test
