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

// The same, with one back end that stands for the interface library of either layer.
inline void check_fortran_caller(const std::filesystem::path& back_end,
                                 const std::function<Outcome(const std::string&)>& expected) {
    Scenario scenario;
    scenario.put("lib/libzeb_quorv_lp64.dylib", back_end)
        .put("lib/libzeb_quorv_ilp64.dylib", back_end);
    check_fortran_caller(scenario, expected);
}

} // namespace zeb::test
