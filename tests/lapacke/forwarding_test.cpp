// The LAPACKE rule, stated apart from the catalogs, on the recording back end.
#include "tests/support/scenario.h"
#include "zeb_lapacke.h"

namespace zeb::test {
namespace {

Call call_by_name(const std::string& name, Frame frame = {}) {
    invoke(name, frame);
    return take_calls().at(0);
}

TEST(LapackeForwarding, EachSpellingLoadsThePublishedNameOnce) {
    Scenario().check([] {
        for (const Names& spellings : std::vector<Names>{
                 {"lapacke_dgesv", "LAPACKE_DGESV", "lapacke_dgesv_", "LAPACKE_dgesv"},
                 {"lapacke_lsame", "LAPACKE_LSAME", "lapacke_lsame_", "LAPACKE_lsame"},
                 {"lapacke_zeb_sgetrinp_work", "LAPACKE_ZEB_SGETRINP_WORK",
                  "lapacke_zeb_sgetrinp_work_", "LAPACKE_zeb_sgetrinp_work"}}) {
            for (const std::string& spelling : spellings) {
                SCOPED_TRACE(spelling);
                EXPECT_EQ(call_by_name(spelling).name, spellings.back());
                EXPECT_EQ(call_by_name(spelling).name, spellings.back());
                EXPECT_EQ(take_requests(), Names{spellings.back()});
            }
        }
    });
}

TEST(LapackeForwarding, OnlyACharOnTheStackIsSignExtended) {
    Frame passed{};
    passed.integer.fill(0x1122'3344'5566'7788);
    passed.stack.fill(0x1122'3344'5566'7788);
    const auto expect_extended = [&](const std::string& name, std::size_t stack_word) {
        Frame expected = passed;
        expected.stack.at(stack_word) = 0x1122'3344'ffff'ff88;
        for (const std::string& form : {name, name, name + "_work"}) {
            const Frame arrived = call_by_name("LAPACKE_" + form, passed).frame;
            EXPECT_EQ(arrived.integer, expected.integer) << form;
            EXPECT_EQ(arrived.stack, expected.stack) << form;
        }
    };
    Scenario().check([&] {
        for (const char* name :
             {"sgejsv", "dgejsv", "cgejsv", "zgejsv", "sorcsd", "dorcsd", "cuncsd", "zuncsd"}) {
            expect_extended(name, 0);
        }
        // The thirteenth argument, behind two that take floating registers.
        for (const char* name : {"slatms", "dlatms", "clatms", "zlatms"}) {
            expect_extended(name, 4);
        }
    });
}

TEST(LapackeForwarding, AnExtensionPassesWholeWordsInRegistersAndOnTheStack) {
    Scenario().check([] {
        constexpr zeb_word big = zeb_word{1} << 40;
        LAPACKE_zeb_ztppack(101, 'U', 'N', big + 4, big + 5, big + 6, big + 7, big + 8, big + 9,
                            big + 10, big + 11);
        const Frame arrived = take_calls().at(0).frame;
        EXPECT_EQ(static_cast<int>(arrived.position(1)), 101);
        EXPECT_EQ(static_cast<char>(arrived.position(2)), 'U');
        EXPECT_EQ(static_cast<char>(arrived.position(3)), 'N');
        for (std::size_t n = 4; n <= 11; ++n) {
            EXPECT_EQ(arrived.position(n), big + n);
        }
    });
}

} // namespace
} // namespace zeb::test
