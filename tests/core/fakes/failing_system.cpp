// Preloaded, this makes the C library fail in the way that the variable FAULT names.
//
// It defines functions of the C library, which a fortified build's headers define inline too.
#undef _FORTIFY_SOURCE
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace {

bool is_fault(std::string_view name) {
    const char* fault = std::getenv("FAULT");
    return fault != nullptr && fault == name;
}

template <class Function> Function* next(Function* /*ours*/, const char* name) {
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

} // namespace

// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)
int dladdr(const void* address, Dl_info* image) noexcept {
    const bool is_printf = address == reinterpret_cast<void*>(&std::printf);
    if (is_fault(is_printf ? "static C library" : "library not placed")) {
        return 0;
    }
    const int result = next(dladdr, "dladdr")(address, image);
    if (is_fault("library without name")) {
        image->dli_fname = nullptr;
    }
    return result;
}

// The dynamic loader's other way to tell the image that holds an address, which answers without
// reading its symbols.
int _dl_find_object(void* address, dl_find_object* image) noexcept { // NOLINT: the system's name
    if (is_fault("library not placed")) {
        return -1;
    }
    const int result = next(_dl_find_object, "_dl_find_object")(address, image);
    if (is_fault("library without name") && result == 0) {
        // The loader's record goes on beyond the fields that <link.h> shows, and dlinfo reads the
        // namespace from there: the copy takes that too.
        alignas(link_map) static std::array<std::byte, 512> unnamed;
        std::memcpy(unnamed.data(), image->dlfo_link_map, unnamed.size());
        auto* map = reinterpret_cast<link_map*>(unnamed.data());
        map->l_name = nullptr;
        image->dlfo_link_map = map;
    }
    return result;
}

int madvise(void* address, size_t length, int advice) noexcept {
    if (is_fault("no pages emptied in children") && advice == MADV_WIPEONFORK) {
        errno = EINVAL;
        return -1;
    }
    return next(madvise, "madvise")(address, length, advice);
}

int open(const char* path, int flags, ...) {
    if (is_fault("no mappings") && path == std::string_view("/proc/self/maps")) {
        errno = ENOENT;
        return -1;
    }
    std::va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(arguments, mode_t) : 0;
    va_end(arguments);
    return next(open, "open")(path, flags, mode);
}

ssize_t readlink(const char* path, char* text, size_t size) noexcept {
    if (is_fault("no executable") && path == std::string_view("/proc/self/exe")) {
        errno = ENOENT;
        return -1;
    }
    return next(readlink, "readlink")(path, text, size);
}
// NOLINTEND(readability-inconsistent-declaration-parameter-name)
