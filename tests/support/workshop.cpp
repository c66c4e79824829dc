#include "tests/support/workshop.h"

namespace zeb::test {

std::string Workshop::output_of(const Names& command) {
    const Outcome outcome = run_program(command);
    if (outcome.status != 0) {
        throw std::runtime_error(testing::PrintToString(command) + " failed:\n" + outcome.out +
                                 outcome.err);
    }
    return outcome.out;
}

Names files_in(const std::filesystem::path& folder, const std::string& extension) {
    Names files;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        if (file.path().extension() == extension) {
            files.push_back(file.path().filename());
        }
    }
    return files;
}

} // namespace zeb::test
