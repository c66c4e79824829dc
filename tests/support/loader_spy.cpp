#include "tests/support/loader_spy.h"

#include <dlfcn.h>
#include <utility>
#include <zeb_core.h>

namespace zeb::test {
namespace {

// Loaders run under the library's lock, so ThreadSanitizer tests that lock here. Never destroyed:
// exit-time handlers make first calls too.
Names& requests() {
    static auto* const names = new Names;
    return *names;
}

using Loader = void* (*)(const char* name);

// Found as the program starts: dlsym waits for another thread's dlopen, and a first call while
// that runs must not.
Loader library_loader(const char* loader) {
    return reinterpret_cast<Loader>(dlsym(RTLD_NEXT, loader));
}
const Loader load_function = library_loader("zeb_sdl_load_function");
const Loader load_cdft_function = library_loader("zeb_sdl_load_cdft_function");
const Loader load_cdft_core_function = library_loader("zeb_sdl_load_cdft_core_function");

void* hand_on(Loader loader, const char* name) {
    requests().emplace_back(name);
    void* target = loader(name);
    // Any function may do this, but few do: without it a stub that lost a register could pass.
    asm volatile(".irp r, rdi, rsi, rdx, rcx, r8, r9, r10, r11\n movq $-1, %%\\r\n .endr\n"
                 ".irp n, 0, 1, 2, 3, 4, 5, 6, 7\n pcmpeqd %%xmm\\n, %%xmm\\n\n .endr"
                 :
                 :
                 : "rdi", "rsi", "rdx", "rcx", "r8", "r9", "r10", "r11", "xmm0", "xmm1", "xmm2",
                   "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
    return target;
}

} // namespace

Names take_requests() {
    return std::exchange(requests(), {});
}

} // namespace zeb::test

void* zeb_sdl_load_function(const char* name) {
    return zeb::test::hand_on(zeb::test::load_function, name);
}

void* zeb_sdl_load_cdft_function(const char* name) {
    return zeb::test::hand_on(zeb::test::load_cdft_function, name);
}

void* zeb_sdl_load_cdft_core_function(const char* name) {
    return zeb::test::hand_on(zeb::test::load_cdft_core_function, name);
}
