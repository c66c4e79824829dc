// Preloaded, this makes dlopen pause for 300 ms before it opens a file that the variable
// PAUSE_BEFORE names, so that another thread can act between the opening of two back-end files.
// The first registration of fork handlers by the library that PAUSE_REGISTERING names pauses as
// long: the dispatch library makes it just after it first takes its lock.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string_view>
#include <thread>

namespace {

// Whether the file's name, without its folder, is the one given.
bool is_named(const char* file, const char* name) {
    const char* slash = file != nullptr ? std::strrchr(file, '/') : nullptr;
    return name != nullptr && slash != nullptr && std::string_view(slash + 1) == name;
}

// Whether the address lies in the library of that name.
bool lies_in(const void* address, const char* name) {
    Dl_info image{};
    return name != nullptr && dladdr(address, &image) != 0 && is_named(image.dli_fname, name);
}

} // namespace

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
void* dlopen(const char* file, int mode) noexcept {
    if (is_named(file, std::getenv("PAUSE_BEFORE"))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    using Open = void* (*)(const char*, int);
    return reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"))(file, mode);
}

using Handler = void (*)();

// NOLINTNEXTLINE(bugprone-reserved-identifier): the system's name
extern "C" int __register_atfork(Handler prepare, Handler parent, Handler child, void* image) {
    static constinit std::atomic<bool> has_paused{false};
    if (lies_in(image, std::getenv("PAUSE_REGISTERING")) && !has_paused.exchange(true)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    using Register = int (*)(Handler, Handler, Handler, void*);
    return reinterpret_cast<Register>(dlsym(RTLD_NEXT, "__register_atfork"))(prepare, parent, child,
                                                                             image);
}
