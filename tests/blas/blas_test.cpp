// Cases written by hand, since the sweep would share a mistake in the catalog with the stubs.
#include "tests/support/scenario.h"

#include <dlfcn.h>
#include <zeb_blas.h>

namespace zeb::test {
namespace {

struct Row {
    const char* spelling;
    const char* loaded_name;
    std::size_t arguments;
    std::vector<Word> appended;
    bool jumps;
};

const std::vector<Row> rows{
    {"zdrot_", "ZDROT", 7, {}, true},
    {"zeb_blas__cgerc", "CGERC", 9, {}, true},
    {"DGEM2VU", "DGEM2VU", 14, {}, true},
    {"chpr_", "CHPR", 6, {1}, false},
    {"dtrsv", "DTRSV", 8, {1, 1, 1}, false},
    {"dgemm_", "DGEMM", 13, {1, 1}, false},
    {"ZTRSM", "ZTRSM", 11, {1, 1, 1, 1}, false},
    {"sgemmt_", "SGEMMT", 13, {1, 1, 1}, false},
    {"dzgemv_", "DZGEMV", 11, {1}, false},
    {"sgemm_batch", "SGEMM_BATCH", 15, {0, 1, 1}, false},
    {"ztrsm_batch_", "ZTRSM_BATCH", 13, {0, 1, 1, 1, 1}, false},
    {"ctrsm_compact_", "CTRSM_COMPACT", 14, {1, 1, 1, 1, 1}, false},
    {"DGEMM_DIRECT", "DGEMM_DIRECT", 14, {1, 1}, false},
    {"sgemm_alloc_", "SGEMM_ALLOC", 4, {1}, true},
    {"gemm_s8u8s32_", "GEMM_S8U8S32", 17, {1, 1, 1}, false},
    {"zeb_lapack__zeb_ao_inquiry_", "ZEB_AO_INQUIRY", 6, {1, 1}, false},
};

// The frame goes on behind the arguments, as it does with a Fortran caller's own lengths.
void check_call(const Row& row) {
    SCOPED_TRACE(row.spelling);
    Frame frame = numbered_frame(0x7777'0000'0000);
    invoke(row.spelling, frame);

    const Call call = take_calls().at(0);
    EXPECT_EQ(call.name, row.loaded_name);
    std::size_t position = 1;
    for (; position <= row.arguments; ++position) {
        EXPECT_EQ(call.frame.position(position), 0x7777'0000'0000 + position);
    }
    for (const Word appended : row.appended) {
        EXPECT_EQ(call.frame.position(position++), appended);
    }
    EXPECT_EQ(call.frame.stack_pointer == frame.stack_pointer, row.jumps);
}

TEST(Blas, TheStubsOwnWordsFollowTheArgumentsWhateverTheCallerPutThere) {
    Scenario().check([] {
        for (const Row& row : rows) {
            check_call(row);
            check_call(row);
        }
    });
}

TEST(Blas, EachSpellingAsksOnceForTheUpperCaseName) {
    Scenario().check([] {
        serve(
            "DASUM", +[](const zeb_int* n, const double* x) { return *n * *x; });
        const zeb_int n = 3;
        const double x = 0.5;
        for (const auto spelling : {dasum, dasum_, DASUM, zeb_blas__dasum}) {
            EXPECT_EQ(spelling(&n, &x, &n), 1.5);
            EXPECT_EQ(spelling(&n, &x, &n), 1.5);
            EXPECT_EQ(take_requests(), Names{"DASUM"});
        }
    });
}

TEST(Blas, AComplexFunctionGetsTheAddressOfItsResultFirst) {
    Scenario().check([] {
        serve(
            "ZDOTUI", +[](zeb_complex16* result, const zeb_int* nz, const zeb_complex16* x,
                          const zeb_int*, const zeb_complex16* y) {
                *result = {x->real * *nz, y->imag};
            });
        const zeb_int two = 2;
        const zeb_complex16 x{3, 4};
        const zeb_complex16 y{5, 6.5};
        zeb_complex16 result{};
        zdotui_(&result, &two, &x, &two, &y);
        EXPECT_EQ(result.real, 6);
        EXPECT_EQ(result.imag, 6.5);
    });
}

TEST(Blas, DirectRoutinesAndTheInquiryHaveNoBlasPrefix) {
    EXPECT_NE(dlsym(RTLD_DEFAULT, "zeb_blas__dgemm_pack"), nullptr);
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "zeb_blas__dgemm_direct"), nullptr);
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "zeb_blas__zeb_ao_inquiry"), nullptr);
}

} // namespace
} // namespace zeb::test
