// zeb_lapack.h against the open lapack.h.
#include "tests/support/declarations.h"

#include <gtest/gtest.h>

namespace zeb::test {
namespace {

const Equivalences complex_types{{"float _Complex", "zeb_complex8"},
                                 {"double _Complex", "zeb_complex16"}};

// The open header declares every hidden length; ours only those that a stub passes on.
Declarations without_lengths(Declarations declarations) {
    for (auto& [name, signature] : declarations) {
        std::erase(signature.parameters, "unsigned long");
    }
    return declarations;
}

// For three deprecated routines, the open header gives a subroutine a result or an input no const.
Differences known_differences(const std::string& integer) {
    const auto input = [](int position, const std::string& type) {
        return "parameter " + std::to_string(position) + ": " + type + " const*, not " + type + "*";
    };
    const std::string result = "result: void, not " + integer;
    Differences differences;
    for (const auto& [precision, real] : std::map<std::string, std::string>{
             {"s", "float"}, {"d", "double"}, {"c", "float"}, {"z", "double"}}) {
        differences.insert({
            {precision + "geqpf_",
             input(1, integer) + "; " + input(2, integer) + "; " + input(4, integer)},
            {precision + "ggsvd_", result},
            {precision + "ggsvp_", result + "; " + input(11, real) + "; " + input(12, real)},
        });
    }
    return differences;
}

void expect_agreement(const std::vector<std::string>& options, const std::string& integer) {
    const Comparison comparison =
        compare(without_lengths(declarations_in({"zeb_lapack.h"}, options)),
                without_lengths(declarations_in({"lapack.h"}, options)), complex_types);
    EXPECT_EQ(comparison.common, 1285);
    EXPECT_EQ(comparison.differences, known_differences(integer));
}

TEST(LapackHeader, AgreesWithTheOpenHeaderUnderLP64) {
    expect_agreement({}, "int");
}

TEST(LapackHeader, AgreesWithTheOpenHeaderUnderILP64) {
    expect_agreement({"-DZEB_ILP64", "-DLAPACK_ILP64"}, "long");
}

} // namespace
} // namespace zeb::test
