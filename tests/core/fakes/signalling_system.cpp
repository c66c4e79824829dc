// Preloaded, this raises SIGUSR1 on the thread that registers fork handlers through the C library's
// own entry, as the library does at its first lock, just before the registration is made. Only
// once the program handles the signal: a sanitizer's run-time registers its own before.
#include <atomic>
#include <csignal>
#include <dlfcn.h>

using Handler = void (*)();

// NOLINTNEXTLINE(bugprone-reserved-identifier): the system's name
extern "C" int __register_atfork(Handler prepare, Handler parent, Handler child, void* image) {
    using Register = int (*)(Handler, Handler, Handler, void*);
    static constinit std::atomic<bool> has_raised{false};
    struct sigaction action {};
    if (sigaction(SIGUSR1, nullptr, &action) == 0 && action.sa_handler != SIG_DFL &&
        !has_raised.exchange(true)) {
        std::raise(SIGUSR1);
    }
    return reinterpret_cast<Register>(dlsym(RTLD_NEXT, "__register_atfork"))(prepare, parent, child,
                                                                             image);
}
