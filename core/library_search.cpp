#include "core/library_search.h"

#include "core/exit_path.h"
#include "core/platform/platform.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <initializer_list>
#include <zeb_core.h>

namespace zeb {
namespace {

constexpr std::size_t path_size = 1024;
using Path = std::array<char, path_size>;

constexpr const char* OMP_Path = "../../compiler/lib/";

// A folder to look in, with a trailing "/". One too long for the buffer, or one not to be trusted,
// is skipped as if it did not exist.
struct Folder {
    Path path{};
    bool is_skipped = false;

    bool operator==(const Folder&) const = default;
};

constinit Folder DispLibPath{};
constinit Folder EXEPath{};
// Set once both are whole. The child of a fork made while another thread was finding them finds
// them again.
constinit std::atomic<bool> folders_are_found{false};

// Keeps the folder of `file`; null stands for a name too long to be told.
void keep_directory(Folder& folder, const char* file) {
    const char* slash = file != nullptr ? std::strrchr(file, '/') : nullptr;
    const std::size_t length = slash != nullptr ? slash + 1 - file : 0;
    folder = {.is_skipped = file == nullptr || length >= path_size};
    if (!folder.is_skipped) {
        std::copy_n(file, length, folder.path.begin());
    }
}

// The empty folder leaves the search to the dynamic loader.
void* try_open(const Folder& folder, std::initializer_list<const char*> pieces) {
    if (folder.is_skipped) {
        return nullptr;
    }
    Path candidate = folder.path;
    for (const char* piece : pieces) {
        // A failed join leaves "", which dlopen would take for the main program.
        if (zeb_serv_strncat_s(candidate.data(), path_size, piece, path_size) != 0) {
            return nullptr;
        }
    }
    void* handle = dlopen(candidate.data(), RTLD_LAZY | RTLD_GLOBAL);
    if (handle == nullptr) {
        dlerror(); // the program must not find our failed attempts there
    }
    return handle;
}

void* search(const char* file, const char* further_directory) {
    void* handle = try_open(DispLibPath, {file});
    if (handle == nullptr && EXEPath != DispLibPath) {
        handle = try_open(EXEPath, {file});
    }
    if (handle == nullptr && further_directory != nullptr) {
        handle = try_open(DispLibPath, {further_directory, file});
    }
    return handle != nullptr ? handle : try_open(Folder{}, {file});
}

// False if the executable cannot be found.
bool find_folders() {
    Dl_info image{};
    const bool is_placed = dladdr(reinterpret_cast<void*>(&Init_ZEB_Loader), &image) != 0;
    if (is_placed && image.dli_fname != nullptr) {
        keep_directory(DispLibPath, platform::absolute_library_path(image.dli_fname));
    }
    platform::FilePath executable;
    if (!platform::find_executable(executable)) {
        return false;
    }
    if (platform::is_secure_execution()) {
        // Its user may have reached the program through a link in a folder of theirs.
        EXEPath = {.is_skipped = true};
    } else {
        keep_directory(EXEPath, executable.data());
    }
    if (is_placed && image.dli_fname == nullptr) {
        DispLibPath = EXEPath;
    }
    return true;
}

} // namespace

void Init_ZEB_Loader() {
    if (folders_are_found.load(std::memory_order_acquire)) {
        return;
    }
    const bool is_found = find_folders();
    folders_are_found.store(true, std::memory_order_release);
    if (!is_found) {
        report(Fatal::cannot_load_library, "<zeb-loader>", Stream::error);
    }
}

void* open_library(const char* file) {
    return search(file, nullptr);
}

void* ZEB_Load_OMP_Lib(const char* file) {
    return search(file, OMP_Path);
}

} // namespace zeb
