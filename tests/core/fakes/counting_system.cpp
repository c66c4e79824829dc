// Preloaded, this counts the calls of getpid and gettid, each of which asks the kernel; the program
// reads the counts with counted_kernel_questions.
#include <atomic>
#include <dlfcn.h>
#include <unistd.h>

namespace {

constinit std::atomic<int> process_questions{0};
constinit std::atomic<int> thread_questions{0};

template <class Function> Function* next(Function* /*ours*/, const char* name) {
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

} // namespace

// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)
pid_t getpid() noexcept {
    process_questions.fetch_add(1, std::memory_order_relaxed);
    return next(getpid, "getpid")();
}

pid_t gettid() noexcept {
    thread_questions.fetch_add(1, std::memory_order_relaxed);
    return next(gettid, "gettid")();
}
// NOLINTEND(readability-inconsistent-declaration-parameter-name)

extern "C" void counted_kernel_questions(int* processes, int* threads) {
    *processes = process_questions.load(std::memory_order_relaxed);
    *threads = thread_questions.load(std::memory_order_relaxed);
}
