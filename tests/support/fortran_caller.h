// For a test program that zeb_pass_fortran_caller has given a Fortran program.
#pragma once

#include "tests/support/scenario.h"

namespace zeb::test {

// Runs the program under each layer. `expected` is told the layer's largest integer.
inline void check_fortran_caller(Scenario& scenario,
                                 const std::function<Outcome(const std::string&)>& expected) {
    EXPECT_EQ(scenario.run_program({CALLER_LP64}), expected("2147483647"));
    scenario.set("ZEB_INTERFACE_LAYER", "ILP64");
    EXPECT_EQ(scenario.run_program({CALLER_ILP64}), expected("9223372036854775807"));
}

} // namespace zeb::test
