#include "tests/support/workshop.h"

namespace zeb::test {
namespace {

const std::string include_folder = BUILD_DIR "/include";

using Mode = std::tuple<const char*, const char*, const char*>;

class Headers : public testing::TestWithParam<Mode> {};

// zeb.h is among them, and includes all the others.
TEST_P(Headers, EachCompilesAloneWithoutAWarning) {
    const auto& [compiler, language, width] = GetParam();
    const Names headers = files_in(include_folder, ".h");
    EXPECT_FALSE(headers.empty());
    for (const std::string& header : headers) {
        Workshop workshop;
        workshop.write("program", "#include <" + header + ">\nint main(void) { return 0; }\n");
        const bool is_c = language == std::string("c");
        EXPECT_EQ(workshop.run_program({compiler, "-x", language, is_c ? "-std=c99" : "-std=c++11",
                                        width, "-Wall", "-Wextra", "-Wpedantic", "-Wshadow", "-I",
                                        include_folder, "-fsyntax-only", "program"}),
                  Outcome{})
            << header;
    }
}

INSTANTIATE_TEST_SUITE_P(Every, Headers,
                         testing::Combine(testing::Values("gcc", "clang"),
                                          testing::Values("c", "c++"),
                                          testing::Values("-UZEB_ILP64", "-DZEB_ILP64")));

} // namespace
} // namespace zeb::test
