// The thread count, which is OpenBLAS's, and what keeps the sequential layer on one thread.
#include <array>
#include <cstddef>
#include <dlfcn.h>
#include <fftw3.h>
#include <link.h>
#include <string_view>
#include <utility>
#include <zeb_core.h>

extern "C" {
void openblas_set_num_threads(int count);
int openblas_get_num_threads();
int count_in_environment() asm("__real_openblas_num_threads_env");
int count_at_start() asm("__wrap_openblas_num_threads_env");
}

namespace {

enum class Layer { sequential, threaded, unknown };

// The threading libraries that a loader may open before this library.
constexpr std::array<std::pair<std::string_view, Layer>, 3> threading_libraries{{
    {"libzeb_sequential.dylib", Layer::sequential},
    {"libzeb_ptk_thread.dylib", Layer::threaded},
    {"libzeb_quorv_thread.dylib", Layer::threaded},
}};

// The folder of this library's file, as the loader named it, with its last "/".
std::string_view own_folder() {
    Dl_info image{};
    dladdr(reinterpret_cast<void*>(&own_folder), &image);
    const std::string_view file = image.dli_fname != nullptr ? image.dli_fname : "";
    return file.substr(0, file.rfind('/') + 1);
}

// The layer of the threading library that this library's loader opened just before it. The
// dynamic loader lists its files in the order that it loaded them, by the names that they were
// opened by, and the loader takes each file from the first folder that has it. So, as this library
// loads, that is the threading library loaded last from this library's folder: a second copy of
// libzeb_rt with back-end files of its own opens its own folder's, while the program's library's
// lies in the global scope too. Where none of this folder is loaded, the loader found its
// threading library in another folder, and that is the one loaded last.
Layer layer_of_own_threading_library() {
    struct Search {
        std::string_view folder;
        Layer beside = Layer::unknown;
        Layer last = Layer::unknown;
    } search{own_folder()};
    dl_iterate_phdr(
        [](dl_phdr_info* image, size_t /*size*/, void* data) {
            auto& [folder, beside, last] = *static_cast<Search*>(data);
            const std::string_view file = image->dlpi_name != nullptr ? image->dlpi_name : "";
            const std::size_t name_start = file.rfind('/') + 1;
            for (const auto& [name, layer] : threading_libraries) {
                if (file.substr(name_start) == name) {
                    last = layer;
                    beside = file.substr(0, name_start) == folder ? layer : beside;
                }
            }
            return 0;
        },
        &search);
    return search.beside != Layer::unknown ? search.beside : search.last;
}

// Settled as this library loads, when its loader has opened the threading library already.
bool is_sequential() {
    static const bool sequential = layer_of_own_threading_library() == Layer::sequential;
    return sequential;
}

void run_in_turn(void* (*work)(char*), char* jobs, size_t job_size, int count, void* /*data*/) {
    for (int i = 0; i < count; ++i) {
        work(jobs + i * job_size);
    }
}

[[gnu::constructor]] void keep_fftw_on_one_thread() {
    if (is_sequential()) {
        fftw_threads_set_callback(run_in_turn, nullptr);
        fftwf_threads_set_callback(run_in_turn, nullptr);
    }
}

} // namespace

// OpenBLAS starts its threads while it is being loaded, before anyone can set their number. The
// linker's --wrap brings it here for the value of OPENBLAS_NUM_THREADS.
int count_at_start() {
    return is_sequential() ? 1 : count_in_environment();
}

void ZEB_Set_Num_Threads(int count) {
    if (count > 0 && !is_sequential()) {
        openblas_set_num_threads(count);
    }
}

void ZEB_SET_NUM_THREADS(const int* count) {
    ZEB_Set_Num_Threads(*count);
}

int ZEB_GET_MAX_THREADS() {
    return openblas_get_num_threads();
}
