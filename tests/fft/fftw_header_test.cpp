// zeb_fft.h against the open fftw3.h.
#include "tests/support/declarations.h"
#include "tests/support/workshop.h"

namespace zeb::test {
namespace {

TEST(FftwHeader, DeclaresTheFunctionsAsTheOpenHeaderDoes) {
    const Equivalences tags{{"_do_not_use_me", ""}, {"zeb_fftw_", "fftw_"}};
    for (const char* width : {"-UZEB_ILP64", "-DZEB_ILP64"}) {
        const Comparison comparison =
            compare(declarations_in({"zeb_fft.h"}, {width}), declarations_in({"fftw3.h"}), tags);
        EXPECT_EQ(comparison.common, 124);
        EXPECT_EQ(comparison.differences, Differences{});
    }
}

Outcome values_with(const std::vector<std::string>& headers) {
    std::vector<std::string> command{"cc", "-std=c99", "-Wall", "-Wextra", "-Wpedantic", "-Werror"};
    command.insert(command.end(), {"-I", INCLUDE_DIR, SOURCE_DIR "/header_values.c"});
    for (const std::string& header : headers) {
        command.insert(command.end(), {"-include", header});
    }
    Workshop folder;
    EXPECT_EQ(folder.run_program(command), Outcome{});
    return folder.run_program({"./a.out"});
}

TEST(FftwHeader, HasTheOpenHeadersValuesAndMayFollowIt) {
    const Outcome open = values_with({"fftw3.h"});
    EXPECT_TRUE(open.out.starts_with("FFTW_FORWARD = -1.0\n")) << open;
    EXPECT_EQ(values_with({"zeb_fft.h"}), open);
    EXPECT_EQ(values_with({"complex.h", "zeb_fft.h"}), open);
    EXPECT_EQ(values_with({"complex.h", "fftw3.h", "zeb_fft.h"}), open);
}

} // namespace
} // namespace zeb::test
