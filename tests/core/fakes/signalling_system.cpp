// Preloaded, this raises SIGUSR1 once on the thread that calls the C library's function that the
// variable RAISE_IN names, just before calling it: "__register_atfork", through which the library
// registers its fork handler at its first lock, or "catopen", with which it chooses its messages'
// texts. Only once the program handles the signal: a sanitizer's run-time registers its own before.
//
// With "dladdr" it raises the signal on the first thread other than the main one to call dladdr,
// 200 ms into holding the dynamic loader's lock on its list, which dlopen takes to add a library:
// as if the signal had come while that thread was inside dladdr. The main thread's first call
// waits up to 500 ms for such a thread to come.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <nl_types.h>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace {

bool is_chosen(const char* name) {
    struct sigaction action {};
    const char* chosen = std::getenv("RAISE_IN");
    return chosen != nullptr && std::string_view(chosen) == name &&
           sigaction(SIGUSR1, nullptr, &action) == 0 && action.sa_handler != SIG_DFL;
}

template <class Function> Function next_and_raise(const char* name) {
    static constinit std::atomic<bool> has_raised{false};
    if (is_chosen(name) && !has_raised.exchange(true)) {
        std::raise(SIGUSR1);
    }
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void raise_holding_the_list_lock() {
    dl_iterate_phdr(
        [](dl_phdr_info* /*info*/, std::size_t /*size*/, void* /*data*/) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            std::raise(SIGUSR1);
            return 1;
        },
        nullptr);
}

} // namespace

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
int dladdr(const void* address, Dl_info* info) noexcept {
    static constinit std::atomic<bool> has_come{false};
    static constinit std::atomic<bool> has_waited{false};
    if (is_chosen("dladdr")) {
        if (gettid() != getpid()) {
            if (!has_come.exchange(true)) {
                raise_holding_the_list_lock();
            }
        } else if (!has_waited.exchange(true)) {
            for (int tick = 0; tick < 50 && !has_come; ++tick) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }
    using Find = int (*)(const void*, Dl_info*);
    return reinterpret_cast<Find>(dlsym(RTLD_NEXT, "dladdr"))(address, info);
}

using Handler = void (*)();

// NOLINTNEXTLINE(bugprone-reserved-identifier): the system's name
extern "C" int __register_atfork(Handler prepare, Handler parent, Handler child, void* image) {
    using Register = int (*)(Handler, Handler, Handler, void*);
    return next_and_raise<Register>("__register_atfork")(prepare, parent, child, image);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
nl_catd catopen(const char* name, int flag) {
    using Open = nl_catd (*)(const char*, int);
    return next_and_raise<Open>("catopen")(name, flag);
}
