// An exception from a callback unwinds through the stub's frame, as a backtrace does.
#include "tests/support/scenario.h"

#include <zeb_blas.h>
#include <zeb_vector_math.h>

namespace zeb::test {
namespace {

TEST(Unwinding, AnExceptionPassesThroughEveryKindOfStub) {
    Scenario().check([] {
        for (const char* name : {"DDOT", "DGEMM", "DGEMV", "vdSqrt"}) {
            serve(
                name, +[] { throw std::range_error("from a callback"); });
        }
        const zeb_int n = 1;
        double x = 0;
        for (int call = 0; call < 2; ++call) {
            EXPECT_THROW(ddot_(&n, &x, &n, &x, &n), std::range_error);
            // One frame with a padding word, one without.
            EXPECT_THROW(dgemv_("N", &n, &n, &x, &x, &n, &x, &n, &x, &x, &n), std::range_error);
            EXPECT_THROW(dgemm_("N", "N", &n, &n, &n, &x, &x, &n, &x, &n, &x, &x, &n),
                         std::range_error);
            EXPECT_THROW(vmdSqrt(n, &x, &x, 0), std::range_error);
        }
    });
}

} // namespace
} // namespace zeb::test
