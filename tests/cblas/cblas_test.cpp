// Cases written by hand, since the sweep would share a mistake in the catalog with the stubs.
#include "tests/support/scenario.h"

#include <dlfcn.h>
#include <tuple>
#include <zeb_cblas.h>

namespace zeb::test {
namespace {

TEST(Cblas, EachSpellingTakesValuesAndAsksOnceForTheLowerCaseName) {
    Scenario().check([] {
        serve(
            "cblas_sdsdot", +[](int n, float alpha, const float* x) { return alpha + x[n]; });
        const std::array x{1.0F, 2.0F, 4.0F};
        for (const auto spelling : {cblas_sdsdot, CBLAS_SDSDOT, cblas_sdsdot_}) {
            EXPECT_EQ(spelling(2, 0.5F, x.data(), 1, x.data(), 1), 4.5F);
            EXPECT_EQ(spelling(1, 0.25F, x.data(), 1, x.data(), 1), 2.25F);
            EXPECT_EQ(take_requests(), Names{"cblas_sdsdot"});
        }
        serve(
            "zeb_get_format_compact", +[] { return 7; });
        EXPECT_EQ(ZEB_GET_FORMAT_COMPACT(), 7);
    });
}

TEST(Cblas, ComplexDotProductsExistOnlyAsSubroutines) {
    EXPECT_NE(dlsym(RTLD_DEFAULT, "cblas_zdotc_sub"), nullptr);
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "cblas_zdotc"), nullptr);
}

TEST(Cblas, ABatchRoutineAppendsNothingUnlikeItsFortranForm) {
    Scenario().check([] {
        Frame frame{};
        frame.stack.fill(5);
        invoke("cblas_zgemm_batch", frame);
        const Frame arrived = take_calls().at(0).frame;
        EXPECT_EQ(arrived.stack_pointer, frame.stack_pointer);
        EXPECT_EQ(arrived.position(17), 5);
    });
}

// All ten stack words are `passed`; the 4th and the 7th must arrive as `extended`.
void check_extension(const char* name, Word passed, Word extended) {
    Frame frame{};
    frame.stack.fill(passed);
    auto expected = frame.stack;
    expected[3] = expected[6] = extended;
    invoke(name, frame);
    EXPECT_EQ(take_calls().at(0).frame.stack, expected) << name;
}

TEST(Cblas, IntegerGemmsSignExtendTwoStackWordsOnEveryCall) {
    Scenario().check([] {
        check_extension("cblas_gemm_s8u8s32", 0x1111'2222'3333'44ff, 0x1111'2222'ffff'ffff);
        check_extension("cblas_gemm_s8u8s32", 0x1111'2222'ffff'ff7f, 0x1111'2222'0000'007f);
        check_extension("CBLAS_GEMM_S16S16S32", 0x1111'2222'3333'8000, 0x1111'2222'ffff'8000);
        check_extension("CBLAS_GEMM_S16S16S32", 0x1111'2222'ffff'7f80, 0x1111'2222'0000'7f80);
    });
}

TEST(Cblas, ErrorReportersPassTheNameAWholeWordAndTheLength) {
    Scenario().check([] {
        using Report = std::tuple<const void*, std::int64_t, int>;
        static Report report;
        serve(
            "cdecl_xerbla", +[](const char* name, const std::int64_t* info, int length) {
                report = {name, *info, length};
            });
        const std::string endless(5000, 'x');
        for (const auto& [name, info, length] : {std::tuple{"cblas_dgemm", 4, 11},
                                                 {"", -1, 0},
                                                 {nullptr, 2, 0},
                                                 {endless.c_str(), 3, 4096}}) {
            cblas_xerbla(name, info);
            EXPECT_EQ(report, Report(name, info, length));
        }
        const char* const name = "cblas_dgemm_batch";
        cblas_xerbla_malloc_error(name);
        EXPECT_EQ(report, Report(name, 1000, 17));
    });
}

} // namespace
} // namespace zeb::test
