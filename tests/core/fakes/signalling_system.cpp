// Preloaded, this raises SIGUSR1 once on the thread that calls the C library's function that the
// variable RAISE_IN names, just before calling it: "__register_atfork", through which the library
// registers its fork handler at its first lock, or "catopen", with which it chooses its messages'
// texts. Only once the program handles the signal: a sanitizer's run-time registers its own before.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <nl_types.h>
#include <string_view>

namespace {

template <class Function> Function next_and_raise(const char* name) {
    static constinit std::atomic<bool> has_raised{false};
    struct sigaction action {};
    const char* chosen = std::getenv("RAISE_IN");
    if (chosen != nullptr && std::string_view(chosen) == name &&
        sigaction(SIGUSR1, nullptr, &action) == 0 && action.sa_handler != SIG_DFL &&
        !has_raised.exchange(true)) {
        std::raise(SIGUSR1);
    }
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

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
