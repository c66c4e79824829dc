#include "tests/support/declarations.h"

#include <gtest/gtest.h>

namespace zeb::test {
namespace {

// Debian calls the reference header cblas-netlib.h; cblas.h is that of whichever BLAS is chosen.
TEST(CblasHeader, AgreesWithTheReferenceHeaderAtBothIntegerWidths) {
    using Options = std::vector<std::string>;
    for (const Options& options : {Options{}, Options{"-DZEB_ILP64", "-DCBLAS_INT=int64_t"}}) {
        const Comparison result = compare(declarations_in({"zeb_cblas.h"}, options),
                                          declarations_in({"cblas-netlib.h"}, options));
        EXPECT_EQ(result.common, 149);
        EXPECT_EQ(result.differences, (Differences{{"cblas_xerbla", "2 parameters, not 4"}}));
    }
}

// This one has some of the extensions too.
TEST(CblasHeader, AgreesWithOpenBlas) {
    const Comparison result =
        compare(declarations_in({"zeb_cblas.h"}), declarations_in({"cblas-openblas.h"}),
                {{"CBLAS_ORDER", "CBLAS_LAYOUT"}});
    EXPECT_EQ(result.common, 157);
    // The rotations do write to x, as the reference header has it.
    EXPECT_EQ(result.differences,
              (Differences{{"cblas_csrot", "parameter 2: void*, not void const*"},
                           {"cblas_zdrot", "parameter 2: void*, not void const*"},
                           {"cblas_xerbla", "2 parameters, not 4"}}));
}

} // namespace
} // namespace zeb::test
