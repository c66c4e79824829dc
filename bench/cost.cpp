// Each call through a stub has a twin that passes the same arguments straight to the same empty
// function in a shared library, and each forward one through the least stub of its form
// (least_stubs.S). scripts/bench turns the times into ratios.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <zeb_blas.h>
#include <zeb_vector_math.h>

extern "C" {
decltype(ddot_) direct_ddot asm("empty_routine");
decltype(vdadd_) direct_vdadd asm("empty_routine");
// With the two hidden lengths, which a direct caller must pass itself.
void direct_dgemm(const char*, const char*, const zeb_int*, const zeb_int*, const zeb_int*,
                  const double*, const double*, const zeb_int*, const double*, const zeb_int*,
                  const double*, double*, const zeb_int*, size_t, size_t) asm("empty_routine");

decltype(ddot_) least_tail_stub;
decltype(dgemm_) least_call_stub;
void aim_least_stubs(void* target);
}

namespace {

const zeb_int n = 1;
double x = 0;

template <auto function> void dot(benchmark::State& state) {
    for ([[maybe_unused]] auto iteration : state) {
        function(&n, &x, &n, &x, &n);
    }
}

template <auto function, size_t... lengths> void gemm(benchmark::State& state) {
    for ([[maybe_unused]] auto iteration : state) {
        function("N", "N", &n, &n, &n, &x, &x, &n, &x, &n, &x, &x, &n, lengths...);
    }
}

template <auto function> void add(benchmark::State& state) {
    for ([[maybe_unused]] auto iteration : state) {
        function(&n, &x, &x, &x);
    }
}

// At the routine's own address, as the loader finds it, and not at an entry of a linkage table.
void aim_least_stubs_at_routine(const benchmark::State& /*state*/) {
    aim_least_stubs(dlsym(RTLD_DEFAULT, "empty_routine"));
}

void open_and_close(benchmark::State& state, const char* file) {
    for ([[maybe_unused]] auto iteration : state) {
        void* handle = dlopen(file, RTLD_LAZY);
        if (handle == nullptr) {
            state.SkipWithError(dlerror());
            break;
        }
        state.PauseTiming();
        dlclose(handle);
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(dot<ddot_>)->Name("tail");
BENCHMARK(dot<least_tail_stub>)->Name("tail_least")->Setup(aim_least_stubs_at_routine);
BENCHMARK(dot<direct_ddot>)->Name("tail_baseline");
BENCHMARK(gemm<dgemm_>)->Name("call");
BENCHMARK(gemm<least_call_stub>)->Name("call_least")->Setup(aim_least_stubs_at_routine);
BENCHMARK(gemm<direct_dgemm, 1, 1>)->Name("call_baseline");
BENCHMARK(add<vdadd_>)->Name("converting");
BENCHMARK(add<direct_vdadd>)->Name("converting_baseline");
BENCHMARK(dot<ddot_>)->Name("threads")->Threads(8);
BENCHMARK(dot<ddot_>)->Name("threads_baseline");
BENCHMARK(dot<direct_ddot>)->Name("threads_direct")->Threads(8);
BENCHMARK_CAPTURE(open_and_close, , UNLOADED_COPY)->Name("dlopen");
BENCHMARK_CAPTURE(open_and_close, , EMPTY_LIBRARY)->Name("dlopen_baseline");
