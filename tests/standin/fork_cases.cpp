// Forks around first calls as programs do, on the stand-in back end, each case in a process of its
// own, and prints a line for each child: "right" for the right answers, or else what the child
// printed, with "[status N]" or "[signal N]" for how it ended. Every child runs under an alarm of 5
// seconds, so that one that hangs ends by SIGALRM.
//     fork_cases CASE [MOMENTS MICROSECONDS_BETWEEN_MOMENTS]
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <initializer_list>
#include <pthread.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern "C" {
double cblas_ddot(int n, const double* x, int incx, const double* y, int incy);
double cblas_dnrm2(int n, const double* x, int incx);
void cblas_dgemm(int layout, int transa, int transb, int m, int n, int k, double alpha,
                 const double* a, int lda, const double* b, int ldb, double beta, double* c,
                 int ldc);
}

namespace {

using namespace std::chrono_literals;

bool is_dot_right() {
    const std::array x{1.0, 2.0, 3.0};
    return cblas_ddot(3, x.data(), 1, x.data(), 1) == 14;
}

bool is_norm_right() {
    const std::array x{3.0, 4.0};
    return cblas_dnrm2(2, x.data(), 1) == 5;
}

// The program defines the loader, as any program may, and counts the first calls that reach it.
// The library's is found as the program starts: dlsym waits for another thread's dlopen, and a
// first call in a child that the fork left without that thread must not.
using Loader = void* (*)(const char* name);
const auto library_loader = reinterpret_cast<Loader>(dlsym(RTLD_NEXT, "zeb_sdl_load_function"));
std::atomic<int> first_calls{0};

} // namespace

extern "C" void* zeb_sdl_load_function(const char* name) {
    first_calls.fetch_add(1, std::memory_order_relaxed);
    return library_loader(name);
}

namespace {

// A stub that the process has not called yet, called twice: only the first call reaches the loader,
// and the second goes straight to the target that the first filled in.
bool is_norm_right_and_kept() {
    if (!is_norm_right()) {
        return false;
    }
    const int before = first_calls.load(std::memory_order_relaxed);
    return is_norm_right() && first_calls.load(std::memory_order_relaxed) == before;
}

// 300 x 300, on as many of the back end's threads as it has: each entry of the product is 300.
bool is_product_right() {
    constexpr int n = 300;
    constexpr std::size_t entries = std::size_t{n} * n;
    static std::vector<double> a(entries, 1.0);
    static std::vector<double> c(entries, 0.0);
    constexpr int row_major = 101;
    constexpr int no_trans = 111;
    cblas_dgemm(row_major, no_trans, no_trans, n, n, n, 1, a.data(), n, a.data(), n, 0, c.data(),
                n);
    return c.front() == n && c.back() == n;
}

std::string how_it_ended(int status) {
    return WIFEXITED(status) ? "[status " + std::to_string(WEXITSTATUS(status)) + "]"
                             : "[signal " + std::to_string(WTERMSIG(status)) + "]";
}

// The pipe that the next child's standard output goes to, which a child handler may take first.
std::atomic<int> child_output{-1};
void print_in_child() {
    dup2(child_output, STDOUT_FILENO);
}

// Forks a child that prints "right" if the check holds, and returns the child's line. The child's
// standard output is a pipe, which the line reads whole.
std::string child_line(const std::function<bool()>& check) {
    std::array<int, 2> output{};
    if (pipe(output.data()) != 0) {
        _exit(1);
    }
    child_output = output[1]; // for a handler, where one thread forks
    const pid_t child = fork();
    if (child == 0) {
        alarm(5);
        dup2(output[1], STDOUT_FILENO);
        std::printf(check() ? "right" : "wrong");
        std::fflush(stdout);
        _exit(0);
    }
    close(output[1]);
    std::string printed;
    std::array<char, 256> chunk{};
    for (ssize_t count = 0; (count = read(output[0], chunk.data(), chunk.size())) > 0;) {
        printed.append(chunk.data(), count);
    }
    close(output[0]);
    int status = 0;
    waitpid(child, &status, 0);
    std::erase(printed, '\n');
    return printed.ends_with("right") && status == 0 ? "right" : printed + how_it_ended(status);
}

void print_line(const std::string& line) {
    const std::string whole = line + '\n';
    // A line that cannot be written is missing from what the test reads, which shows it.
    [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, whole.data(), whole.size());
}

// A child handler of the program's, registered before the first call, that makes a first call of
// its own, as a library that restarts its work in a child does; the child's next first call comes
// after fork returns. The fork comes at the moment, during another thread's first call. A child
// whose handler was answered prints "answered;" first.
bool (*handler_check)() = is_dot_right;
bool handler_was_right = true;
void handler_first_call(std::chrono::microseconds moment) {
    pthread_atfork(nullptr, nullptr, [] {
        alarm(5);
        print_in_child();
        handler_was_right = handler_check();
        std::printf(handler_was_right ? "answered;" : "");
        std::fflush(stdout);
    });
    std::thread(is_dot_right).detach();
    std::this_thread::sleep_for(moment);
    print_line(child_line([] {
        if (!handler_was_right) {
            return false;
        }
        return is_norm_right();
    }));
}

// The program's prepare handler makes the process's first call, inside the fork: none of the
// library's handlers, registered during it, runs there. The child multiplies.
void prepare_makes_first_call() {
    pthread_atfork([] { is_dot_right(); }, nullptr, nullptr);
    print_line(child_line(is_product_right));
}

// The program's prepare handler makes the process's first call on one thread, and the child
// multiplies too: its stub goes straight to the back end, which answers without its threads.
void prepare_multiplies_on_one_thread() {
    setenv("OPENBLAS_NUM_THREADS", "1", 1); // as the back end loads, in the handler
    pthread_atfork([] { is_product_right(); }, nullptr, nullptr);
    print_line(child_line(is_product_right));
}

// Another thread's whole first call falls inside the fork's prepare handlers.
void first_call_inside_fork() {
    pthread_atfork([] { std::this_thread::sleep_for(200ms); }, nullptr, nullptr);
    std::thread other([] {
        std::this_thread::sleep_for(50ms);
        is_dot_right();
    });
    print_line(child_line(is_product_right));
    other.join();
}

// A child that may not trust the back end forks again before any call of its own.
void untrusting_child_forks() {
    pthread_atfork([] { is_dot_right(); }, nullptr, nullptr);
    print_line(child_line([] {
        const std::string grandchild = child_line([] { return true; });
        std::printf("%s", grandchild.c_str());
        return false;
    }));
}

// Many threads fork at once behind a prepare handler of the program's that takes 50 ms, once the
// back end is whole. The handler is registered before the library's, which run before it.
void many_fork_at_once() {
    pthread_atfork([] { std::this_thread::sleep_for(50ms); }, nullptr, nullptr);
    is_dot_right();
    std::vector<std::string> lines(80);
    std::vector<std::thread> threads;
    threads.reserve(lines.size());
    for (std::string& line : lines) {
        threads.emplace_back([&line] { line = child_line(is_product_right); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::string& line : lines) {
        print_line(line);
    }
}

// A prepare handler of the program's forks a process of its own, once the back end is whole. It
// runs after the library's, which the inner fork runs again.
void prepare_forks() {
    // The inner fork runs the handler too, which forks no further.
    static bool is_inner = false;
    pthread_atfork(
        [] {
            if (is_inner) {
                return;
            }
            is_inner = true;
            if (const pid_t inner = fork(); inner == 0) {
                _exit(0);
            } else {
                waitpid(inner, nullptr, 0);
            }
            is_inner = false;
        },
        nullptr, nullptr);
    is_dot_right();
    print_line(child_line(is_product_right));
}

// As above, but the handler forks twice, and the process forks twice in turn: each child, inside
// the handler or not, is answered, as the handler's second fork begins with a view of its own and
// leaves the outer fork's as it was.
void prepare_forks_twice() {
    static bool is_inner = false;
    pthread_atfork(
        [] {
            if (is_inner) {
                return;
            }
            is_inner = true;
            for (int fork = 0; fork < 2; ++fork) {
                print_line(child_line(is_norm_right));
            }
            is_inner = false;
        },
        nullptr, nullptr);
    is_dot_right();
    for (int fork = 0; fork < 2; ++fork) {
        print_line(child_line(is_product_right));
    }
}

// A setter that goes to the back end makes the process's first call, and so the back end registers
// its fork handlers before the program's prepare handler, which runs first in the fork and
// multiplies on the back end's threads: the back end's own handler then stops the pool before the
// process is copied.
extern "C" void ZEB_Set_Num_Threads(int count);
extern "C" int ZEB_Get_Max_Threads();
extern "C" int ZEB_Set_Exit_Handler(void (*handler)(int status));
void prepare_registered_after_multiplies(void (*setter)()) {
    setter();
    pthread_atfork([] { is_product_right(); }, nullptr, nullptr);
    print_line(child_line(is_product_right));
}

// The program's prepare handler, registered before the first call, multiplies on one thread, which
// leaves the pool that the back end's own handler has stopped; the child's multiply, on one thread
// too, is answered.
void prepare_registered_first_multiplies_on_one_thread() {
    pthread_atfork(
        [] {
            ZEB_Set_Num_Threads(1);
            is_product_right();
        },
        nullptr, nullptr);
    is_dot_right();
    print_line(child_line(is_product_right));
}

// As above, and the program's parent handler sets four threads again, which it may: the process
// has been copied by then. Two forks in turn each give the child its answer on one thread, and the
// parent its answer on four after each.
void parent_handler_sets_threads_again() {
    pthread_atfork(
        [] {
            ZEB_Set_Num_Threads(1);
            is_product_right();
        },
        [] { ZEB_Set_Num_Threads(4); }, nullptr);
    is_dot_right();
    for (int fork = 0; fork < 2; ++fork) {
        print_line(child_line([] { return is_product_right() && ZEB_Get_Max_Threads() == 1; }));
        print_line(is_product_right() && ZEB_Get_Max_Threads() == 4 ? "parent right"
                                                                    : "parent wrong");
    }
}

// Makes a child without fork handlers, which runs the function and ends; returns how it ended.
extern "C" pid_t _Fork();
std::string without_fork_handlers(void (*in_the_child)()) {
    const pid_t child = _Fork();
    if (child == 0) {
        alarm(5);
        in_the_child();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return how_it_ended(status);
}

// Prints "answered " for each check that holds, and "wrong " for one that does not.
void print_checks(std::initializer_list<bool (*)()> checks) {
    for (bool (*const check)() : checks) {
        std::printf(check() ? "answered " : "wrong ");
        std::fflush(stdout);
    }
}

// A prepare handler of the program's, which runs after the library's, makes a child without fork
// handlers once the back end is whole. That child forks twice, and then a first call of its own
// still keeps its target.
void prepare_forks_without_handlers() {
    static bool is_inner = false; // as the child, which has the handler too, forks
    pthread_atfork(
        [] {
            if (is_inner) {
                return;
            }
            is_inner = true;
            print_line(without_fork_handlers([] {
                for (int fork = 0; fork < 2; ++fork) {
                    std::printf("%s ", child_line([] { return true; }).c_str());
                    std::fflush(stdout);
                }
                print_checks({is_norm_right_and_kept});
            }));
            is_inner = false;
        },
        nullptr, nullptr);
    is_dot_right();
    print_line(child_line(is_product_right));
}

// Once the back end is whole, a prepare handler of the program's forks inside each fork of its own
// making, 255 deep: one more than a thread counts, so that the outermost fork's child has no view,
// and only a stub that the parent had called, going straight to its target, answers there.
// Once those forks are over, the thread keeps no view of them: a child made without fork handlers
// trusts nothing of its parent's, and the next fork's child trusts the back end.
void prepare_forks_deeper_than_counted() {
    static bool nests = false;
    static int level = 0; // the forks that the handler has run in
    pthread_atfork(
        [] {
            if (!nests || ++level == 255) {
                return;
            }
            if (const pid_t inner = fork(); inner == 0) {
                _exit(0);
            } else {
                waitpid(inner, nullptr, 0);
            }
        },
        nullptr, nullptr);
    is_dot_right();
    nests = true;
    print_line(child_line(is_dot_right));
    nests = false;
    print_line(without_fork_handlers([] { print_checks({is_norm_right}); }));
    print_line(child_line(is_product_right));
}

// A grandchild of a child that may not trust the back end, made without fork handlers.
void grandchild_of_untrusting_child() {
    pthread_atfork([] { is_dot_right(); }, nullptr, nullptr);
    print_line(child_line([] {
        const std::string grandchild = without_fork_handlers([] { print_checks({is_norm_right}); });
        std::printf("%s ", grandchild.c_str());
        return false;
    }));
}

// A child made without fork handlers, from a process whose back end was whole, cannot be told from
// the child of a fork that began before the library's first call: it trusts nothing of its
// parent's. The stub that the parent called goes straight to its target; another reports.
void child_without_handlers() {
    is_dot_right();
    print_line(without_fork_handlers([] { print_checks({is_dot_right, is_norm_right}); }));
}

// As above, but the parent multiplies on the back end's threads and then has it use one, which
// the child's multiply, straight to the back end, does without the threads that it lacks.
void one_thread_child_without_handlers() {
    is_product_right();
    ZEB_Set_Num_Threads(1);
    print_line(without_fork_handlers([] { print_checks({is_product_right}); }));
}

// Such a child runs another program with posix_spawn, which runs no fork handlers, and prints
// "spawned STATUS"; a fork of its own, which trusts nothing of the parent's back end either, ends
// it in the library's prepare handler.
void one_thread_child_without_handlers_runs_programs() {
    is_product_right();
    ZEB_Set_Num_Threads(1);
    print_line(without_fork_handlers([] {
        print_checks({is_product_right});
        std::array<char*, 2> arguments{const_cast<char*>("true"), nullptr};
        pid_t spawned = 0;
        int status = -1;
        if (posix_spawnp(&spawned, "true", nullptr, nullptr, arguments.data(), environ) == 0) {
            waitpid(spawned, &status, 0);
        }
        std::printf("spawned %d ", status);
        std::fflush(stdout);
        if (fork() == 0) {
            _exit(0);
        }
    }));
}

// The child's first call comes after fork returns, at the moment, during another thread's first
// call.
void call_after_fork(std::chrono::microseconds moment) {
    std::thread(is_dot_right).detach();
    std::this_thread::sleep_for(moment);
    print_line(child_line(is_dot_right));
}

// Runs each moment in a process of its own, which has not used the library yet.
void at_each_moment(int moments, std::chrono::microseconds between,
                    void (*run)(std::chrono::microseconds)) {
    for (int moment = 0; moment < moments; ++moment) {
        const pid_t process = fork();
        if (process == 0) {
            run(moment * between);
            _exit(0);
        }
        int status = 0;
        waitpid(process, &status, 0);
        if (status != 0) {
            print_line("the process of moment " + std::to_string(moment) + how_it_ended(status));
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view name = argc > 1 ? argv[1] : "";
    const int moments = argc > 3 ? std::atoi(argv[2]) : 1;
    const std::chrono::microseconds between(argc > 3 ? std::atoi(argv[3]) : 0);
    // Run at many moments of another thread's first call.
    const std::pair<std::string_view, void (*)(std::chrono::microseconds)> swept[]{
        {"call-after-fork", call_after_fork},
        {"handler-first-call", handler_first_call},
        {"handler-multiplies",
         [](std::chrono::microseconds moment) {
             handler_check = is_product_right;
             handler_first_call(moment);
         }},
    };
    const std::pair<std::string_view, void (*)()> single[]{
        {"prepare-makes-first-call", prepare_makes_first_call},
        {"first-call-inside-fork", first_call_inside_fork},
        {"untrusting-child-forks", untrusting_child_forks},
        {"grandchild-of-untrusting-child", grandchild_of_untrusting_child},
        {"child-without-handlers", child_without_handlers},
        {"prepare-multiplies-on-one-thread", prepare_multiplies_on_one_thread},
        {"one-thread-child-without-handlers", one_thread_child_without_handlers},
        {"one-thread-child-without-handlers-runs-programs",
         one_thread_child_without_handlers_runs_programs},
        {"prepare-registered-after-setter-multiplies",
         [] { prepare_registered_after_multiplies([] { ZEB_Set_Num_Threads(4); }); }},
        {"prepare-registered-after-max-threads-multiplies",
         [] { prepare_registered_after_multiplies([] { ZEB_Get_Max_Threads(); }); }},
        {"prepare-registered-after-exit-handler-multiplies",
         [] { prepare_registered_after_multiplies([] { ZEB_Set_Exit_Handler(nullptr); }); }},
        {"prepare-registered-first-multiplies-on-one-thread",
         prepare_registered_first_multiplies_on_one_thread},
        {"parent-handler-sets-threads-again", parent_handler_sets_threads_again},
        {"many-fork-at-once", many_fork_at_once},
        {"prepare-forks", prepare_forks},
        {"prepare-forks-twice", prepare_forks_twice},
        {"prepare-forks-deeper-than-counted", prepare_forks_deeper_than_counted},
        {"prepare-forks-without-handlers", prepare_forks_without_handlers},
    };
    for (const auto& [each, run] : swept) {
        if (name == each) {
            at_each_moment(moments, between, run);
            return 0;
        }
    }
    for (const auto& [each, run] : single) {
        if (name == each) {
            run();
            return 0;
        }
    }
    std::fprintf(stderr, "usage: %s CASE [MOMENTS MICROSECONDS_BETWEEN_MOMENTS]\n", argv[0]);
    return 1;
}
