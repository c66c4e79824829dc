// The LAPACK rule and its exceptions, stated apart from the catalogs, on the recording back end;
// and the lengths of a Fortran program's strings, on a back end that prints them.
#include "tests/support/fortran_caller.h"

namespace zeb::test {
namespace {

constexpr Word low_half = 0xffff'ffff;
constexpr Word rubbish = 0x1122'3344'0000'0000;

// Every position holds another value, with something in both halves.
Frame distinct_words() {
    return numbered_frame(rubbish + 100);
}

struct Arrival : Frame {
    bool by_jump;
};

Arrival forward(const std::string& name, Frame passed = distinct_words()) {
    invoke(name, passed);
    const Frame arrived = take_calls().at(0).frame;
    return {arrived, arrived.stack_pointer == passed.stack_pointer};
}

std::vector<Word> positions(const Frame& frame, std::size_t count) {
    std::vector<Word> words;
    for (std::size_t n = 1; n <= count; ++n) {
        words.push_back(frame.position(n));
    }
    return words;
}

TEST(LapackForwarding, EachSpellingLoadsTheUpperCaseNameOnce) {
    Scenario().check([] {
        for (const Names& spellings : std::vector<Names>{
                 {"dgesv", "dgesv_", "zeb_lapack__dgesv_", "DGESV"},
                 {"cdtsvb", "cdtsvb_", "zeb_lapack__cdtsvb_", "CDTSVB"},
                 {"slarfp", "slarfp_", "zeb_lapack__slarfp_", "SLARFP"},
                 {"zeb_ztppack", "zeb_ztppack_", "zeb_lapack__zeb_ztppack_", "ZEB_ZTPPACK"}}) {
            for (const std::string& spelling : spellings) {
                forward(spelling);
                forward(spelling);
                EXPECT_EQ(take_requests(), Names{spellings.back()}) << spelling;
            }
        }
    });
}

TEST(LapackForwarding, ALengthOfOneForEachCharacterReplacesTheCallers) {
    struct Shape {
        const char* name;
        std::size_t arguments, lengths;
    };
    const std::vector<Shape> shapes{
        // In registers, parted between a register and the stack, and the longest lists.
        {"dlamch_", 1, 1},
        {"xerbla_array_", 3, 1},
        {"cpotrf_", 5, 1},
        {"slansp_", 5, 2},
        {"dbbcsd_", 29, 5},
        {"zuncsd_", 32, 6},
        // A character that is an output or an array counts; a logical option does not.
        {"dlaqsb_", 9, 2},
        {"dlatme_", 21, 5},
        {"ssb2st_kernels_", 15, 1},
        // One argument more than is published.
        {"slasyf_aa_", 11, 1},
        {"zlahef_aa_", 11, 1},
        // Extensions.
        {"cheswapr1_", 6, 1},
        {"dsyrdb_", 14, 2},
        {"slasr3_", 13, 3},
        {"zeb_ctpunpack_", 11, 2},
        // Their kin in other precisions are plain routines.
        {"slarfx_", 8, 1},
        {"zlarfx_", 8, 1},
        {"zspr_", 6, 1},
    };
    Scenario().check([&] {
        for (const auto& [name, arguments, lengths] : shapes) {
            std::vector<Word> expected = positions(distinct_words(), arguments);
            expected.resize(arguments + lengths, 1);
            const Arrival arrived = forward(name);
            EXPECT_EQ(positions(arrived, expected.size()), expected) << name;
            EXPECT_EQ(arrived.by_jump, expected.size() <= 6) << name;
        }
    });
}

TEST(LapackForwarding, RoutinesThatAppendNothingLeaveEveryWordInPlace) {
    Scenario().check([] {
        const Frame passed = distinct_words();
        // Integer and logical options; hidden result addresses; the plain routines' own lengths.
        for (const char* name : {"dla_geamv_", "ztgsen_", "zeb_sgetrfnp_", "cladiv_", "zlatm3_",
                                 "clarfx_", "dlarfx_", "cspr_"}) {
            const Arrival arrived = forward(name);
            EXPECT_EQ(arrived.integer, passed.integer) << name;
            EXPECT_EQ(arrived.stack, passed.stack) << name;
            EXPECT_TRUE(arrived.by_jump) << name;
        }
    });
}

TEST(LapackForwarding, Only32BitValuesInRegistersLoseTheirUpperHalves) {
    const std::map<std::string, std::vector<std::size_t>> cleared_registers{
        {"zeb_spotrf_compact", {0, 1}},
        {"ZEB_CPOTRF_COMPACT", {0, 1}},
        {"zeb_cgeqrf_compact_", {0}},
        {"zeb_lapack__zeb_dgetrinp_compact_", {0}},
        {"chla_transtype_", {1}}};
    Scenario().check([&] {
        for (const auto& [name, registers] : cleared_registers) {
            Frame expected = distinct_words();
            for (const std::size_t index : registers) {
                expected.integer.at(index) &= low_half;
            }
            const Arrival arrived = forward(name);
            EXPECT_EQ(arrived.integer, expected.integer) << name;
            EXPECT_EQ(arrived.stack, expected.stack) << name;
        }
    });
}

TEST(LapackForwarding, LsamenWidensTheCallersLengthsWithTheirSign) {
    Scenario().check([] {
        Frame passed = distinct_words();
        passed.integer[3] = rubbish + 5;
        passed.integer[4] = rubbish + low_half;
        const Arrival arrived = forward("lsamen_", passed);
        EXPECT_EQ(positions(arrived, 3), positions(passed, 3));
        EXPECT_EQ(arrived.position(4), 5);
        EXPECT_EQ(static_cast<std::int64_t>(arrived.position(5)), -1);
        EXPECT_TRUE(arrived.by_jump);
    });
}

// Up to the longest string that the library reads; only the low half counts.
TEST(LapackForwarding, TheTuningQueriesPassOnPlausibleLengths) {
    const std::map<Word, Word> arriving_lengths{{0, 1},
                                                {1, 1},
                                                {33, 33},
                                                {4096, 4096},
                                                {4097, 1},
                                                {0x8000'0000, 1},
                                                {low_half, 1},
                                                {rubbish + 300, 300},
                                                {rubbish + 4097, 1}};
    Scenario().check([&] {
        for (const char* name : {"ilaenv_", "IPARMQ", "zeb_lapack__iparam2stage_"}) {
            for (const auto& [length, arriving] : arriving_lengths) {
                Frame passed = distinct_words();
                passed.stack[1] = passed.stack[2] = length;
                std::vector<Word> expected = positions(passed, 7);
                expected.resize(9, arriving);
                EXPECT_EQ(positions(forward(name, passed), 9), expected) << name << ' ' << length;
            }
        }
    });
}

// A Fortran program passes the declared lengths, blanks included, and caller.f90 declares 6, 33 and
// 300 characters.
TEST(LapackForwarding, TheTuningQueriesPassOnTheLengthsOfAFortranProgramsStrings) {
    check_fortran_caller(PRINTING_BACK_END, [](const std::string&) {
        return Outcome{0,
                       "ILAENV 1 DGEQRF 6 NT 2\n"
                       "ILAENV 1 DGEQRF 33 N 1\n"
                       "ILAENV 1 DGEQRF 300 NT 300\n"
                       "IPARMQ 12 DHSEQR 33 NT 300\n"
                       "IPARAM2STAGE 17 DSYTRD_2STAGE 300 VN 2\n",
                       ""};
    });
}

} // namespace
} // namespace zeb::test
