// Cases written by hand, since the sweep would share a mistake in the catalog with the stubs.
#include "tests/support/scenario.h"

#include <cstdlib>
#include <zeb_core.h>

namespace zeb::test {
namespace {

TEST(Services, EachSpellingLoadsItsNameThroughASlotOfItsOwn) {
    Scenario().check([] {
        const int two = 2;
        const zeb_int info = 1;
        for (int round = 0; round < 2; ++round) {
            ZEB_Set_Num_Threads(two);
            zeb_set_num_threads_(&two);
            ZEB_Finalize();
            zeb_finalize_();
            ZEB_free(nullptr);
            ZEB_FREE(nullptr);
            XERBLA_("DGEMM", &info, 5);
            F_NAME_L_();
            F_NAME_MIXED();
        }
        EXPECT_EQ(take_requests(), (Names{"ZEB_Set_Num_Threads", "ZEB_SET_NUM_THREADS",
                                          "ZEB_FINALIZE", "ZEB_FINALIZE", "ZEB_free", "ZEB_FREE",
                                          "XERBLA_", "zeb_serv_get_mpi_wrappers", "F_NAME_MIXED"}));
    });
}

TEST(Services, ArgumentsAndResultsPassOnTheFirstCall) {
    Scenario().check([] {
        serve(
            "LSAME", +[](const char* a, const char* b, int a_length, int b_length) {
                return *a == 'a' && *b == 'B' ? 10 * a_length + b_length : 0;
            });
        EXPECT_EQ(zeb_lapack__lsame_("ab", "BCD", 2, 3), 23);

        static double arrived = 0;
        serve(
            "zeb_serv_iface_print_verbose_info",
            +[](int, const void*, double number) { arrived = number; });
        zeb_serv_iface_print_verbose_info(1, nullptr, 0.25);
        EXPECT_EQ(arrived, 0.25);

        serve(
            "DSECND", +[] { return 1.5; });
        EXPECT_EQ(dsecnd_(), 1.5);
    });
}

TEST(Services, MemoryHooksStartAsTheCLibrarysFunctions) {
    EXPECT_EQ(i_malloc, &std::malloc);
    EXPECT_EQ(i_calloc, &std::calloc);
    EXPECT_EQ(i_realloc, &std::realloc);
    EXPECT_EQ(i_free, &std::free);
}

} // namespace
} // namespace zeb::test
