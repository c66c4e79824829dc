// Small problems with known answers on the stand-in back end; built once for each LAYER.
#include "tests/support/standin.h"

#include <array>
#include <complex>
#include <cstdio>

#define lapack_complex_float std::complex<float>
#define lapack_complex_double std::complex<double>
#include "zeb_core.h"
#include "zeb_lapacke.h"

namespace zeb::test {
namespace {

class LAPACKE_SUITE : public testing::Test {
protected:
    LAPACKE_SUITE() { use_standin(scenario).set("ZEB_INTERFACE_LAYER", LAYER); }

    Scenario scenario;
};

template <class T, std::size_t size>
void expect_near(const std::array<T, size>& found, const std::array<T, size>& expected) {
    for (std::size_t i = 0; i < size; ++i) {
        EXPECT_NEAR(std::abs(found[i] - expected[i]), 0, 1e-5) << "element " << i;
    }
}

// Read by rows or by columns, the same four numbers are two different systems.
template <class T> void expect_solves(auto gesv, T unit) {
    const auto solve = [&](int layout, lapack_int ldb) {
        std::array<T, 4> a{1, 2, 3, 4};
        std::array<T, 2> b{T{5} * unit, T{11} * unit};
        std::array<lapack_int, 2> pivots{};
        EXPECT_EQ(gesv(layout, 2, 1, a.data(), 2, pivots.data(), b.data(), ldb), 0);
        EXPECT_EQ(pivots, (std::array<lapack_int, 2>{2, 2}));
        return b;
    };
    expect_near(solve(LAPACK_ROW_MAJOR, 1), {unit, T{2} * unit});
    expect_near(solve(LAPACK_COL_MAJOR, 2), {T{6.5} * unit, T{-0.5} * unit});
}

TEST_F(LAPACKE_SUITE, SolvesInBothLayoutsAndFourPrecisions) {
    scenario.check([] {
        expect_solves<float>(LAPACKE_sgesv, 1);
        expect_solves<double>(lapacke_dgesv, 1);
        expect_solves(LAPACKE_CGESV, lapack_make_complex_float(0.5, -0.25));
        expect_solves(lapacke_zgesv_, lapack_make_complex_double(0.5, -0.25));
    });
}

template <class T> void expect_fills(auto laset, T others, T diagonal) {
    std::array<T, 4> a{};
    EXPECT_EQ(laset(LAPACK_COL_MAJOR, 'A', 2, 2, others, diagonal, a.data(), 2), 0);
    EXPECT_EQ(a, (std::array{diagonal, others, others, diagonal}));
}

TEST_F(LAPACKE_SUITE, TakesRealAndComplexScalarsByValue) {
    scenario.check([] {
        expect_fills<float>(LAPACKE_slaset, 1.5, -2);
        expect_fills<double>(LAPACKE_dlaset, 1.5, -2);
        expect_fills<std::complex<float>>(LAPACKE_claset, {1, 2}, {3, 4});
        expect_fills<std::complex<double>>(LAPACKE_zlaset, {1, 2}, {3, 4});
    });
}

TEST_F(LAPACKE_SUITE, ReturnsFloatingResults) {
    scenario.check([] {
        const std::array<float, 4> a{1, -2, 3, 4};
        EXPECT_EQ(LAPACKE_slange(LAPACK_ROW_MAJOR, '1', 2, 2, a.data(), 2), 6);
        EXPECT_EQ(LAPACKE_slange(LAPACK_COL_MAJOR, '1', 2, 2, a.data(), 2), 7);
        EXPECT_DOUBLE_EQ(LAPACKE_dlapy3(2, 3, 6), 7);
    });
}

TEST_F(LAPACKE_SUITE, ReadsACharFromTheStack) {
    scenario.check([] {
        // A symmetric matrix with the eigenvalues 1 and 3, of which 'U' and 'L' keep one triangle.
        for (const char pack : {'U', 'L'}) {
            std::array<lapack_int, 4> seed{1, 2, 3, 5};
            std::array<double, 2> eigenvalues{1, 3};
            std::array<double, 4> a{};
            EXPECT_EQ(LAPACKE_dlatms(LAPACK_COL_MAJOR, 2, 2, 'U', seed.data(), 'S',
                                     eigenvalues.data(), 0, 1, 1, 1, 1, pack, a.data(), 2),
                      0);
            EXPECT_NEAR(a[0] + a[3], 4, 1e-12);
            EXPECT_EQ(a[1] == 0, pack == 'U');
            EXPECT_EQ(a[2] == 0, pack == 'L');
        }
    });
}

TEST_F(LAPACKE_SUITE, OrdersEigenvaluesByACallback) {
    scenario.check([] {
        const auto is_negative = [](const double* re, const double* /*im*/) -> lapack_logical {
            return *re < 0 ? 1 : 0;
        };
        std::array<double, 4> a{2, 0, 1, -3};
        std::array<double, 2> re{};
        std::array<double, 2> im{};
        lapack_int selected = -1;
        EXPECT_EQ(LAPACKE_dgees(LAPACK_COL_MAJOR, 'N', 'S', is_negative, 2, a.data(), 2, &selected,
                                re.data(), im.data(), nullptr, 1),
                  0);
        EXPECT_EQ(selected, 1);
        expect_near(re, {-3, 2});
    });
}

TEST_F(LAPACKE_SUITE, ReturnsTheNegativePositionOfABadArgument) {
    const Outcome outcome = scenario.run([] {
        std::array<double, 4> a{};
        std::array<lapack_int, 2> pivots{};
        const lapack_int too_small = 1;
        EXPECT_EQ(LAPACKE_dgetrf(LAPACK_ROW_MAJOR, 2, 2, a.data(), too_small, pivots.data()), -5);
    });
    EXPECT_EQ(outcome, (Outcome{0, "Wrong parameter 5 in LAPACKE_dgetrf_work\n", ""}));
}

// The open libraries have none of our extensions.
TEST_F(LAPACKE_SUITE, TellsAReturningHandlerTwiceOfAMissingRoutine) {
    const Outcome outcome = scenario.run([] {
        ZEB_Set_Exit_Handler([](int status) { std::fprintf(stderr, "%d;", status); });
        lapacke_zeb_dgetrinp_(0, 0, 0, 0);
    });
    EXPECT_EQ(outcome, (Outcome{2, no_function("LAPACKE_zeb_dgetrinp"), "2;2;"}));
}

} // namespace
} // namespace zeb::test
