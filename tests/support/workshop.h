// A temporary folder in which to run compilers and other tools.
#pragma once

#include "tests/support/scenario.h"

namespace zeb::test {

// Nothing is preloaded here.
class Workshop : public Scenario {
public:
    Workshop() { set("LD_PRELOAD", ""); }

    // Throws, with what the command printed, unless it succeeds.
    std::string output_of(const Names& command);
};

// The names of a folder's files that have this extension.
Names files_in(const std::filesystem::path& folder, const std::string& extension);

} // namespace zeb::test
