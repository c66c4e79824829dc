#include "core/platform/platform.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <string_view>
#include <unistd.h>

// The linker's marks for the two ends of this image.
extern "C" ZEB_HIDDEN const char image_start[] asm("__ehdr_start");
extern "C" ZEB_HIDDEN const char image_end[] asm("_end");

namespace zeb::platform {
namespace {

// The kernel's name of a file that has been unlinked since it was opened ends in this mark.
std::string_view without_unlinked_mark(std::string_view name) {
    constexpr std::string_view mark = " (deleted)";
    if (name.ends_with(mark)) {
        name.remove_suffix(mark.size());
    }
    return name;
}

} // namespace

// The link's text is free of links already, and still names an executable that has been replaced
// on disk, which realpath could not resolve.
bool find_executable(FilePath& path) {
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    // A text that fills the buffer may have been cut.
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) {
        return false;
    }
    path[without_unlinked_mark({path.data(), static_cast<std::size_t>(length)}).size()] = '\0';
    return true;
}

// The process may have changed directory since, but the dynamic loader noted the library's own
// directory when it loaded it.
const char* absolute_library_path(const char* loaded_as) {
    // dlinfo takes no size: this holds a working directory and a relative name many times over.
    static std::array<char, std::size_t{16} * PATH_MAX> path;
    Dl_info image;
    void* handle = nullptr;
    if (loaded_as[0] == '/' || dladdr1(path.data(), &image, &handle, RTLD_DL_LINKMAP) == 0 ||
        dlinfo(handle, RTLD_DI_ORIGIN, path.data()) != 0) {
        return loaded_as;
    }
    std::strncat(path.data(), "/", 2);
    std::strncat(path.data(), basename(loaded_as), NAME_MAX);
    return path.data();
}

// dladdr would answer too, but it walks a whole symbol table for every first call.
bool is_inside_this_library(const void* address) {
    const std::less<const void*> is_below;
    return !is_below(address, image_start) && is_below(address, image_end);
}

} // namespace zeb::platform
