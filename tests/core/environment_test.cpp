#include "tests/core/core_test.h"

namespace zeb::test {
namespace {

using Answer = std::pair<int, std::string>;

// The buffer starts as "?", and is exactly as long as it is said to be.
Answer read_variable(const char* name, int len) {
    std::vector<char> buffer(std::max(len, 2));
    buffer[0] = '?';
    const int result = zeb_serv_getenv(name, buffer.data(), len);
    return {result, buffer.data()};
}

TEST(Environment, AValueIsCopiedOrItsLengthIsToldNegated) {
    const std::string ten = "0123456789";
    const std::string huge(5000, 'x');
    Scenario().set("TEN", ten).set("EMPTY", "").set("HUGE", huge).check([&] {
        EXPECT_EQ(read_variable("TEN", 11), Answer(10, ten));
        EXPECT_EQ(read_variable("TEN", 10), Answer(-10, ""));
        EXPECT_EQ(read_variable("TEN", 0), Answer(-10, "?"));
        EXPECT_EQ(read_variable("TEN", -1), Answer(-10, "?"));
        EXPECT_EQ(read_variable("TEN", 8192), Answer(10, ten));
        EXPECT_EQ(read_variable("EMPTY", 8), Answer(0, ""));
        EXPECT_EQ(read_variable("NOT_SET_AT_ALL", 8), Answer(0, ""));
        // Up to 4096 bytes the length is told up to 4096; above, in full, so that a retry fits.
        EXPECT_EQ(read_variable("HUGE", 64), Answer(-4096, ""));
        EXPECT_EQ(read_variable("HUGE", 4096), Answer(-4096, ""));
        EXPECT_EQ(read_variable("HUGE", 4097), Answer(-5000, ""));
        EXPECT_EQ(read_variable("HUGE", 5000), Answer(-5000, ""));
        EXPECT_EQ(read_variable("HUGE", 5001), Answer(5000, huge));
    });
}

TEST(Environment, EnvModeAnswersOnlyTheAllowedNames) {
    Scenario().set("ZEBROOTS", "x").check([] {
        zeb_serv_set_envmode_variable(3);
        EXPECT_EQ(zeb_serv_get_envmode_variable(), 3);
        for (const char* name : {"VEP_LD_LIBRARY_PATH", "LD_LIBRARY_PATH", "ZEBROOT", "LANG"}) {
            setenv(name, "x", 1);
            EXPECT_EQ(read_variable(name, 8), Answer(1, "x"));
        }
        EXPECT_EQ(read_variable("ZEBROOTS", 8), Answer(0, ""));
        zeb_serv_set_envmode_variable(-1);
        EXPECT_EQ(read_variable("ZEBROOTS", 8), Answer(1, "x"));
    });
}

} // namespace
} // namespace zeb::test
