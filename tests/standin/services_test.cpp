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

// The loader may find the threading library in another folder than the interface library.
TEST(StandinServices, TheSequentialLayerStartsNoThread) {
    for (const bool is_beside_interface : {true, false}) {
        SCOPED_TRACE(is_beside_interface ? "beside the interface library"
                                         : "in a folder of its own on LD_LIBRARY_PATH");
        Scenario scenario;
        use_standin(scenario)
            .set("ZEB_THREADING_LAYER", "SEQUENTIAL")
            .set("OPENBLAS_NUM_THREADS", "4");
        if (!is_beside_interface) {
            scenario.move("lib/libzeb_sequential.dylib", "threading/libzeb_sequential.dylib")
                .set("LD_LIBRARY_PATH", scenario.path("threading"));
        }
        scenario.check([] {
            compute_on(3);
            EXPECT_EQ(ZEB_Get_Max_Threads(), 1);
            EXPECT_EQ(threads_of_this_process(), 1);
        });
    }
}

// A plugin's copy of the library that keeps its own state, opened in one of the ways that keep it,
// on PTK beside the program's library on the sequential layer. Where the two open distinct
// interface files, each runs on its own loader's threading layer, whichever library calls first:
// with files of its own in its folder, with its threading library found elsewhere, or on the other
// interface layer, also after another copy's threading library was loaded. The same interface file
// is one library, with one OpenBLAS, which starts on the threads of the layer of the first call.
// Lines as copy_layers_program prints them: four threads at the start, then three asked for.
void expect_own_threading_layers_unless_shared(const std::string& way) {
    const std::string own_layers_program_first = "[program 1][copy 4][program 1][copy 3]";
    const std::string own_layers_copy_first = "[copy 4][program 1][copy 3][program 1]";
    const Names own_files{"libzeb_core.dylib", "libzeb_sequential.dylib", "libzeb_ptk_thread.dylib",
                          "libptk.dylib", "libzeb_quorv_lp64.dylib"};
    const struct {
        std::string name;
        std::string folder; // of the copy
        Names files;        // copied into it from the program's
        std::string last;   // the last argument of copy_layers_program, if any
        std::string program_first;
        std::string copy_first;
    } cases[]{
        {"files of its own in another folder", "plugin", own_files, "", own_layers_program_first,
         own_layers_copy_first},
        {"its own interface library, and the threading libraries of the program's folder",
         "plugin",
         {"libzeb_core.dylib", "libzeb_quorv_lp64.dylib"},
         "",
         own_layers_program_first,
         own_layers_copy_first},
        {"the program's files, beside it",
         "lib",
         {},
         "",
         "[program 1][copy 1][program 1][copy 1]",
         "[copy 4][program 4][copy 3][program 3]"},
        {"the program's folder, with the other interface library",
         "lib",
         {},
         "ilp64",
         own_layers_program_first,
         own_layers_copy_first},
        {"files of its own, and a second copy in the program's folder on the other interface "
         "library",
         "plugin", own_files, "lib/libzeb_second.so",
         "[program 1][copy 4][second 1][program 1][copy 3][second 1]",
         "[copy 4][program 1][second 1][copy 3][program 1][second 1]"},
    };
    for (const auto& each : cases) {
        for (const bool program_first : {true, false}) {
            SCOPED_TRACE(each.name + (program_first ? ", the program first" : ", the copy first"));
            // A file that the copy's folder lacks, the copy finds in the program's folder.
            Scenario scenario;
            use_standin(scenario)
                .set("LD_PRELOAD", "")
                .set("OPENBLAS_NUM_THREADS", "4")
                .set("LD_LIBRARY_PATH", scenario.path("lib"));
            const std::string copy = each.folder + "/libzeb_copy.so";
            scenario.copy(copy, scenario.path("lib/libzeb_rt.dylib"));
            for (const std::string& file : each.files) {
                scenario.copy(each.folder + '/' + file, scenario.path("lib") / file);
            }
            std::vector<std::string> command{COPY_LAYERS_PROGRAM, scenario.path(copy),
                                             scenario.path("lib/libzeb_rt.dylib"), way,
                                             program_first ? "program" : "copy"};
            if (each.last == "ilp64") {
                command.push_back(each.last);
            } else if (!each.last.empty()) {
                scenario.copy(each.last, scenario.path("lib/libzeb_rt.dylib"));
                command.push_back(scenario.path(each.last));
            }
            EXPECT_EQ(scenario.run_program(command),
                      (Outcome{0, program_first ? each.program_first : each.copy_first, ""}));
        }
    }
}

TEST(StandinServices, EachCopyOfTheLibraryRunsOnItsOwnThreadingLayerUnlessTheyShareTheFile) {
    for (const char* way : {"local-after", "copy-first"}) {
        SCOPED_TRACE(way);
        expect_own_threading_layers_unless_shared(way);
    }
}

TEST(StandinServices, ACopyOpenedWithDeepBindRunsOnItsOwnThreadingLayerUnlessTheyShareTheFile) {
    expect_own_threading_layers_unless_shared("deepbind");
}

} // namespace
} // namespace zeb::test
