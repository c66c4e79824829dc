#include "tests/support/standin.h"

#include <fstream>
#include <iterator>

namespace zeb::test {

namespace fs = std::filesystem;

Scenario& use_standin(Scenario& scenario) {
    scenario.remove("lib");
    for (const auto& file : fs::directory_iterator(STANDIN_FOLDER)) {
        if (file.path().extension() == ".dylib") {
            scenario.put("lib" / file.path().filename(), file);
        }
    }
    return scenario;
}

PreloadedRun run_preloaded(Scenario& scenario, const std::vector<std::string>& command,
                           const fs::path& input) {
    const std::string log = ".loaded_names";
    const Outcome outcome =
        use_standin(scenario)
            .write(log, "")
            .set("LOADED_NAMES_FILE", scenario.path(log))
            .set("LD_PRELOAD", PRELOAD ":" + scenario.path("lib/libzeb_rt.dylib").string())
            .run_program(command, input);
    std::ifstream names(scenario.path(log));
    return {outcome, {std::istream_iterator<std::string>(names), {}}};
}

} // namespace zeb::test
