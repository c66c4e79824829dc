// Cases written by hand, since the sweep would share a mistake in a catalog with the stubs.
#include "tests/support/scenario.h"

#include <tuple>
#include <zeb_solvers.h>

namespace zeb::test {
namespace {

constexpr Word stray_bits = 0xdead'beef'0000'0000;

struct Trace {
    Frame arrived;
    Word result;
};

// Position n holds n in its low half, and stray bits in its upper half.
Trace trace(const std::string& name) {
    Frame frame = numbered_frame(stray_bits);
    const Results results = invoke(name, frame);
    return {take_calls().at(0).frame, results.rax};
}

std::size_t leading_words_intact(const Frame& arrived) {
    std::size_t count = 0;
    while (count < 32 && arrived.position(count + 1) == stray_bits + count + 1) {
        ++count;
    }
    return count;
}

// A target that writes n through its n-th argument.
template <class... Pointers> void number_arguments(Pointers... pointers) {
    int position = 0;
    ((*static_cast<int*>(pointers) = ++position), ...);
}

template <class... Pointers> auto numbering_fake_for(void (*)(Pointers...)) {
    return &number_arguments<Pointers...>;
}

TEST(Solvers, SixteenArgumentsArriveInOrderOnTheFirstCallAndLater) {
    Scenario().check([] {
        serve("zivoviz", numbering_fake_for(zivoviz));
        for (int round = 0; round < 2; ++round) {
            std::array<int, 16> cells{};
            std::apply([](auto&... cell) { zivoviz(&cell...); }, cells);
            EXPECT_EQ(cells, (std::array{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
        }
        EXPECT_EQ(take_requests(), Names{"zivoviz"});
    });
}

TEST(Solvers, EachSpellingLoadsItsRoutinesNameThroughASlotOfItsOwn) {
    const std::map<std::string, Names> spellings{
        {"D_SPH_P", {"d_sph_p", "D_SPH_P", "d_sph_p_"}},
        {"FEASTINIT", {"feastinit", "FEASTINIT", "feastinit_"}},
        {"FREE_TRIG_TRANSFORM",
         {"free_trig_transform", "FREE_TRIG_TRANSFORM", "free_trig_transform_"}},
        {"_FREE_TRIG_TRANSFORM",
         {"_free_trig_transform", "_FREE_TRIG_TRANSFORM", "_free_trig_transform_"}},
        {"zivoviz", {"zivoviz", "ZIVOVIZ__", "ZIVOVIZ_", "zivoviz__", "ZIVOVIZ", "zivoviz_"}},
        {"zivoviz_64", {"zivoviz_64", "ZIVOVIZ_64__"}},
        {"zivoviz_sc_64_2d", {"ZIVOVIZ_SC_64_2D_"}},
        {"dss_solve_real_d", {"DSS_SOLVE_REAL_D_"}},
        {"zeb_cvt_to_null_terminated_str", {"ZEB_CVT_TO_NULL_TERMINATED_STR__"}},
    };
    Scenario().check([&] {
        for (const auto& [loaded_name, names] : spellings) {
            for (const std::string& name : names) {
                trace(name);
                trace(name);
                EXPECT_EQ(take_requests(), Names{loaded_name}) << name;
            }
        }
    });
}

TEST(Solvers, ExactlyTheCountedWordsReachTheTarget) {
    const std::map<std::string, std::size_t> counts{
        {"d_init_helmholtz_2d", 12}, // the caller's hidden length is the last
        {"s_init_helmholtz_nonuniform_3d", 15},
        {"s_commit_helmholtz_nonuniform_3d", 13},
        {"s_helmholtz_nonuniform_3d", 12},
        {"dcgmrhs_init", 9},
        {"dcgmrhs", 8},
        {"strnlspbc_init", 10},
        {"zivoviz_export_z", 7},
        {"dss_define_structure", 7},
        {"dfeast_syev_", 15},
        {"zfeast_hcsrgv_", 19},
    };
    Scenario().check([&] {
        for (const auto& [name, count] : counts) {
            EXPECT_EQ(leading_words_intact(trace(name).arrived), count) << name;
        }
    });
}

TEST(Solvers, FeastGetsNoHiddenLengthAppended) {
    Scenario().check([] {
        EXPECT_NE(trace("dfeast_syev_").arrived.position(16), 1);
        EXPECT_NE(trace("CFEAST_HBGV").arrived.position(20), 1);
    });
}

TEST(Solvers, OnlyThe32BitResultsLoseTheirUpperHalf) {
    Scenario().check([] {
        const Word returned = zeb_recorded_results.rax;
        for (const char* name : {"zivoviz_getdiag", "ZIVOVIZ_GETDIAG_Z__", "zivoviz_setenv_f_"}) {
            EXPECT_EQ(trace(name).result, static_cast<std::uint32_t>(returned)) << name;
        }
        for (auto* routine : {djacobi_delete, STRNLSPBC_DELETE, sparse_matrix_checker__}) {
            EXPECT_EQ(routine(nullptr), returned);
        }
        EXPECT_EQ(DSS_CREATE_(nullptr, nullptr), returned);
    });
}

TEST(Solvers, OnlyThe32BitArgumentLosesItsUpperHalf) {
    Scenario().check([] {
        for (const char* name : {"zivoviz_setenv_f", "ZIVOVIZ_GETENV_F__"}) {
            const Frame arrived = trace(name).arrived;
            EXPECT_EQ(leading_words_intact(arrived), 3) << name;
            EXPECT_EQ(arrived.position(4), 4) << name;
        }
    });
}

} // namespace
} // namespace zeb::test
