// Each archive of the ILP64 library really works with 64-bit integers.
#include "tests/support/standin.h"

#include <cmath>
#include <zeb_blas.h>
#include <zeb_lapack.h>
#include <zeb_lapacke.h>

namespace zeb::test {
namespace {

void check_under_ilp64(const std::function<void()>& body) {
    Scenario scenario;
    use_standin(scenario).set("ZEB_INTERFACE_LAYER", "ILP64").check(body);
}

TEST(StandinIlp64, BlasReadsTheUpperHalfOfACount) {
    check_under_ilp64([] {
        const std::array<zeb_complex8, 2> x{{{1, 2}, {3, 4}}};
        const zeb_int one = 1;
        const zeb_int two = 2;
        const zeb_int negative = two - (zeb_int{1} << 32);
        zeb_complex8 result{};
        cdotu_(&result, &two, x.data(), &one, x.data(), &one);
        EXPECT_EQ(result.real, -10);
        EXPECT_EQ(result.imag, 28);
        cdotu_(&result, &negative, x.data(), &one, x.data(), &one);
        EXPECT_EQ(result.real, 0);
    });
}

TEST(StandinIlp64, LapackAndLapackeFillWholeWords) {
    check_under_ilp64([] {
        std::array<double, 4> a{1, 2, 3, 4};
        std::array<zeb_int, 2> pivots{-1, -1};
        EXPECT_EQ(LAPACKE_dgetrf(LAPACK_COL_MAJOR, 2, 2, a.data(), 2, pivots.data()), 0);
        EXPECT_EQ(pivots, (std::array<zeb_int, 2>{2, 2}));
        // Only a LAPACKE that reads all of n sees an empty vector here.
        const double not_a_number = std::nan("");
        EXPECT_EQ(LAPACKE_d_nancheck(1, &not_a_number, 1), 1);
        EXPECT_EQ(LAPACKE_d_nancheck(1 - (zeb_int{1} << 32), &not_a_number, 1), 0);
    });
}

TEST(StandinIlp64, TheMatrixGeneratorsTakeASeedOfWholeWords) {
    check_under_ilp64([] {
        // The seed is a number in base 4096; from 1 it steps to the generator's multiplier.
        std::array<zeb_int, 4> seed{0, 0, 0, 1};
        dlaran_(seed.data());
        EXPECT_EQ(seed, (std::array<zeb_int, 4>{494, 322, 2508, 2549}));
    });
}

} // namespace
} // namespace zeb::test
