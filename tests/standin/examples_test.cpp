#include "tests/support/workshop.h"

namespace zeb::test {
namespace {

// The examples check their own results; their first line names the back end.
void check_example(const std::string& program, const std::string& start,
                   const std::string& results) {
    // Nothing is preloaded: the programs find the library and the back end where they were built.
    const Outcome outcome = Workshop().run_program({program});
    EXPECT_TRUE(outcome.out.starts_with(start + ": ZEB ")) << outcome;
    EXPECT_EQ(outcome,
              (Outcome{0, outcome.out.substr(0, outcome.out.find('\n') + 1) + results, ""}));
}

TEST(Examples, TheCProgramComputesAtBothIntegerWidths) {
    const std::string results = "  cblas_dgemm: A B =       19 22 43 50  (correct)\n"
                                "  LAPACKE_dgesv: x =       2 3 -1  (correct)\n"
                                "  fftw_execute: re, im =   10 0 -2 2 -2 0  (correct)\n";
    check_example(C_EXAMPLE, "C, 32-bit integers", results);
    check_example(C_EXAMPLE_ILP64, "C, 64-bit integers", results);
}

// At 64 bits the program selects the width itself, and its pivots tell if the back end agreed.
TEST(Examples, TheFortranProgramComputesAtBothIntegerWidths) {
    const std::string results = "  dgemm: A B =             19.0 22.0 43.0 50.0  (correct)\n"
                                "  dgesv: x =               2.0 3.0 -1.0  (correct)\n"
                                "  dgesv: pivots =          2.0 3.0 3.0  (correct)\n"
                                "  zdotc: re, im =          70.0 -8.0  (correct)\n";
    check_example(FORTRAN_EXAMPLE, "Fortran, 32-bit integers", results);
    check_example(FORTRAN_EXAMPLE_ILP64, "Fortran, 64-bit integers", results);
}

} // namespace
} // namespace zeb::test
