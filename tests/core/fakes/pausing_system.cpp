// Preloaded, this makes dlopen pause for 300 ms before it opens a file that the variable
// PAUSE_BEFORE names, so that another thread can act between the opening of two back-end files.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string_view>
#include <thread>

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
void* dlopen(const char* file, int mode) noexcept {
    const char* paused = std::getenv("PAUSE_BEFORE");
    const char* slash = file != nullptr ? std::strrchr(file, '/') : nullptr;
    if (paused != nullptr && slash != nullptr && std::string_view(slash + 1) == paused) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    using Open = void* (*)(const char*, int);
    return reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"))(file, mode);
}
