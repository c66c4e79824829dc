// What the generator makes of a good catalog is shown by the sweep; these are the bad ones.
#include "tests/support/scenario.h"

namespace zeb::test {
namespace {

const std::string head = "type none: void\n"
                         "type int32: int\n"
                         "rule two: loads {NAME}\n"
                         "    spell {name} {NAME}\n"
                         "[two]\n"
                         "void first(int n);\n";

TEST(Generator, AFaultStopsTheBuildWithItsFileAndLine) {
    const std::pair<std::string, std::string> cases[] = {
        {"void FIRST(int n);", "7: 'first' is already defined at family/bad.catalog:6"},
        {"void f(int n)", "7: expected a definition, a [section] or a prototype and ';'"},
        {"void f(int n;", "7: expected ')' at the end of the parameters"},
        {"void f(int);", "7: expected a type and a name in 'int'"},
        {"void f(int a,, int b);", "7: a parameter is missing; an empty list is written (void)"},
        {"void f(int a, int a);", "7: two parameters are named 'a'"},
        {"void f(quad q);", "7: unknown type 'quad'"},
        {"<q> void ?f(int n);", "7: unknown variant 'q'"},
        {"int datum;", "7: a data object needs 'forward written'"},
        {"[three]", "7: unknown rule 'three'"},
        {"[two: slot each]", "7: unknown slot 'each'"},
        {"rule two: null none", "7: 'two' is defined twice"},
        {"rule other: colour red", "7: unknown option 'colour'"},
        {"include missing.rules", "7: cannot read family/missing.rules"},
        {"[two: append 0]\nvoid f(int n, ...);", "8: a variadic routine can only be jumped to"},
    };
    for (const auto& [line, fault] : cases) {
        Scenario scenario;
        scenario.write("family/bad.catalog", head + line + '\n');
        EXPECT_EQ(scenario.run_program({GENERATOR, "out", "out", "family/bad.catalog"}),
                  (Outcome{1, "", "family/bad.catalog:" + fault + '\n'}));
        EXPECT_FALSE(std::filesystem::exists(scenario.path("out")));
    }
}

} // namespace
} // namespace zeb::test
