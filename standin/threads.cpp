// The thread count, which is OpenBLAS's, and what keeps the sequential layer on one thread.
#include <fftw3.h>
#include <zeb_core.h>

extern "C" {
void openblas_set_num_threads(int count);
int openblas_get_num_threads();
int count_in_environment() asm("__real_openblas_num_threads_env");
int count_at_start() asm("__wrap_openblas_num_threads_env");

[[gnu::weak]] extern const bool zeb_standin_sequential;
}

namespace {

bool is_sequential() {
    return &zeb_standin_sequential != nullptr;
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
