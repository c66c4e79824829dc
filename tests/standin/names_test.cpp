// What the stand-in exports, and where the open libraries' inner calls go.
#include "generator/text.h"
#include "tests/support/catalogs.h"
#include "tests/support/standin.h"

#include <cstdio>
#include <zeb.h>

namespace zeb::test {
namespace {

std::set<std::string> exports_of(const std::string& file) {
    Scenario scenario;
    const Outcome listing = use_standin(scenario).run_program(
        {"nm", "--dynamic", "--extern-only", "--defined-only", "--just-symbols", file});
    const Names names = generator::split(listing.out, '\n');
    return {names.begin(), names.end()};
}

TEST(StandinNames, OnlyLoadedNamesAndTheReplaceableRoutinesAreExported) {
    for (const char* file : {"lib/libzeb_quorv_lp64.dylib", "lib/libzeb_quorv_ilp64.dylib"}) {
        std::set<std::string> names = exports_of(file);
        EXPECT_GT(names.size(), 4800) << file;
        for (const generator::Family& family : families()) {
            for (const generator::Export& exported : family.exports) {
                names.erase(exported.loaded_name);
            }
        }
        // The third one, xerbla_, is a loaded name itself.
        EXPECT_EQ(names, (std::set<std::string>{"ilaenv_", "ilaenv2stage_"})) << file;
    }
}

TEST(StandinNames, InnerCallsStayInsideExceptThoseOfTheReplaceableRoutines) {
    Scenario scenario;
    use_standin(scenario).check([] {
        // LAPACKE calls dgeqrf_, which calls ilaenv_ and, further down, dnrm2_ and dgemv_.
        std::array<double, 4> a{3, 4, 1, 2};
        std::array<double, 2> tau{};
        EXPECT_EQ(LAPACKE_dgeqrf(LAPACK_COL_MAJOR, 2, 2, a.data(), 2, tau.data()), 0);
        EXPECT_DOUBLE_EQ(a[0], -5);
        EXPECT_EQ(take_requests(), (Names{"LAPACKE_dgeqrf", "ILAENV"}));
    });
}

TEST(StandinNames, ARoutineThatTheOpenLibrariesLackEndsInTheLoadersMessage) {
    Scenario scenario;
    use_standin(scenario);
    EXPECT_EQ(scenario.run([] { dgemm_free_(nullptr); }),
              (Outcome{2, no_function("DGEMM_FREE"), ""}));

    // A handler that returns hears from a CBLAS stub once more, from a BLAS stub not.
    const auto call_with_handler = [&](void (*routine)(void*)) {
        return scenario.run([&] {
            ZEB_Set_Exit_Handler([](int status) { std::printf("[%d]", status); });
            routine(nullptr);
        });
    };
    EXPECT_EQ(call_with_handler(dgemm_free_), (Outcome{2, no_function("DGEMM_FREE") + "[2]", ""}));
    EXPECT_EQ(call_with_handler(cblas_dgemm_free),
              (Outcome{2, no_function("cblas_dgemm_free") + "[2][2]", ""}));
}

} // namespace
} // namespace zeb::test
