// Debian's LAPACK test programs must print through the library what they print without it. That
// they pass is not asked: OpenBLAS misses a few of their thresholds on its own.
#include "generator/text.h"
#include "tests/support/standin.h"
#include "tests/support/workshop.h"

#include <sys/resource.h>

namespace zeb::test {
namespace {

using generator::replace_all;

// "?" stands for the precision.
struct Suite {
    std::string program;
    std::string input;
    std::string routine; // one that it cannot do without
};

std::vector<Suite> suites() {
    const std::vector<Suite> patterns{
        {"xlintst?", "?test", "?gesv"},  {"xlintstrf?", "?test_rfp", "?pftrf"},
        {"xeigtst?", "nep", "?hseqr"},   {"xeigtst?", "sep", "?steqr"},
        {"xeigtst?", "se2", "?stedc"},   {"xeigtst?", "svd", "?gesvd"},
        {"xeigtst?", "?ec", "?trsyl"},   {"xeigtst?", "?ed", "?gees"},
        {"xeigtst?", "?gg", "?hgeqz"},   {"xeigtst?", "?gd", "?gges"},
        {"xeigtst?", "?sb", "?steqr"},   {"xeigtst?", "?sg", "?latms"},
        {"xeigtst?", "?bb", "?gbbrd"},   {"xeigtst?", "glm", "?ggglm"},
        {"xeigtst?", "gqr", "?ggqrf"},   {"xeigtst?", "gsv", "?ggsvd3"},
        {"xeigtst?", "csd", "?laror"},   {"xeigtst?", "lse", "?gglse"},
        {"xeigtst?", "?bal", "?gebal"},  {"xeigtst?", "?bak", "?gebak"},
        {"xeigtst?", "?gbal", "?ggbal"}, {"xeigtst?", "?gbak", "?ggbak"},
    };
    std::vector<Suite> all{{"xlintstds", "dstest", "dsgesv"}, {"xlintstzc", "zctest", "zcgesv"}};
    for (const char* precision : {"s", "d", "c", "z"}) {
        const auto fill = [&](const std::string& text) {
            return replace_all(text, "?", precision);
        };
        for (const Suite& pattern : patterns) {
            all.push_back({fill(pattern.program), fill(pattern.input), fill(pattern.routine)});
        }
    }
    return all;
}

// The programs keep their matrices on the stack.
void allow_a_large_stack() {
    rlimit limit{};
    getrlimit(RLIMIT_STACK, &limit);
    limit.rlim_cur = limit.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_STACK, &limit), 0);
}

Scenario& on_one_openblas_thread(Scenario& scenario) {
    return scenario.set("LD_LIBRARY_PATH", OPENBLAS_FOLDER).set("OPENBLAS_NUM_THREADS", "1");
}

std::string without_timing(const std::string& text) {
    std::string kept;
    for (const std::string& line : generator::split(text, '\n')) {
        if (!line.starts_with("Total time used")) {
            kept += line + '\n';
        }
    }
    return kept;
}

using DebianLapack = testing::TestWithParam<Suite>;

TEST_P(DebianLapack, PrintsWhatItPrintsOnOpenBlas) {
    const std::string program = PROGRAM_FOLDER "/" + GetParam().program;
    const std::string input = PROGRAM_FOLDER "/" + GetParam().input + ".in";
    allow_a_large_stack();

    Workshop straight;
    const Outcome expected = on_one_openblas_thread(straight).run_program({program}, input);
    ASSERT_EQ(expected.status, 0) << expected;
    ASSERT_NE(expected.out.find("End of tests"), std::string::npos) << expected;

    Scenario preloaded;
    const auto [outcome, loaded_names] =
        run_preloaded(on_one_openblas_thread(preloaded), {program}, input);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(without_timing(outcome.out), without_timing(expected.out));
    EXPECT_EQ(outcome.err, expected.err);
    EXPECT_TRUE(loaded_names.contains(generator::to_upper(GetParam().routine)));
}

INSTANTIATE_TEST_SUITE_P(, DebianLapack, testing::ValuesIn(suites()), [](const auto& suite) {
    return suite.param.program + '_' + suite.param.input;
});

} // namespace
} // namespace zeb::test
