// Opens the back-end libraries and looks names up in them. Everything here runs under the global
// lock, and nothing is ever closed.
#include "core/exit_path.h"
#include "core/forks.h"
#include "core/layers.h"
#include "core/library_search.h"
#include "core/platform/platform.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <dlfcn.h>
#include <initializer_list>
#include <optional>
#include <zeb_core.h>

namespace zeb {
namespace {

struct ThreadingFiles {
    BackEnd library;
    std::optional<BackEnd> run_time;
};

constexpr ThreadingFiles threading_files(int code) {
    switch (code) {
    case ZEB_THREADING_SEQUENTIAL:
        return {BackEnd::sequential, std::nullopt};
    case ZEB_THREADING_PTK:
        return {BackEnd::ptk_thread, BackEnd::ptk};
    default:
        return {BackEnd::quorv_thread, BackEnd::vomp5};
    }
}

constinit void* zeb_core_dll_handle = nullptr;
constinit void* zeb_omp_dll_handle = nullptr;
constinit void* zeb_threading_dll_handle = nullptr;
constinit void* zeb_interface_dll_handle = nullptr; // set last: the whole set is loaded
constinit void* zeb_cdft_core_dll_handle = nullptr;

// A statically linked C library cannot open the back end. Outside the main namespace, as after
// dlmopen(LM_ID_NEWLM, ...), glibc 2.36 does not handle the RTLD_GLOBAL that it is opened with.
// Neither changes, so it is asked once.
bool can_open_back_end() {
    enum class Answer : std::uint8_t { unknown, yes, no };
    static constinit std::atomic<Answer> answer{Answer::unknown};
    if (answer.load(std::memory_order_relaxed) == Answer::unknown) {
        answer.store(zeb_serv_libc_is_static() == 0 && platform::is_in_main_namespace()
                         ? Answer::yes
                         : Answer::no,
                     std::memory_order_relaxed);
    }
    return answer.load(std::memory_order_relaxed) == Answer::yes;
}

// A child whose fork cut another thread's change of the dynamic loader's list asks the loader
// nothing, and its search reports the file.
bool open_or_report(void*& handle, BackEnd file) {
    handle = is_loader_left_changing() || can_open_back_end() ? open_library(file) : nullptr;
    if (handle == nullptr) {
        report(Fatal::cannot_load_library, file_name(file));
        return false;
    }
    return true;
}

// What a first call asks before it opens or looks up anything, and the fork notes before a child
// forks: the file that this process may not trust, in the child of a fork that another thread's
// search interrupted, where the back end may be half loaded, or that began before a file had
// opened.
std::optional<BackEnd> file_not_whole() {
    settle_trust();
    return file_left_half_loaded();
}

// False after a reported failure.
bool is_back_end_whole() {
    if (const std::optional<BackEnd> file = file_not_whole()) {
        forgo_exit();
        report(Fatal::cannot_load_library, file_name(*file));
        return false;
    }
    return true;
}

// False after a reported failure.
bool zeb_sdl_load_libraries() {
    if (zeb_interface_dll_handle != nullptr) {
        return true;
    }
    // A child whose fork cut another thread's change of the dynamic loader's list asks the loader
    // nothing. A program whose C library is static has thread-specific data of its own, which the
    // fork notes would write in.
    if (!is_loader_left_changing()) {
        if (can_open_back_end()) {
            watch_forks_for_back_end(file_not_whole);
        }
        Init_ZEB_Loader();
    }
    if (!open_or_report(zeb_core_dll_handle, BackEnd::core)) {
        return false;
    }
    const ThreadingFiles threading = threading_files(settle_threading_layer());
    if (threading.run_time) {
        // No fault if it is missing: the threading library may find its own.
        zeb_omp_dll_handle = ZEB_Load_OMP_Lib(*threading.run_time);
    }
    return open_or_report(zeb_threading_dll_handle, threading.library) &&
           open_or_report(zeb_interface_dll_handle, is_ilp64(settle_interface_layer(Reading::list))
                                                        ? BackEnd::ilp64
                                                        : BackEnd::lp64);
}

bool load_cluster_libraries() {
    if (zeb_cdft_core_dll_handle != nullptr) {
        return true;
    }
    settle_interface_layer(Reading::whole);
    return zeb_sdl_load_libraries() &&
           open_or_report(zeb_cdft_core_dll_handle, BackEnd::cluster_core);
}

// dlsym also searches the handle's dependencies, so it can answer with our own stub, or with that
// of a copy of the library under another name: the dynamic loader may give the back end's need
// for libzeb_rt.dylib that copy. A copy is known by what it defines, as its file is another.
bool is_a_stub(const void* address) {
    return platform::is_inside_this_library(address) ||
           platform::image_definition(address, "zeb_sdl_load_function") != nullptr;
}

void* look_up(const char* name, std::initializer_list<void*> handles) {
    for (void* handle : handles) {
        void* address = dlsym(handle, name);
        if (address != nullptr && !is_a_stub(address)) {
            return address;
        }
    }
    report(Fatal::cannot_load_function, name);
    return nullptr;
}

} // namespace
} // namespace zeb

using namespace zeb;

void* zeb_sdl_load_function(const char* name) {
    return is_back_end_whole() && zeb_sdl_load_libraries()
               ? look_up(name, {zeb_interface_dll_handle, zeb_core_dll_handle})
               : nullptr;
}

void* zeb_sdl_load_cdft_function(const char* name) {
    return is_back_end_whole() && load_cluster_libraries()
               ? look_up(name, {zeb_interface_dll_handle, zeb_cdft_core_dll_handle})
               : nullptr;
}

void* zeb_sdl_load_cdft_core_function(const char* name) {
    return is_back_end_whole() && load_cluster_libraries()
               ? look_up(name, {zeb_cdft_core_dll_handle})
               : nullptr;
}

int zeb_serv_libc_is_static() {
    Dl_info image;
    return dladdr(reinterpret_cast<void*>(&std::printf), &image) == 0 ? 1 : 0;
}
