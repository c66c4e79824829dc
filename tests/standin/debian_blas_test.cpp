// The reference test programs of BLAS and CBLAS, from libblas-test, with the library preloaded.
#include "tests/support/standin.h"

#include <regex>

namespace zeb::test {
namespace {

const std::string folder = BLAS_TEST_FOLDER "/";

// The first group of each match.
Names find_all(const std::string& text, const std::string& pattern) {
    const std::regex expression(pattern);
    return {std::sregex_token_iterator(text.begin(), text.end(), expression, 1), {}};
}

struct Report {
    std::string text;
    std::set<std::string> loaded_names;

    std::size_t count(const std::string& phrase) const {
        return find_all(text, '(' + phrase + ')').size();
    }
};

// A program ends with status 0 whatever it finds, so its report must be read.
Report run(const std::string& program, const std::string& input = "/dev/null") {
    Scenario scenario;
    // The CBLAS programs need a variable that only the reference libblas.so.3 has.
    scenario.set("LD_LIBRARY_PATH", folder);
    const auto [outcome, loaded_names] = run_preloaded(scenario, {folder + program}, input);
    EXPECT_EQ(outcome.status, 0) << outcome;
    EXPECT_FALSE(loaded_names.empty()) << program;

    Report report{outcome.out, loaded_names};
    for (const std::string& file : find_all(read_file(input), R"('(\w+\.out)')")) {
        report.text += read_file(scenario.path(file));
    }
    EXPECT_EQ(report.count(R"(FAIL|FATAL|SUSPECT|\*\*\*)"), 0) << report.text;
    return report;
}

void check_level_1(const std::string& program) {
    const Report report = run(program);
    SCOPED_TRACE(report.text);
    const std::size_t routines = report.count("Test of subprogram");
    EXPECT_EQ(report.count("- PASS -"), routines);
    EXPECT_EQ(report.loaded_names.size(), routines);
}

// The input file lists the routines. Each gets a verdict on its errors and one for each layout.
void check_higher_level(const std::string& program, const std::string& input, std::size_t layouts) {
    const Report report = run(program, folder + input);
    SCOPED_TRACE(report.text);
    const Names routines = find_all(read_file(folder + input), R"((\w+) +T PUT F)");
    EXPECT_EQ(report.count("PASSED THE TESTS OF ERROR-EXITS"), routines.size());
    EXPECT_EQ(report.count("PASSED THE .*COMPUTATIONAL TESTS"), layouts * routines.size());
    EXPECT_EQ(report.loaded_names, std::set(routines.begin(), routines.end()));
}

class DebianPrograms : public testing::TestWithParam<std::string> {};

TEST_P(DebianPrograms, PassOnFortranBlas) {
    const std::string& precision = GetParam();
    check_level_1("xblat1" + precision);
    check_higher_level("xblat2" + precision, precision + "blat2.in", 1);
    check_higher_level("xblat3" + precision, precision + "blat3.in", 1);
}

TEST_P(DebianPrograms, PassOnCblas) {
    const std::string& precision = GetParam();
    check_level_1('x' + precision + "cblat1");
    check_higher_level('x' + precision + "cblat2", precision + "in2", 2);
    check_higher_level('x' + precision + "cblat3", precision + "in3", 2);
}

INSTANTIATE_TEST_SUITE_P(Blas, DebianPrograms, testing::Values("s", "d", "c", "z"),
                         [](const auto& precision) { return precision.param; });

} // namespace
} // namespace zeb::test
