// Opens the back-end libraries and looks names up in them. Everything here runs under the global
// lock, and nothing is ever closed.
#include "core/exit_path.h"
#include "core/layers.h"
#include "core/library_search.h"
#include "core/platform/platform.h"

#include <array>
#include <cstdio>
#include <dlfcn.h>
#include <initializer_list>
#include <zeb_core.h>

namespace zeb {
namespace {

constexpr const char* core_cfg_names = "libzeb_core.dylib";
constexpr const char* cdft_core_cfg_names = "libzeb_cdft_core.dylib";
constexpr std::array interface_cfg_names{"libzeb_quorv_lp64.dylib", "libzeb_quorv_ilp64.dylib"};

struct ThreadingFiles {
    const char* library;
    const char* run_time;
};

constexpr ThreadingFiles threading_files(int code) {
    switch (code) {
    case ZEB_THREADING_SEQUENTIAL:
        return {"libzeb_sequential.dylib", nullptr};
    case ZEB_THREADING_PTK:
        return {"libzeb_ptk_thread.dylib", "libptk.dylib"};
    default:
        return {"libzeb_quorv_thread.dylib", "libvomp5.dylib"};
    }
}

constinit void* zeb_core_dll_handle = nullptr;
constinit void* zeb_omp_dll_handle = nullptr;
constinit void* zeb_threading_dll_handle = nullptr;
constinit void* zeb_interface_dll_handle = nullptr; // set last: the whole set is loaded
constinit void* zeb_cdft_core_dll_handle = nullptr;

bool open_or_report(void*& handle, const char* file) {
    handle = zeb_serv_libc_is_static() == 0 ? open_library(file) : nullptr;
    if (handle == nullptr) {
        report(Fatal::cannot_load_library, file);
        return false;
    }
    return true;
}

// False after a reported failure.
bool zeb_sdl_load_libraries() {
    if (zeb_interface_dll_handle != nullptr) {
        return true;
    }
    Init_ZEB_Loader();
    if (!open_or_report(zeb_core_dll_handle, core_cfg_names)) {
        return false;
    }
    const ThreadingFiles threading = threading_files(settle_threading_layer());
    if (threading.run_time != nullptr) {
        // No fault if it is missing: the threading library may find its own.
        zeb_omp_dll_handle = ZEB_Load_OMP_Lib(threading.run_time);
    }
    return open_or_report(zeb_threading_dll_handle, threading.library) &&
           open_or_report(
               zeb_interface_dll_handle,
               interface_cfg_names[is_ilp64(settle_interface_layer(Reading::list)) ? 1 : 0]);
}

bool load_cluster_libraries() {
    if (zeb_cdft_core_dll_handle != nullptr) {
        return true;
    }
    settle_interface_layer(Reading::whole);
    return zeb_sdl_load_libraries() &&
           open_or_report(zeb_cdft_core_dll_handle, cdft_core_cfg_names);
}

void* look_up(const char* name, std::initializer_list<void*> handles) {
    for (void* handle : handles) {
        // dlsym also searches the handle's dependencies, so it can answer with our own stub.
        void* address = dlsym(handle, name);
        if (address != nullptr && !platform::is_inside_this_library(address)) {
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
    return zeb_sdl_load_libraries() ? look_up(name, {zeb_interface_dll_handle, zeb_core_dll_handle})
                                    : nullptr;
}

void* zeb_sdl_load_cdft_function(const char* name) {
    return load_cluster_libraries()
               ? look_up(name, {zeb_interface_dll_handle, zeb_cdft_core_dll_handle})
               : nullptr;
}

void* zeb_sdl_load_cdft_core_function(const char* name) {
    return load_cluster_libraries() ? look_up(name, {zeb_cdft_core_dll_handle}) : nullptr;
}

int zeb_serv_libc_is_static() {
    Dl_info image;
    return dladdr(reinterpret_cast<void*>(&std::printf), &image) == 0 ? 1 : 0;
}
