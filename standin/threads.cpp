// The thread count, which is OpenBLAS's, and what keeps the sequential layer on one thread.
#include <array>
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

[[gnu::weak]] extern const bool zeb_standin_sequential;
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
    if (dladdr(reinterpret_cast<void*>(&own_folder), &image) == 0 || image.dli_fname == nullptr) {
        return {};
    }
    const std::string_view file = image.dli_fname;
    return file.substr(0, file.rfind('/') + 1);
}

// The layer of the threading library loaded last from this library's folder, as this library loads.
// The loader opens its threading library just before its interface library, each by the name of
// the folder where it found it, which the dynamic loader keeps; and the dynamic loader lists files
// in the order it loaded them. A second copy of libzeb_rt, in another folder with files of its
// own, opens that folder's: the first copy's threading library, in the global scope too, is not
// this library's.
Layer layer_beside_this_library() {
    struct Search {
        std::string_view folder;
        Layer layer = Layer::unknown;
    } search{own_folder()};
    if (search.folder.empty()) {
        return Layer::unknown;
    }
    dl_iterate_phdr(
        [](dl_phdr_info* image, size_t /*size*/, void* data) {
            auto& [folder, layer] = *static_cast<Search*>(data);
            const std::string_view file = image->dlpi_name != nullptr ? image->dlpi_name : "";
            for (const auto& [name, its_layer] : threading_libraries) {
                if (file.size() == folder.size() + name.size() && file.starts_with(folder) &&
                    file.ends_with(name)) {
                    layer = its_layer;
                }
            }
            return 0;
        },
        &search);
    return search.layer;
}

// Settled as this library loads, when its loader has opened the threading library already. Where
// none lies beside it, as when the loader found the threading library in another folder, the
// sequential layer's mark in the global scope tells.
bool is_sequential() {
    static const bool sequential = [] {
        const Layer layer = layer_beside_this_library();
        return layer == Layer::unknown ? &zeb_standin_sequential != nullptr
                                       : layer == Layer::sequential;
    }();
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
