// Scenarios on the stand-in back end. A test program that uses this links zeb_test_standin.
//
//     Scenario scenario;
//     use_standin(scenario).set("ZEB_INTERFACE_LAYER", "ILP64").check([] { ... });
#pragma once

#include "tests/support/scenario.h"

#include <set>

namespace zeb::test {

// Puts the stand-in's files in the place of the recording back end.
Scenario& use_standin(Scenario& scenario);

struct PreloadedRun {
    Outcome outcome;
    std::set<std::string> loaded_names; // of the stubs that were called
};

// Runs a program that was built for the open libraries, such as one of Debian's test programs, with
// libzeb_rt and the stand-in in their place. Its complex functions keep gfortran's convention.
PreloadedRun run_preloaded(Scenario& scenario, const std::vector<std::string>& command,
                           const std::filesystem::path& input = "/dev/null");

} // namespace zeb::test
