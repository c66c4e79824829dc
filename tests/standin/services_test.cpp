#include "tests/support/standin.h"

#include <algorithm>
#include <zeb.h>

namespace zeb::test {
namespace {

std::string incorrect(int parameter, const std::string& routine) {
    return "Quorv ZEB ERROR: Parameter " + std::to_string(parameter) +
           " was incorrect on entry to " + routine + ".\n";
}

TEST(StandinServices, ErrorReportersPrintAndReturn) {
    Scenario scenario;
    const Outcome outcome = use_standin(scenario).run([] {
        const zeb_int one = 1;
        double x = 0;
        dgemv_("?", &one, &one, &x, &x, &one, &x, &one, &x, &x, &one);
        for (const auto spelling : {xerbla, xerbla_, XERBLA, XERBLA_}) {
            spelling("DGESVX", &one, 5);
        }
        cblas_xerbla("cblas_dgemm", 4);
        cblas_xerbla(nullptr, 2);
        cblas_xerbla_malloc_error("cblas_dtrsm");
    });
    const std::string dgesv = incorrect(1, "DGESV");
    const std::string no_memory =
        "Quorv ZEB INTERNAL ERROR: Insufficient workspace available in function cblas_dtrsm.\n";
    EXPECT_EQ(outcome, (Outcome{0,
                                incorrect(1, "DGEMV") + dgesv + dgesv + dgesv + dgesv +
                                    incorrect(4, "cblas_dgemm") + incorrect(2, "") + no_memory,
                                ""}));
}

TEST(StandinServices, TheVersionIsEndedForCAndPaddedForFortran) {
    Scenario scenario;
    use_standin(scenario).check([] {
        std::string buffer = "......";
        ZEB_Get_Version_String(buffer.data(), -1);
        EXPECT_EQ(buffer, "......");
        ZEB_Get_Version_String(buffer.data(), 4);
        EXPECT_EQ(buffer, std::string("ZEB\0..", 6));
        zeb_get_version_string_(buffer.data(), 4);
        EXPECT_EQ(buffer, "ZEB ..");

        buffer.assign(300, '.');
        zeb_get_version_string_(buffer.data(), 299);
        EXPECT_NE(buffer.find("stand-in back end on OpenBLAS"), std::string::npos);
        EXPECT_EQ(buffer.find('\0'), std::string::npos);
        EXPECT_TRUE(buffer.ends_with("  ."));
    });
}

long threads_of_this_process() {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"), {});
}

// A product and a transform that are large enough to be shared among threads.
void compute_on(int threads) {
    ZEB_Set_Num_Threads(threads);
    constexpr int n = 256;
    std::vector<double> ones(std::size_t{n} * n, 1);
    std::vector<double> product(ones.size());
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1, ones.data(), n, ones.data(),
                n, 0, product.data(), n);
    EXPECT_EQ(std::ranges::count(product, n), n * n);

    fftw_init_threads();
    fftw_plan_with_nthreads(threads);
    fftw_plan plan =
        fftw_plan_r2r_2d(n, n, ones.data(), ones.data(), FFTW_DHT, FFTW_DHT, FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    EXPECT_EQ(ones[0], n * n);
    EXPECT_EQ(std::ranges::count(ones, 0), n * n - 1);
}

TEST(StandinServices, TheThreadedLayersRunOnTheThreadsAskedFor) {
    for (const char* layer : {"", "PTK"}) {
        Scenario scenario;
        use_standin(scenario).set("ZEB_THREADING_LAYER", layer).set("OPENBLAS_NUM_THREADS", "1");
        scenario.check([] {
            EXPECT_EQ(ZEB_Get_Max_Threads(), 1);
            compute_on(3);
            EXPECT_EQ(ZEB_Get_Max_Threads(), 3);
            EXPECT_GT(threads_of_this_process(), 3); // FFTW has some of its own
            const int two = 2;
            zeb_set_num_threads_(&two);
            ZEB_Set_Num_Threads(0);
            EXPECT_EQ(zeb_get_max_threads_(), 2);
        });
    }
}

TEST(StandinServices, TheSequentialLayerStartsNoThread) {
    Scenario scenario;
    use_standin(scenario).set("ZEB_THREADING_LAYER", "SEQUENTIAL").set("OPENBLAS_NUM_THREADS", "4");
    scenario.check([] {
        compute_on(3);
        EXPECT_EQ(ZEB_Get_Max_Threads(), 1);
        EXPECT_EQ(threads_of_this_process(), 1);
    });
}

} // namespace
} // namespace zeb::test
